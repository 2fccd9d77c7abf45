// The integrated statistics of a powder pattern (its default cost): the
// integration intervals built from the components' reflection ranges (sort,
// clip, overlap split, excluded regions), their observed sums and weights,
// the integrated scale fit and chi-square; and the crystal phase's part:
// its Bragg limits, the share of each profile in each interval (X-ray tube,
// coincident reflections) and the chi-square of a true and of a moved
// structure.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "diffraction/ReflectionProfile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "powder/powder_support.h"
#include "support/capture.h"
#include "support/hctz_powder.h"

using namespace Varnex;
using DrelTest::FixedComponent;
using DrelTest::kDeg;
using DrelTest::OpenPattern;
using DrelTest::Ramp;
using DrelTest::Rad;

namespace {
using Ranges = std::vector<std::pair<long, long>>;

VeskVector<long> Column(const Ranges& r, bool second) {
  VeskVector<long> v(static_cast<long>(r.size()));
  for (size_t i = 0; i < r.size(); ++i) v(static_cast<long>(i)) = second ? r[i].second : r[i].first;
  return v;
}

// A grid of n points from 0 degrees in steps of 1 degree (point i at i
// degrees), observed intensities i with unit sigmas, and one scalable
// component whose reflections cover the given point ranges.
struct IntervalFixture {
  OpenPattern p;
  FixedComponent* c = new FixedComponent("c");
  explicit IntervalFixture(const Ranges& limits, long n = 40) {
    p.Set2ThetaGrid(0.0f, Rad(1), n);
    c->Set(Ramp(n, 1, 0));
    c->SetBraggLimits(Column(limits, false), Column(limits, true));
    p.AddPowderPatternComponent(*c);
    VeskVector<float> sigma(n);
    sigma = 1.0f;
    p.SetObsAndSigma(Ramp(n, 0, 1), sigma);
  }
  Ranges Intervals() {
    const VeskVector<long>& first = p.GetIntegrationIntervalFirst();
    const VeskVector<long>& last = p.GetIntegrationIntervalLast();
    Ranges r;
    for (long k = 0; k < first.size(); ++k) r.emplace_back(first(k), last(k));
    return r;
  }
};

// A P 1 21 1 crystal of five atoms (one heavy), its pattern from 8 to 60
// degrees in 0.02 degree steps (lambda 1.5406 A) and one phase, scored on
// integrated intervals; the stdout of the list generation swallowed.
struct CrystalFixture {
  std::unique_ptr<Crystal> crystal;
  std::unique_ptr<PowderPattern> pattern;
  PowderPatternDiffraction* phase = nullptr;
  std::vector<Atom*> atoms;
  explicit CrystalFixture(int profile, float w = 1e-5f) {
    DrelTest::CoutCapture cap;
    crystal = std::make_unique<Crystal>(7.1f, 5.3f, 8.7f, static_cast<float>(90 * kDeg),
                                        static_cast<float>(103 * kDeg), static_cast<float>(90 * kDeg), "P 1 21 1");
    auto* s = new ScatteringPowerAtom("S", "S", 1.0f);
    auto* c = new ScatteringPowerAtom("C", "C", 1.5f);
    auto* o = new ScatteringPowerAtom("O", "O", 1.5f);
    crystal->AddScatteringPower(s);
    crystal->AddScatteringPower(c);
    crystal->AddScatteringPower(o);
    const struct {
      const char* name;
      ScatteringPower* pow;
      float x, y, z;
    } sites[5] = {{"S1", s, 0.12f, 0.0f, 0.23f},
                  {"C1", c, 0.31f, 0.17f, 0.41f},
                  {"C2", c, 0.47f, 0.36f, 0.12f},
                  {"O1", o, 0.68f, 0.52f, 0.33f},
                  {"O2", o, 0.83f, 0.71f, 0.77f}};
    for (const auto& a : sites) {
      atoms.push_back(new Atom(a.x, a.y, a.z, a.name, a.pow));
      crystal->AddScatterer(atoms.back());
    }
    pattern = std::make_unique<PowderPattern>();
    pattern->SetWavelength(1.5406f);
    pattern->Set2ThetaGrid(Rad(8), Rad(0.02), 2600);
    phase = new PowderPatternDiffraction;
    phase->SetName("phase");
    phase->SetCrystal(*crystal);
    phase->GetOption(0).SetChoice(profile);
    phase->GetPar("W")->SetValue(w);
    pattern->AddPowderPatternComponent(*phase);
    pattern->Prepare();
  }
  // The pattern of the model (scale `scale`) becomes the observed one.
  void Simulate(float scale) {
    DrelTest::CoutCapture cap;
    pattern->GetPar("Scale_phase")->SetValue(scale);
    VeskVector<float> calc(pattern->GetPowderPatternCalc());
    pattern->SetPowderPatternObs(calc);
    pattern->GetPar("Scale_phase")->SetValue(1.0f);
  }
  float Chi2() {
    DrelTest::CoutCapture cap;
    return pattern->GetChi2();
  }
  // Moves the heavy atom by d Angstrom along x.
  void Move(float d) { atoms[0]->SetX(0.12f + d / 7.1f); }
};
}  // namespace

