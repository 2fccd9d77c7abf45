// Updates of the diffraction-data panels from a worker thread: the worker
// copies (for a single-crystal data set it also computes chi-square and the
// R factors there), the widgets follow through the queued update event.
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "data_fixture.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "gui/GuiHooks.h"
#include "gui/wxDiffractionSingleCrystal.h"
#include "gui/wxPowderPatternComponents.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

using DataThreadTest = DataPanelTest;

// Each test opens its panels in the GUI thread, changes the model, then lets a worker call
// UpdateDisplay and joins it. The widgets are read through YieldUntil, which processes GUI events
// until the expected text appears, since the end of the worker does not mean that the text has
// been written.
TEST_F(DataThreadTest, ComponentPanelsAndTextureRowsFollowAWorkersUpdate) {
  SmallCrystal model;
  DrelTest::CoutCapture quiet;
  PowderPattern pattern;
  pattern.Set2ThetaGrid(0.2f, 0.001f, 1000);
  auto* background = new PowderPatternBackground;
  auto* phase = new PowderPatternDiffraction;
  phase->SetCrystal(model.crystal);
  pattern.AddPowderPatternComponent(*background);
  pattern.AddPowderPatternComponent(*phase);
  background->WXCreate(mpFrame);
  phase->WXCreate(mpFrame);
  // Added after the panel exists, so its row has to be created in a panel that is already open.
  phase->GetTexture().AddPhase(0.5f, 2.f, 0.f, 0.f, 1.f);
  auto* panel = PanelOf<WXPowderPatternDiffraction>(*phase);
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(PanelOf<WXPowderPatternBackground>(*background), nullptr);
  auto* row = dynamic_cast<WXTexturePhaseMarchDollase*>(
      FromOpaquePanel(phase->GetTexture().GetPhaseRegistry().GetObj(0).GetWXObj()));
  ASSERT_NE(row, nullptr);
  // Name, menu bar, "Profile Type", "Crystal:", then U, V, W.
  auto* w = dynamic_cast<WXFieldRefPar*>(ShownColumn(*panel).at(6));
  ASSERT_NE(w, nullptr);
  // Position 6 counts the shown widgets; comparing addresses proves that it is W, so a changed
  // layout fails here and not in a puzzling text comparison.
  ASSERT_EQ(&w->GetPar(), phase->GetPar("W"));

  phase->GetPar("W")->SetHumanValue(0.75f);
  phase->GetTexture().GetPar("Fraction_0")->SetHumanValue(0.125f);
  // The GUI thread goes straight into join() and processes no events, so an UpdateDisplay that
  // waited for it would hang the test.
  std::thread worker([&] {
    background->UpdateDisplay();
    phase->UpdateDisplay();
  });
  worker.join();
  EXPECT_TRUE(YieldUntil([&] { return ShownText(*w) == "0.750000"; })) << ShownText(*w);
  EXPECT_TRUE(YieldUntil([&] { return ShownText(*row->GetField(0)) == "0.125000"; }))
      << ShownText(*row->GetField(0));
}

TEST_F(DataThreadTest, SingleCrystalFiguresAreComputedInTheWorkerAndShownAfterIt) {
  SmallCrystal model;
  DrelTest::CoutCapture quiet;
  DiffractionDataSingleCrystal data(model.crystal);
  data.WXCreate(mpFrame);
  auto* panel = PanelOf<WXDiffractionSingleCrystal>(data);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(ValueOf(*panel->GetStatField(0)), "0.000000");
  data.ImportHklIobs(WriteWorkFile("obs.hkl", "1 0 0 120\n0 1 0 80\n0 0 1 33\n1 1 0 41\n"), 4);
  data.SetMaxSinThetaOvLambda(0.18f);
  std::thread worker([&] { data.UpdateDisplay(); });
  worker.join();
  // Computed after the join, so the two threads never use the data at once, and formatted like the
  // field: fixed, six decimals.
  std::ostringstream chi2;
  chi2.setf(std::ios::fixed);
  chi2.precision(6);
  chi2 << data.Chi2();
  // The field started at "0.000000", so with a zero chi-square the wait below would succeed
  // without any update.
  ASSERT_NE(chi2.str(), "0.000000");
  EXPECT_TRUE(YieldUntil([&] { return ValueOf(*panel->GetStatField(0)) == chi2.str(); }))
      << ValueOf(*panel->GetStatField(0)) << " vs " << chi2.str();
  EXPECT_EQ(ValueOf(*panel->GetMaxSinThetaOvLambdaField()), "0.180000");
}

}  // namespace
