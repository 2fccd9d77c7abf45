// Peak shapes: normalisation and width of the kernels, the width law with
// its floor, the half width of the rows, the pseudo-Voigt mixture and the
// refused profile kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/ReflectionProfile.h"

using namespace Varnex;

namespace {
const double kPi = 3.14159265358979323846;
const double kDeg = kPi / 180.0;

std::vector<float> Row(int type, float fwhm, float eta, float delta, long h, float step) {
  std::vector<float> row(2 * h + 1);
  FillReflectionProfileRow(type, fwhm, eta, delta, h, step, row.data());
  return row;
}
}  // namespace

TEST(ReflectionProfile, KernelsAreNormalisedWithTheirWidth) {
  const float H = 0.005f;
  VeskVector<float> x(3);
  x(0) = 0.0f;
  x(1) = H / 2;
  x(2) = -H / 2;
  const VeskVector<float> g = GaussianPeak(x, H);
  const VeskVector<float> l = LorentzianPeak(x, H);
  EXPECT_NEAR(g(0), 2.0 / H * std::sqrt(std::log(2.0) / kPi), 1e-6 * g(0));
  EXPECT_NEAR(l(0), 2.0 / (kPi * H), 1e-6 * l(0));
  // Half maximum at +-FWHM/2.
  EXPECT_NEAR(g(1), g(0) / 2, 1e-5 * g(0));
  EXPECT_NEAR(g(2), g(0) / 2, 1e-5 * g(0));
  EXPECT_NEAR(l(1), l(0) / 2, 1e-5 * l(0));
  // Densities per radian: the sampled sum times the step is 1.
  const float step = H / 50;
  for (int type : {PROFILE_GAUSSIAN, PROFILE_LORENTZIAN}) {
    const long h = type == PROFILE_GAUSSIAN ? 500 : 200000;
    const std::vector<float> row = Row(type, H, 0, 0.3f * step, h, step);
    double sum = 0;
    for (float v : row) sum += v;
    EXPECT_NEAR(sum * step, 1.0, type == PROFILE_GAUSSIAN ? 1e-5 : 2e-3) << type;
  }
}

TEST(ReflectionProfile, WidthLawAndHalfWidth) {
  // The defaults: U = V = 0, W = 3e-5 rad^2.
  EXPECT_NEAR(ProfileFwhm(0.3f, 0, 0, 3e-5f), 0.0054772, 1e-7);
  EXPECT_NEAR(ProfileFwhm(0.3f, 0, 0, 3e-5f) / kDeg, 0.31382, 1e-5);
  // In theta, not tan(theta).
  EXPECT_NEAR(ProfileFwhm(0.5f, 1e-4f, 2e-5f, 1e-6f), std::sqrt(1e-4 * 0.25 + 2e-5 * 0.5 + 1e-6), 1e-8);
  // A negative or undefined square is floored at 1e-10.
  EXPECT_FLOAT_EQ(ProfileFwhm(0.5f, 0, -1e-4f, 0), 1e-5f);
  EXPECT_FLOAT_EQ(ProfileFwhm(0.5f, 0, NAN, 0), 1e-5f);
  // Step 0.02 degrees and E = 5: h = 78, 39 in fast mode.
  const float step = static_cast<float>(0.02 * kDeg), min = static_cast<float>(10 * kDeg);
  EXPECT_EQ(ProfileHalfWidth(min, step, 1000, 0, 0, 3e-5f, 5.0f, false), 78);
  EXPECT_EQ(ProfileHalfWidth(min, step, 1000, 0, 0, 3e-5f, 5.0f, true), 39);
  // E x FWHM below one step: one-column rows.
  EXPECT_EQ(ProfileHalfWidth(min, step, 1000, 0, 0, 1e-9f, 5.0f, false), 0);
  // Never wider than the grid.
  EXPECT_EQ(ProfileHalfWidth(min, step, 10, 0, 0, 3e-5f, 5.0f, false), 10);
}

TEST(ReflectionProfile, RowsOnAndOffTheGrid) {
  const float H = 0.0054772f, step = static_cast<float>(0.02 * kDeg);
  const long h = 78;
  // A peak on a grid point: symmetric about column h, maximum there.
  const std::vector<float> g = Row(PROFILE_GAUSSIAN, H, 0, 0, h, step);
  for (long k = 1; k <= h; ++k) EXPECT_FLOAT_EQ(g[h - k], g[h + k]) << k;
  EXPECT_NEAR(g[h], 2.0 / H * std::sqrt(std::log(2.0) / kPi), 1e-5 * g[h]);
  // A peak 0.4 step beyond the point: column k sits at (k - h - 0.4) steps.
  const std::vector<float> s = Row(PROFILE_LORENTZIAN, H, 0, 0.4f * step, h, step);
  VeskVector<float> x(1);
  x(0) = -0.4f * step;
  EXPECT_NEAR(s[h], LorentzianPeak(x, H)(0), 1e-4 * s[h]);
  EXPECT_GT(s[h + 1], s[h - 1]);
  // Pseudo-Voigt: eta 0.5 is the mean; eta above 1 gives the Gaussian a
  // negative weight.
  const std::vector<float> l = Row(PROFILE_LORENTZIAN, H, 0, 0, h, step);
  const std::vector<float> pv = Row(PROFILE_PSEUDO_VOIGT, H, 0.5f, 0, h, step);
  const std::vector<float> over = Row(PROFILE_PSEUDO_VOIGT, H, 1.5f, 0, h, step);
  for (long k = 0; k <= 2 * h; k += 13) {
    EXPECT_NEAR(pv[k], 0.5f * (g[k] + l[k]), 1e-5f * g[h]) << k;
    EXPECT_NEAR(over[k], -0.5f * g[k] + 1.5f * l[k], 1e-5f * g[h]) << k;
  }
  EXPECT_EQ(Row(PROFILE_GAUSSIAN, H, 0, 0, 0, step).size(), 1u);
}

TEST(ReflectionProfile, KindsThatAreNotBuiltAreRefused) {
  const struct {
    int type;
    const char* message;
  } cases[] = {{3, "PROFILE_PSEUDO_VOIGT_FINGER_COX_JEPHCOAT Not implemented"},
               {4, "PEARSON_VII Not implemented yet"},
               {7, "unknown profile type 7"}};
  for (const auto& c : cases) {
    try {
      Row(c.type, 0.01f, 0.5f, 0, 3, 0.001f);
      ADD_FAILURE() << c.type;
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}
