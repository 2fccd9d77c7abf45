// The main window as Drel opens it: through the program's entry (the toolkit
// is already running in this test process, so the entry opens the window in
// it), its pages, file commands, object commands, debug commands and the
// status-bar message hook.
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/testing.h>
#include <wx/tooltip.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DrelApp.h"
#include "core/Hooks.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "drel_start.h"
#include "gui/GuiHooks.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternGraph.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxScatterer.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"
#include "support/work_folder.h"

using DrelTest::ReadWholeFile;
using namespace Varnex;
using DrelGuiTest::AnswerFile;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

class CancelChoice : public wxExpectModalBase<wxSingleChoiceDialog, CancelChoice> {
 protected:
  int OnInvoked(wxSingleChoiceDialog*) const override { return wxID_CANCEL; }
};

class PickFirstChoice : public wxExpectModalBase<wxSingleChoiceDialog, PickFirstChoice> {
 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    dialog->SetSelection(0);
    return wxID_OK;
  }
};

// Answers a message box with the given button and keeps its text.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog, AnswerMessage> {
 public:
  AnswerMessage(std::string* text, int answer) : mpText(text), mAnswer(answer) {}

 protected:
  int OnInvoked(wxMessageDialog* dialog) const override {
    *mpText = dialog->GetMessage().utf8_string();
    return mAnswer;
  }

 private:
  std::string* mpText;
  int mAnswer;
};

const std::string kExample = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";

// The file text without its date line.
std::string WithoutDate(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("Date=") == std::string::npos) out += line + "\n";
  return out;
}

template <class W>
void FindAll(wxWindow* w, std::vector<W*>& found) {
  if (auto* x = dynamic_cast<W*>(w)) found.push_back(x);
  for (wxWindow* child : w->GetChildren()) FindAll(child, found);
}

// Two crystals in a file made by the program itself.
void WriteTwoCrystals(const std::string& path) {
  auto* a = new Crystal(5, 6, 7, "P1");
  a->SetName("first");
  auto* b = new Crystal(8, 9, 10, "P-1");
  b->SetName("second");
  ASSERT_TRUE(XMLVeskFileSaveGlobal(path));
  DeleteAllObjects();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DeleteAllObjects();
    DrelGuiTest::CloseMainWindow();
    gDebugLevel = 11;
    gDebugLevelActive = 11;
  }

  // Drel's entry with these options; the about box is answered and kept.
  WXVeskMainFrame& Start(std::vector<std::string> options = {}) {
    return *DrelGuiTest::StartDrel(std::move(options), mAbout);
  }

  void Command(WXVeskMainFrame& frame, const std::string& label) {
    wxCommandEvent event(wxEVT_MENU, MainFrameMenuId(label));
    ASSERT_NE(event.GetId(), wxID_NONE) << label;
    frame.GetEventHandler()->ProcessEvent(event);
    Flush();
  }

  // The crystal panels shown on the "Crystals" page.
  int CrystalPanels(WXVeskMainFrame& frame) {
    std::vector<WXRefinableObj*> panels;
    FindAll(frame.GetNotebook()->GetPage(0), panels);
    int n = 0;
    for (auto* p : panels)
      if (dynamic_cast<Crystal*>(&p->GetRefinableObj())) ++n;
    return n;
  }

  std::string mAbout;
};

TEST_F(MainWindowTest, StartsWithAboutBoxFourPagesAndWelcome) {
  WXVeskMainFrame& frame = Start();
  EXPECT_NE(mAbout.find("Drel"), std::string::npos) << mAbout;
  EXPECT_NE(mAbout.find("WARRANTY"), std::string::npos) << mAbout;
  wxNotebook* nb = frame.GetNotebook();
  ASSERT_EQ(nb->GetPageCount(), 4u);
  const char* titles[] = {"Crystals", "Powder Diffraction", "Single Crystal Diffraction",
                          "Global Optimization"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(nb->GetPageText(i).utf8_string(), titles[i]);
  EXPECT_EQ(nb->GetSelection(), 3);
  EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0).utf8_string(), "Welcome to Varnex++!");
  EXPECT_EQ(frame.GetTitle().utf8_string().rfind("Drel ", 0), 0u);
}

