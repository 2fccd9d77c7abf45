/*
 * Builds the main window and carries out its menu commands. A command is found by its place in one
 * label table, which also fixes its menu identifier; its handler refuses to change objects during
 * a run and passes what can throw through a wrapper that shows the error. New objects get their
 * panel from a registry and are shown on that registry's notebook page. The text of the whole
 * file, kept at start and after a load or save, is compared on closing to find unsaved changes.
 * The start function publishes the window pointer before it sends user messages to the status bar.
 */
#include "gui/wxVeskMainFrame.h"

#include <wx/filedlg.h>
#include <wx/scrolwin.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "core/RefParType.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "gui/GuiHooks.h"
#include "gui/PanelIds.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxRegistry.h"
#include "gui/wxVeskObj.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/Polyhedra.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

namespace {

// The commands in the order of the event table; their identifiers are drawn
// in this order.
const std::array<const char*, 23> kCommandLabels = {
    "E&xit\tAlt-Q",    "&About...",         "Toggle Tooltip",
    "Load",            "Save",              "New Crystal",
    "New PowderPattern", "New Single Crystal Diffraction", "New Monte-Carlo Object",
    "Debug level 0 (lots of messages)", "Debug level 1", "Debug level 2", "Debug level 3",
    "Debug level 4",   "Debug level 5",     "Debug level 6", "Debug level 7",
    "Debug level 8",   "Debug level 9",     "Debug level 10 (few messages)",
    "Test #1",         "Test #2",           "Test #3"};
// The values index the label table, so both must keep the same order. The jump of ten leaves room
// for levels 1 to 9: level 0 is entry 9, level 3 is entry 12, level 10 is entry 19 and the first
// test is entry 20.
enum Command {
  kQuit, kAbout, kToggleTooltip, kLoad, kSave, kNewCrystal, kNewPowder, kNewSingle, kNewMonteCarlo,
  kDebugLevel0, kDebugLevel10 = kDebugLevel0 + 10, kTest1, kTest2, kTest3
};

// The identifiers are drawn at the first call and then stay fixed. Menus, bindings and label
// lookups all read this one array, so they agree whichever of them asks first.
const std::array<int, 23>& Ids() {
  static const std::array<int, 23> ids = DrawModuleIds<23>();
  return ids;
}
int Id(Command c) { return Ids()[c]; }

// Set by StartDrelMainWindow once the constructor has returned, so it is still null while the
// window is being built, and cleared by the destructor. The window is not owned through it.
std::atomic<WXVeskMainFrame*> gpMainFrame{nullptr};

// The room a notebook tab takes beside its label (GTK's padding, border and
// gap), with a margin.
constexpr int kTabPadding = 40;

bool gToolTipsOn = true;

// The saved sets of the debug tests, with the scatterer and parameter count
// they were made for: a set is used only while scatterer 0 is still that
// object with that parameter list.
struct DebugTestSets {
  // Used for comparison only: the object may be gone by the next test, so it must not be
  // dereferenced.
  const RefinableObj* owner = nullptr;
  long nbPar = -1;
  // The values before the random move, which Test #2 restores; -1 means that no set has been made
  // yet.
  long setA = -1;
  // The values after the random move. It is created and overwritten together with the first set.
  long setB = -1;
};
DebugTestSets gTestSets;

// A scrolled notebook page that keeps its scroll range fitted to the panels
// it holds, however they grow. The page has no sizer (a panel's layout would
// then fit the page to itself): its virtual size is the extent of its
// children, in unscrolled coordinates.
class MainFramePage : public wxScrolledWindow {
 public:
  explicit MainFramePage(wxWindow* parent)
      : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxHSCROLL | wxVSCROLL) {
    // Without a scroll rate wxScrolledWindow does not scroll at all, whatever its virtual size is.
    SetScrollRate(10, 10);
  }
  // The extent is the furthest right and bottom edge of the visible children. A panel of 200x50 at
  // (0,0) and one of 300x80 at (0,50) give 300x130. Panels reach this through their own Layout,
  // which ends by calling the Layout of their parent.
  bool Layout() override {
    const bool done = wxScrolledWindow::Layout();
    wxSize extent(0, 0);
    for (wxWindow* child : GetChildren()) {
      // Dialogs and frames can be children of the page too, but their position is on the screen
      // and would spoil the extent.
      if (child->IsTopLevel() || !child->IsShown()) continue;
      // GetPosition moves with the scrolling: a panel at the top reads y = -50 after scrolling
      // down 50 pixels. Without the conversion the range would shrink as the user scrolls.
      const wxPoint at = CalcUnscrolledPosition(child->GetPosition());
      const wxSize size = child->GetSize();
      extent.x = std::max(extent.x, at.x + size.x);
      extent.y = std::max(extent.y, at.y + size.y);
    }
    if (extent != GetVirtualSize()) SetVirtualSize(extent);
    return done;
  }
};

