// The interpolated background: the user background file (its quiet end,
// growth, order, and the files it refuses), the linear interpolation with
// its extended end segments, the spline, and the cases without enough points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/PowderPattern.h"
#include "powder/powder_support.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::kDeg;

namespace {
// Writes text byte for byte: binary mode keeps line ends as given, and the string's own length
// carries an embedded NUL through. The temporary stream is destroyed at the end of its statement,
// so the file is closed before its path is used. Using a name again replaces the earlier file.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A pattern of n points from `min` degrees in steps of `step` degrees, with
// one background of the given points (degrees).
struct BackgroundOnGrid {
  PowderPattern pattern;
  PowderPatternBackground* bg = new PowderPatternBackground;
  // Angles are multiplied by kDeg in double and narrowed to float last. An empty list passes two
  // vectors of length 0, which is how the case without points is set up.
  BackgroundOnGrid(double min, double step, unsigned long n, std::vector<std::pair<double, float>> points) {
    pattern.Set2ThetaGrid(static_cast<float>(min * kDeg), static_cast<float>(step * kDeg), n);
    VeskVector<float> t(points.size()), y(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      t(i) = static_cast<float>(points[i].first * kDeg);
      y(i) = points[i].second;
    }
    bg->SetInterpPoints(t, y);
    pattern.AddPowderPatternComponent(*bg);
  }
};
}  // namespace

TEST(PowderBackground, UserFileReadsRowsUntilALineOfText) {
  std::string many;
  // Rows run from 5 to 29.9 degrees, with the row number as intensity.
  for (int i = 0; i < 250; ++i) many += std::to_string(5 + 0.1 * i) + " " + std::to_string(i) + "\n";
  // The byte order mark and the # header before the first row are skipped. The closing text line
  // ends in two numbers, which must not become a fourth point. Five numbers on one line make one
  // point, not two. The first file has no line end after its last row, and that row still counts.
  const struct {
    const char* name;
    std::string text;
    long points;
  } cases[] = {
      {"bg3.txt", "10 100\n20 200\n30 150", 3},
      {"bg3word.txt", "\xEF\xBB\xBF# 2theta I\n10 100\n20 200\n30 150\nend of data 40 10\n", 3},
      {"bgodd.txt", "10 100 20 200 30", 1},
      {"bg250.txt", many, 250},
  };
  for (const auto& c : cases) {
    // A new object for each file keeps the counts independent of the file read before.
    PowderPatternBackground bg;
    DrelTest::CoutCapture cap;
    bg.ImportUserBackground(WriteFile(c.name, c.text));
    EXPECT_EQ(bg.GetNbInterpPoint(), c.points) << c.name;
    // Each point brings one refinable parameter, so both counts must agree.
    EXPECT_EQ(bg.GetNbPar(), c.points) << c.name;
    EXPECT_NE(cap.str().find("Imported " + std::to_string(c.points) + " background points"), std::string::npos)
        << c.name;
  }
  PowderPatternBackground bg;
  {
    DrelTest::CoutCapture cap;
    bg.ImportUserBackground(WriteFile("bg3.txt", "10 100\n20 200\n30 150"));
  }
  // The file holds degrees and the object radians: 20 degrees is stored as about 0.349066.
  EXPECT_NEAR(bg.GetInterpPoint2Theta()(1), 20 * kDeg, 1e-7);
  EXPECT_FLOAT_EQ(bg.GetInterpPointIntensity()(2), 150.0f);
  // Parameter names count from 0, so index 1 is the second row, 20 degrees with intensity 200.
  const RefinablePar& p = bg.GetParByIndex(1);
  EXPECT_EQ(p.GetName(), "Background_Point_1");
  EXPECT_TRUE(p.IsFixed());
  EXPECT_FALSE(p.IsLimited());
  EXPECT_EQ(p.GetType(), static_cast<const RefParType*>(gRefParTypeBackground));
  EXPECT_FLOAT_EQ(p.GetValue(), 200.0f);
}

