// The shipped example's problem with the crystal at its answer: the figures
// after a scale fit do not depend on the factor the fit starts from, and a
// background written as dense points gives the figures of its sparse
// points.
#include <gtest/gtest.h>

#include <string>

#include "diffraction/PowderPattern.h"
#include "examples/zro2_structure.h"
#include "io/XMLVeskFile.h"
#include "powder/powder_support.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "support/capture.h"
#include "support/loaded_objects.h"

using namespace Varnex;

namespace {

class ShippedProblem : public ::testing::Test {
 protected:
  void SetUp() override {
    XMLVeskFileLoadAllObject(DREL_SOURCE_DIR "/examples/zro2.xml");
    Crystal& crystal = gCrystalRegistry.GetObj(0);
    ASSERT_EQ(crystal.GetNbScatterer(), 3);
    for (int i = 0; i < 3; ++i) {
      Scatterer& atom = crystal.GetScatt(i);
      const DrelExample::Site& s = DrelExample::kSites[i];
      ASSERT_EQ(atom.GetName(), s.name);
      atom.SetX(s.x);
      atom.SetY(s.y);
      atom.SetZ(s.z);
    }
    pattern = &gPowderPatternRegistry.GetObj(0);
    pattern->Prepare();
  }
  ~ShippedProblem() override { DrelTest::DeleteAllObjects(); }
  // 0: integrated (the file's choice), 1: whole profiles.
  void Use(int choice) { pattern->GetOption(0).SetChoice(choice); }
  float Chi2() { return pattern->GetChi2(); }
  RefinablePar& Scale() { return *pattern->GetPar("Scale_ZrO2 phase"); }
  PowderPattern* pattern = nullptr;
  DrelTest::CoutCapture mQuiet;  // the reflection lists' messages
};

TEST_F(ShippedProblem, FiguresAfterAFitDoNotDependOnTheStartingScale) {
  for (int choice : {0, 1}) {
    SCOPED_TRACE(choice == 0 ? "integrated" : "whole profiles");
    Use(choice);
    Scale().SetValue(1.0f);  // as the file starts
    const float chi2 = Chi2(), r = pattern->GetR(), rw = pattern->GetRw();
    const float fitted = Scale().GetValue();
    EXPECT_LT(fitted, 0.1f);
    Scale().SetValue(fitted * 1.01f);
    EXPECT_NEAR(Chi2(), chi2, 1e-6 * chi2);
    EXPECT_NEAR(pattern->GetR(), r, 1e-6 * r);
    EXPECT_NEAR(pattern->GetRw(), rw, 1e-6 * rw);
  }
}

// The example's background curve written as 9001 points every 0.01 degrees
// from 5 to 95 degrees, beyond the data at both ends, scores as its nine
// points do.
TEST_F(ShippedProblem, ABackgroundOfDensePointsScoresAsItsSparsePoints) {
  auto* background = dynamic_cast<PowderPatternBackground*>(&pattern->GetPowderPatternComponent(0));
  ASSERT_NE(background, nullptr);
  const VeskVector<float> x = background->GetInterpPoint2Theta(), y = background->GetInterpPointIntensity();
  ASSERT_EQ(x.size(), 9);
  struct Figures {
    float rw, chi2;
  };
  auto figures = [&]() {
    Use(1);
    Scale().SetValue(1.0f);
    pattern->FitScaleFactorForRw();
    const float rw = pattern->GetRw();
    Use(0);
    Scale().SetValue(1.0f);
    return Figures{rw, Chi2()};
  };
  const Figures sparse = figures();
  VeskVector<float> t(9001), v(9001);
  for (long k = 0; k < 9001; ++k) {
    const double deg = 5 + 0.01 * static_cast<double>(k);
    const double rad = deg * DrelTest::kDeg;
    long j = 0;
    while (j < 7 && rad > x(j + 1)) ++j;
    t(k) = static_cast<float>(rad);
    v(k) = static_cast<float>(y(j) + (y(j + 1) - y(j)) * (rad - x(j)) / (x(j + 1) - x(j)));
  }
  background->SetInterpPoints(t, v);
  const Figures dense = figures();
  EXPECT_NEAR(dense.rw, sparse.rw, 1e-4 * sparse.rw);
  EXPECT_NEAR(dense.chi2, sparse.chi2, 1e-3 * sparse.chi2);
}

}  // namespace
