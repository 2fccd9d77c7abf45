#include "walk_table.h"

#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "gui/FourierMapGrd.h"
#include "gui/GuiHooks.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternGraph.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

using namespace Varnex;
using DrelGuiTest::AnswerFile;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;

namespace DrelWalk {

namespace {

const std::string kExample = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";
const std::string kRefusal = "An optimization is running: stop it first.";
const std::string kAlreadyRunning = "The optimization is already running !";
// The trials of the runs the rows start: far more than they can use.
const char* const kHugeBudget = "100000000";

// Answers a chooser by the entry the user reads ("Class:name").
class ChooseNamed : public wxExpectModalBase<wxSingleChoiceDialog, ChooseNamed> {
 public:
  explicit ChooseNamed(std::string name) : mName(std::move(name)) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    for (wxWindow* child : dialog->GetChildren())
      if (auto* list = dynamic_cast<wxListBox*>(child)) {
        const int entry = list->FindString(wxString::FromUTF8(mName), true);
        EXPECT_NE(entry, wxNOT_FOUND) << mName << " is not offered";
        if (entry == wxNOT_FOUND) return wxID_CANCEL;
        dialog->SetSelection(entry);
        return wxID_OK;
      }
    ADD_FAILURE() << "a chooser without its list";
    return wxID_CANCEL;
  }

 private:
  std::string mName;
};

// Answers a text-entry dialog with a text.
class TypeInto : public wxExpectModalBase<wxTextEntryDialog, TypeInto> {
 public:
  explicit TypeInto(std::string text) : mText(std::move(text)) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dialog) const override {
    dialog->SetValue(wxString::FromUTF8(mText));
    return wxID_OK;
  }

 private:
  std::string mText;
};

// A choice of the view's popup menu, as its click arrives.
void ViewMenu(WXGLCrystalCanvas& view, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(&view);
  view.GetEventHandler()->ProcessEvent(event);
  Flush();
}

void Command(WXVeskMainFrame& frame, const std::string& label) {
  wxCommandEvent event(wxEVT_MENU, MainFrameMenuId(label));
  ASSERT_NE(event.GetId(), wxID_NONE) << label;
  frame.GetEventHandler()->ProcessEvent(event);
  Flush();
}

// The field of a parameter anywhere under `where`, or null.
WXFieldRefPar* FieldOf(wxWindow* where, const RefinablePar& par) {
  if (auto* f = dynamic_cast<WXFieldRefPar*>(where); f != nullptr && &f->GetPar() == &par) return f;
  for (wxWindow* child : where->GetChildren())
    if (WXFieldRefPar* f = FieldOf(child, par)) return f;
  return nullptr;
}

// The library's dated dumps in the test's folder.
int Dumps() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Varnex", 0) == 0 && e.path().extension() == ".xml") ++n;
  }
  return n;
}

