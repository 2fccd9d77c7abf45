// The optimisation panels and their worker: runs of the shipped ZrO2 problem
// (a small crystal and powder pattern) started, followed, stopped and ended
// from the panel; one run at a time; what is refused during a run; a cost
// that throws in the worker; the main window closed during a run.
#include <wx/choicdlg.h>
#include <wx/textdlg.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/DrelApp.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/PowderPattern.h"
#include "drel_start.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternGraph.h"
#include "gui/wxRegistry.h"
#include "gui/wxVeskMainFrame.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"
#include "model/UnitCell.h"
#include "optim/GlobalOptimObj.h"
#include "refobj_fixture.h"
#include "support/loaded_objects.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

const std::string kRefusal = "An optimization is running: stop it first.";
const std::string kAlreadyRunning = "The optimization is already running !";
const std::string kExample = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";

// A refinable object whose cost the test controls: it throws at a given
// call, or holds the worker at its next call until released.
class CostObj : public TestObj {
 public:
  explicit CostObj(const std::string& name) : TestObj(name) {}
  float GetLogLikelihood() const override {
    const long call = ++mNbCall;
    if (call == mThrowAtCall.load()) throw std::runtime_error("cost failed at call " + std::to_string(call));
    std::unique_lock<std::mutex> lock(mGate);
    if (mHoldRequested) {
      mHeld = true;
      mChanged.notify_all();
      mChanged.wait(lock, [this] { return !mHoldRequested; });
      mHeld = false;
    }
    return 1.f;
  }
  // Holds the worker at its next cost and waits until it is held.
  bool Hold() {
    std::unique_lock<std::mutex> lock(mGate);
    mHoldRequested = true;
    return mChanged.wait_for(lock, std::chrono::seconds(20), [this] { return mHeld; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mGate);
    mHoldRequested = false;
    mChanged.notify_all();
  }

  mutable std::atomic<long> mNbCall{0};
  std::atomic<long> mThrowAtCall{-1};

 private:
  mutable std::mutex mGate;
  mutable std::condition_variable mChanged;
  mutable bool mHoldRequested = false;
  mutable bool mHeld = false;
};

// Answers the goal-cost dialog: keeps its preset text and types a goal.
class AnswerGoalCost : public wxExpectModalBase<wxTextEntryDialog, AnswerGoalCost> {
 public:
  AnswerGoalCost(std::string* preset, std::string goal, int answer = wxID_OK)
      : mpPreset(preset), mGoal(std::move(goal)), mAnswer(answer) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dialog) const override {
    *mpPreset = dialog->GetValue().utf8_string();
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Goal Cost");
    dialog->SetValue(wxString::FromUTF8(mGoal));
    return mAnswer;
  }

 private:
  std::string* mpPreset;
  std::string mGoal;
  int mAnswer;
};

// Picks the entry of that text in a chooser.
class PickEntry : public wxExpectModalBase<wxSingleChoiceDialog, PickEntry> {
 public:
  explicit PickEntry(std::string entry) : mEntry(std::move(entry)) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    // The chooser lists the top-level objects as "<class>:<name>", in order.
    const ObjRegistry<RefinableObj>& all = gGlobalTopRefinableObjRegistry;
    for (int i = 0; i < all.GetNb(); ++i) {
      if (all.GetObj(i).GetClassName() + ":" + all.GetObj(i).GetName() != mEntry) continue;
      dialog->SetSelection(i);
      return wxID_OK;
    }
    ADD_FAILURE() << "no entry " << mEntry;
    return wxID_CANCEL;
  }

 private:
  std::string mEntry;
};

std::string Shown(WXFieldParBase& field) { return field.GetTextCtrl()->GetValue().utf8_string(); }

template <class W>
void FindAll(wxWindow* w, std::vector<W*>& found) {
  if (auto* x = dynamic_cast<W*>(w)) found.push_back(x);
  for (wxWindow* child : w->GetChildren()) FindAll(child, found);
}