TEST(PowderIntegrated, IntervalsFromTheReflectionRanges) {
  // Point ranges of the reflections, excluded regions (degrees, on a grid
  // of one point per degree: 12.5 degrees is point 12) and the intervals.
  const struct {
    const char* what;
    Ranges limits;
    std::vector<std::pair<double, double>> regions;
    Ranges expected;
  } cases[] = {
      {"overlap split at the midpoint", {{10, 20}, {15, 30}}, {}, {{10, 17}, {18, 30}}},
      {"unsorted ranges are sorted first", {{15, 30}, {10, 20}}, {}, {{10, 17}, {18, 30}}},
      {"a shared end point stays in both", {{10, 20}, {20, 30}}, {}, {{10, 20}, {20, 30}}},
      {"an interval inside the split is dropped", {{10, 20}, {12, 14}, {15, 30}}, {}, {{10, 16}, {17, 30}}},
      {"clipped to the used points", {{37, 45}}, {}, {{37, 39}}},
      {"starting at the end of the used points", {{40, 45}}, {}, {}},
      {"starting before the grid", {{-4, 6}}, {}, {{0, 6}}},
      {"ending before the grid", {{-9, -2}, {3, 8}}, {}, {{3, 8}}},
      {"cut by a region", {{10, 15}, {16, 17}, {17, 25}}, {{12.5, 18.5}}, {{10, 12}, {18, 25}}},
      {"two regions, each once", {{10, 13}, {20, 27}}, {{12.5, 15.5}, {24.5, 30.5}}, {{10, 12}, {20, 24}}},
      {"a region inside an interval leaves it whole", {{10, 20}}, {{12.5, 14.5}}, {{10, 20}}},
      {"a region between intervals", {{10, 12}, {20, 22}}, {{14.5, 17.5}}, {{10, 12}, {20, 22}}},
      {"a region beyond every interval", {{10, 20}}, {{35.5, 38.5}}, {{10, 20}}},
  };
  for (const auto& tc : cases) {
    IntervalFixture f(tc.limits);
    for (const auto& r : tc.regions) f.p.Add2ThetaExcludedRegion(Rad(r.first), Rad(r.second));
    EXPECT_EQ(f.Intervals(), tc.expected) << tc.what;
    EXPECT_EQ(f.p.GetNbIntegrationInterval(), tc.expected.size()) << tc.what;
  }
}

TEST(PowderIntegrated, ObservedSumsWeightsAndTheirFloor) {
  IntervalFixture f({{10, 20}, {25, 27}});
  f.p.PrepareIntegratedRfactor();
  ASSERT_EQ(f.p.GetNbIntegrationInterval(), 2u);
  // Both end points are counted.
  EXPECT_FLOAT_EQ(f.p.GetIntegratedObs()(0), 165.0f);  // 10 + ... + 20
  EXPECT_FLOAT_EQ(f.p.GetIntegratedObs()(1), 78.0f);
  EXPECT_FLOAT_EQ(f.p.GetIntegratedWeight()(0), 1.0f / 11);
  EXPECT_FLOAT_EQ(f.p.GetIntegratedWeight()(1), 1.0f / 3);
  // An interval whose sigmas are all 0 weighs 1/t^2, t = 0.001 x the
  // largest sigma, and its chi-square stays finite.
  VeskVector<float> sigma(40);
  sigma = 2.0f;
  for (long i = 25; i <= 27; ++i) sigma(i) = 0.0f;
  f.p.SetObsAndSigma(Ramp(40, 0, 1), sigma);
  f.p.PrepareIntegratedRfactor();
  EXPECT_FLOAT_EQ(f.p.GetIntegratedWeight()(0), 1.0f / 44);
  EXPECT_FLOAT_EQ(f.p.GetIntegratedWeight()(1), 1.0f / (0.002f * 0.002f));
  EXPECT_TRUE(std::isfinite(f.p.GetChi2()));
  EXPECT_TRUE(std::isfinite(f.p.GetLogLikelihood()));
}