TEST_F(MainWindowTest, InputFileAndLoadShowTwoCrystalPanelsCancelAddsNothing) {
  WriteTwoCrystals("two-crystals.xml");
  {
    WXVeskMainFrame& frame = Start({"-i", "two-crystals.xml"});
    EXPECT_EQ(gCrystalRegistry.GetNb(), 2);
    EXPECT_EQ(CrystalPanels(frame), 2);
    wxTEST_DIALOG(Command(frame, "Load"), AnswerFile(""));
    EXPECT_EQ(CrystalPanels(frame), 2);
    wxTEST_DIALOG(Command(frame, "Load"),
                  AnswerFile((std::filesystem::current_path() / "two-crystals.xml").string()));
    EXPECT_EQ(gCrystalRegistry.GetNb(), 4);
    EXPECT_EQ(CrystalPanels(frame), 4);
  }
}

TEST_F(MainWindowTest, SaveTakesTypedValueAndReloadSavesTheSameFile) {
  WXVeskMainFrame& frame = Start();
  Command(frame, "New Crystal");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Crystal& crystal = gCrystalRegistry.GetObj(0);
  auto* panel = PanelOf<WXRefinableObj>(crystal);
  ASSERT_NE(panel, nullptr);
  // Typed, not confirmed with Return.
  DrelGuiTest::PasteText(*panel->GetNameField()->GetTextCtrl(), "typed name");
  const std::string first = (std::filesystem::current_path() / "first.xml").string();
  wxTEST_DIALOG(Command(frame, "Save"), AnswerFile(first));
  EXPECT_EQ(crystal.GetName(), "typed name");
  const std::string saved = ReadWholeFile(first);
  EXPECT_NE(saved.find("Name=\"typed name\""), std::string::npos) << saved;

  // Load in a fresh set of objects and save again: the same file but the date.
  DeleteAllObjects();
  ASSERT_TRUE(frame.LoadFile(first));
  const std::string second = (std::filesystem::current_path() / "second.xml").string();
  ASSERT_TRUE(frame.SaveFile(second));
  EXPECT_EQ(WithoutDate(ReadWholeFile(second)), WithoutDate(saved));
}