// The ZrO2 problem loaded with the panels of crystals, patterns and
// optimisation objects, the GUI's hooks installed.
class OptimPanelTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InstallGuiHooks();
    AddRefinableObjPanel<TestObj, TestObjPanel>();
    SetGuiRunActive(false);
    gCrystalRegistry.WXCreate(mpFrame);
    gPowderPatternRegistry.WXCreate(mpFrame);
    gOptimizationObjRegistry.WXCreate(mpFrame);
    XMLVeskFileLoadAllObject(kExample);
    ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
    mpOpt = dynamic_cast<MonteCarloObj*>(&gOptimizationObjRegistry.GetObj(0));
    ASSERT_NE(mpOpt, nullptr);
    mpPanel = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(mpOpt->WXGet()));
    ASSERT_NE(mpPanel, nullptr);
    mpFrame->Layout();
    Flush();
  }
  void TearDown() override {
    DrelGuiTest::StopRunAndDeleteObjects(mpPanel);
    GuiTest::TearDown();
    RemoveGuiHooks();
  }

  Crystal& TheCrystal() { return gCrystalRegistry.GetObj(0); }
  PowderPattern& ThePattern() { return gPowderPatternRegistry.GetObj(0); }
  WXVeskObjBasic* PanelOfObj(RefinableObj& obj) { return FromOpaquePanel(obj.GetWXObj()); }

  bool Choose(const std::string& label) { return ChooseMenuItem(*mpPanel->GetMenuBar(), label); }
  void SetTrials(const std::string& text) { EnterText(*mpPanel->GetNbTrialField()->GetTextCtrl(), text); }
  bool WaitForEnd(double seconds = 60) {
    return YieldUntil([&] { return !mpPanel->IsRunning(); }, seconds);
  }
  // Starts a run of the current trial count and waits for its end.
  void RunToEnd() {
    ASSERT_TRUE(Choose("Run Optimization"));
    ASSERT_TRUE(WaitForEnd());
  }
  void ExpectIdle() {
    EXPECT_FALSE(GuiRunIsActive());
    EXPECT_FALSE(mpOpt->IsOptimizing());
    EXPECT_FALSE(mpPanel->IsRunning());
    EXPECT_TRUE(PanelOfObj(TheCrystal())->IsEnabled());
    EXPECT_TRUE(PanelOfObj(ThePattern())->IsEnabled());
  }

  MonteCarloObj* mpOpt = nullptr;
  WXMonteCarloObj* mpPanel = nullptr;
};

TEST_F(OptimPanelTest, PanelShowsItsObjectsAndAddingOneAgainAddsNoRow) {
  EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), "100000000");
  EXPECT_EQ(mpPanel->GetNameField()->GetTextCtrl()->GetValue().utf8_string(), "ZrO2 search");
  ASSERT_EQ(mpPanel->GetObjectRows().size(), 2u);
  EXPECT_EQ(mpPanel->GetObjectRows()[0]->GetValue(), "Crystal:ZrO2");
  EXPECT_EQ(mpPanel->GetObjectRows()[1]->GetValue(), "PowderPattern:ZrO2 Cu Ka1");

  wxTEST_DIALOG(Choose("Add object to optimize"), PickEntry("Crystal:ZrO2"));
  EXPECT_EQ(mpOpt->GetRefinedObjRegistry().GetNb(), 2);
  EXPECT_EQ(mpPanel->GetObjectRows().size(), 2u);

  auto* other = new Crystal(4, 5, 6, "P1");
  other->SetName("other");
  wxTEST_DIALOG(Choose("Add object to optimize"), PickEntry("Crystal:other"));
  ASSERT_EQ(mpPanel->GetObjectRows().size(), 3u);
  EXPECT_EQ(mpPanel->GetObjectRows()[2]->GetValue(), "Crystal:other");

  // Renaming through the name field renames the object.
  EnterText(*mpPanel->GetNameField()->GetTextCtrl(), "renamed");
  EXPECT_EQ(mpOpt->GetName(), "renamed");

  // A refined object that is destroyed leaves the lists and its row.
  delete other;
  EXPECT_EQ(mpOpt->GetRefinedObjRegistry().GetNb(), 2);
  mpOpt->UpdateDisplay();
  EXPECT_TRUE(YieldUntil([&] { return mpPanel->GetObjectRows().size() == 2u; }));
}