void ShowError(wxWindow* parent, const std::string& text) {
  wxMessageBox(wxString::FromUTF8(text), "Drel", wxOK | wxICON_ERROR, parent);
}

// Runs a command; whatever it throws is shown, and the window stays.
template <class F>
void Guarded(wxWindow* parent, F f) {
  try {
    f();
  } catch (const std::exception& e) {
    ShowError(parent, e.what());
  } catch (...) {
    ShowError(parent, "The command stopped on an unexpected error.");
  }
}

// The registry's panel is created as a child of the page, so the page comes first; the final
// Layout then measures that panel. The order of the calls to this function sets the page numbers
// that ShowNewObject is given.
template <class T>
void AddPage(wxNotebook* notebook, ObjRegistry<T>& registry, const char* title) {
  auto* page = new MainFramePage(notebook);
  registry.WXCreate(page);
  notebook->AddPage(page, title, true);
  page->Layout();
}

}  // namespace

// The label must match the table exactly, with its ampersand and any tab and shortcut, as in the
// entry for Exit. An unknown label gives wxID_NONE.
int MainFrameMenuId(const std::string& label) {
  for (std::size_t i = 0; i < kCommandLabels.size(); ++i)
    if (label == kCommandLabels[i]) return Ids()[i];
  return wxID_NONE;
}

bool ToolTipsAreOn() { return gToolTipsOn; }

WXVeskMainFrame* GetMainFrame() { return gpMainFrame.load(); }

void InformUserStatusBar(const std::string& message) {
  // Messages from a worker arrive in the GUI thread later than they were
  // sent, and may arrive after a newer one sent from the GUI thread (a
  // run's end): an older message does not cover a newer one.
  static std::atomic<unsigned long> sent{0};
  // The number of the newest message displayed. If a worker sends message 5 and the GUI thread
  // then sends and shows 6, the late 5 fails the test 5 > 6 and is dropped. Only the lambda below
  // touches it, and that runs in the GUI thread, so it needs no lock.
  static unsigned long shown = 0;  // GUI thread
  const unsigned long number = ++sent;
  auto show = [message, number] {
    // The window is looked up when the message is shown, not when it is sent, because it may have
    // closed in between; the text then goes to standard output.
    WXVeskMainFrame* frame = gpMainFrame.load();
    if (frame == nullptr) {
      InformUserStdOut(message);
    } else if (number > shown) {
      shown = number;
      frame->SetStatusText(wxString::FromUTF8(message), 0);
    }
  };
  if (wxThread::IsMain())
    show();
  else if (wxTheApp != nullptr)
    wxTheApp->CallAfter(show);
  else
    InformUserStdOut(message);
}