// How many top-level objects there are: a refused load or command leaves
// the same.
std::vector<int> TopLevelCounts() {
  return {gCrystalRegistry.GetNb(), gPowderPatternRegistry.GetNb(),
          gDiffractionDataSingleCrystalRegistry.GetNb(), gOptimizationObjRegistry.GetNb()};
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Table {
 public:
  explicit Table(WXVeskMainFrame& frame)
      : mFrame(frame),
        mCrystal(gCrystalRegistry.GetObj(0)),
        mPanel(*PanelOf<WXCrystal>(mCrystal)),
        mPower(mCrystal.GetScatteringPowerRegistry().GetObj("Zr")),
        mMLError(*mPower.GetPar("ML Error")) {}

  // The field of the Zr power's "ML Error" (limits 0 and 1: every value a
  // row stores is in range, and the cost's other terms do not move).
  wxTextCtrl& Field() {
    WXFieldRefPar* f = FieldOf(&mFrame, mMLError);
    if (f == nullptr) throw std::runtime_error("no field for ML Error of Zr");
    return *f->GetTextCtrl();
  }

  // The next step after every row: the window is there, no run started,
  // and the number field takes a good value as typed.
  void StillUsable(const std::string& row) {
    SCOPED_TRACE("after " + row);
    ASSERT_EQ(GetMainFrame(), &mFrame);
    EXPECT_TRUE(mFrame.IsShown());
    EXPECT_FALSE(GuiRunIsActive());
    const float before = mMLError.GetHumanValue();
    const float good = before == 0.25f ? 0.5f : 0.25f;
    DrelGuiTest::EnterText(Field(), good == 0.25f ? "0.25" : "0.5");
    Flush();
    EXPECT_FLOAT_EQ(mMLError.GetHumanValue(), good);
    std::ostringstream back;
    back << before;
    DrelGuiTest::EnterText(Field(), back.str());
    Flush();
    EXPECT_FLOAT_EQ(mMLError.GetHumanValue(), before);
  }

  // "abc" and "1,5" typed, "nan" pasted, each with Return: the prefix rule
  // stores 0 and 1, a value that is not finite leaves the stored one; no
  // message either way.
  void NumberField() {
    const float original = mMLError.GetHumanValue();
    DrelGuiTest::EnterText(Field(), "0.5");
    Flush();
    ASSERT_FLOAT_EQ(mMLError.GetHumanValue(), 0.5f);
    struct Row {
      const char* text;
      bool paste;
      float stored;
    };
    for (Row r : {Row{"abc", false, 0.f}, Row{"1,5", false, 1.f}, Row{"nan", true, 1.f}}) {
      SCOPED_TRACE(r.text);
      if (r.paste) {
        DrelGuiTest::PasteText(Field(), r.text);
        DrelGuiTest::PressReturn(Field());
      } else {
        DrelGuiTest::EnterText(Field(), r.text);
      }
      Flush();
      EXPECT_FLOAT_EQ(mMLError.GetHumanValue(), r.stored);
      EXPECT_TRUE(std::isfinite(mPower.GetPar("ML Error")->GetValue()));
    }
    std::ostringstream back;
    back << original;
    DrelGuiTest::EnterText(Field(), back.str());
    Flush();
    StillUsable("the number field's rows");
  }

  // File->Load of a file that is not what it should be: a message naming
  // the file, nothing loaded (what the failed load made is gone again);
  // then a good file loads.
  void LoadBadFiles() {
    const std::string example = ReadText(kExample);
    ASSERT_FALSE(example.empty()) << kExample;
    const std::string folder = std::filesystem::current_path().string();
    const std::string malformed = folder + "/table-malformed.xml";
    const std::string truncated = folder + "/table-truncated.xml";
    // A cell length that is not a number, and the example cut inside its
    // powder pattern (the crystal before it read whole).
    std::string bad = example;
    const std::size_t a = bad.find(">5.1505<");
    ASSERT_NE(a, std::string::npos);
    bad.replace(a, 8, ">5.1x05<");
    WriteText(malformed, bad);
    const std::size_t cut = example.find("<Radiation>");
    ASSERT_NE(cut, std::string::npos);
    WriteText(truncated, example.substr(0, cut + 20));
    const std::vector<int> counts = TopLevelCounts();
    const int dumps = Dumps();
    for (const std::string& path : {malformed, truncated}) {
      SCOPED_TRACE(path);
      std::string message;
      wxTEST_DIALOG(Command(mFrame, "Load"), AnswerFile(path), ExpectMessage(&message));
      EXPECT_NE(message.find("Could not load \"" + path + "\""), std::string::npos) << message;
      EXPECT_EQ(TopLevelCounts(), counts);
      EXPECT_EQ(&gCrystalRegistry.GetObj(0), &mCrystal);
      // A load error is not a library fault: it dumps nothing.
      EXPECT_EQ(Dumps(), dumps);
      StillUsable("Load of " + path);
    }
    // The next step: the example's crystal alone, renamed, loads beside it
    // with its panel; then it goes again.
    const std::size_t from = example.find("<Crystal ");
    const std::size_t to = example.find("</Crystal>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    std::string crystal = example.substr(from, to + 10 - from);
    crystal.replace(crystal.find("Name=\"ZrO2\""), 11, "Name=\"Table check\"");
    const std::string good = folder + "/table-good.xml";
    WriteText(good, "<Varnex>\n" + crystal + "\n</Varnex>\n");
    wxTEST_DIALOG(Command(mFrame, "Load"), AnswerFile(good));
    ASSERT_EQ(gCrystalRegistry.GetNb(), counts[0] + 1);
    Crystal& loaded = gCrystalRegistry.GetObj(counts[0]);
    EXPECT_EQ(loaded.GetName(), "Table check");
    EXPECT_EQ(loaded.GetNbScatterer(), 3);
    EXPECT_NE(PanelOf<WXCrystal>(loaded), nullptr);
    delete &loaded;
    Flush();
    EXPECT_EQ(TopLevelCounts(), counts);
  }

  // A space group that does not exist: the message, the crystal and its
  // field keep the group.
  void ImpossibleSpaceGroup() {
    const std::string group = mCrystal.GetSpaceGroup().GetName();
    const int atoms = mCrystal.GetNbScatterer();
    std::string message;
    wxTEST_DIALOG(DrelGuiTest::EnterText(*mPanel.GetSpaceGroupField()->GetTextCtrl(), "P 7 2 2"),
                  ExpectMessage(&message));
    Flush();
    EXPECT_NE(message.find("\"P 7 2 2\" is not understood"), std::string::npos) << message;
    EXPECT_EQ(mCrystal.GetSpaceGroup().GetName(), group);
    EXPECT_EQ(mPanel.GetSpaceGroupField()->GetTextCtrl()->GetValue().utf8_string(), group);
    EXPECT_EQ(mCrystal.GetNbScatterer(), atoms);
    StillUsable("an impossible space group");
  }

  // "Remove Scattering Power" of a power an atom uses: refused with its
  // message; the next step adds a power and removes it.
  void RemovePowerInUse() {
    ObjRegistry<ScatteringPower>& powers = mCrystal.GetScatteringPowerRegistry();
    const int n = powers.GetNb();
    std::string message;
    bool chosen = false;
    wxTEST_DIALOG(
        chosen = DrelGuiTest::ChooseMenuItem(*mPanel.GetMenuBar(), "Remove Scattering Power"),
        ChooseNamed("ScatteringPowerAtom:Zr"), ExpectMessage(&message));
    EXPECT_TRUE(chosen);
    EXPECT_NE(message.find("Zr is still used"), std::string::npos) << message;
    ASSERT_EQ(powers.GetNb(), n);
    EXPECT_GE(powers.Find(mPower), 0) << "Zr is still the crystal's";
    const auto* atom = dynamic_cast<const Atom*>(&mCrystal.GetScatt(0));
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->GetScatteringPower(), &mPower);
    ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*mPanel.GetMenuBar(), "Add Atomic Scattering Power"));
    ASSERT_EQ(powers.GetNb(), n + 1);
    const std::string added = powers.GetObj(n).GetClassName() + ":" + powers.GetObj(n).GetName();
    wxTEST_DIALOG(DrelGuiTest::ChooseMenuItem(*mPanel.GetMenuBar(), "Remove Scattering Power"),
                  ChooseNamed(added));
    Flush();
    EXPECT_EQ(powers.GetNb(), n);
    StillUsable("removing a power in use");
  }

  // File->Save into a folder nobody may write (not even root): the
  // message, the file saved before kept; then a save where it may works.
  void SaveUnwritable() {
    const std::string good = std::filesystem::current_path().string() + "/table-saved.xml";
    wxTEST_DIALOG(Command(mFrame, "Save"), AnswerFile(good));
    const std::string saved = ReadText(good);
    ASSERT_NE(saved.find("Name=\"ZrO2\""), std::string::npos);
    const std::string locked = "/proc/table-saved.xml";
    std::string message;
    wxTEST_DIALOG(Command(mFrame, "Save"), AnswerFile(locked), ExpectMessage(&message));
    EXPECT_NE(message.find("Could not save to \"" + locked + "\""), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(locked));
    EXPECT_EQ(ReadText(good), saved);
    std::filesystem::remove(good);
    wxTEST_DIALOG(Command(mFrame, "Save"), AnswerFile(good));
    EXPECT_NE(ReadText(good).find("Name=\"ZrO2\""), std::string::npos);
    StillUsable("a save to a folder that cannot be written");
  }

  // The example's optimisation panel.
  WXMonteCarloObj& OptPanel() {
    if (gOptimizationObjRegistry.GetNb() > 0)
      if (auto* p = dynamic_cast<WXMonteCarloObj*>(
              FromOpaquePanel(gOptimizationObjRegistry.GetObj(0).WXGet())))
        return *p;
    throw std::runtime_error("no optimisation panel");
  }
  bool ChooseRun(const std::string& label) {
    return DrelGuiTest::ChooseMenuItem(*OptPanel().GetMenuBar(), label);
  }
  // The window a panel's menu item opens (once: chosen again it opens no
  // second one), shown on screen; null with a failure when none comes.
  template <class W, class Get>
  static W* OpenFrom(WXRefinableObj& panel, const char* label, Get get) {
    if (get() == nullptr) {
      EXPECT_TRUE(DrelGuiTest::ChooseMenuItem(*panel.GetMenuBar(), label));
    }
    W* w = get();
    EXPECT_NE(w, nullptr) << label;
    if (w != nullptr) {
      EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return w->IsShownOnScreen(); }, kWindowWait));
    }
    return w;
  }
  WXGLCrystalCanvas* OpenView() {
    return OpenFrom<WXGLCrystalCanvas>(mPanel, "3D Display", [&] { return mPanel.GetCrystalGL(); });
  }
  // The view draws the crystal: a picture that is not one colour.
  void ExpectViewDraws(WXGLCrystalCanvas& view) {
    int w = 0, h = 0;
    const std::vector<unsigned char> rgb = view.RenderToPixels(w, h);
    ASSERT_FALSE(rgb.empty());
    bool varied = false;
    for (std::size_t i = 3; i < rgb.size() && !varied; ++i) varied = rgb[i] != rgb[i % 3];
    EXPECT_TRUE(varied) << "the view draws nothing";
  }

  WXPowderPattern& PatternPanel() {
    if (gPowderPatternRegistry.GetNb() > 0)
      if (auto* p = PanelOf<WXPowderPattern>(gPowderPatternRegistry.GetObj(0))) return *p;
    throw std::runtime_error("no powder-pattern panel");
  }
  WXPowderPatternGraph* OpenGraph() {
    WXPowderPattern& pattern = PatternPanel();
    return OpenFrom<WXPowderPatternGraph>(pattern, "Show Graph",
                                          [&] { return pattern.GetGraph(); });
  }
  // The graph draws the pattern: a memory picture that is not one colour.
  void ExpectGraphDraws(WXPowderPatternGraph& graph) {
    wxBitmap bitmap(400, 300);
    {
      wxMemoryDC dc(bitmap);
      graph.Render(dc, 400, 300);
    }
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* p = image.GetData();
    bool varied = false;
    for (int i = 3; i < 400 * 300 * 3 && !varied; ++i) varied = p[i] != p[i % 3];
    EXPECT_TRUE(varied) << "the graph draws nothing";
  }

  // "Simulation mode" asked for one point: no grid has one point, so it is
  // refused with its message and the observed pattern is kept.
  void SimulateOnePoint() {
    WXPowderPattern& panel = PatternPanel();
    const PowderPattern& pattern = *panel.GetPowderPattern();
    const unsigned long points = pattern.GetNbPoints();
    ASSERT_GT(points, 1u);
    const float first = pattern.GetPowderPatternObs()(0);
    std::string message;
    wxTEST_DIALOG(
        DrelGuiTest::ChooseMenuItem(*panel.GetMenuBar(), "Simulation mode (no obs. spectrum)"),
        TypeInto("0"), TypeInto("100"), TypeInto("1"), ExpectMessage(&message));
    EXPECT_NE(message.find("The number of points must be from 2"), std::string::npos) << message;
    EXPECT_EQ(pattern.GetNbPoints(), points);
    EXPECT_EQ(pattern.GetPowderPatternObs()(0), first);
    WXPowderPatternGraph* graph = OpenGraph();
    ASSERT_NE(graph, nullptr);
    ExpectGraphDraws(*graph);
    StillUsable("a simulation of one point");
  }

  // The view's "Load Fourier Map" of a ".grd" cut inside its values: the
  // message, no map; then a whole grid loads and is unloaded again.
  void TruncatedGrd() {
    WXGLCrystalCanvas* view = OpenView();
    ASSERT_NE(view, nullptr);
    const std::size_t maps = view->GetMaps().size();
    const std::string folder = std::filesystem::current_path().string();
    const std::string head = "ZrO2\n5.1505 5.2116 5.3173 90 99.23 90\n3 3 3\n";
    std::string values;
    for (int i = 0; i < 27; ++i) values += std::to_string(i % 7) + (i % 9 == 8 ? "\n" : " ");
    const std::string cut = folder + "/table-truncated.grd";
    WriteText(cut, head + values.substr(0, 20));
    const int loadId = CrystalIds().ID_GL_LOAD_FOURIER;
    std::string message;
    wxTEST_DIALOG(ViewMenu(*view, loadId), AnswerFile(cut), ExpectMessage(&message));
    EXPECT_EQ(message, "Error reading Fourier file");
    Flush();
    const std::string status = mFrame.GetStatusBar()->GetStatusText(0).utf8_string();
    EXPECT_EQ(status.rfind("Error reading file: " + cut, 0), 0u) << status;
    EXPECT_EQ(view->GetMaps().size(), maps);
    ExpectViewDraws(*view);
    const std::string whole = folder + "/table-whole.grd";
    WriteText(whole, head + values);
    wxTEST_DIALOG(ViewMenu(*view, loadId), AnswerFile(whole));
    ASSERT_EQ(view->GetMaps().size(), maps + 1);
    EXPECT_EQ(view->GetMaps().back()->GetName(), "table-whole.grd");
    if (maps == 0) {
      wxTEST_DIALOG(ViewMenu(*view, CrystalIds().ID_GL_UNLOAD_FOURIER),
                    wxExpectModal<wxMessageDialog>(wxYES));
      EXPECT_TRUE(view->GetMaps().empty());
    }
    StillUsable("a truncated map");
  }

  // Run posted twice at once (a double click's two events), then chosen
  // again: one run, each further Run refused with its message. During it,
  // Load, Save and New are refused (no file dialog opens), and the view can
  // be closed and opened again. Stop ends the run within 10 s and the
  // program is usable.
  void DuringARun() {
    WXMonteCarloObj& opt = OptPanel();
    ASSERT_FALSE(opt.IsRunning());
    WXGLCrystalCanvas* view = OpenView();
    ASSERT_NE(view, nullptr);
    WXPowderPatternGraph* graph = OpenGraph();
    ASSERT_NE(graph, nullptr);
    DrelGuiTest::EnterText(*opt.GetNbTrialField()->GetTextCtrl(), kHugeBudget);
    Flush();
    ASSERT_EQ(opt.GetNbTrial(), 100000000);
    std::filesystem::remove(kLastOptimizationStopFile);
    const std::vector<int> counts = TopLevelCounts();
    std::string message;
    wxTEST_DIALOG(
        {
          for (int i = 0; i < 2; ++i) {
            wxCommandEvent run(wxEVT_MENU, WXOptimizationObj::Ids()[WXOptimizationObj::kRun]);
            wxPostEvent(opt.GetMenuBar(), run);
          }
          Flush();
        },
        ExpectMessage(&message));
    EXPECT_EQ(message, kAlreadyRunning);
    ASSERT_TRUE(opt.IsRunning());
    // The worker is at work: its trials count down.
    EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return ShownTrials(opt) < 100000000; }, 60));
    message.clear();
    wxTEST_DIALOG(ChooseRun("Run Optimization"), ExpectMessage(&message));
    EXPECT_EQ(message, kAlreadyRunning);
    for (const char* label : {"Load", "Save", "New Crystal"}) {
      SCOPED_TRACE(label);
      message.clear();
      wxTEST_DIALOG(Command(mFrame, label), ExpectMessage(&message));
      EXPECT_EQ(message, kRefusal);
    }
    EXPECT_EQ(TopLevelCounts(), counts);
    // The view's frame closed as its close box does; the run goes on, and
    // a new view opens during it.
    view->GetParent()->Close();
    EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return mPanel.GetCrystalGL() == nullptr; }, kWindowWait));
    EXPECT_TRUE(opt.IsRunning());
    view = OpenView();
    ASSERT_NE(view, nullptr);
    view->GetParent()->Close();
    EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return mPanel.GetCrystalGL() == nullptr; }, kWindowWait));
    EXPECT_TRUE(opt.IsRunning());
    // The graph's frame closed the same way; the run goes on.
    graph->GetParent()->Close();
    EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return PatternPanel().GetGraph() == nullptr; }, kWindowWait));
    EXPECT_TRUE(opt.IsRunning());

    ASSERT_TRUE(ChooseRun("Stop Optimization"));
    ASSERT_TRUE(DrelGuiTest::YieldUntil([&] { return !opt.IsRunning(); }, 10));
    EXPECT_FALSE(GuiRunIsActive());
    EXPECT_GT(opt.GetNbTrial(), 0);
    EXPECT_TRUE(mPanel.IsEnabled());
    EXPECT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
    // The next steps: the view draws again, the trials are typed back, and
    // a field takes a value.
    view = OpenView();
    ASSERT_NE(view, nullptr);
    ExpectViewDraws(*view);
    graph = OpenGraph();
    ASSERT_NE(graph, nullptr);
    ExpectGraphDraws(*graph);
    DrelGuiTest::EnterText(*opt.GetNbTrialField()->GetTextCtrl(), kHugeBudget);
    Flush();
    EXPECT_EQ(opt.GetNbTrial(), 100000000);
    StillUsable("a run's rows");
  }

 private:
  WXVeskMainFrame& mFrame;
  Crystal& mCrystal;
  WXCrystal& mPanel;
  ScatteringPower& mPower;
  RefinablePar& mMLError;
};

}  // namespace