TEST_F(MainWindowTest, FailedLoadAndSaveShowMessagesAndKeepWhatWasThere) {
  WXVeskMainFrame& frame = Start();
  Command(frame, "New Crystal");
  ASSERT_TRUE(frame.SaveFile("good.xml"));
  const std::string good = ReadWholeFile("good.xml");
  {
    std::ofstream("truncated.xml") << good.substr(0, good.size() / 2);
    std::ofstream("malformed.xml") << "<Varnex Date=\"x\">\n<Crystal Name=\"c\" SpaceGroup=\n";
  }
  for (const char* bad : {"truncated.xml", "malformed.xml", "missing.xml"}) {
    std::string message;
    bool loaded = true;
    wxTEST_DIALOG(loaded = frame.LoadFile(bad), ExpectMessage(&message));
    EXPECT_FALSE(loaded) << bad;
    EXPECT_NE(message.find(bad), std::string::npos) << message;
    EXPECT_EQ(gCrystalRegistry.GetNb(), 1) << bad;
    EXPECT_EQ(CrystalPanels(frame), 1) << bad;
  }
  {
    std::string message;
    bool saved = true;
    wxTEST_DIALOG(saved = frame.SaveFile("no-such-folder/all.xml"), ExpectMessage(&message));
    EXPECT_FALSE(saved);
    EXPECT_NE(message.find("no-such-folder/all.xml"), std::string::npos) << message;
  }
  // A folder that cannot be written: the message, and the old file stays.
  // Where folder rights do not bind (root), a file-size limit makes the
  // write fail instead.
  std::filesystem::create_directory("locked");
  ASSERT_TRUE(frame.SaveFile("locked/all.xml"));
  const std::string old = ReadWholeFile("locked/all.xml");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  const bool limitSize = std::ofstream("locked/probe").good();
  void (*oldHandler)(int) = SIG_DFL;
  if (limitSize) {
    std::filesystem::remove("locked/probe");
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = oldLimit;
    small.rlim_cur = old.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  Command(frame, "New Crystal");
  std::string message;
  bool saved = true;
  wxTEST_DIALOG(saved = frame.SaveFile("locked/all.xml"), ExpectMessage(&message));
  if (limitSize) {
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
  }
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
  EXPECT_FALSE(saved);
  EXPECT_NE(message.find("locked/all.xml"), std::string::npos) << message;
  EXPECT_EQ(ReadWholeFile("locked/all.xml"), old);
}

TEST_F(MainWindowTest, NewObjectsAreNamedChangeMeAndNeedACrystalForSingleCrystalData) {
  WXVeskMainFrame& frame = Start();
  wxTEST_DIALOG(Command(frame, "New Single Crystal Diffraction"), CancelChoice());
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), 0);
  Command(frame, "New Crystal");
  Command(frame, "New PowderPattern");
  Command(frame, "New Monte-Carlo Object");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 1);
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  EXPECT_EQ(gCrystalRegistry.GetObj(0).GetName(), "Change Me!");
  EXPECT_EQ(gPowderPatternRegistry.GetObj(0).GetName(), "Change Me!");
  EXPECT_EQ(gOptimizationObjRegistry.GetObj(0).GetName(), "Change Me!");
  EXPECT_EQ(CrystalPanels(frame), 1);
  std::vector<WXRefinableObj*> powderPanels;
  FindAll(frame.GetNotebook()->GetPage(1), powderPanels);
  bool shown = false;
  for (auto* p : powderPanels) shown |= &p->GetRefinableObj() == &gPowderPatternRegistry.GetObj(0);
  EXPECT_TRUE(shown);
}

// GTK logs a button smaller than it needs ("Negative content width") to the
// standard error at every size allocation: a start with the example and its
// pages drawn logs none.
TEST_F(MainWindowTest, AStartLogsNoNegativeContentWidth) {
  std::fflush(stderr);
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  FILE* log = std::fopen("stderr.log", "w+");
  ASSERT_NE(log, nullptr);
  dup2(fileno(log), 2);
  {
    WXVeskMainFrame& frame = Start({"-i", kExample});
    for (std::size_t i = 0; i < frame.GetNotebook()->GetPageCount(); ++i) {
      frame.GetNotebook()->SetSelection(i);
      frame.Update();
      Flush();
    }
    YieldUntil([] { return false; }, 0.5);
  }
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(log);
  const std::string text = ReadWholeFile("stderr.log");
  EXPECT_EQ(text.find("Negative content width"), std::string::npos) << text;
}

// Each new object's name field shows its name at once, on its page, shown.
TEST_F(MainWindowTest, ANewObjectShowsItsNameOnItsPage) {
  WXVeskMainFrame& frame = Start();
  auto nameShown = [](WXVeskObj* panel) {
    return panel == nullptr ? std::string("no panel")
                            : panel->GetNameField()->GetTextCtrl()->GetValue().utf8_string();
  };
  frame.GetNotebook()->SetSelection(3);
  Command(frame, "New Crystal");
  EXPECT_EQ(frame.GetNotebook()->GetSelection(), 0);
  EXPECT_EQ(nameShown(PanelOf<WXRefinableObj>(gCrystalRegistry.GetObj(0))), "Change Me!");
  Command(frame, "New PowderPattern");
  EXPECT_EQ(frame.GetNotebook()->GetSelection(), 1);
  EXPECT_EQ(nameShown(PanelOf<WXRefinableObj>(gPowderPatternRegistry.GetObj(0))), "Change Me!");
  wxTEST_DIALOG(Command(frame, "New Single Crystal Diffraction"), PickFirstChoice());
  ASSERT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), 1);
  EXPECT_EQ(frame.GetNotebook()->GetSelection(), 2);
  EXPECT_EQ(nameShown(PanelOf<WXRefinableObj>(gDiffractionDataSingleCrystalRegistry.GetObj(0))),
            "Change Me!");
  Command(frame, "New Monte-Carlo Object");
  EXPECT_EQ(frame.GetNotebook()->GetSelection(), 3);
  auto* opt = dynamic_cast<WXVeskObj*>(FromOpaquePanel(gOptimizationObjRegistry.GetObj(0).WXGet()));
  EXPECT_EQ(nameShown(opt), "Change Me!");
}