TEST(PowderIntegrated, ChangesRebuildTheIntervals) {
  IntervalFixture f({{10, 20}, {25, 30}});
  EXPECT_EQ(f.Intervals(), (Ranges{{10, 20}, {25, 30}}));
  const float chi2 = f.p.GetChi2();
  // A region added after the chi-square is seen by the next one.
  f.p.Add2ThetaExcludedRegion(Rad(26.5), Rad(35));
  EXPECT_EQ(f.Intervals(), (Ranges{{10, 20}, {25, 26}}));
  EXPECT_NE(f.p.GetChi2(), chi2);
  // New limits and a lower cut-off.
  f.c->SetBraggLimits(Column({{5, 9}}, false), Column({{5, 9}}, true));
  EXPECT_EQ(f.Intervals(), (Ranges{{5, 9}}));
  f.p.SetWavelength(1.0f);
  f.p.SetMaxSinThetaOvLambda(std::sin(Rad(7.5) / 2));  // used points 0 ... 6
  EXPECT_EQ(f.Intervals(), (Ranges{{5, 6}}));
}

TEST(PowderIntegrated, BackgroundOnlyHasNoInterval) {
  OpenPattern p;
  p.Set2ThetaGrid(Rad(5), Rad(1), 20);
  p.AddPowderPatternComponent(*DrelTest::TwoPointBackground(5, 10, 25, 30));
  VeskVector<float> sigma(20);
  sigma = 1.0f;
  p.SetObsAndSigma(Ramp(20, 3, 1), sigma);
  p.Add2ThetaExcludedRegion(Rad(8), Rad(12));
  EXPECT_EQ(p.GetChi2(), 0.0f);
  EXPECT_EQ(p.GetNbIntegrationInterval(), 0u);
  EXPECT_EQ(p.GetPowderPatternIntegratedCalc().size(), 0);
}

TEST(PowderIntegrated, ScaleFitOnTheIntervals) {
  // Two phases and a background; the observed pattern is 3 a + 0.5 b + bg.
  OpenPattern p;
  const long n = 60;
  p.Set2ThetaGrid(0.0f, Rad(1), n);
  auto* a = new FixedComponent("a");
  auto* b = new FixedComponent("b");
  auto* bg = new FixedComponent("bg", false);
  VeskVector<float> ca(n), cb(n), obs(n), sigma(n);
  for (long i = 0; i < n; ++i) {
    ca(i) = 100 * std::exp(-0.2f * (i - 15) * (i - 15)) + 40 * std::exp(-0.2f * (i - 40) * (i - 40));
    cb(i) = 80 * std::exp(-0.2f * (i - 28) * (i - 28)) + 30 * std::exp(-0.2f * (i - 41) * (i - 41));
    obs(i) = 3 * ca(i) + 0.5f * cb(i) + 7;
    sigma(i) = std::sqrt(obs(i));
  }
  a->Set(ca);
  b->Set(cb);
  bg->Set(Ramp(n, 7, 0));
  a->SetBraggLimits(Column({{10, 20}, {35, 45}}, false), Column({{10, 20}, {35, 45}}, true));
  b->SetBraggLimits(Column({{23, 33}, {36, 46}}, false), Column({{23, 33}, {36, 46}}, true));
  p.AddPowderPatternComponent(*bg);
  p.AddPowderPatternComponent(*a);
  p.AddPowderPatternComponent(*b);
  p.SetObsAndSigma(obs, sigma);
  // Entering an optimisation fits on the intervals.
  p.EnterOptimization(false, false);
  p.LeaveOptimization();
  EXPECT_NEAR(p.GetPar("Scale_a")->GetValue(), 3.0f, 1e-4);
  EXPECT_NEAR(p.GetPar("Scale_b")->GetValue(), 0.5f, 1e-4);
  EXPECT_EQ(p.GetNbIntegrationInterval(), 4u);
  float sumWObs2 = 0;
  for (long k = 0; k < 4; ++k)
    sumWObs2 += p.GetIntegratedWeight()(k) * p.GetIntegratedObs()(k) * p.GetIntegratedObs()(k);
  EXPECT_LE(p.GetChi2(), 1e-6f * sumWObs2);
  // A second fit with nothing changed finds the same factors; the fit
  // left the integrated pattern of its factors.
  p.FitScaleFactorForIntegratedRw();
  EXPECT_NEAR(p.GetPar("Scale_a")->GetValue(), 3.0f, 1e-4);
  const VeskVector<float>& calc = p.GetPowderPatternIntegratedCalc();
  for (long k = 0; k < 4; ++k) EXPECT_NEAR(calc(k), p.GetIntegratedObs()(k), 1e-4 * p.GetIntegratedObs()(k));
  // The normalisation term is -1/2 sum ln W over the intervals.
  double logSum = 0;
  for (long k = 0; k < 4; ++k) logSum += std::log(p.GetIntegratedWeight()(k));
  EXPECT_NEAR(p.GetChi2LogNorm(), -0.5 * logSum, 1e-4 * std::abs(logSum));
  // Proportional phases: the matrix is singular and the factors stay.
  VeskVector<float> twice(ca);
  twice *= 2.0f;
  b->Set(twice);
  b->SetBraggLimits(Column({{10, 20}, {35, 45}}, false), Column({{10, 20}, {35, 45}}, true));
  p.GetPar("Scale_a")->SetValue(1.5f);
  p.GetPar("Scale_b")->SetValue(0.25f);
  EXPECT_NO_THROW(p.GetChi2());
  EXPECT_FLOAT_EQ(p.GetPar("Scale_a")->GetValue(), 1.5f);
  EXPECT_FLOAT_EQ(p.GetPar("Scale_b")->GetValue(), 0.25f);
}