WXVeskMainFrame::WXVeskMainFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                                 bool showAbout)
    : wxFrame(nullptr, wxID_ANY, title, pos, size) {
  auto item = [](wxMenu* menu, Command c, const char* help) {
    menu->Append(Id(c), kCommandLabels[c], help);
  };
  auto* fileMenu = new wxMenu;
  item(fileMenu, kLoad, "Load some objects");
  item(fileMenu, kSave, "Save Everything...");
  item(fileMenu, kQuit, "Quit ");
  auto* objMenu = new wxMenu(wxMENU_TEAROFF);
  item(objMenu, kNewCrystal, "Add a new Crystal structure");
  item(objMenu, kNewPowder, "Add a new PowderPattern Object");
  item(objMenu, kNewSingle, "Add a new Single Crystal Diffraction Object");
  item(objMenu, kNewMonteCarlo, "Add a new Monte-Carlo Object");
  auto* debugMenu = new wxMenu;
  for (int c = kTest1; c <= kTest3; ++c) item(debugMenu, Command(c), "");
  for (int c = kDebugLevel0; c <= kDebugLevel10; ++c) item(debugMenu, Command(c), "");
  auto* helpMenu = new wxMenu;
  item(helpMenu, kAbout, "About Varnex...");
  item(helpMenu, kToggleTooltip, "Set Tooltips on/off");
  auto* bar = new wxMenuBar;
  bar->Append(fileMenu, "&File");
  bar->Append(objMenu, "&Objects");
  bar->Append(debugMenu, "&Debug");
  bar->Append(helpMenu, "&Help");
  SetMenuBar(bar);

  CreateStatusBar(1);
  SetStatusText("Welcome to Varnex++!", 0);

  mpNotebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(mpNotebook, 1, wxEXPAND | wxALL, 2);
  SetSizer(sizer);
  AddPage(mpNotebook, gCrystalRegistry, "Crystals");
  AddPage(mpNotebook, gPowderPatternRegistry, "Powder Diffraction");
  AddPage(mpNotebook, gDiffractionDataSingleCrystalRegistry, "Single Crystal Diffraction");
  AddPage(mpNotebook, gOptimizationObjRegistry, "Global Optimization");

  Bind(wxEVT_MENU, &WXVeskMainFrame::OnQuit, this, Id(kQuit));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnAbout, this, Id(kAbout));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnToggleTooltips, this, Id(kToggleTooltip));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnLoad, this, Id(kLoad));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnSave, this, Id(kSave));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnAddCrystal, this, Id(kNewCrystal));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnAddPowderPattern, this, Id(kNewPowder));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnAddSingleCrystalData, this, Id(kNewSingle));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnAddMonteCarloObj, this, Id(kNewMonteCarlo));
  // One handler serves the whole range of identifiers, which relies on the eleven levels having
  // consecutive ones. The same holds for the three tests bound on the next line.
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnSetDebugLevel, this, Id(kDebugLevel0), Id(kDebugLevel10));
  Bind(wxEVT_MENU, &WXVeskMainFrame::OnDebugTest, this, Id(kTest1), Id(kTest3));
  Bind(wxEVT_UPDATE_UI, &WXVeskMainFrame::OnUpdateUI, this, ID_UPDATE_UI);
  Bind(wxEVT_CLOSE_WINDOW, &WXVeskMainFrame::OnClose, this);
  // The listener holds a pointer to this window, so the destructor must remove it. Close is
  // deferred with CallAfter so that the window is not closed from inside the run's own finish
  // handling.
  SetRunFinishedListener([this] {
    if (mCloseAfterRun) CallAfter([this] { Close(false); });
  });

  // The objects present at start are the first reference for unsaved changes. Without it the saved
  // text would be empty and closing an untouched window would ask about saving.
  NoteObjectsSaved();
  // Wide enough to show the four tabs, whose labels and the toolkit's
  // padding around each need more than the width asked for.
  int tabs = 0;
  for (std::size_t i = 0; i < mpNotebook->GetPageCount(); ++i)
    tabs += mpNotebook->GetTextExtent(mpNotebook->GetPageText(i)).x + kTabPadding;
  // If the four labels measure 490 pixels together, tabs is 490 + 4 * 40 = 650 and the window is
  // widened from 550 to 690. A window that is already wide enough keeps its size.
  if (GetSize().x < tabs + kTabPadding) SetSize(tabs + kTabPadding, GetSize().y);
  Show(true);
  Layout();
  // The message box is modal, so the constructor does not return until the user has closed it.
  if (showAbout) {
    wxCommandEvent none;
    OnAbout(none);
  }
  wxToolTip::SetDelay(500);
}

// The exchange succeeds only if this window is the published one. Destroying another instance
// therefore leaves the pointer and the message hook of the current window alone.
WXVeskMainFrame::~WXVeskMainFrame() {
  SetRunFinishedListener(nullptr);
  WXVeskMainFrame* self = this;
  if (gpMainFrame.compare_exchange_strong(self, nullptr)) InformUserHook = &InformUserStdOut;
}

bool WXVeskMainFrame::MayChangeObjects() { return !RefuseDuringRun(this); }

void WXVeskMainFrame::OnQuit(wxCommandEvent&) { Close(false); }

