// The powder graph's model without the toolkit: ticks, labels, the full
// view, the mappings, the zoom thresholds and degenerate input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "gui/PowderGraphModel.h"

using namespace Varnex;

namespace {

// Calls the graph's model directly and compares it with values worked out by hand. Range makes the
// evenly spaced lists used both as expected ticks and as curves; each value is computed from its
// index, so rounding errors do not add up. Model100 builds on it a model with a known full view,
// 10 to 19.9 degrees and 0 to 188 in intensity, from which the mapping and zoom tests start.
// SetData takes its angles in radians, while limits, ticks and zooms are in degrees.
std::vector<float> Range(float first, float step, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * static_cast<float>(i));
  return v;
}

constexpr float kDeg = 0.017453292519943295f;

TEST(PowderGraphTicks, StepsOfTheRuleAndLabelsInPercentG) {
  const std::vector<float> t1234 = GraphTicks(0.f, 1234.f);
  EXPECT_EQ(t1234, Range(0.f, 100.f, 13));  // 0 ... 1200
  // 5-80: base 1, floor(7.5) = 7, from 0 (left of the axis) to 77.
  EXPECT_EQ(GraphTicks(5.f, 80.f), Range(0.f, 7.f, 12));
  // A range below 0 starts at the multiple at or below its minimum.
  EXPECT_EQ(GraphTicks(-12.f, 95.f).front(), -20.f);
  EXPECT_EQ(GraphTickLabel(0.5f), "0.5");
  // The %g format keeps six significant digits, so a million turns to an exponent while 1200 is
  // written out.
  EXPECT_EQ(GraphTickLabel(1000000.f), "1e+06");
  EXPECT_EQ(GraphTickLabel(1200.f), "1200");
}

TEST(PowderGraphTicks, DegenerateRangesDrawNoTickInBoundedTime) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    float lo, hi;
    const char* what;
  };
  // Between 1e7 and 1e7 + 1 there is no other float, so adding a smaller step may give the same
  // value back and a loop on it would not advance. From -big to big the difference overflows to
  // infinity.
  const Case cases[] = {
      {0.f, 0.f, "zero range"},
      {3.f, 3.f, "equal values"},
      {5.f, 1.f, "inverted"},
      {0.f, inf, "infinite"},
      {nan, 1.f, "nan"},
      {-big, big, "extent overflows"},
      {1e7f, 1e7f + 1.f, "step below the spacing of floats there"},
      {1e30f, std::nextafter(1e30f, inf), "float-degenerate"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) EXPECT_TRUE(GraphTicks(c.lo, c.hi).empty()) << c.what;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Where ticks exist there are a few dozen at most.
  EXPECT_LE(GraphTicks(0.f, 1e-30f).size(), 64u);
}

// 100 points from 10 deg in steps of 0.1 deg; observed 0..99, calculated
// twice that less 10 (negative at first).
PowderGraphModel Model100() {
  PowderGraphModel m;
  std::vector<float> obs = Range(0.f, 1.f, 100), calc = Range(-10.f, 2.f, 100), sigma(100, 1.f);
  // The calculated curve ends at -10 + 2 * 99 = 188, above the observed 99, so it sets the
  // maximum.
  m.SetData(obs, calc, 10.f * kDeg, 0.1f * kDeg, sigma, false);
  return m;
}

TEST(PowderGraphModelView, FirstDataGiveTheFullViewAndALaterOneKeepsTheZoom) {
  PowderGraphModel m;
  EXPECT_FALSE(m.HasRanges());
  m = Model100();
  EXPECT_TRUE(m.HasRanges());
  EXPECT_EQ(m.MinIntensity(), 0.f);  // -10 raised to 0
  EXPECT_EQ(m.MaxIntensity(), 188.f);
  EXPECT_NEAR(m.Min2Theta(), 10.f, 1e-4);
  // The last of 100 points is 99 steps from the first: 10 + 99 * 0.1 = 19.9.
  EXPECT_NEAR(m.Max2Theta(), 19.9f, 1e-4);
  EXPECT_EQ(m.FirstPoint(), 0);
  EXPECT_EQ(m.LastPoint(), 99);
  EXPECT_TRUE(m.CanDrawCurves());

  ASSERT_TRUE(m.ApplyZoom(12.f, 20.f, 14.f, 100.f));
  std::vector<float> obs(100, 5.f), calc(100, 6.f), sigma(100, 1.f);
  // The last argument tells whether the grid is new: with false the zoomed limits stay, with true
  // the full view is taken again.
  m.SetData(obs, calc, 10.f * kDeg, 0.1f * kDeg, sigma, false);
  EXPECT_EQ(m.Min2Theta(), 12.f);
  m.SetData(obs, calc, 10.f * kDeg, 0.1f * kDeg, sigma, true);  // a new grid
  EXPECT_NEAR(m.Min2Theta(), 10.f, 1e-4);
  EXPECT_EQ(m.MaxIntensity(), 6.f);
}