TEST(PowderIntegrated, ASingleIntervalIsFittedAboveItsBackground) {
  OpenPattern p;
  const long n = 20;
  p.Set2ThetaGrid(0.0f, Rad(1), n);
  auto* bg = new FixedComponent("bg", false);
  auto* a = new FixedComponent("a");
  VeskVector<float> ca(n), obs(n), sigma(n);
  for (long i = 0; i < n; ++i) {
    ca(i) = 100 * std::exp(-0.2f * (i - 10) * (i - 10));
    obs(i) = 3 * ca(i) + 7;
    sigma(i) = std::sqrt(obs(i));
  }
  bg->Set(Ramp(n, 7, 0));
  a->Set(ca);
  a->SetBraggLimits(Column({{5, 15}}, false), Column({{5, 15}}, true));
  p.AddPowderPatternComponent(*bg);
  p.AddPowderPatternComponent(*a);
  p.SetObsAndSigma(obs, sigma);
  EXPECT_NEAR(p.GetChi2(), 0.0f, 1e-6f);
  EXPECT_EQ(p.GetNbIntegrationInterval(), 1u);
  EXPECT_NEAR(p.GetPar("Scale_a")->GetValue(), 3.0f, 1e-5);
}

TEST(PowderIntegrated, BraggLimitsAtTwoFwhm) {
  CrystalFixture f(PROFILE_GAUSSIAN, 3e-5f);
  const VeskVector<long>* first = nullptr;
  const VeskVector<long>* last = nullptr;
  std::string out;
  {
    DrelTest::CoutCapture cap;
    f.phase->GetBraggLimits(first, last);
    const VeskVector<long>* first2 = nullptr;
    const VeskVector<long>* last2 = nullptr;
    f.phase->GetBraggLimits(first2, last2);
    EXPECT_EQ(first, first2);
    EXPECT_EQ(last, last2);
    out = cap.str();
  }
  EXPECT_EQ(out, " Integrated R/Rw-factors up to +/- 2*FWHM\n");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->size(), f.phase->GetNbRefl());
  EXPECT_NEAR(2 * ProfileFwhm(0.3f, 0, 0, 3e-5f), 0.0109545, 1e-6);
  for (long i = 0; i < f.phase->GetNbRefl(); ++i) {
    const float t2 = 2 * f.phase->GetTheta()(i);
    EXPECT_EQ((*first)(i), f.pattern->Get2ThetaCorrIndex(t2 - 0.0109545f)) << i;
    EXPECT_EQ((*last)(i), f.pattern->Get2ThetaCorrIndex(t2 + 0.0109545f)) << i;
  }
}