// The example at the start size: the crystal page is smaller than its
// panels and scrolls to their last row and column; the last atom's field
// then shows on the page and takes a typed value.
TEST_F(MainWindowTest, APageScrollsToTheLastRowOfItsPanels) {
  WXVeskMainFrame& frame = Start({"-i", kExample});
  frame.GetNotebook()->SetSelection(0);
  auto* page = dynamic_cast<wxScrolledWindow*>(frame.GetNotebook()->GetPage(0));
  ASSERT_NE(page, nullptr);
  Crystal& crystal = gCrystalRegistry.GetObj(0);
  auto* cpanel = PanelOf<WXRefinableObj>(crystal);
  ASSERT_NE(cpanel, nullptr);
  Flush();
  const wxSize client = page->GetClientSize();
  const wxSize virt = page->GetVirtualSize();
  ASSERT_GT(virt.y, client.y) << "the example does not exceed the page";
  RecordProperty("page", std::to_string(client.x) + "x" + std::to_string(client.y) + " of " +
                             std::to_string(virt.x) + "x" + std::to_string(virt.y));
  // The virtual area holds every panel of the page.
  const wxWindow* registry = cpanel->GetParent();
  EXPECT_GE(virt.x, registry->GetSize().x);
  EXPECT_GE(virt.y, registry->GetSize().y);
  // Scrolled to the end in both directions.
  int ux = 0, uy = 0;
  page->GetScrollPixelsPerUnit(&ux, &uy);
  page->Scroll(virt.x / std::max(ux, 1), virt.y / std::max(uy, 1));
  Flush();
  const wxPoint end = page->CalcUnscrolledPosition(wxPoint(client.x, client.y));
  EXPECT_GE(end.y, virt.y - uy);
  if (virt.x > client.x) {
    EXPECT_GE(end.x, virt.x - ux);
  }
  auto* atom = PanelOf<WXScatterer>(crystal.GetScatt(crystal.GetNbScatterer() - 1));
  ASSERT_NE(atom, nullptr);
  WXFieldRefPar* z = atom->GetPositionField(2);
  ASSERT_NE(z, nullptr);
  const wxRect onPage(page->ScreenToClient(z->GetTextCtrl()->GetScreenPosition()),
                      z->GetTextCtrl()->GetSize());
  EXPECT_TRUE(wxRect(client).Contains(onPage)) << onPage.x << "," << onPage.y;
  DrelGuiTest::EnterText(*z->GetTextCtrl(), "0.125");
  EXPECT_FLOAT_EQ(crystal.GetScatt(crystal.GetNbScatterer() - 1).GetZ(), 0.125f);
}