TEST(PowderGraphModelView, MappingsFollowTheDrawingFrame) {
  PowderGraphModel m = Model100();
  const long w = 550, h = 300, mg = PowderGraphModel::kMargin;
  EXPECT_EQ(m.XOfIndex(0, w), mg);
  // The width is divided by the number of points, 100, and not by the 99 steps, so the last point
  // lies short of the right edge. The arithmetic is in whole numbers.
  EXPECT_EQ(m.XOfIndex(99, w), 99 * (w - mg) / 100 + mg);
  // Pixels count downwards: intensity 0 is at the bottom margin and the maximum at the top one.
  EXPECT_EQ(m.YOfIntensity(0.f, h), h - mg);
  EXPECT_EQ(m.YOfIntensity(188.f, h), mg);
  EXPECT_EQ(m.XOf2Theta(10.f, w), mg);
  // The value passes through a whole pixel on the way, so it comes back only to within about one
  // pixel.
  EXPECT_NEAR(m.TwoThetaAt(m.XOf2Theta(15.f, w), w), 15.f, 0.05f);
  EXPECT_NEAR(m.IntensityAt(m.YOfIntensity(94.f, h), h), 94.f, 1.f);
  // 12.05 degrees is 20.5 steps from the start, which gives the point to its left.
  EXPECT_EQ(m.IndexAt(12.05f), 20);
  // A far value still maps to a pixel that converts.
  EXPECT_EQ(m.YOfIntensity(std::numeric_limits<float>::max(), h), -1000000);
}

TEST(PowderGraphModelZoom, ThresholdsOfATenthOfADegreeAndTwoPercentOfTheMaximum) {
  struct Case {
    float t0, i0, t1, i1;
    bool applied;
    const char* what;
  };
  // 3.76 here: the case with 0.9 of it spans about 3.38 and is refused, the one with 1.01 spans
  // about 3.80 and is applied.
  const float twoPercent = 0.02f * 188.f;
  const Case cases[] = {
      {10.f, 0.f, 10.05f, 100.f, false, "below 0.1 deg"},
      {10.f, 0.f, 12.f, twoPercent * 0.9f, false, "below 2 % of the maximum"},
      {12.f, 100.f, 10.f, 100.f - twoPercent * 1.01f, true, "just above both, dragged backwards"},
      {10.f, -5.f, 12.f, -50.f, false, "both intensities below 0"},
      {30.f, 0.f, 40.f, 100.f, false, "beside the data"},
  };
  for (const Case& c : cases) {
    PowderGraphModel m = Model100();
    EXPECT_EQ(m.ApplyZoom(c.t0, c.i0, c.t1, c.i1), c.applied) << c.what;
    if (!c.applied) {
      // A refused zoom must leave the full view as it was.
      EXPECT_EQ(m.LastPoint(), 99) << c.what;
    }
  }
  PowderGraphModel m = Model100();
  ASSERT_TRUE(m.ApplyZoom(10.f, 0.f, 12.f, 50.f));
  EXPECT_EQ(m.Min2Theta(), 10.f);
  EXPECT_EQ(m.Max2Theta(), 12.f);
  EXPECT_EQ(m.FirstPoint(), 0);
  EXPECT_EQ(m.LastPoint(), 20);  // the first point at or above 12 deg
  EXPECT_EQ(m.MaxIntensity(), 50.f);
  // A span past the end is cut to the data.
  ASSERT_TRUE(m.ApplyZoom(18.f, 0.f, 25.f, 50.f));
  EXPECT_EQ(m.LastPoint(), 99);
  EXPECT_NEAR(m.Max2Theta(), 19.9f, 1e-4);
  m.ResetAxisLimits();
  EXPECT_EQ(m.FirstPoint(), 0);
  EXPECT_EQ(m.MaxIntensity(), 188.f);
}

TEST(PowderGraphModelZoom, AnAllZeroPatternIgnoresAZoomOfZeroExtent) {
  PowderGraphModel m;
  std::vector<float> zeros(50, 0.f);
  m.SetData(zeros, zeros, 0.f, 0.1f * kDeg, zeros, false);
  EXPECT_FALSE(m.IntensityRangeUsable());
  EXPECT_FALSE(m.CanDrawCurves());
  EXPECT_FALSE(m.ApplyZoom(1.f, 0.f, 3.f, 0.f));  // threshold 0, extent 0
  EXPECT_TRUE(GraphTicks(m.MinIntensity(), m.MaxIntensity()).empty());
  // Only the intensities are degenerate: the angles still run from 0 to 4.9 degrees and get their
  // ticks.
  EXPECT_FALSE(GraphTicks(m.Min2Theta(), m.Max2Theta()).empty());
}

TEST(PowderGraphModelView, EmptyAndSinglePointPatternsHaveNoUsableRange) {
  PowderGraphModel m;
  m.SetData({}, {}, 0.f, 0.f, {}, false);
  EXPECT_EQ(m.NbPoint(), 0);
  EXPECT_FALSE(m.CanDrawCurves());
  EXPECT_FALSE(m.ApplyZoom(0.f, 0.f, 10.f, 10.f));
  EXPECT_EQ(m.IndexAt(5.f), 0);
  m.SetData({3.f}, {4.f}, 0.1f, 0.f, {1.f}, true);
  EXPECT_FALSE(m.TwoThetaRangeUsable());
  EXPECT_FALSE(m.CanDrawCurves());
  // With one point the range has no extent to divide by, and the left margin is returned.
  EXPECT_EQ(m.XOf2Theta(3.f, 500), PowderGraphModel::kMargin);
  EXPECT_EQ(m.IndexAt(5.f), 0);  // a step of 0 indexes nothing
}

}  // namespace