TEST(PowderIntegrated, GaussianTrueStructureScoresZero) {
  CrystalFixture f(PROFILE_GAUSSIAN);
  f.Simulate(2.5f);
  const float chi2 = f.Chi2();
  EXPECT_NEAR(f.pattern->GetPar("Scale_phase")->GetValue(), 2.5f, 1e-4);
  const long m = static_cast<long>(f.pattern->GetNbIntegrationInterval());
  ASSERT_GT(m, 50);
  double sumWObs2 = 0;
  for (long k = 0; k < m; ++k)
    sumWObs2 += f.pattern->GetIntegratedWeight()(k) * std::pow(f.pattern->GetIntegratedObs()(k), 2);
  EXPECT_LE(chi2, 1e-6 * sumWObs2);
  // Each interval's calculated sum is the calculated pattern summed over it.
  const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
  const VeskVector<float>& icalc = f.pattern->GetPowderPatternIntegratedCalc();
  const VeskVector<long>& first = f.pattern->GetIntegrationIntervalFirst();
  const VeskVector<long>& last = f.pattern->GetIntegrationIntervalLast();
  for (long k = 0; k < m; ++k) {
    double s = 0;
    for (long i = first(k); i <= last(k); ++i) s += calc(i);
    EXPECT_NEAR(icalc(k), s, 1e-4 * s + 1e-3) << k;
  }
}

TEST(PowderIntegrated, PseudoVoigtChiSquareGrowsWithTheDisplacement) {
  CrystalFixture f(PROFILE_PSEUDO_VOIGT);
  f.Simulate(1.0f);
  const float chi2True = f.Chi2();
  std::vector<float> chi2;
  for (float d : {0.02f, 0.05f, 0.1f, 0.2f, 0.3f}) {
    f.Move(d);
    chi2.push_back(f.Chi2());
  }
  f.Move(0);
  EXPECT_NEAR(f.Chi2(), chi2True, 1e-3 * chi2[2] + 1e-6 * chi2True);
  EXPECT_LT(chi2True, 1e-3 * chi2[2]);
  for (size_t i = 1; i < chi2.size(); ++i) EXPECT_GT(chi2[i], chi2[i - 1]) << i;
}