// Every text field of the example's pages shows its whole value.
TEST_F(MainWindowTest, EveryFieldOfTheExampleShowsItsWholeValue) {
  WXVeskMainFrame& frame = Start({"-i", kExample});
  Flush();
  // Each page as the user sees it: chosen, then drawn.
  std::vector<wxTextCtrl*> controls;
  for (std::size_t i = 0; i < frame.GetNotebook()->GetPageCount(); ++i) {
    frame.GetNotebook()->SetSelection(i);
    Flush();
    Flush();
    std::vector<wxTextCtrl*> onPage;
    FindAll(frame.GetNotebook()->GetPage(i), onPage);
    for (wxTextCtrl* c : onPage)
      if (c->IsShownOnScreen()) controls.push_back(c);
  }
  ASSERT_GT(controls.size(), 40u);
  for (wxTextCtrl* c : controls) {
    const std::string value = c->GetValue().utf8_string();
    EXPECT_TRUE(DrelGuiTest::ShowsWhole(*c, value))
        << value << " in " << c->GetSize().x << " px, needs "
        << c->GetSizeFromTextSize(c->GetTextExtent(c->GetValue())).x << ", min " << c->GetMinSize().x
        << ", in " << typeid(*c->GetParent()).name() << " " << c->GetParent()->GetSize().x << " of "
        << typeid(*c->GetParent()->GetParent()).name();
  }
  // The values that the toolkit's padding cut at the widths of old.
  std::vector<std::string> values;
  for (wxTextCtrl* c : controls) values.push_back(c->GetValue().utf8_string());
  for (const char* v : {"P 1 21/c 1", "5.150500", "100000000"})
    EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
}

// After a change from the GUI the pattern's figures follow: Randomize moves
// the atoms and the panel shows the new Chi^2.
TEST_F(MainWindowTest, FiguresFollowRandomizeAndAProfileEdit) {
  WXVeskMainFrame& frame = Start({"-i", kExample});
  Flush();
  PowderPattern& pattern = gPowderPatternRegistry.GetObj(0);
  auto* ppanel = PanelOf<WXPowderPattern>(pattern);
  ASSERT_NE(ppanel, nullptr);
  ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*ppanel->GetMenuBar(), "Show Graph"));
  Flush();
  WXPowderPatternGraph* graph = ppanel->GetGraph();
  ASSERT_NE(graph, nullptr);
  const float before = ppanel->GetChi2();
  auto* cpanel = PanelOf<WXRefinableObj>(gCrystalRegistry.GetObj(0));
  ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*cpanel->GetMenuBar(), "Randomize Configuration"));
  Flush();
  EXPECT_NE(ppanel->GetChi2(), before);
  EXPECT_EQ(ppanel->GetChi2(), pattern.GetChi2());
  // The open graph shows the calculated curve of now.
  const VeskVector<float>& calc = pattern.GetPowderPatternCalc();
  const PowderGraphModel model = graph->GetModel();
  const std::vector<float>& shown = model.Calc();
  ASSERT_EQ(static_cast<long>(shown.size()), calc.size());
  for (long i = 0; i < calc.size(); i += 97) EXPECT_EQ(shown[i], calc(i)) << i;
  // A profile parameter typed in its field (W of the phase).
  RefinablePar* w = nullptr;
  for (int i = 0; i < pattern.GetNbPowderPatternComponent() && w == nullptr; ++i)
    w = pattern.GetPowderPatternComponent(i).GetPar("W");
  ASSERT_NE(w, nullptr);
  std::vector<WXFieldRefPar*> fields;
  FindAll(frame.GetNotebook()->GetPage(1), fields);
  WXFieldRefPar* wField = nullptr;
  for (WXFieldRefPar* f : fields)
    if (&f->GetPar() == w) wField = f;
  ASSERT_NE(wField, nullptr);
  const float chi2 = ppanel->GetChi2();
  DrelGuiTest::EnterText(*wField->GetTextCtrl(), std::to_string(w->GetHumanValue() * 2 + 0.01f));
  Flush();
  EXPECT_NE(ppanel->GetChi2(), chi2);
  EXPECT_EQ(ppanel->GetChi2(), pattern.GetChi2());
  // Typing into a second field validates the first and refreshes the
  // figures, but leaves the text being typed alone (a lone "-" is not read).
  WXFieldRefPar* uField = nullptr;
  for (WXFieldRefPar* f : fields)
    if (f->GetPar().GetName() == "U" && &f->GetPar() != w) uField = f;
  ASSERT_NE(uField, nullptr);
  DrelGuiTest::PasteText(*wField->GetTextCtrl(), "0.02");
  DrelGuiTest::PasteText(*uField->GetTextCtrl(), "-");
  EXPECT_FLOAT_EQ(w->GetHumanValue(), 0.02f);
  EXPECT_EQ(gPendingInputField, uField);
  DrelGuiTest::PasteText(*uField->GetTextCtrl(), "0");
  DrelGuiTest::PressReturn(*uField->GetTextCtrl());
  EXPECT_EQ(gPendingInputField, nullptr);
}