TEST_F(OptimPanelTest, BothAlgorithmsRunTheirTrialsEndAtZeroAndTheNextRunAsksNoGoal) {
  for (int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm);
    mpOpt->GetAlgorithmOption().SetChoice(algorithm);
    std::filesystem::remove(kLastOptimizationStopFile);
    SetTrials("5000");
    EXPECT_EQ(mpPanel->GetNbTrial(), 5000);
    RunToEnd();
    // Parallel tempering spends whole cycles (5100 trials): the remainder
    // is set to 0.
    EXPECT_EQ(mpPanel->GetNbTrial(), 0);
    EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), "0");
    EXPECT_GT(mpOpt->GetNbTrial(), 4999);
    ExpectIdle();
    EXPECT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
    // No dialog may open: an unanswered one fails the test.
    RunToEnd();
    EXPECT_EQ(mpPanel->GetNbTrial(), 0);
    ExpectIdle();
  }
}

TEST_F(OptimPanelTest, NegativeTrialsAskAGoalAndAGoalAboveTheStartStopsAtTheFirstCheck) {
  // Annealing checks after every trial, tempering after every cycle of 30
  // worlds x 10 trials.
  for (auto [algorithm, used] : {std::pair{0, 1L}, std::pair{1, 300L}}) {
    SCOPED_TRACE(algorithm);
    mpOpt->GetAlgorithmOption().SetChoice(algorithm);
    SetTrials("-5000");
    std::string preset;
    wxTEST_DIALOG(Choose("Run Optimization"), AnswerGoalCost(&preset, "1e30"));
    EXPECT_EQ(preset, ".20");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(mpPanel->GetNbTrial(), 5000 - used);
    EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), std::to_string(5000 - used));
    ExpectIdle();
  }
}

TEST_F(OptimPanelTest, CancelOrATextThatIsNotANumberInTheGoalDialogStartsNoRun) {
  TheCrystal().FreeAllPars();
  SetTrials("-5000");
  std::string preset, message;
  wxTEST_DIALOG(Choose("Run Optimization"), AnswerGoalCost(&preset, "1e30", wxID_CANCEL));
  wxTEST_DIALOG(Choose("Run Optimization"), AnswerGoalCost(&preset, "0,2"), ExpectMessage(&message));
  EXPECT_EQ(message, "Goal Cost: \"0,2\" is not a number; no run was started.");
  Flush();
  ExpectIdle();
  EXPECT_FALSE(std::filesystem::exists(kLastOptimizationStopFile));
  // The count stays as typed and nothing of the run was set up.
  EXPECT_EQ(mpPanel->GetNbTrial(), -5000);
  EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), "-5000");
  const RefinablePar* a = TheCrystal().GetPar("a");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->IsFixed());
}