TEST(PowderBackground, UnorderedFileIsSortedByAngle) {
  PowderPatternBackground bg;
  DrelTest::CoutCapture cap;
  // The intensities must move together with their angles: 150, 100, 200 in the file becomes 100,
  // 200, 150 once sorted.
  bg.ImportUserBackground(WriteFile("bgunsorted.txt", "30 150\n10 100\n20 200\n"));
  ASSERT_EQ(bg.GetNbInterpPoint(), 3);
  EXPECT_FLOAT_EQ(bg.GetInterpPointIntensity()(0), 100.0f);
  EXPECT_FLOAT_EQ(bg.GetInterpPointIntensity()(1), 200.0f);
  EXPECT_FLOAT_EQ(bg.GetInterpPointIntensity()(2), 150.0f);
}

TEST(PowderBackground, RefusedFilesLeaveThePointsAsTheyWere) {
  // The literal is split after \0 because the digits that follow would otherwise be read as part
  // of the octal escape. The length is given because construction from a plain char pointer would
  // stop at the NUL: 7 + 4 + 1 + 3 = 15 bytes.
  const std::string nul = WriteFile("bgnul.txt", std::string("10 100\n20 2\0" "00\n", 15));
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {::testing::TempDir() + "no-such-background.txt",
       "PowderPatternBackground::ImportUserBackground() : Error opening file for input:"},
      {::testing::TempDir(), "Error opening file for input:"},
      {nul, "NUL byte"},
      {WriteFile("bgempty.txt", ""), "line 1: no row of 2 numbers (2theta, intensity)"},
      {WriteFile("bgheader.txt", "\xEF\xBB\xBF# 2theta I\nno points here\n"), "line 1: no row of 2 numbers"},
      {WriteFile("bgtwo.txt", "10 100\nscan 2\n20 200\n"), "line 3: a row after the line of text"},
      {WriteFile("bgnan.txt", "10 100\n20 nan\n"), "line 2: a value that is not a finite number"},
  };
  for (const auto& c : cases) {
    PowderPatternBackground bg;
    {
      DrelTest::CoutCapture cap;
      // Two points are loaded first, so a refused import that cleared or partly replaced them
      // would show in the counts below. Some of the refused files begin with a valid row, which
      // makes a partial import possible.
      bg.ImportUserBackground(WriteFile("bgkeep.txt", "10 100\n20 200\n"));
    }
    DrelTest::CoutCapture cap;
    try {
      bg.ImportUserBackground(c.path);
      // Reached only when the import did not throw. It records the failure without leaving the
      // loop, so the remaining files are still tried.
      ADD_FAILURE() << c.path;
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
    EXPECT_EQ(bg.GetNbInterpPoint(), 2) << c.path;
    EXPECT_EQ(bg.GetNbPar(), 2) << c.path;
  }
}

TEST(PowderBackground, LinearInterpolationExtendsTheEndSegments) {
  // The grid is 5, 10, ..., 30 degrees and the segment rises by 10 per degree. The line therefore
  // gives 50 at 5 degrees, before the first point, and 300 at 30 degrees, after the last.
  BackgroundOnGrid b(5, 5, 6, {{10, 100}, {20, 200}});
  const VeskVector<float>& c = b.bg->GetPowderPatternCalc();
  ASSERT_EQ(c.size(), 6);
  const float expected[6] = {50, 100, 150, 200, 250, 300};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(c(i), expected[i], 1e-3) << i;
  EXPECT_FALSE(b.bg->IsScalable());
  EXPECT_FALSE(b.bg->HasPowderPatternCalcVariance());
  EXPECT_EQ(b.bg->GetPowderPatternCalcVariance().size(), 0);
}

TEST(PowderBackground, EachGridPointUsesTheSegmentThatBracketsIt) {
  // At 10.5 degrees the points 10.1 and 10.2 are already passed: the
  // segment 10.2-20 holds it, as it holds the later points.
  BackgroundOnGrid b(10, 0.5, 4, {{10, 100}, {10.1, 110}, {10.2, 130}, {20, 230}});
  const VeskVector<float>& c = b.bg->GetPowderPatternCalc();
  EXPECT_NEAR(c(0), 100, 1e-3);
  const double slope = 100 / 9.8;
  // At 10.5 degrees the right segment gives 130 + 10.204 x 0.3 = 133.06. Staying on 10.1-10.2,
  // which rises by 200 per degree, would give 190, far outside the tolerance.
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(c(i), 130 + slope * (0.5 * i - 0.2), 2e-2) << i;
}

