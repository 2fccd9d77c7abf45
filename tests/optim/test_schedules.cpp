// Temperature and amplitude schedules, starting ladders and the Metropolis
// rule, checked against the formulas written out independently here.
#include <gtest/gtest.h>

#include <cmath>

#include "optim/GlobalOptimObj.h"

using namespace Varnex;
using namespace Varnex::OptimSchedule;

namespace {

enum { CONSTANT = 0, BOLTZMANN, CAUCHY, EXPONENTIAL, SMART };

TEST(AnnealingSchedule, ValuesAtScheduleSteps) {
  const float tMin = 0.001f, tMax = 0.1f;
  const long n = 10000;
  struct Case {
    int schedule;
    long t;
    double expected;
  } cases[] = {
      {EXPONENTIAL, 1, 0.1 * std::pow(0.01, 1.0 / n)},
      {EXPONENTIAL, 301, 0.1 * std::pow(0.01, 301.0 / n)},
      {EXPONENTIAL, n, 0.001},
      {CONSTANT, 1, 0.001},
      {BOLTZMANN, 301, 0.001 * std::log(double(n)) / std::log(302.0)},
      {CAUCHY, 601, 0.001 * double(n) / 601.0},
      {17, 1, 0.001},  // an unlisted schedule behaves as Constant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "schedule " << c.schedule << " t=" << c.t);
    EXPECT_NEAR(AnnealingTemperature(c.schedule, 5, tMin, tMax, c.t, n, 0.2), c.expected,
                c.expected * 1e-6);
    // The amplitude uses the same formulas with its own bounds.
    const double ratio = c.expected / 0.001;
    if (c.schedule != EXPONENTIAL) {
      EXPECT_NEAR(AnnealingAmplitude(c.schedule, 5, 0.25f, 16, c.t, n, 0.2), 0.25 * ratio,
                  0.25 * ratio * 1e-6);
    }
  }
  EXPECT_NEAR(AnnealingAmplitude(EXPONENTIAL, 5, 0.25f, 16, 301, n, 0.2),
              16 * std::pow(0.25 / 16, 301.0 / n), 1e-5);
}

TEST(AnnealingSchedule, SmartFollowsTheAcceptanceRateWithinBounds) {
  const float tMin = 0.01f, tMax = 1.f, aMin = 0.125f, aMax = 8.f;
  // No accepted move: T x 1.5, A x 0.5.
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.1f, tMin, tMax, 301, 1000, 0.0), 0.15f);
  EXPECT_FLOAT_EQ(AnnealingAmplitude(SMART, 1.f, aMin, aMax, 301, 1000, 0.0), 0.5f);
  // 91 of 300 accepted (a > 0.3): T x 2/3, A x 2.
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.3f, tMin, tMax, 301, 1000, 91 / 300.0), 0.2f);
  EXPECT_FLOAT_EQ(AnnealingAmplitude(SMART, 1.f, aMin, aMax, 301, 1000, 91 / 300.0), 2.f);
  // Exactly 90 of 300 (a = 0.3) and 30 of 300 (a = 0.1) change nothing.
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.3f, tMin, tMax, 301, 1000, 90 / 300.0), 0.3f);
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.3f, tMin, tMax, 301, 1000, 30 / 300.0), 0.3f);
  // Bounds.
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.9f, tMin, tMax, 301, 1000, 0.0), tMax);
  EXPECT_FLOAT_EQ(AnnealingTemperature(SMART, 0.011f, tMin, tMax, 301, 1000, 0.5), tMin);
  EXPECT_FLOAT_EQ(AnnealingAmplitude(SMART, 6.f, aMin, aMax, 301, 1000, 0.5), aMax);
  EXPECT_FLOAT_EQ(AnnealingAmplitude(SMART, 0.2f, aMin, aMax, 301, 1000, 0.0), aMin);
}