TEST_F(OptimPanelTest, AfterRunTheNineTypesAreFixedAlsoThoseFreeBefore) {
  TheCrystal().FreeAllPars();
  ThePattern().FreeAllPars();
  const std::vector<const RefParType*> types = {
      gRefParTypeUnitCell,  gRefParTypeScaleFactor,  gRefParTypeProfile,
      gRefParTypeAbsorption, gRefParTypePolarization, gRefParTypeExtinction,
      gRefParTypeReflectionsPositions, gRefParTypeBackground, gRefParTypeRadiation};
  SetTrials("0");
  RunToEnd();
  std::map<std::string, int> fixedOfType;
  for (int i = 0; i < mpOpt->GetRecursiveRefObjRegistry().GetNb(); ++i) {
    const RefinableObj& obj = mpOpt->GetRecursiveRefObjRegistry().GetObj(i);
    for (long k = 0; k < obj.GetNbPar(); ++k) {
      const RefinablePar& par = obj.GetParByIndex(k);
      for (const RefParType* type : types) {
        if (!par.GetType()->IsDescendantFromOrSameAs(type)) continue;
        EXPECT_TRUE(par.IsFixed()) << obj.GetName() << ":" << par.GetName();
        ++fixedOfType[type->GetName()];
      }
    }
  }
  // The example has parameters of these types at least.
  for (const char* name : {"Unit Cell", "Scale Factor", "Profile", "Radiation"})
    EXPECT_GT(fixedOfType[name], 0) << name;
  // Atom positions stay free.
  bool someFree = false;
  for (int i = 0; i < mpOpt->GetRecursiveRefObjRegistry().GetNb(); ++i) {
    const RefinableObj& obj = mpOpt->GetRecursiveRefObjRegistry().GetObj(i);
    for (long k = 0; k < obj.GetNbPar(); ++k) someFree |= !obj.GetParByIndex(k).IsFixed();
  }
  EXPECT_TRUE(someFree);
}

TEST_F(OptimPanelTest, StopEndsALongRunAndLeavesTheRemainingTrials) {
  mpOpt->GetAlgorithmOption().SetChoice(0);
  SetTrials("100000000");
  ASSERT_TRUE(Choose("Run Optimization"));
  EXPECT_TRUE(GuiRunIsActive());
  // The panels stay enabled: their viewing commands work during the run.
  EXPECT_TRUE(PanelOfObj(TheCrystal())->IsEnabled());
  EXPECT_TRUE(PanelOfObj(ThePattern())->IsEnabled());
  // The first progress event (every 3000 trials; a new best configuration
  // refreshes the field too).
  ASSERT_TRUE(YieldUntil(
      [&] { return std::stol(Shown(*mpPanel->GetNbTrialField())) <= 100000000 - 3000; }, 60));
  // Refused while it runs, with its message; nothing changes.
  std::string text;
  wxTEST_DIALOG(SetTrials("7"), ExpectMessage(&text));
  EXPECT_EQ(text, kRefusal);
  EXPECT_NE(Shown(*mpPanel->GetNbTrialField()), "7");
  ASSERT_TRUE(Choose("Stop Optimization"));
  ASSERT_TRUE(WaitForEnd(30));
  EXPECT_GT(mpPanel->GetNbTrial(), 0);
  EXPECT_LT(mpPanel->GetNbTrial(), 100000000 - 2999);
  EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), std::to_string(mpPanel->GetNbTrial()));
  ExpectIdle();
  EXPECT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
}

TEST_F(OptimPanelTest, ASecondRunIsRefusedAlsoFromTwoEventsPostedTogether) {
  SetTrials("100000000");
  std::string first, second;
  wxTEST_DIALOG(
      {
        for (int i = 0; i < 2; ++i) {
          wxCommandEvent run(wxEVT_MENU, WXOptimizationObj::Ids()[WXOptimizationObj::kRun]);
          wxPostEvent(mpPanel->GetMenuBar(), run);
        }
        Flush();
      },
      ExpectMessage(&first));
  EXPECT_EQ(first, kAlreadyRunning);
  EXPECT_TRUE(mpPanel->IsRunning());
  wxTEST_DIALOG(Choose("Run Optimization"), ExpectMessage(&second));
  EXPECT_EQ(second, kAlreadyRunning);
  ASSERT_TRUE(Choose("Stop Optimization"));
  ASSERT_TRUE(WaitForEnd(30));
  ExpectIdle();
}