// File > Exit after a change asks whether to save; Cancel keeps the window,
// Discard closes it. Without a change since the last save it just closes.
TEST_F(MainWindowTest, ExitAfterAChangeOffersToSave) {
  {
    WXVeskMainFrame& frame = Start({"-i", kExample});
    // Loaded and not changed: closes without a question.
    Command(frame, "E&xit\tAlt-Q");
    EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }));
  }
  DeleteAllObjects();
  DrelGuiTest::CloseMainWindow();
  WXVeskMainFrame& frame = Start({"-i", kExample});
  Command(frame, "New Crystal");
  std::string question;
  wxTEST_DIALOG(Command(frame, "E&xit\tAlt-Q"), AnswerMessage(&question, wxID_CANCEL));
  EXPECT_EQ(question, "The objects have changed since they were last loaded or saved. Save them "
                      "before closing?");
  Flush();
  ASSERT_EQ(GetMainFrame(), &frame);
  // Save: the file is written, and the window goes.
  const std::string path = (std::filesystem::current_path() / "at-exit.xml").string();
  wxTEST_DIALOG(Command(frame, "E&xit\tAlt-Q"), AnswerMessage(&question, wxID_YES), AnswerFile(path));
  EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }));
  EXPECT_NE(ReadWholeFile(path).find("Change Me!"), std::string::npos);
  DeleteAllObjects();
  DrelGuiTest::CloseMainWindow();
  // A typed value not yet confirmed counts too; Discard closes.
  WXVeskMainFrame& again = Start({"-i", kExample});
  Flush();
  auto* cpanel = PanelOf<WXRefinableObj>(gCrystalRegistry.GetObj(0));
  DrelGuiTest::PasteText(*cpanel->GetNameField()->GetTextCtrl(), "typed");
  wxTEST_DIALOG(Command(again, "E&xit\tAlt-Q"), AnswerMessage(&question, wxID_NO));
  EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }));
}

TEST_F(MainWindowTest, DebugTestsRestoreScattererAndRefuseWithoutTheirObjects) {
  WXVeskMainFrame& frame = Start();
  std::string message;
  for (const char* test : {"Test #1", "Test #2"}) {
    wxTEST_DIALOG(Command(frame, test), ExpectMessage(&message));
    EXPECT_NE(message.find("scatterer"), std::string::npos) << test << ": " << message;
  }
  auto* crystal = new Crystal(10, 11, 12, "P1");
  auto* power = new ScatteringPowerAtom("O", "O", 1.0f);
  crystal->AddScatteringPower(power);
  auto* atom = new Atom(0.1, 0.2, 0.3, "O1", power);
  crystal->AddScatterer(atom);
  Flush();
  // Test #2 before any Test #1 for this scatterer.
  message.clear();
  wxTEST_DIALOG(Command(frame, "Test #2"), ExpectMessage(&message));
  EXPECT_NE(message.find("Test #1"), std::string::npos) << message;

  const float x = atom->GetPar("x")->GetValue();
  Command(frame, "Test #1");
  EXPECT_NE(atom->GetPar("x")->GetValue(), x);
  Command(frame, "Test #2");
  EXPECT_FLOAT_EQ(atom->GetPar("x")->GetValue(), x);
  // Saved sets dropped since (as a re-initialised atom drops them): a
  // message, not an unknown-set error.
  atom->ClearParamSet();
  message.clear();
  wxTEST_DIALOG(Command(frame, "Test #2"), ExpectMessage(&message));
  EXPECT_NE(message.find("Test #1"), std::string::npos) << message;
  Command(frame, "Test #1");  // makes new sets
  Command(frame, "Test #2");
  EXPECT_FLOAT_EQ(atom->GetPar("x")->GetValue(), x);
  Command(frame, "Test #3");
  EXPECT_EQ(gCrystalRegistry.GetNb(), 2);
  EXPECT_EQ(gCrystalRegistry.GetObj(1).GetNbScatterer(), 8);
  // The first crystal's 3D view opens, with its lists.
  auto* panel = PanelOf<WXCrystal>(gCrystalRegistry.GetObj(0));
  ASSERT_NE(panel, nullptr);
  WXGLCrystalCanvas* view = panel->GetCrystalGL();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetParent()->GetLabel(), wxString::FromUTF8(gCrystalRegistry.GetObj(0).GetName()));
  EXPECT_TRUE(YieldUntil([&] {
    const unsigned list = panel->GrabCrystalGLDisplayList(false);
    panel->ReleaseCrystalGLDisplayList();
    return list != 0;
  }));
}