TEST(AnnealingSchedule, UndefinedValuesFallBackToTheLowerBound) {
  // Boltzmann with a budget of one trial divides ln(1) = 0 by ln(2).
  EXPECT_FLOAT_EQ(AnnealingTemperature(BOLTZMANN, 1, 0.01f, 1, 1, 1, 0), 0.01f);
  EXPECT_FLOAT_EQ(AnnealingAmplitude(BOLTZMANN, 1, 0.5f, 8, 1, 1, 0), 0.5f);
  // A maximum of 0 makes the exponential undefined.
  EXPECT_FLOAT_EQ(AnnealingTemperature(EXPONENTIAL, 1, 0.01f, 0, 5, 10, 0), 0.01f);
}

TEST(TemperingLadder, StartingTemperaturesOfEachSchedule) {
  // Smart (and Constant) scale with the starting cost: C/100 for world 0 to
  // C/970 for world 29.
  for (int schedule : {SMART, CONSTANT}) {
    EXPECT_FLOAT_EQ(TemperingStartTemperature(schedule, 0, 1e-6f, 1, 970), 9.7f);
    EXPECT_FLOAT_EQ(TemperingStartTemperature(schedule, 29, 1e-6f, 1, 970), 1.0f);
    EXPECT_FLOAT_EQ(TemperingStartTemperature(schedule, 10, 1e-6f, 1, 970), 970.f / 400.f);
  }
  EXPECT_FLOAT_EQ(TemperingStartTemperature(EXPONENTIAL, 0, 1, 10000, 5), 10000.f);
  EXPECT_FLOAT_EQ(TemperingStartTemperature(EXPONENTIAL, 29, 1, 10000, 5), 1.f);
  EXPECT_NEAR(TemperingStartTemperature(EXPONENTIAL, 10, 1, 10000, 5),
              10000 * std::pow(1e-4, 10 / 29.0), 1e-2);
  EXPECT_FLOAT_EQ(TemperingStartTemperature(CAUCHY, 0, 0.5f, 1, 5), 15.f);
  EXPECT_FLOAT_EQ(TemperingStartTemperature(CAUCHY, 29, 0.5f, 1, 5), 0.5f);
  EXPECT_NEAR(TemperingStartTemperature(BOLTZMANN, 5, 0.5f, 1, 5),
              0.5 * std::log(30.0) / std::log(6.0), 1e-6);

  // Every ladder is finite, positive and falls with the world number, also
  // where a formula has no value (Boltzmann world 0) or the start cost gives
  // no scale (0 or below).
  for (int schedule = 0; schedule < 5; ++schedule)
    for (float cost : {970.f, 0.f, -50.f}) {
      SCOPED_TRACE(testing::Message() << "schedule " << schedule << " cost " << cost);
      float previous = INFINITY;
      for (int w = 0; w < 30; ++w) {
        const float t = TemperingStartTemperature(schedule, w, 0.01f, 2, cost);
        EXPECT_TRUE(std::isfinite(t) && t > 0) << "world " << w;
        if (schedule != SMART && schedule != CONSTANT) {
          EXPECT_LT(t, previous);
        }
        previous = t;
      }
    }
  // Without a cost scale world 0 starts at Tmax.
  EXPECT_FLOAT_EQ(TemperingStartTemperature(SMART, 0, 0.01f, 2, 0), 2.f);
  // Boltzmann world 0 continues the ladder of worlds 1 and 2.
  const float t1 = TemperingStartTemperature(BOLTZMANN, 1, 0.01f, 2, 5);
  const float t2 = TemperingStartTemperature(BOLTZMANN, 2, 0.01f, 2, 5);
  EXPECT_NEAR(TemperingStartTemperature(BOLTZMANN, 0, 0.01f, 2, 5), t1 * t1 / t2, 1e-4);
}

TEST(TemperingLadder, StartingAmplitudesOfEachSchedule) {
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(EXPONENTIAL, 0, 0.1f, 10), 10.f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(EXPONENTIAL, 29, 0.1f, 10), 0.1f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(SMART, 7, 0.5f, 8), 2.f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(CONSTANT, 7, 0.5f, 8), 2.f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(CAUCHY, 29, 0.5f, 8), 0.5f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(CAUCHY, 1, 0.5f, 8), 14.5f);
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(BOLTZMANN, 28, 0.5f, 8), 0.5f);
  EXPECT_LT(TemperingStartAmplitude(BOLTZMANN, 29, 0.5f, 8), 0.5f);
  // World 0 of Cauchy and Boltzmann (division by 0) is finite and largest.
  EXPECT_FLOAT_EQ(TemperingStartAmplitude(CAUCHY, 0, 0.5f, 8), 29.f);
  const float b0 = TemperingStartAmplitude(BOLTZMANN, 0, 0.5f, 8);
  EXPECT_TRUE(std::isfinite(b0));
  EXPECT_GT(b0, TemperingStartAmplitude(BOLTZMANN, 1, 0.5f, 8));
}