TEST_F(OptimPanelTest, AtMostOneRefreshIsPendingPerPanelDuringARun) {
  CostObj cost("cost");
  mpOpt->AddRefinableObj(cost);
  mpOpt->GetAlgorithmOption().SetChoice(0);
  SetTrials("100000000");
  ASSERT_TRUE(Choose("Run Optimization"));
  // The GUI thread dispatches nothing while the worker runs many trials
  // (new best configurations, progress reports), then the worker is held.
  // At least two progress reports come after the last dispatch.
  const long start = cost.mNbCall.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (cost.mNbCall.load() < start + 6100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(cost.Hold());
  std::map<wxObject*, int> refreshes;
  auto count = [&](wxUpdateUIEvent& e) {
    ++refreshes[e.GetEventObject()];
    e.Skip();
  };
  std::vector<wxWindow*> panels = {mpPanel, PanelOfObj(TheCrystal()), PanelOfObj(ThePattern())};
  for (wxWindow* w : panels) w->Bind(wxEVT_UPDATE_UI, count, ID_UPDATE_UI);
  wxTheApp->ProcessPendingEvents();
  for (wxWindow* w : panels) w->Unbind(wxEVT_UPDATE_UI, count, ID_UPDATE_UI);
  EXPECT_GT(cost.mNbCall.load(), start + 6000);
  for (auto& [poster, n] : refreshes) EXPECT_LE(n, 1) << poster;
  EXPECT_EQ(refreshes[mpPanel], 1);
  cost.Release();
  ASSERT_TRUE(Choose("Stop Optimization"));
  ASSERT_TRUE(WaitForEnd(30));
}

TEST_F(OptimPanelTest, ACostThatThrowsIsReportedTheRunEndsCleanlyAndTheNextRunWorks) {
  CostObj cost("cost");
  mpOpt->AddRefinableObj(cost);
  for (int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm);
    mpOpt->GetAlgorithmOption().SetChoice(algorithm);
    std::filesystem::remove(kLastOptimizationStopFile);
    cost.mThrowAtCall = cost.mNbCall.load() + 100;
    SetTrials("5000");
    std::string text;
    wxTEST_DIALOG(
        {
          ASSERT_TRUE(Choose("Run Optimization"));
          ASSERT_TRUE(WaitForEnd());
        },
        ExpectMessage(&text));
    EXPECT_NE(text.find("cost failed at call"), std::string::npos) << text;
    ExpectIdle();
    EXPECT_FALSE(cost.IsInOptimization());
    EXPECT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
    EXPECT_GT(mpPanel->GetNbTrial(), 0);
    cost.mThrowAtCall = -1;
    RunToEnd();
    EXPECT_EQ(mpPanel->GetNbTrial(), 0);
    ExpectIdle();
  }
}

TEST_F(OptimPanelTest, AnEndSaveThatFailsIsReported) {
  // A folder in the file's place: the save cannot put its file there.
  std::filesystem::create_directory(kLastOptimizationStopFile);
  SetTrials("300");
  std::string text;
  wxTEST_DIALOG(
      {
        ASSERT_TRUE(Choose("Run Optimization"));
        ASSERT_TRUE(WaitForEnd());
      },
      ExpectMessage(&text));
  EXPECT_NE(text.find("Could not save the objects to \"Drel-LastOptimizationStop.xml\""),
            std::string::npos)
      << text;
  ExpectIdle();
  EXPECT_TRUE(std::filesystem::is_directory(kLastOptimizationStopFile));
}