TEST_F(MainWindowTest, DebugLevelsAndToolTipToggle) {
  WXVeskMainFrame& frame = Start();
  Command(frame, "Debug level 3");
  EXPECT_EQ(gDebugLevel.load(), 3);
  EXPECT_EQ(gDebugLevelActive.load(), 3);
  Command(frame, "Debug level 10 (few messages)");
  EXPECT_EQ(gDebugLevel.load(), 10);
  EXPECT_EQ(gDebugLevelActive.load(), 10);
  EXPECT_TRUE(ToolTipsAreOn());
  Command(frame, "Toggle Tooltip");
  EXPECT_FALSE(ToolTipsAreOn()) << "after one toggle";
  Command(frame, "Toggle Tooltip");
  EXPECT_TRUE(ToolTipsAreOn());
}

TEST_F(MainWindowTest, WorkerMessageReachesStatusFieldExitClosesAndMessagesGoBackToStdOut) {
  WXVeskMainFrame& frame = Start();
  std::thread worker([] { InformUserHook.load()("from the worker"); });
  worker.join();
  EXPECT_TRUE(YieldUntil([&] {
    return frame.GetStatusBar()->GetStatusText(0).utf8_string() == "from the worker";
  }));
  // File > Exit closes through the close handler (no run to veto it).
  Command(frame, "E&xit\tAlt-Q");
  EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }));
  EXPECT_EQ(InformUserHook.load(), &InformUserStdOut);
}

TEST_F(MainWindowTest, FourierMapsWithoutCrystalShowMessageWindowStays) {
  std::vector<std::string> options = {"Drel", "--loadfouriergrd", "map.grd"};
  std::vector<char*> argv;
  for (auto& o : options) argv.push_back(o.data());
  std::string message;
  int status = -1;
  wxTEST_DIALOG(status = DrelMain(3, argv.data()), ExpectMessage(&message));
  EXPECT_EQ(status, 0);
  EXPECT_NE(message.find("no crystal"), std::string::npos) << message;
  EXPECT_NE(GetMainFrame(), nullptr);
}

TEST_F(MainWindowTest, ScreenshotWithShippedExample) {
  const std::string example = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";
  WXVeskMainFrame& frame = Start({"-i", example});
  frame.SetSize(900, 700);
  frame.GetNotebook()->SetSelection(0);
  Flush();
  YieldUntil([] { return false; }, 0.5);
  std::filesystem::create_directories(DREL_SHOTS_DIR);
  setenv("DREL_GUI_SHOTS", DREL_SHOTS_DIR, 0);
  const std::string shot = DrelGuiTest::SaveScreenshot(frame, "main-window.png");
  ASSERT_FALSE(shot.empty());
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