TEST(TemperingLadder, SmartRetuningAtReports) {
  // 96 of 100 accepted: x 2/3 x 0.5 x 0.25 = 1/12; none: x 1.5 x 2 x 4 = 12.
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(12.f, 2880 / 3000.0), 1.f);
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(1.f, 0.0), 12.f);
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(3.f, 50 / 100.0), 2.f);
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(2.f, 20 / 100.0), 2.f);
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(2.f, 5 / 100.0), 3.f);
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(2.f, 2 / 100.0), 6.f);
  // No bounds on temperatures; amplitudes stay within theirs.
  EXPECT_FLOAT_EQ(TemperingSmartTemperature(1e6f, 0.0), 1.2e7f);
  EXPECT_FLOAT_EQ(TemperingSmartAmplitude(1.f, 0.125f, 8, 0.5), 2.f);
  EXPECT_FLOAT_EQ(TemperingSmartAmplitude(6.f, 0.125f, 8, 0.5), 8.f);
  EXPECT_FLOAT_EQ(TemperingSmartAmplitude(0.2f, 0.125f, 8, 0.0), 0.125f);
}

TEST(Metropolis, AcceptanceTestAtItsEdges) {
  // Equal cost: accepted unless r is 32766 or 32767 (x = (r + 1) / 32767 >= 1).
  EXPECT_TRUE(MetropolisAccept(0, 1, 0));
  EXPECT_TRUE(MetropolisAccept(0, 1, 32765));
  EXPECT_FALSE(MetropolisAccept(0, 1, 32766));
  EXPECT_FALSE(MetropolisAccept(0, 1, 32767));
  // A rise of d at T is accepted when ln((r + 1) / 32767) < -d / T.
  const int r = 1000;
  const double threshold = -std::log((r + 1) / 32767.0);  // accepted for d/T below it
  EXPECT_TRUE(MetropolisAccept(threshold * 0.999, 1, r));
  EXPECT_FALSE(MetropolisAccept(threshold * 1.001, 1, r));
  EXPECT_TRUE(MetropolisAccept(2 * threshold * 0.999, 2, r));
  // Exchanges: the higher world holding the higher cost (d > 0) moves down
  // for every r below 32767, and for r = 32767 only when d / T exceeds
  // ln(32768 / 32767).
  const double lnTop = std::log(32768.0 / 32767.0);
  EXPECT_TRUE(MetropolisAccept(-1e-9, 1, 32766));
  EXPECT_FALSE(MetropolisAccept(-lnTop * 0.5, 1, 32767));
  EXPECT_TRUE(MetropolisAccept(-lnTop * 2, 1, 32767));
  // At a temperature that is not positive only a lower cost passes.
  EXPECT_TRUE(MetropolisAccept(-1, 0, 32767));
  EXPECT_FALSE(MetropolisAccept(0, 0, 0));
  EXPECT_FALSE(MetropolisAccept(1e-6, -1, 0));
}

TEST(BestConfigFile, NameIsSanitisedAndCarriesTheCost) {
  EXPECT_EQ(BestConfigFileName("Opt", "2003-05-14_10-20-30", 123.456001f),
            "Opt2003-05-14_10-20-30-Cost-123.456001.xml");
  EXPECT_EQ(BestConfigFileName("../a/b\\c\x01\x1f\x7f d", "D", 0.5f), ".._a_b_c___ dD-Cost-0.500000.xml");
  EXPECT_EQ(BestConfigFileName("", "D", -2), "D-Cost--2.000000.xml");
}

}  // namespace