// Every command of these panels that writes a library object, during a run.
TEST_F(OptimPanelTest, EachEditDuringARunIsRefusedWithItsMessage) {
  TestObj obj("t");
  auto* objPanel = dynamic_cast<TestObjPanel*>(FromOpaquePanel(obj.WXCreate(mpFrame)));
  ASSERT_NE(objPanel, nullptr);
  std::vector<WXFieldPar<float>*> numberFields;
  FindAll(mpPanel, numberFields);
  ASSERT_EQ(numberFields.size(), 4u);
  std::vector<WXFieldOption*> optionFields;
  FindAll(mpPanel, optionFields);
  ASSERT_EQ(optionFields.size(), 4u);
  const float tMax = mpOpt->GetTemperatureMax();
  const int algorithm = mpOpt->GetAlgorithmOption().GetChoice();
  WXFieldRefPar& x = *objPanel->Field(0);
  auto menu = [](wxWindow& target, int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    target.GetEventHandler()->ProcessEvent(e);
  };
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"trial count", [&] { SetTrials("7"); }},
      {"temperature", [&] { EnterText(*numberFields[0]->GetTextCtrl(), "5"); }},
      {"name", [&] { EnterText(*mpPanel->GetNameField()->GetTextCtrl(), "other"); }},
      {"option",
       [&] {
         wxChoice* c = optionFields[0]->GetChoiceCtrl();
         c->SetSelection(1 - algorithm);
         wxCommandEvent e(wxEVT_CHOICE, c->GetId());
         e.SetEventObject(c);
         c->GetEventHandler()->ProcessEvent(e);
       }},
      {"add object", [&] { Choose("Add object to optimize"); }},
      {"parameter value", [&] { EnterText(*x.GetTextCtrl(), "4"); }},
      {"refined box", [&] { ClickCheckBox(*x.GetFixedBox(), false); }},
      {"limited box", [&] { ClickCheckBox(*x.GetLimitedBox(), false); }},
      {"limits", [&] { menu(x, WXFieldRefPar::Ids()[WXFieldRefPar::kSetLimitsId]); }},
      {"fix all", [&] { menu(*objPanel, ID_MENU_FIX_ALL); }},
      {"unfix all", [&] { menu(*objPanel, ID_MENU_UNFIX_ALL); }},
      {"randomize", [&] { menu(*objPanel, ID_MENU_RANDOMIZE); }},
  };
  SetGuiRunActive(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    wxTEST_DIALOG(c.act(), ExpectMessage(&text));
    EXPECT_EQ(text, kRefusal);
  }
  // Run is refused with its own message.
  std::string text;
  wxTEST_DIALOG(Choose("Run Optimization"), ExpectMessage(&text));
  EXPECT_EQ(text, kAlreadyRunning);
  SetGuiRunActive(false);

  EXPECT_EQ(mpPanel->GetNbTrial(), 100000000);
  EXPECT_EQ(Shown(*mpPanel->GetNbTrialField()), "100000000");
  EXPECT_EQ(mpOpt->GetTemperatureMax(), tMax);
  EXPECT_EQ(mpOpt->GetName(), "ZrO2 search");
  EXPECT_EQ(mpOpt->GetAlgorithmOption().GetChoice(), algorithm);
  EXPECT_EQ(optionFields[0]->GetChoiceCtrl()->GetSelection(), algorithm);
  EXPECT_EQ(mpOpt->GetRefinedObjRegistry().GetNb(), 2);
  EXPECT_EQ(obj.mValues[0], 1.f);
  EXPECT_EQ(ShownText(x), "1.000000");
  EXPECT_FALSE(x.GetPar().IsFixed());
  EXPECT_TRUE(x.GetFixedBox()->GetValue());
  EXPECT_TRUE(x.GetPar().IsLimited());
  EXPECT_TRUE(x.GetLimitedBox()->GetValue());
  objPanel->Destroy();
}

// The optimisation object's lists after a refined object is destroyed: the
// next run and the end save read nothing of it.
TEST_F(OptimPanelTest, ADestroyedRefinedObjectLeavesTheListsAndTheNextRunIgnoresIt) {
  auto* extra = new Crystal(4, 5, 6, "P1");
  extra->SetName("extra");
  mpOpt->AddRefinableObj(*extra);
  mpOpt->PrepareRefParList();
  ASSERT_EQ(mpOpt->GetRefinedObjRegistry().GetNb(), 3);
  delete extra;
  EXPECT_EQ(mpOpt->GetRefinedObjRegistry().GetNb(), 2);
  for (int i = 0; i < mpOpt->GetRecursiveRefObjRegistry().GetNb(); ++i)
    EXPECT_NE(mpOpt->GetRecursiveRefObjRegistry().GetObj(i).GetName(), "extra");
  SetTrials("3000");
  RunToEnd();
  ExpectIdle();
  // Its row goes after the run (the rows are the worker's during it).
  EXPECT_TRUE(YieldUntil([&] { return mpPanel->GetObjectRows().size() == 2u; }));
  EXPECT_TRUE(XMLVeskFileSaveGlobal("after.xml"));
}

