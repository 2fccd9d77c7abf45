// The crystal panel's display-list handshake with a worker thread, through
// a real 3D view (under ThreadSanitizer in CI): the worker waits for its
// own request, the view's end releases it, and a short run is followed.
#include <wx/testing.h>

#include <chrono>
#include <thread>

#include "crystal_view_fixture.h"
#include "gui/GuiRunState.h"
#include "model/UnitCell.h"
#include "optim/GlobalOptimObj.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

TEST_F(CrystalViewTest, AWorkerWaitsUntilTheGuiThreadHasCompiledTheLists) {
  // No view: the worker goes on at once.
  {
    Worker w([&] { mpPanel->UpdateGL(false, 0, 1, 0, 1, 0, 1); });
    EXPECT_TRUE(w.WaitDone(10));
  }
  WXGLCrystalCanvas& view = OpenView();
  EXPECT_GT(CountColours(Render(view)).blue, 30);
  // The worker paints the blue power green, then asks; it waits while the
  // GUI thread does not process its events.
  Worker w([&] {
    mpBlue->SetColour(0.f, 1.f, 0.f);
    mpPanel->UpdateGL(false, 0, 1, 0, 1, 0, 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(w.Done()) << "the worker went on before its lists were compiled";
  EXPECT_TRUE(YieldUntil([&] { return w.Done(); }, 10));
  // Compiled in the GUI thread.
  const ColourCount c = CountColours(Render(view));
  EXPECT_EQ(c.blue, 0);
  EXPECT_GT(c.green, 30);
  EXPECT_GT(c.red, 30);
}

TEST_F(CrystalViewTest, AViewClosedWhileAWorkerWaitsReleasesIt) {
  WXGLCrystalCanvas& view = OpenView();
  Worker w([&] { mpPanel->UpdateGL(false, 0, 1, 0, 1, 0, 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(w.Done());
  delete &FrameOf(view);
  EXPECT_EQ(mpPanel->GetCrystalGL(), nullptr);
  EXPECT_TRUE(w.WaitDone(10)) << "the worker still waits for a view that is gone";
  // Its request, served now, finds no view and reads nothing.
  Flush();

  // Reopened: lists made again in the new view's context.
  WXGLCrystalCanvas& again = OpenView();
  const unsigned name = ListName(false);
  ASSERT_NE(name, 0u);
  ASSERT_TRUE(again.MakeCurrent());
  EXPECT_TRUE(glIsList(name));
  EXPECT_TRUE(glIsList(ListName(true)));
  const ColourCount c = CountColours(Render(again));
  EXPECT_GT(c.red, 30);
  EXPECT_GT(c.blue, 30);
}

TEST_F(CrystalViewTest, TheViewFollowsARunAndRefusesWhatComputesDuringIt) {
  WXGLCrystalCanvas& view = OpenView();
  wxFrame& frame = FrameOf(view);
  // A short run in a worker thread: the crystal's anti-bump cost pushes
  // the two atoms apart; every new best updates the panel, and so the
  // view, through the handshake.
  mpCrystal->SetBumpMergeDistance(*mpRed, *mpBlue, 3.f);
  mpCrystal->GetScatt(1).SetX(0.35f);
  // As a run from the GUI: the cell stays, so painting may read it.
  mpCrystal->SetIsFixed(gRefParTypeUnitCell, true);
  SetGuiRunActive(true);
  MonteCarloObj opt(true);
  opt.AddRefinableObj(*mpCrystal);
  opt.SetAlgorithmSimulAnnealing(3, 1, 0.01f, 3, 8, 0.5f);
  long budget = 3000;
  const std::vector<unsigned char> before = Render(view);
  {
    Worker w([&] { opt.Optimize(budget, true, -1); });
    EXPECT_TRUE(YieldUntil([&] { return w.Done(); }, 20));
  }
  Flush();
  EXPECT_NE(Render(view), before) << "the view did not follow the run";

  // During the run: the panel is disabled, the view's frame is not; what
  // computes from the model is refused, looking around is not.
  mpPanel->Enable(false);
  EXPECT_TRUE(frame.IsEnabled());
  EXPECT_TRUE(view.IsEnabled());
  std::string text;
  wxTEST_DIALOG(Menu(view, Ids().ID_GL_UPDATE), ExpectMessage(&text));
  EXPECT_EQ(text, "An optimization is running: stop it first.");
  text.clear();
  wxTEST_DIALOG(Menu(view, Ids().ID_GL_CHANGE_LIMITS), ExpectMessage(&text));
  EXPECT_EQ(text, "An optimization is running: stop it first.");
  EXPECT_TRUE(Key(view, wxEVT_KEY_DOWN, '8'));
  EXPECT_TRUE(Key(view, wxEVT_KEY_DOWN, '-'));
  EXPECT_FLOAT_EQ(view.GetDistance(), 63.f);
  EXPECT_TRUE(Menu(view, Ids().ID_GL_SHOW_ATOM_LABELS));
  EXPECT_FALSE(view.IsShowingAtomLabels());
  EXPECT_FALSE(Render(view).empty());
  mpPanel->Enable(true);
  SetGuiRunActive(false);
}


}  // namespace
