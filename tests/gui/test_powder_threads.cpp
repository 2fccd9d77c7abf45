// The powder graph fed from a worker thread: the worker's SetPattern while
// the GUI closes the graph's frame, and a short optimisation run whose
// updates reach the graph, with a picture of it for a person to look at.
#include <wx/filename.h>

#include <atomic>
#include <thread>

#include "core/Random.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxRegistry.h"
#include "io/XMLVeskFile.h"
#include "model/ParTypes.h"
#include "optim/GlobalOptimObj.h"
#include "powder_gui_fixture.h"
#include "support/capture.h"
#include "support/loaded_objects.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

using PowderWorkerTest = PowderPanelTest;

TEST_F(PowderWorkerTest, TheWorkersUpdatesMeetNoFreedGraphWhileItsFrameCloses) {
  MakePhasePattern(300);
  WXPowderPattern& panel = Panel();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SetGuiRunActive(false);
    ChooseMenuItem(Bar(), "Show Graph");
    WXPowderPatternGraph* graph = panel.GetGraph();
    ASSERT_NE(graph, nullptr);
    // As during a run: the worker computes, the GUI only shows.
    SetGuiRunActive(true);
    std::atomic<int> updates{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      while (!stop && updates < 2000) {
        panel.VeskUpdate();
        ++updates;
      }
    });
    EXPECT_TRUE(YieldUntil([&] { return updates > 5; }));
    // The frame stays usable during a run: closing it destroys the graph.
    graph->GetParent()->Close(true);
    EXPECT_TRUE(YieldUntil([&] { return panel.GetGraph() == nullptr; }));
    const int closedAt = updates;
    EXPECT_TRUE(YieldUntil([&] { return updates > closedAt + 5 || updates >= 2000; }));
    stop = true;
    worker.join();
    Flush();
  }
}

TEST_F(PowderWorkerTest, AShortRunDrivesTheGraphAndLeavesItsPicture) {
  MakePhasePattern(600);
  WXPowderPattern& panel = Panel();
  ChooseMenuItem(Bar(), "Show Graph");
  WXPowderPatternGraph* graph = panel.GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(YieldUntil([&] { return graph->GetModel().CanDrawCurves(); }));
  const std::vector<float> before = graph->GetModel().Calc();
  // Atoms pushed off their places; the run moves them back.
  mCrystal->SetIsFixed(gRefParTypeUnitCell, true);
  for (int i = 0; i < mCrystal->GetNbScatterer(); ++i) {
    Scatterer& s = mCrystal->GetScatt(i);
    s.SetX(s.GetX() + 0.04f);
  }
  SetRandomSeed(7);
  MonteCarloObj optimizer(true);
  optimizer.AddRefinableObj(*mPattern);
  optimizer.SetAlgorithmSimulAnnealing(3, 1e3f, 1.0f, 3, 8.f, 0.125f);
  SetGuiRunActive(true);
  std::atomic<bool> done{false};
  wxBitmap shot;
  {
    DrelTest::CoutCapture quiet;
    std::thread worker([&] {
      long budget = 3000;
      optimizer.Optimize(budget, true, -1e30f);
      done = true;
    });
    // The first data from the worker: the picture, while the run goes on
    // if it still does.
    EXPECT_TRUE(YieldUntil([&] { return graph->GetModel().Calc() != before; }, 30.0));
    shot = Snapshot(*graph);
    YieldUntil([&] { return done.load(); }, 60.0);
    worker.join();
  }
  SetGuiRunActive(false);
  Flush();
  EXPECT_GT(CountColour(shot, 255, 0, 0), 100);
  EXPECT_GT(CountColour(shot, 0, 255, 255), 100);
  EXPECT_FALSE(mPattern->IsInOptimization());
  // The panel shows the run's result.
  panel.VeskUpdate();
  EXPECT_EQ(graph->GetModel().Calc().size(), 600u);
#ifdef DREL_SHOTS_DIR
  wxFileName::Mkdir(DREL_SHOTS_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  EXPECT_TRUE(shot.SaveFile(wxString(DREL_SHOTS_DIR) + "/powder_graph_run.png", wxBITMAP_TYPE_PNG));
#endif
}

// The ZrO2 example loaded with the panels of its crystal, pattern and
// optimisation object, as the main window shows them.
class PowderRunTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    mpFrame->SetSize(900, 700);
    InstallGuiHooks();
    SetGuiRunActive(false);
    gCrystalRegistry.WXCreate(mpFrame);
    gPowderPatternRegistry.WXCreate(mpFrame);
    gOptimizationObjRegistry.WXCreate(mpFrame);
    DrelTest::CoutCapture quiet;
    XMLVeskFileLoadAllObject(std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml");
  }
  void TearDown() override {
    DrelGuiTest::StopRunAndDeleteObjects(mpRun);
    GuiTest::TearDown();
    RemoveGuiHooks();
  }
  WXMonteCarloObj* mpRun = nullptr;
};

TEST_F(PowderRunTest, ARunFromTheOptimisationPanelDrivesTheOpenGraph) {
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 1);
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  auto* panel = PanelOf<WXPowderPattern>(gPowderPatternRegistry.GetObj(0));
  ASSERT_NE(panel, nullptr);
  mpRun = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(gOptimizationObjRegistry.GetObj(0).WXGet()));
  ASSERT_NE(mpRun, nullptr);
  ChooseMenuItem(*panel->GetMenuBar(), "Show Graph");
  WXPowderPatternGraph* graph = panel->GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(YieldUntil([&] { return graph->GetModel().CanDrawCurves(); }));
  const std::vector<float> before = graph->GetModel().Calc();
  EnterText(*mpRun->GetNbTrialField()->GetTextCtrl(), "200000");
  ASSERT_TRUE(ChooseMenuItem(*mpRun->GetMenuBar(), "Run Optimization"));
  EXPECT_TRUE(GuiRunIsActive());
  // The graph's frame stays usable: its data come from the worker.
  EXPECT_TRUE(YieldUntil([&] { return graph->GetModel().Calc() != before; }, 30.0));
  const wxBitmap shot = Snapshot(*graph);
  // Its "Update" is refused while the run goes on.
  std::string message;
  wxCommandEvent update(wxEVT_MENU, WXPowderPatternGraph::Ids()[WXPowderPatternGraph::kMenuUpdateId]);
  wxTEST_DIALOG(graph->GetEventHandler()->ProcessEvent(update), ExpectMessage(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  mpRun->RequestStop();
  EXPECT_TRUE(YieldUntil([&] { return !mpRun->IsRunning(); }, 30));
  EXPECT_GT(CountColour(shot, 255, 0, 0), 100);
#ifdef DREL_SHOTS_DIR
  wxFileName::Mkdir(DREL_SHOTS_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  EXPECT_TRUE(shot.SaveFile(wxString(DREL_SHOTS_DIR) + "/powder_graph_optim_run.png", wxBITMAP_TYPE_PNG));
#endif
}

}  // namespace