// The shipped example's background curve, straight beyond its end points.
double ShippedCurve(double t) {
  const double x[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const double y[9] = {420, 300, 250, 230, 215, 205, 200, 195, 190};
  // j stops at 7, so the segment 80-90 also serves angles above 90, and j = 0 serves those below
  // 10. For example 5 degrees gives 420 + 60 = 480, and 95 degrees gives 195 - 7.5 = 187.5.
  int j = 0;
  while (j < 7 && t > x[j + 1]) ++j;
  return y[j] + (y[j + 1] - y[j]) * (t - x[j]) / (x[j + 1] - x[j]);
}

TEST(PowderBackground, PointsDenserThanTheGridOrBeforeItAreInterpolatedWhereTheyBracket) {
  using Points = std::vector<std::pair<double, float>>;
  auto sample = [](double from, double step, long n, const std::function<double(double)>& f) {
    Points p;
    // Each angle comes from a multiplication, not a running sum, so rounding does not build up
    // over thousands of points.
    for (long k = 0; k < n; ++k) p.push_back({from + step * k, static_cast<float>(f(from + step * k))});
    return p;
  };
  // A steep, bending curve sampled every 0.01 degrees, its grid every 0.05.
  auto steep = [](double t) { return 151 + 2000 * std::exp(-(t - 30) * (t - 30) / 8) + 30 * (t - 20); };
  // In each case the table reaches beyond both ends of the grid. The first two run from 5 to 95
  // degrees around a grid of 10 to 90, the third from 20 to 40 around 20.3 to 39.25. Many points
  // thus lie before the first grid point, and in the first and third cases several fall within one
  // grid step.
  const struct {
    const char* what;
    Points points;
    double min, step;
    unsigned long n;
  } cases[] = {
      {"every 0.01 degrees from 5 to 95", sample(5, 0.01, 9001, ShippedCurve), 10, 0.02, 4001},
      {"at the data's step from 5 degrees", sample(5, 0.02, 4501, ShippedCurve), 10, 0.02, 4001},
      {"a steep curve every 0.01 degrees", sample(20, 0.01, 2001, steep), 20.3, 0.05, 380},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackgroundOnGrid b(c.min, c.step, c.n, c.points);
    const VeskVector<float>& calc = b.bg->GetPowderPatternCalc();
    double worst = 0;
    for (unsigned long i = 0; i < c.n; ++i) {
      const double t = c.min + c.step * static_cast<double>(i);
      // The points' own straight segment through t.
      size_t j = 0;
      while (j + 2 < c.points.size() && t >= c.points[j + 1].first) ++j;
      // The search above leaves j + 1 at the last point at most, so both reads stay inside the
      // table.
      const auto [x0, y0] = c.points[j];
      const auto [x1, y1] = c.points[j + 1];
      const double expected = y0 + (y1 - y0) * (t - x0) / (x1 - x0);
      // The error is relative, so one limit suits both the shipped curve near 200 and the steep
      // one, which passes 2000.
      worst = std::max(worst, std::fabs(calc(static_cast<long>(i)) - expected) / std::fabs(expected));
    }
    EXPECT_LT(worst, 1e-4);
  }
  // The shipped curve at its own points, from the dense table.
  BackgroundOnGrid dense(10, 0.02, 4001, cases[0].points);
  const VeskVector<float>& calc = dense.bg->GetPowderPatternCalc();
  // Index 1500 is 10 + 0.02 x 1500 = 40 degrees and index 4000 is 90 degrees, both points of the
  // shipped curve.
  EXPECT_NEAR(calc(1500), 230, 230e-4);
  EXPECT_NEAR(calc(4000), 190, 190e-4);
}

TEST(PowderBackground, SparsePointsGiveTheStraightSegmentsOnTheSteppedGrid) {
  // The shipped curve on the example's grid: every value is the segment's
  // formula at the angle reached by adding the step, to the last bit.
  std::vector<std::pair<double, float>> points;
  for (int k = 0; k < 9; ++k) points.push_back({10.0 + 10 * k, static_cast<float>(ShippedCurve(10.0 + 10 * k))});
  BackgroundOnGrid b(10, 0.02, 4001, points);
  const VeskVector<float>& calc = b.bg->GetPowderPatternCalc();
  const VeskVector<float>& x = b.bg->GetInterpPoint2Theta();
  const VeskVector<float>& y = b.bg->GetInterpPointIntensity();
  // The angle is summed in float, one step at a time. Computing min + i x step would round
  // differently and break the exact comparison below.
  float t = b.pattern.Get2ThetaMin();
  long j = 1;
  for (long i = 0; i < 4001; ++i, t += b.pattern.Get2ThetaStep()) {
    // One advance per grid point is enough here, since the points are 10 degrees apart and the
    // step is 0.02. The limit of 8 keeps j on the last point.
    if (t >= x(j) && j < 8) ++j;
    ASSERT_EQ(calc(i), (y(j - 1) * (x(j) - t) + y(j) * (t - x(j - 1))) / (x(j) - x(j - 1))) << i;
  }
}

TEST(PowderBackground, SplineGoesThroughThePointsAndFollowsASmoothCurve) {
  // Points on a smooth curve every 5 degrees; the grid samples every 0.5.
  auto curve = [](double t) { return 300.0 + 80.0 * std::sin(t / 12.0) - 0.05 * t * t; };
  std::vector<std::pair<double, float>> points;
  for (double t = 10; t <= 60; t += 5) points.push_back({t, static_cast<float>(curve(t))});
  // Both objects get the same points and a grid from 5 to 70 degrees, so index 10 is the first
  // point and index 110 the last, with extended ends on either side.
  BackgroundOnGrid linear(5, 0.5, 131, points), spline(5, 0.5, 131, points);
  spline.bg->SetInterpolationType(1);
  const VeskVector<float>& l = linear.bg->GetPowderPatternCalc();
  const VeskVector<float>& c = spline.bg->GetPowderPatternCalc();
  double worstLinear = 0, worstSpline = 0;
  for (long i = 0; i < 131; ++i) {
    const double t = 5 + 0.5 * i;
    // Multiples of 0.5 are exact in double, so comparing the remainder with 0 finds the angles of
    // the points reliably.
    if (std::fmod(t, 5.0) == 0 && t >= 10 && t <= 60) {
      EXPECT_NEAR(c(i), curve(t), 1e-3) << t;
    }
    if (t < 15 || t > 55) continue;  // the natural ends bend less than the curve
    worstLinear = std::max(worstLinear, std::fabs(l(i) - curve(t)));
    worstSpline = std::max(worstSpline, std::fabs(c(i) - curve(t)));
  }
  EXPECT_LT(worstSpline, 0.1 * worstLinear) << worstSpline << " " << worstLinear;
  // Beyond the end points the spline goes on straight, without a jump.
  const double slopeLeft = c(1) - c(0), slopeRight = c(130) - c(129);
  for (long i = 1; i < 10; ++i) EXPECT_NEAR(c(i) - c(i - 1), slopeLeft, 1e-3) << i;
  for (long i = 121; i < 131; ++i) EXPECT_NEAR(c(i) - c(i - 1), slopeRight, 1e-3) << i;
  EXPECT_NEAR(c(10), curve(10), 1e-3);
  EXPECT_NEAR(c(11) - c(10), slopeLeft, 0.05);
}

TEST(PowderBackground, SplineWithTwoPointsOrTiedAnglesIsLinearAndTheTypeSwitchRecomputes) {
  BackgroundOnGrid two(5, 5, 6, {{10, 100}, {20, 200}});
  two.bg->SetInterpolationType(1);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(two.bg->GetPowderPatternCalc()(i), 50 + 50 * i, 1e-3) << i;
  BackgroundOnGrid tied(10, 1, 11, {{10, 100}, {15, 150}, {15, 250}, {20, 300}});
  // The values are copied because the later calls recompute the pattern the accessor refers to.
  const std::vector<float> asLinear(tied.bg->GetPowderPatternCalc().data(),
                                    tied.bg->GetPowderPatternCalc().data() + 11);
  tied.bg->SetInterpolationType(1);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(tied.bg->GetPowderPatternCalc()(i), asLinear[i]) << i;
  // Three points: the switch of type alone changes the curve.
  BackgroundOnGrid three(10, 1, 21, {{10, 100}, {20, 300}, {30, 100}});
  const float midLinear = three.bg->GetPowderPatternCalc()(5);
  three.bg->SetInterpolationType(1);
  // At 15 degrees the straight segment gives 200, while a natural spline through the three points
  // gives 237.5, so a margin of 10 tells them apart.
  EXPECT_GT(three.bg->GetPowderPatternCalc()(5), midLinear + 10);
  three.bg->SetInterpolationType(0);
  EXPECT_EQ(three.bg->GetPowderPatternCalc()(5), midLinear);
}

TEST(PowderBackground, NoPointGivesZeroAndOnePointItsValue) {
  BackgroundOnGrid none(10, 1, 5, {});
  // The single point lies at 12 degrees, inside the grid, so the constant 42 is checked on both
  // sides of it.
  BackgroundOnGrid one(10, 1, 5, {{12, 42}});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(none.bg->GetPowderPatternCalc()(i), 0.0f);
    EXPECT_EQ(one.bg->GetPowderPatternCalc()(i), 42.0f);
  }
  // The pattern adds it unscaled.
  EXPECT_EQ(one.pattern.GetPowderPatternCalc()(3), 42.0f);
  EXPECT_EQ(one.pattern.GetNbPar(), 3);
}