// The object destroyed during a run with its crystal's 3D view open (the
// forced close of its window): the GUI thread waits for the worker to end
// while the worker waits for the GUI thread to compile the view's lists.
// Both must go on. A hang fails the test after a long deadline instead of
// stalling the whole test run.
TEST_F(OptimPanelTest, DestroyedDuringARunWithTheViewOpenTheRunEnds) {
  auto* crystalPanel = dynamic_cast<WXCrystal*>(PanelOfObj(TheCrystal()));
  ASSERT_NE(crystalPanel, nullptr);
  wxCommandEvent open(wxEVT_MENU, CrystalIds().menuCrystalGL);
  crystalPanel->OnMenuCrystalGL(open);
  ASSERT_NE(crystalPanel->GetCrystalGL(), nullptr);
  ASSERT_TRUE(YieldUntil([&] { return gCrystalGLListsDone.load(); }, 60));
  mpOpt->GetAlgorithmOption().SetChoice(0);
  SetTrials("100000000");
  ASSERT_TRUE(Choose("Run Optimization"));
  // From here no event is served: the worker's first update of the view
  // waits for its lists.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (gCrystalGLListsDone.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(gCrystalGLListsDone.load()) << "the run never asked for the view's lists";
  std::mutex m;
  std::condition_variable cv;
  bool deleted = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::minutes(5), [&] { return deleted; })) {
      std::cerr << "deadlock: the object's destruction never returned" << std::endl;
      std::abort();
    }
  });
  delete mpOpt;
  {
    std::lock_guard<std::mutex> lock(m);
    deleted = true;
  }
  cv.notify_one();
  watchdog.join();
  mpOpt = nullptr;
  mpPanel = nullptr;
  EXPECT_FALSE(GuiRunIsActive());
  Flush();  // the given-up request, served late, reads nothing
  EXPECT_NE(crystalPanel->GetCrystalGL(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
}

// Drel's main window opened on the ZrO2 example through the program's entry.
class MainWindowRunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (WXVeskMainFrame* frame = GetMainFrame()) {
      RequestStopAllRuns();
      YieldUntil([] { return !GuiRunIsActive(); }, 30);
      frame->Destroy();
    }
    YieldUntil([] { return GetMainFrame() == nullptr; });
    DrelTest::DeleteAllObjects();
    SetGuiRunActive(false);
    RemoveGuiHooks();
  }
  WXVeskMainFrame* Start() {
    std::string about;
    return DrelGuiTest::StartDrel({"-i", kExample}, about);
  }
};

// Main-window commands that change the objects, during a run.
TEST_F(MainWindowRunTest, CommandsThatChangeObjectsAreRefusedDuringARun) {
  WXVeskMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  const int nbCrystals = gCrystalRegistry.GetNb();
  SetGuiRunActive(true);
  for (const char* label : {"Load", "Save", "New Crystal", "New PowderPattern",
                            "New Single Crystal Diffraction", "New Monte-Carlo Object", "Test #1",
                            "Test #2", "Test #3"}) {
    SCOPED_TRACE(label);
    std::string text;
    wxCommandEvent e(wxEVT_MENU, MainFrameMenuId(label));
    wxTEST_DIALOG(frame->GetEventHandler()->ProcessEvent(e), ExpectMessage(&text));
    EXPECT_EQ(text, kRefusal);
  }
  SetGuiRunActive(false);
  EXPECT_EQ(gCrystalRegistry.GetNb(), nbCrystals);
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), 1);
}