void RunHostileInputTable(WXVeskMainFrame& frame) {
  ASSERT_GE(gCrystalRegistry.GetNb(), 1) << "the table needs the example loaded";
  ASSERT_NE(PanelOf<WXCrystal>(gCrystalRegistry.GetObj(0)), nullptr);
  ASSERT_FALSE(GuiRunIsActive());
  Table table(frame);
  const int dumps = Dumps();
  {
    SCOPED_TRACE("number field");
    table.NumberField();
  }
  {
    SCOPED_TRACE("bad files");
    table.LoadBadFiles();
  }
  {
    SCOPED_TRACE("space group");
    table.ImpossibleSpaceGroup();
  }
  {
    SCOPED_TRACE("power in use");
    table.RemovePowerInUse();
  }
  {
    SCOPED_TRACE("unwritable folder");
    table.SaveUnwritable();
  }
  {
    SCOPED_TRACE("simulation of one point");
    table.SimulateOnePoint();
  }
  {
    SCOPED_TRACE("truncated map");
    table.TruncatedGrd();
  }
  {
    SCOPED_TRACE("during a run");
    table.DuringARun();
  }
  // None of these rows is a library fault: no dump.
  EXPECT_EQ(Dumps(), dumps);
}

long ShownTrials(const WXMonteCarloObj& opt) {
  return std::strtol(opt.GetNbTrialField()->GetTextCtrl()->GetValue().utf8_string().c_str(), nullptr, 10);
}