// A close passes here twice when a run is active: first it is vetoed and the runs are asked to
// stop, then the finish listener closes again. If a run is still active at that point, the first
// branch vetoes once more. A close that cannot be vetoed goes straight to Destroy, with no
// question.
void WXVeskMainFrame::OnClose(wxCloseEvent& event) {
  if (event.CanVeto() && AnyOptimizationRunning()) {
    // The GUI thread does not wait for the worker: the close comes back
    // when the run's finish handler has run.
    event.Veto();
    mCloseAfterRun = true;
    RequestStopAllRuns();
    SetStatusText("Stopping the optimization: Drel closes when it has ended.", 0);
    return;
  }
  // A close that a stopped run brings back keeps its handling: the run's
  // end save holds the objects.
  if (event.CanVeto() && !mCloseAfterRun && !MayCloseUnsaved()) {
    event.Veto();
    return;
  }
  Destroy();
}

std::string WXVeskMainFrame::WholeFileText() {
  std::ostringstream os;
  XMLVeskFileWriteGlobal(os);
  std::string text = os.str();
  // The date changes at every write.
  const std::size_t date = text.find(" Date=\"");
  // Only a date in the first line is removed, so an attribute of the same name further down still
  // counts as content. The search text is 7 characters long, so date + 7 is the first character of
  // the value: in <A Date="xy" B="1"> the attribute starts at 2, its closing quote is at 11, and
  // erasing 10 characters leaves <A B="1">.
  if (date != std::string::npos && date < text.find('\n')) {
    const std::size_t end = text.find('"', date + 7);
    if (end != std::string::npos) text.erase(date, end + 1 - date);
  }
  return text;
}

// If writing the text throws, the error is shown and the previous reference text stays in place.
void WXVeskMainFrame::NoteObjectsSaved() {
  Guarded(this, [this] { mSavedText = WholeFileText(); });
}