// During a run the graph and the 3D view open (the GUI thread computes
// nothing for them) and follow the run from the worker's updates; the
// status bar shows the trials done and the best cost, and at the end what
// the run did.
TEST_F(MainWindowRunTest, GraphAndViewOpenDuringARunAndFollowIt) {
  WXVeskMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  auto* opt = dynamic_cast<MonteCarloObj*>(&gOptimizationObjRegistry.GetObj(0));
  ASSERT_NE(opt, nullptr);
  auto* panel = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(opt->WXGet()));
  ASSERT_NE(panel, nullptr);
  PowderPattern& pattern = gPowderPatternRegistry.GetObj(0);
  auto* ppanel = dynamic_cast<WXPowderPattern*>(FromOpaquePanel(pattern.GetWXObj()));
  auto* cpanel = dynamic_cast<WXCrystal*>(FromOpaquePanel(gCrystalRegistry.GetObj(0).GetWXObj()));
  ASSERT_NE(ppanel, nullptr);
  ASSERT_NE(cpanel, nullptr);
  const long points = static_cast<long>(pattern.GetNbPoints());
  ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Run Optimization"));
  ASSERT_TRUE(GuiRunIsActive());
  auto status = [&] { return frame->GetStatusBar()->GetStatusText(0).utf8_string(); };
  ASSERT_TRUE(YieldUntil([&] { return status().rfind("Optimization running: ", 0) == 0; }, 60))
      << status();
  EXPECT_NE(status().find(" trials done, best cost so far "), std::string::npos) << status();

  // No refusal (an unanswered message box would fail the test).
  ASSERT_TRUE(ChooseMenuItem(*ppanel->GetMenuBar(), "Show Graph"));
  WXPowderPatternGraph* graph = ppanel->GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(YieldUntil(
      [&] { return static_cast<long>(graph->GetModel().Calc().size()) == points; }, 60));
  const std::vector<float> first = graph->GetModel().Calc();
  EXPECT_TRUE(YieldUntil([&] { return graph->GetModel().Calc() != first; }, 60));
  ASSERT_TRUE(ChooseMenuItem(*cpanel->GetMenuBar(), "3D Display"));
  ASSERT_NE(cpanel->GetCrystalGL(), nullptr);
  EXPECT_TRUE(YieldUntil(
      [&] {
        const unsigned list = cpanel->GrabCrystalGLDisplayList(false);
        cpanel->ReleaseCrystalGLDisplayList();
        return list != 0;
      },
      60));
  EXPECT_TRUE(GuiRunIsActive());

  const long before = 100000000;
  panel->RequestStop();
  ASSERT_TRUE(YieldUntil([&] { return !panel->IsRunning(); }, 60));
  Flush();
  char cost[32];
  std::snprintf(cost, sizeof cost, "%g", static_cast<double>(opt->GetBestCost()));
  EXPECT_EQ(status(), "Optimization ended after " + std::to_string(before - panel->GetNbTrial()) +
                          " trials, best cost " + cost +
                          "; all objects saved to Drel-LastOptimizationStop.xml");
}

// Closing the main window during a run: vetoed, the run is stopped, and the
// window closes once the run has saved its end.
TEST_F(MainWindowRunTest, ACloseDuringARunStopsItSavesAndCloses) {
  WXVeskMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  auto* opt = &gOptimizationObjRegistry.GetObj(gOptimizationObjRegistry.GetNb() - 1);
  auto* panel = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(opt->WXGet()));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->GetNbTrial(), 100000000);
  // At once after Run: the stop must hold also when the worker has not
  // begun its run yet.
  ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Run Optimization"));
  EXPECT_FALSE(frame->Close(false));
  EXPECT_EQ(GetMainFrame(), frame);
  EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }, 30));
  EXPECT_FALSE(GuiRunIsActive());
  ASSERT_TRUE(std::filesystem::exists(kLastOptimizationStopFile));
  DrelTest::DeleteAllObjects();
  XMLVeskFileLoadAllObject(kLastOptimizationStopFile);
  EXPECT_EQ(gCrystalRegistry.GetNb(), 1);
  EXPECT_EQ(gPowderPatternRegistry.GetNb(), 1);
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), 1);
}

}  // namespace