TEST(PowderIntegrated, TubeLinesShareTheWeightOfOneLine) {
  // Wide peaks: both lines of a reflection lie inside its interval, which
  // then holds 2/3 + 1/3 of the profile, as with one line.
  CrystalFixture mono(PROFILE_GAUSSIAN, 1e-4f), tube(PROFILE_GAUSSIAN, 1e-4f);
  tube.pattern->SetWavelength("Cu", 0.5f);
  mono.pattern->SetWavelength(tube.pattern->GetWavelength());
  {
    DrelTest::CoutCapture cap;
    mono.pattern->Prepare();
    tube.pattern->Prepare();
  }
  mono.Simulate(1.0f);
  tube.Simulate(1.0f);
  mono.Chi2();
  tube.Chi2();
  ASSERT_EQ(mono.phase->GetNbRefl(), tube.phase->GetNbRefl());
  const VeskVector<long>& first = tube.pattern->GetIntegrationIntervalFirst();
  const VeskVector<long>& last = tube.pattern->GetIntegrationIntervalLast();
  ASSERT_EQ(first.size(), mono.pattern->GetIntegrationIntervalFirst().size());
  const float step = tube.pattern->Get2ThetaStep();
  int checked = 0;
  for (long j = 0; j < tube.phase->GetNbRefl(); ++j) {
    // A reflection whose interval is its whole range [2theta -/+ 2 FWHM].
    const long lo = tube.pattern->Get2ThetaCorrIndex(2 * tube.phase->GetTheta()(j) - 0.02f);
    const long hi = tube.pattern->Get2ThetaCorrIndex(2 * tube.phase->GetTheta()(j) + 0.02f);
    for (long k = 0; k < first.size(); ++k) {
      if (first(k) != lo || last(k) != hi) continue;
      const float wm = mono.phase->GetIntervalWeight(j, k), wt = tube.phase->GetIntervalWeight(j, k);
      EXPECT_GT(wm * step, 0.99f) << j;  // nearly the whole profile
      EXPECT_NEAR(wt, wm, 2e-3 * wm) << j;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(PowderIntegrated, CoincidentReflectionsUseTheFirstOnesWeights) {
  // (0 1 0) and (1 0 0) of a nearly square P 1 cell, 5e-5 rad apart in
  // theta: one peak, the summed intensity under the weights of the first.
  const float a = 4.1f;
  const double t = std::asin(1.5406 / (2 * a));
  const float b = static_cast<float>(a * (1 + 5e-5 / std::tan(t)));
  DrelTest::CoutCapture cap;
  Crystal crystal(a, b, 6.7f, "P 1");
  auto* fe = new ScatteringPowerAtom("Fe", "Fe", 0.5f);
  crystal.AddScatteringPower(fe);
  crystal.AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe));
  PowderPattern pattern;
  pattern.SetWavelength(1.5406f);
  pattern.Set2ThetaGrid(Rad(10), Rad(0.02), 1500);
  auto* phase = new PowderPatternDiffraction;
  phase->SetName("phase");
  phase->SetCrystal(crystal);
  pattern.AddPowderPatternComponent(*phase);
  pattern.Prepare();
  pattern.SetPowderPatternObs(VeskVector<float>(pattern.GetPowderPatternCalc()));
  pattern.GetChi2();
  long j = 0;
  while (j + 1 < phase->GetNbRefl() && !(phase->GetH()(j) == 0 && std::abs(phase->GetK()(j)) == 1 &&
                                         phase->GetL()(j) == 0))
    ++j;
  ASSERT_LT(j + 1, phase->GetNbRefl());
  ASSERT_EQ(std::abs(phase->GetH()(j + 1)), 1.0f);
  ASSERT_LT(phase->GetTheta()(j + 1) - phase->GetTheta()(j), 1e-4f);
  const VeskVector<float>& icalc = *phase->GetPowderPatternIntegratedCalc().first;
  const float sum = phase->GetIhkl()(j) + phase->GetIhkl()(j + 1);
  int checked = 0;
  for (long k = 0; k < icalc.size(); ++k) {
    const float w = phase->GetIntervalWeight(j, k);
    if (w == 0) continue;
    // No other reflection lies near: the interval holds this peak only.
    EXPECT_NEAR(icalc(k), sum * w, 1e-5 * sum * w) << k;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(PowderIntegrated, WithoutIntensityVarianceTheVarianceStaysZero) {
  CrystalFixture f(PROFILE_PSEUDO_VOIGT);
  f.Simulate(1.0f);
  f.Chi2();
  const VeskVector<float>& v = *f.phase->GetPowderPatternIntegratedCalcVariance().first;
  ASSERT_EQ(v.size(), static_cast<long>(f.pattern->GetNbIntegrationInterval()));
  for (long k = 0; k < v.size(); ++k) EXPECT_EQ(v(k), 0.0f);
  // An interval that no reflection meets in two points receives nothing.
  const VeskVector<float>& icalc = *f.phase->GetPowderPatternIntegratedCalc().first;
  for (long k = 0; k < icalc.size(); ++k) {
    bool touched = false;
    for (long j = 0; j < f.phase->GetNbReflBelowMaxSinThetaOvLambda() && !touched; ++j)
      touched = f.phase->GetIntervalWeight(j, k) != 0;
    if (!touched) {
      EXPECT_EQ(icalc(k), 0.0f) << k;
    }
  }
}

TEST(PowderIntegrated, Hydrochlorothiazide) {
  std::unique_ptr<DrelTest::HctzPowder> p;
  {
    DrelTest::CoutCapture cap;
    p = DrelTest::LoadHctzPowder(DREL_SHARED_DATA_DIR);
    if (p) p->pattern->GetOption(0).SetChoice(0);
  }
  if (!p) GTEST_SKIP() << "no hydrochlorothiazide data in " << DREL_SHARED_DATA_DIR;
  float chi2;
  {
    DrelTest::CoutCapture cap;
    chi2 = p->pattern->GetChi2();
  }
  EXPECT_GT(p->pattern->GetNbIntegrationInterval(), 100u);
  p->ScatterAtoms();
  const float chi2Moved = p->pattern->GetChi2();
  std::cout << "hydrochlorothiazide, integrated: known structure chi2 " << chi2 << ", atoms scattered "
            << chi2Moved << std::endl;
  EXPECT_LT(chi2, 0.3f * chi2Moved);
}