bool WXVeskMainFrame::MayCloseUnsaved() {
  // Starts as true so that a failure while validating or writing leads to the question, not to a
  // silent close.
  bool changed = true;
  Guarded(this, [this, &changed] {
    // Text still being typed in a field is not yet in its object, so it has to be taken over
    // before the comparison.
    WXVeskValidateAllUserInput();
    changed = WholeFileText() != mSavedText;
  });
  if (!changed) return true;
  wxMessageDialog ask(this,
                      "The objects have changed since they were last loaded or saved. Save them "
                      "before closing?",
                      "Drel", wxYES_NO | wxCANCEL | wxICON_QUESTION);
  ask.SetYesNoCancelLabels("Save", "Discard", "Cancel");
  const int answer = ask.ShowModal();
  if (answer == wxID_NO) return true;
  if (answer != wxID_YES) return false;
  wxFileDialog dialog(this, "Choose File to save all objects:", "", "", "*.xml",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  return SaveFile(dialog.GetPath().utf8_string());
}

void WXVeskMainFrame::OnAbout(wxCommandEvent&) {
  const std::string text = std::string("Drel version ") + DREL_VERSION +
                           "\n\nDrel solves crystal structures from diffraction data by global "
                           "optimisation in direct space.\n\nThis program comes with ABSOLUTELY NO "
                           "WARRANTY; it is free software, and you may redistribute it under the "
                           "terms of its licence.";
  wxMessageBox(wxString::FromUTF8(text), "About Drel", wxOK | wxICON_INFORMATION, this);
}

// The reference text is renewed only after a load that did not throw. After a failed one the
// objects are still compared with the earlier text, so anything it did add counts as a change.
bool WXVeskMainFrame::LoadFile(const std::string& path) {
  try {
    XMLVeskFileLoadAllObject(path);
    NoteObjectsSaved();
    return true;
  } catch (const std::exception& e) {
    ShowError(this, std::string("Could not load \"") + path + "\":\n" + e.what());
  }
  return false;
}

// The result stays false both when the writer reports failure and when it throws; in either case
// the reference text is kept and the changes still count as unsaved.
bool WXVeskMainFrame::SaveFile(const std::string& path) {
  bool saved = false;
  Guarded(this, [&] { saved = XMLVeskFileSaveGlobal(path); });
  if (!saved) ShowError(this, "Could not save to \"" + path + "\"; the previous file is kept.");
  if (saved) NoteObjectsSaved();
  return saved;
}

void WXVeskMainFrame::OnLoad(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  wxFileDialog dialog(this, "Choose File :", "", "", "*.xml", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  LoadFile(dialog.GetPath().utf8_string());
}

void WXVeskMainFrame::OnSave(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  WXVeskValidateAllUserInput();
  wxFileDialog dialog(this, "Choose File to save all objects:", "", "", "*.xml",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  SaveFile(dialog.GetPath().utf8_string());
}

// The page number must be that of the registry holding the object, in the order the constructor
// added the pages: 0 crystals, 1 powder patterns, 2 single crystal data, 3 optimizations. An
// object without a panel is still named and its page selected.
template <class T>
void WXVeskMainFrame::ShowNewObject(T& obj, int page) {
  obj.SetName("Change Me!");
  // The panel was made by the registration, before the name: it shows the
  // name now, on its page.
  if (WXVeskObjBasic* panel = detail::ObjectPanelOf(obj)) {
    panel->VeskUpdate();
    panel->UpdateUI();
  }
  mpNotebook->SetSelection(page);
}

void WXVeskMainFrame::OnAddCrystal(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  Guarded(this, [this] { ShowNewObject(*new Crystal, 0); });
}

void WXVeskMainFrame::OnAddPowderPattern(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  Guarded(this, [this] { ShowNewObject(*new PowderPattern, 1); });
}

void WXVeskMainFrame::OnAddSingleCrystalData(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  Guarded(this, [this] {
    // Pending input is taken over before the list is shown, so a crystal name just typed is
    // already in its object. A null choice ends the command before anything is created.
    WXVeskValidateAllUserInput();
    int choice = -1;
    Crystal* crystal =
        WXDialogChooseFromRegistry(gCrystalRegistry, this, "Choose a Crystal Structure:", choice);
    if (crystal == nullptr) return;
    ShowNewObject(*new DiffractionDataSingleCrystal(*crystal), 2);
  });
}

void WXVeskMainFrame::OnAddMonteCarloObj(wxCommandEvent&) {
  if (!MayChangeObjects()) return;
  Guarded(this, [this] { ShowNewObject(*new MonteCarloObj("Change Me!"), 3); });
}

void WXVeskMainFrame::OnSetDebugLevel(wxCommandEvent& event) {
  // Gives 0 to 10 from the distance to the first level's identifier: "Debug level 3" is entry 12,
  // and 12 - 9 = 3.
  const int level = event.GetId() - Id(kDebugLevel0);
  gDebugLevel = level;
  gDebugLevelActive = level;
}

// Test #3 builds a crystal of its own; the other two work on the first scatterer and first
// crystal. Test #1 saves the values, moves the scatterer at random and saves again, and Test #2
// puts back the values from before the move.
void WXVeskMainFrame::OnDebugTest(wxCommandEvent& event) {
  if (!MayChangeObjects()) return;
  const int id = event.GetId();
  Guarded(this, [this, id] {
    WXVeskValidateAllUserInput();
    if (id == Id(kTest3)) {
      auto* crystal = new Crystal(25, 30, 35, "P1");
      auto* s = new ScatteringPowerAtom("S", "S", 0.74f);
      auto* o = new ScatteringPowerAtom("O", "O", 1.87f);
      crystal->AddScatteringPower(s);
      crystal->AddScatteringPower(o);
      using Builder = Molecule* (*)(Crystal&, const std::string&, const ScatteringPower*,
                                    const ScatteringPower*, float);
      const std::pair<Builder, const char*> polyhedra[] = {
          {&MakeTetrahedron, "SO4"},   {&MakeOctahedron, "SO6"},
          {&MakeSquarePlane, "SO6"},   {&MakeCube, "SO8"},
          {&MakePrismTrigonal, "SO6"}, {&MakeIcosahedron, "SO12"},
          {&MakeTriangle, "SO3"},      {&MakeAntiPrismTetragonal, "SO8"}};
      for (const auto& [make, name] : polyhedra) {
        Molecule* m = make(*crystal, name, s, o, 1.5f);
        m->RestraintStatus(std::cout);
        crystal->AddScatterer(m);
      }
      crystal->RandomizeConfiguration();
      // The 3D view of the first crystal, through its panel.
      if (auto* panel = PanelOf<WXCrystal>(gCrystalRegistry.GetObj(0))) {
        wxCommandEvent event(wxEVT_MENU, CrystalIds().menuCrystalGL);
        panel->OnMenuCrystalGL(event);
      }
      return;
    }
    if (gScattererRegistry.GetNb() == 0 || gCrystalRegistry.GetNb() == 0) {
      ShowError(this, "The debug tests need a crystal with at least one scatterer.");
      return;
    }
    RefinableObj& scatt = gScattererRegistry.GetObj(0);
    Crystal& crystal = gCrystalRegistry.GetObj(0);
    DebugTestSets& t = gTestSets;
    // The negative check comes first, so that the initial -1 is not looked up as a set. A changed
    // parameter count rejects sets that no longer fit the parameter list.
    const bool setsValid = t.owner == &scatt && t.nbPar == scatt.GetNbPar() && t.setA >= 0 &&
                           scatt.HasParamSet(t.setA) && scatt.HasParamSet(t.setB);
    if (id == Id(kTest2)) {
      if (!setsValid) {
        ShowError(this, "Test #2 restores the values saved by Test #1 for the present first "
                        "scatterer: run Test #1 first.");
        return;
      }
      scatt.RestoreRefParSet(t.setA);
      crystal.UpdateDisplay();
      return;
    }
    // Validity is captured by value, so both calls below take the same branch: the first test
    // creates two sets, and repeated ones overwrite them instead of adding more.
    auto store = [&scatt, setsValid](long& set) {
      if (setsValid)
        scatt.SaveRefParSet(set);
      else
        set = static_cast<long>(scatt.CreateParamSet());
    };
    store(t.setA);
    // The move works on the free parameters listed by the last preparation
    // and once per round: prepare and open a round, or nothing would move.
    scatt.PrepareForRefinement();
    scatt.ClearRandomMoveDone();
    scatt.GlobalOptRandomMove(1.0f, gRefParTypeVarnex);
    crystal.UpdateDisplay();
    store(t.setB);
    // Recorded last, so a throw before this point does not mark new sets as belonging to this
    // scatterer.
    t.owner = &scatt;
    t.nbPar = scatt.GetNbPar();
  });
  // The returns inside the lambda leave only the lambda, so the refresh runs after each test,
  // including one that failed or was refused for lack of a scatterer.
  RefreshAfterGuiChange();
}

void WXVeskMainFrame::OnToggleTooltips(wxCommandEvent&) {
  gToolTipsOn = !gToolTipsOn;
  wxToolTip::Enable(gToolTipsOn);
  DebugMessage(10, "WXVeskMainFrame::OnToggleTooltips(): tooltips " << (gToolTipsOn ? "on" : "off"));
}

void WXVeskMainFrame::OnUpdateUI(wxUpdateUIEvent&) {
  DebugMessage(10, "WXVeskMainFrame::OnUpdateUI()");
}

namespace {

// "--loadfouriergrd": the first crystal's view, then each map in command-line
// order, once the view has been shown (a map's list is compiled in the
// view's context, which a view not yet on screen cannot make current).
void OpenFourierMaps(Crystal& crystal, const std::vector<std::string>& files) {
  auto* panel = PanelOf<WXCrystal>(crystal);
  if (panel == nullptr) return;
  wxCommandEvent event(wxEVT_MENU, CrystalIds().menuCrystalGL);
  panel->OnMenuCrystalGL(event);
  WXGLCrystalCanvas* view = panel->GetCrystalGL();
  if (view == nullptr) return;
  // Pending calls go with the view if it is closed first.
  view->CallAfter([view, files] {
    for (const std::string& file : files) view->LoadFourier(file);
  });
}

}  // namespace

WXVeskMainFrame* StartDrelMainWindow(const DrelRunSettings& settings) {
  InstallGuiHooks();
  // The About box would hold up the start until dismissed, so it is left out when maps are to be
  // opened from the command line.
  const bool showAbout = !settings.loadFourier;
  auto* frame = new WXVeskMainFrame(std::string("Drel ") + DREL_VERSION, wxPoint(50, 50),
                                    wxSize(550, 400), showAbout);
  // The pointer is published before the hook is switched, so that the first message through the
  // hook finds the window.
  gpMainFrame = frame;
  InformUserHook = &InformUserStatusBar;
  if (settings.loadFourier) {
    if (gCrystalRegistry.GetNb() == 0)
      wxMessageBox("--loadfouriergrd: no crystal is loaded to show the map with.", "Drel",
                   wxOK | wxICON_ERROR, frame);
    else
      OpenFourierMaps(gCrystalRegistry.GetObj(0), settings.fourierFiles);
  }
  return frame;
}

}  // namespace Varnex