std::string ShownReadout(wxWindow& panel, const std::string& label) {
  if (auto* field = dynamic_cast<WXFieldParBase*>(&panel))
    for (wxWindow* child : field->GetChildren())
      if (auto* text = dynamic_cast<wxStaticText*>(child))
        if (text->GetLabelText().utf8_string() == label) return field->GetTextCtrl()->GetValue().utf8_string();
  for (wxWindow* child : panel.GetChildren()) {
    const std::string shown = ShownReadout(*child, label);
    if (!shown.empty()) return shown;
  }
  return "";
}

bool WaitForRunEnd(WXMonteCarloObj& opt, double stallSeconds) {
  long shown = ShownTrials(opt);
  for (;;) {
    if (DrelGuiTest::YieldUntil([&] { return !opt.IsRunning() || ShownTrials(opt) != shown; }, stallSeconds)) {
      if (!opt.IsRunning()) return true;
      shown = ShownTrials(opt);
    } else {
      return false;
    }
  }
}

void RunCloseMainWindowDuringRun(WXVeskMainFrame& frame) {
  ASSERT_EQ(GetMainFrame(), &frame);
  ASSERT_FALSE(GuiRunIsActive());
  Table table(frame);
  WXMonteCarloObj& opt = table.OptPanel();
  DrelGuiTest::EnterText(*opt.GetNbTrialField()->GetTextCtrl(), kHugeBudget);
  Flush();
  std::filesystem::remove(kLastOptimizationStopFile);
  ASSERT_TRUE(table.ChooseRun("Run Optimization"));
  ASSERT_TRUE(opt.IsRunning());
  EXPECT_TRUE(DrelGuiTest::YieldUntil([&] { return ShownTrials(opt) < 100000000; }, 60));
  // The close box: the close is put off until the run has stopped and
  // saved, then the window goes.
  EXPECT_FALSE(frame.Close(false));
  EXPECT_EQ(GetMainFrame(), &frame);
  ASSERT_TRUE(DrelGuiTest::YieldUntil([] { return GetMainFrame() == nullptr; }, 30));
  EXPECT_FALSE(GuiRunIsActive());
  // No window is left (the view and graph went with it): the program's
  // event loop ends here, and its GUI run returns 0 after it.
  EXPECT_TRUE(DrelGuiTest::YieldUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWindowWait));
  ASSERT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
  // The save reads back beside what is in memory: the example's three
  // objects once more.
  const std::vector<int> counts = TopLevelCounts();
  XMLVeskFileLoadAllObject(kLastOptimizationStopFile);
  EXPECT_EQ(gCrystalRegistry.GetNb(), counts[0] + 1);
  EXPECT_EQ(gPowderPatternRegistry.GetNb(), counts[1] + 1);
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), counts[3] + 1);
  EXPECT_EQ(gCrystalRegistry.GetObj(counts[0]).GetName(), "ZrO2");
}

}  // namespace DrelWalk