TEST(PowderBackground, RecomputedOnlyWhenAPointOrTheGridChanges) {
  BackgroundOnGrid b(10, 1, 5, {{10, 100}, {20, 200}});
  b.bg->CalcPowderPattern();
  // The clock is copied by value; a reference would follow a later stamp and the comparison could
  // not detect a recomputation.
  const RefinableObjClock before = b.bg->GetClockPowderPatternCalc();
  b.bg->CalcPowderPattern();
  EXPECT_FALSE(before < b.bg->GetClockPowderPatternCalc());
  b.bg->GetPar("Background_Point_1")->SetValue(300.0f);
  // Index 4 is 14 degrees: 100 + 0.4 x (300 - 100) = 180. The new value is seen without an
  // explicit call to recompute.
  EXPECT_NEAR(b.bg->GetPowderPatternCalc()(4), 180, 1e-3);
  // The new grid runs from 10 to 20 degrees in steps of 2, so its sixth value falls on the changed
  // point, 300.
  b.pattern.Set2ThetaGrid(static_cast<float>(10 * kDeg), static_cast<float>(2 * kDeg), 6);
  EXPECT_EQ(b.bg->GetPowderPatternCalc().size(), 6);
  EXPECT_NEAR(b.bg->GetPowderPatternCalc()(5), 300, 1e-3);
}

TEST(PowderBackground, WithoutPatternItRefusesToCompute) {
  PowderPatternBackground bg;
  try {
    bg.CalcPowderPattern();
    ADD_FAILURE();
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to no powder pattern"), std::string::npos) << e.what();
  }
}

TEST(PowderBackground, GeneGroupGivesOneNumberToAllPoints) {
  BackgroundOnGrid b(10, 1, 5, {{10, 100}, {20, 200}, {30, 250}});
  VeskVector<unsigned int> groups(b.bg->GetNbPar());
  // Cleared first, so an entry the call failed to fill would still read 0 and not pass as group 1.
  groups = 0u;
  unsigned int first = 1;
  b.bg->GetGeneGroup(*b.bg, groups, first);
  // The counter is passed by reference and comes back as the next free number: three points use up
  // only one group.
  EXPECT_EQ(first, 2u);
  for (long i = 0; i < groups.size(); ++i) EXPECT_EQ(groups(i), 1u);
}
