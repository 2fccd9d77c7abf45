// The powder pattern object: its defaults, grid and 2theta corrections, the
// used points of the cut-off, components and their scale parameters, the
// weights and their floor, excluded regions, R, Rw, the chi-square with its
// cache and normalisation term, and the least-squares scale fits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/PowderPattern.h"
#include "powder/powder_support.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::FixedComponent;
using DrelTest::kDeg;
using DrelTest::OpenPattern;
using DrelTest::Ramp;
using DrelTest::Rad;

namespace {
// A grid of n points from 5 degrees in steps of 1 degree, a scalable
// component (a peak-like shape) and observed data equal to it, unit sigmas.
struct Fixture {
  OpenPattern p;
  FixedComponent* phase = new FixedComponent("phase");
  VeskVector<float> shape;
  explicit Fixture(long n = 12) : shape(n) {
    p.SetName("fixture");
    p.GetOption(0).SetChoice(1);  // whole profiles
    p.Set2ThetaGrid(Rad(5), Rad(1), n);
    for (long i = 0; i < n; ++i) shape(i) = 10.0f + 5.0f * std::sin(0.7f * i) * std::sin(0.7f * i);
    phase->Set(shape);
    p.AddPowderPatternComponent(*phase);
    VeskVector<float> sigma(n);
    sigma = 1.0f;
    p.SetObsAndSigma(shape, sigma);
  }
};
// Lambda 1.5406 A, a grid from 10 degrees in steps of 0.02 degrees, one
// component of ones.
struct CutOffFixture {
  PowderPattern p;
  FixedComponent* c = new FixedComponent("c");
  CutOffFixture() {
    p.SetWavelength(1.5406f);
    p.Set2ThetaGrid(Rad(10), Rad(0.02), 3000);
    c->Set(Ramp(3000, 1, 0));
    p.AddPowderPatternComponent(*c);
  }
};
// Adds a background of values b and a scalable phase "phase" of values c,
// in that order; the phase, for its Bragg limits.
FixedComponent* AddBackgroundAndPhase(OpenPattern& p, const VeskVector<float>& b, const VeskVector<float>& c) {
  auto* bg = new FixedComponent("bg", false);
  auto* phase = new FixedComponent("phase");
  bg->Set(b);
  phase->Set(c);
  p.AddPowderPatternComponent(*bg);
  p.AddPowderPatternComponent(*phase);
  return phase;
}
}  // namespace

TEST(PowderPattern, NewPatternDefaults) {
  PowderPattern p;
  EXPECT_EQ(p.GetClassName(), "PowderPattern");
  EXPECT_EQ(p.GetNbPoints(), 0u);
  EXPECT_EQ(p.GetNbPowderPatternComponent(), 0);
  ASSERT_EQ(p.GetNbOption(), 1);
  EXPECT_EQ(p.GetOption(0).GetName(), "Use Integrated Profiles");
  EXPECT_EQ(p.GetOption(0).GetChoice(), 0);
  EXPECT_EQ(p.GetOption(0).GetChoiceName(0), "Yes (recommended)");
  ASSERT_EQ(p.GetNbPar(), 3);
  for (const char* name : {"2Theta0", "2ThetaDispl", "2ThetaTransp"}) {
    ASSERT_NE(p.GetPar(name), nullptr) << name;
    EXPECT_TRUE(p.GetPar(name)->IsFixed()) << name;
    EXPECT_NEAR(p.GetPar(name)->GetHumanMax(), 0.05 / kDeg, 1e-3) << name;
  }
  EXPECT_GE(gPowderPatternRegistry.Find(p), 0);
  EXPECT_GE(gGlobalTopRefinableObjRegistry.Find(p), 0);
  EXPECT_EQ(gPowderPatternRegistry.GetName(), "List of all PowderPattern objects");
  EXPECT_EQ(gPowderPatternComponentRegistry.GetName(), "List of all PowderPattern Components");
  // Without components the pattern is zeros and no weight changes.
  p.Set2ThetaGrid(Rad(10), Rad(1), 3);
  VeskVector<float> obs(3);
  obs = 4.0f;
  p.SetPowderPatternObs(obs);
  const VeskVector<float>& calc = p.GetPowderPatternCalc();
  ASSERT_EQ(calc.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calc(i), 0.0f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(1), 0.25f);
  EXPECT_EQ(p.GetChi2(), 0.0f);
  EXPECT_EQ(p.GetR(), 0.0f);
}

TEST(PowderPattern, GridAndCorrectedIndex) {
  PowderPattern p;
  p.Set2ThetaGrid(Rad(10), Rad(0.02), 1000);
  EXPECT_NEAR(p.Get2ThetaMax(), 30 * kDeg, 1e-6);
  const float step = p.Get2ThetaStep();
  EXPECT_EQ(p.Get2ThetaCorrIndex(p.Get2ThetaMin() + 2.7f * step), 2);
  EXPECT_EQ(p.Get2ThetaCorrIndex(p.Get2ThetaMin() - 0.5f * step), 0);
  // The zero shift moves positions; displacement goes with cos(theta) (no
  // shift left at 180 degrees), transparency with sin(2theta).
  p.GetPar("2Theta0")->SetValue(Rad(0.1));
  EXPECT_NEAR(p.Get2ThetaCorr(Rad(20)), Rad(20.1), 1e-6);
  p.GetPar("2Theta0")->SetValue(0);
  p.GetPar("2ThetaDispl")->SetValue(0.001f);
  for (double deg : {20.0, 90.0, 170.0}) {
    const double x = Rad(deg);
    EXPECT_NEAR(p.Get2ThetaCorr(Rad(deg)), x + 0.001 * std::cos(x / 2), 1e-6) << deg;
  }
  p.GetPar("2ThetaTransp")->SetValue(0.002f);
  const double x = Rad(40);
  EXPECT_NEAR(p.Get2ThetaCorr(Rad(40)), x + 0.001 * std::cos(x / 2) + 0.002 * std::sin(x), 1e-6);
  // Far outside the grid the index saturates instead of overflowing.
  p.Set2ThetaGrid(Rad(10), 1e-30f, 10);
  EXPECT_GT(p.Get2ThetaCorrIndex(Rad(50)), 1000000000L);
}

TEST(PowderPattern, UsedPointsFollowTheCutOff) {
  CutOffFixture f;
  PowderPattern& p = f.p;
  FixedComponent* c = f.c;
  p.GetPowderPatternCalc();
  EXPECT_EQ(p.GetNbPointUsed(), 3000u);  // 10 A^-1: s >= 1, every point
  p.SetMaxSinThetaOvLambda(0.25f);
  c->Set(Ramp(3000, 1, 0));
  const VeskVector<float>& calc = p.GetPowderPatternCalc();
  EXPECT_EQ(p.GetNbPointUsed(), 1765u);  // up to 45.28 degrees
  EXPECT_EQ(calc(1764), 1.0f);
  EXPECT_EQ(calc(1765), 0.0f);  // cleared outside an optimisation
  // A cut-off below the first point uses no point.
  p.SetMaxSinThetaOvLambda(0.01f);
  c->Set(Ramp(3000, 1, 0));
  p.GetPowderPatternCalc();
  EXPECT_EQ(p.GetNbPointUsed(), 0u);
}

TEST(PowderPattern, ComponentsAndScaleParameters) {
  PowderPattern p;
  p.Set2ThetaGrid(Rad(10), Rad(1), 4);
  FixedComponent* bg = new FixedComponent("bg", false);
  FixedComponent* phase = new FixedComponent("quartz");
  bg->Set(Ramp(4, 2, 0));
  phase->Set(Ramp(4, 1, 1));
  p.AddPowderPatternComponent(*bg);
  p.AddPowderPatternComponent(*phase);
  ASSERT_EQ(p.GetNbPar(), 4);
  const RefinablePar* scale = p.GetPar("Scale_quartz");
  ASSERT_NE(scale, nullptr);
  EXPECT_TRUE(scale->IsFixed());
  EXPECT_EQ(scale->GetGlobalOptStep(), 0.0f);
  EXPECT_EQ(scale->GetType(), static_cast<const RefParType*>(gRefParTypeScaleFactor));
  EXPECT_EQ(phase->GetParentPowderPattern(), &p);
  p.GetPar("Scale_quartz")->SetValue(3.0f);
  const VeskVector<float>& calc = p.GetPowderPatternCalc();
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(calc(i), 2.0f + 3.0f * (1 + i)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p.GetPowderPatternBackgroundCalc()(i), 2.0f) << i;
  // Gene groups: one for the scale factors, one for the corrections.
  VeskVector<unsigned int> groups(p.GetNbPar());
  groups = 0u;
  unsigned int first = 1;
  p.GetGeneGroup(p, groups, first);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(groups(0), 1u);
  EXPECT_EQ(groups(2), 1u);
  EXPECT_EQ(groups(3), 2u);
  // Twenty components at most; the refused one stays the caller's.
  for (int i = 2; i < PowderPattern::kMaxNbComponent; ++i) p.AddPowderPatternComponent(*new FixedComponent("x"));
  FixedComponent extra("extra");
  try {
    p.AddPowderPatternComponent(extra);
    ADD_FAILURE();
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("20 components"), std::string::npos) << e.what();
  }
  EXPECT_EQ(p.GetNbPowderPatternComponent(), 20);
  EXPECT_EQ(extra.GetParentPowderPattern(), nullptr);
}

TEST(PowderPattern, WeightsFromSigmasAndTheirFloor) {
  OpenPattern p;
  p.Set2ThetaGrid(Rad(10), Rad(1), 3);
  VeskVector<float> obs(3), sigma(3);
  obs = 1.0f;
  sigma(0) = 100;
  sigma(1) = 0.05f;
  sigma(2) = 0;
  p.SetObsAndSigma(obs, sigma);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(0), 1e-4f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(1), 100.0f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(2), 100.0f);
  // The calculated pattern's weights keep the same floor: a point observed
  // as 0 gets 1/t^2, not an infinite weight; a model variance adds.
  FixedComponent* c = new FixedComponent("c");
  c->Set(Ramp(3, 1, 0));
  VeskVector<float> v(3);
  v = 0.0f;
  v(1) = 0.5f;
  c->SetVariance(v);
  p.AddPowderPatternComponent(*c);
  p.GetPar("Scale_c")->SetValue(2.0f);
  p.CalcPowderPattern();
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(0), 1e-4f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternVariance()(1), 0.0025f + 4 * 0.5f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(1), 1 / (0.0025f + 2.0f));
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(2), 100.0f);
  EXPECT_TRUE(std::isfinite(p.GetChi2()));
  EXPECT_TRUE(std::isfinite(p.GetLogLikelihood()));
  // SetPowderPatternObs: sigma = sqrt|Iobs|; a wrong size changes nothing.
  VeskVector<float> obs2(3);
  obs2(0) = 4;
  obs2(1) = -9;
  obs2(2) = 0;
  DrelTest::CoutCapture cap;
  p.SetPowderPatternObs(obs2);
  EXPECT_FLOAT_EQ(p.GetPowderPatternObsSigma()(1), 3.0f);
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(2), 1 / (0.003f * 0.003f));
  EXPECT_THROW(p.SetPowderPatternObs(VeskVector<float>(2)), VarnexException);
  EXPECT_FLOAT_EQ(p.GetPowderPatternObs()(0), 4.0f);
}

TEST(PowderPattern, ExcludedRegionsAreSortedAndCoverWholePoints) {
  PowderPattern p;
  p.Add2ThetaExcludedRegion(Rad(30), Rad(35));
  p.Add2ThetaExcludedRegion(Rad(10), Rad(12));
  EXPECT_FLOAT_EQ(p.GetExcludedRegionMin2Theta()(0), Rad(10));
  EXPECT_FLOAT_EQ(p.GetExcludedRegionMax2Theta()(0), Rad(12));
  EXPECT_FLOAT_EQ(p.GetExcludedRegionMin2Theta()(1), Rad(30));
  EXPECT_FLOAT_EQ(p.GetExcludedRegionMax2Theta()(1), Rad(35));

  // Grid from 5 degrees in steps of 1: a point differing from the model
  // counts in R exactly when it is not excluded.
  const struct {
    std::vector<std::pair<double, double>> regions;
    std::vector<int> excluded, used;  // point indices (5 degrees + i)
  } cases[] = {
      {{{7.5, 9.2}}, {2, 3, 4}, {1, 5}},
      {{{0, 6.5}}, {0, 1}, {2}},
      {{{10, 20}, {12, 14}}, {5, 6, 7, 8, 9, 10, 11}, {4}},
  };
  for (const auto& c : cases) {
    for (int probe = 0; probe < 2; ++probe)
      for (int i : probe == 0 ? c.excluded : c.used) {
        Fixture f(20);
        for (const auto& r : c.regions) f.p.Add2ThetaExcludedRegion(Rad(r.first), Rad(r.second));
        f.p.Obs()(i) += 3.0f;
        if (probe == 0)
          EXPECT_EQ(f.p.GetR(), 0.0f) << i;
        else
          EXPECT_GT(f.p.GetR(), 0.0f) << i;
      }
  }
}

TEST(PowderPattern, RFactorsOfExactAndEmptyModels) {
  Fixture f;
  EXPECT_EQ(f.p.GetR(), 0.0f);
  EXPECT_EQ(f.p.GetRw(), 0.0f);
  f.p.GetPar("Scale_phase")->SetValue(0.0f);
  EXPECT_FLOAT_EQ(f.p.GetR(), 1.0f);
  EXPECT_FLOAT_EQ(f.p.GetRw(), 1.0f);
}

TEST(PowderPattern, ScaleFitWithBackground) {
  OpenPattern p;
  const long n = 30;
  p.Set2ThetaGrid(Rad(5), Rad(1), n);
  VeskVector<float> b = Ramp(n, 7, 0.1f), c(n), obs(n), sigma(n);
  for (long i = 0; i < n; ++i) {
    c(i) = 1 + std::cos(0.5f * i) * std::cos(0.5f * i);
    obs(i) = b(i) + 2.5f * c(i) + (i % 3 == 0 ? 0.3f : -0.1f);
    sigma(i) = 1 + 0.1f * i;
  }
  AddBackgroundAndPhase(p, b, c);
  p.SetObsAndSigma(obs, sigma);
  p.Add2ThetaExcludedRegion(Rad(10), Rad(12));
  p.FitScaleFactorForR();
  double num = 0, den = 0;
  for (long i = 0; i < n; ++i) {
    if (i >= 5 && i < 7) continue;
    num += (obs(i) - b(i)) * c(i);
    den += c(i) * c(i);
  }
  const float fitted = p.GetPar("Scale_phase")->GetValue();
  EXPECT_NEAR(fitted, num / den, 1e-5);
  EXPECT_FLOAT_EQ(p.ScaleFactor(0), 1.0f);  // the background is never scaled
  const float r = p.GetR();
  // The pattern the fit leaves equals a full recomputation with that factor.
  p.GetPar("Scale_phase")->SetValue(fitted);
  EXPECT_NEAR(p.GetR(), r, 1e-6);
  // For Rw the weights enter.
  p.FitScaleFactorForRw();
  num = den = 0;
  for (long i = 0; i < n; ++i) {
    if (i >= 5 && i < 7) continue;
    const double w = 1 / (sigma(i) * sigma(i));
    num += w * (obs(i) - b(i)) * c(i);
    den += w * c(i) * c(i);
  }
  EXPECT_NEAR(p.GetPar("Scale_phase")->GetValue(), num / den, 1e-5);
}

// Unscaled intensities are large and fitted factors small: the figures after
// a fit started orders of magnitude away equal those of a fit started at the
// true factor, on the intervals and on whole profiles.
TEST(PowderPattern, FiguresAfterAFitDoNotDependOnTheStartingScale) {
  OpenPattern p;
  const long n = 400;
  p.Set2ThetaGrid(Rad(10), Rad(0.05), n);
  const float trueScale = 2e-7f;
  VeskVector<float> b = Ramp(n, 300, -0.2f), c(n), obs(n), sigma(n);
  VeskVector<long> first(10), last(10);
  for (long k = 0; k < 10; ++k) {
    first(k) = 40 * k + 10;
    last(k) = 40 * k + 30;
  }
  for (long i = 0; i < n; ++i) {
    const double x = ((i % 40) - 20) / 3.0;
    c(i) = static_cast<float>(1e9 * (1 + 0.3 * (i / 40)) * std::exp(-x * x));
    obs(i) = std::round(b(i) + trueScale * c(i) + 6 * std::sin(1.3 * i));
    sigma(i) = std::sqrt(obs(i));
  }
  AddBackgroundAndPhase(p, b, c)->SetBraggLimits(first, last);
  p.SetObsAndSigma(obs, sigma);
  struct Figures {
    float chi2, r, rw;
  };
  auto after = [&](float start) {
    p.GetPar("Scale_phase")->SetValue(start);
    const float chi2 = p.GetChi2();
    return Figures{chi2, p.GetR(), p.GetRw()};
  };
  for (int choice : {0, 1}) {
    SCOPED_TRACE(choice == 0 ? "integrated" : "whole profiles");
    p.GetOption(0).SetChoice(choice);
    const Figures far = after(1.0f), near = after(trueScale);
    EXPECT_NEAR(p.GetPar("Scale_phase")->GetValue(), trueScale, 0.01 * trueScale);
    EXPECT_GT(near.chi2, 0.0f);
    EXPECT_NEAR(far.chi2, near.chi2, 1e-6 * near.chi2);
    EXPECT_NEAR(far.r, near.r, 1e-6 * near.r);
    EXPECT_NEAR(far.rw, near.rw, 1e-6 * near.rw);
  }
  // The whole-profile chi-square is that of the fitted factor.
  const double s = p.GetPar("Scale_phase")->GetValue();
  double chi2 = 0;
  for (long i = 0; i < n; ++i) {
    const double d = b(i) + s * c(i) - obs(i);
    chi2 += d * d / (static_cast<double>(sigma(i)) * sigma(i));
  }
  EXPECT_NEAR(p.GetChi2(), chi2, 1e-5 * chi2);
}

TEST(PowderPattern, TwoPhasesRecoverTheirScalesAndProportionalOnesKeepThem) {
  OpenPattern p;
  p.GetOption(0).SetChoice(1);  // whole profiles
  const long n = 40;
  p.Set2ThetaGrid(Rad(5), Rad(1), n);
  FixedComponent* a = new FixedComponent("a");
  FixedComponent* b = new FixedComponent("b");
  VeskVector<float> ca(n), cb(n), obs(n), sigma(n);
  for (long i = 0; i < n; ++i) {
    ca(i) = std::exp(-0.1f * (i - 10) * (i - 10));
    cb(i) = std::exp(-0.1f * (i - 25) * (i - 25)) + 0.01f;
    obs(i) = 3 * ca(i) + 0.5f * cb(i);
  }
  sigma = 1.0f;
  a->Set(ca);
  b->Set(cb);
  p.AddPowderPatternComponent(*a);
  p.AddPowderPatternComponent(*b);
  p.SetObsAndSigma(obs, sigma);
  p.GetChi2();
  EXPECT_NEAR(p.GetPar("Scale_a")->GetValue(), 3.0f, 1e-5);
  EXPECT_NEAR(p.GetPar("Scale_b")->GetValue(), 0.5f, 1e-5);
  EXPECT_LT(p.GetRw(), 1e-6f);
  // Proportional phases: the normal matrix is singular; the factors stay.
  VeskVector<float> twice(ca);
  twice *= 2.0f;
  b->Set(twice);
  p.GetPar("Scale_a")->SetValue(1.5f);
  p.GetPar("Scale_b")->SetValue(0.25f);
  EXPECT_NO_THROW(p.GetChi2());
  EXPECT_FLOAT_EQ(p.GetPar("Scale_a")->GetValue(), 1.5f);
  EXPECT_FLOAT_EQ(p.GetPar("Scale_b")->GetValue(), 0.25f);
  // An empty phase alone: likewise.
  Fixture f;
  f.phase->Set(VeskVector<float>(Ramp(12, 0, 0)));
  f.p.GetPar("Scale_phase")->SetValue(2.0f);
  EXPECT_NO_THROW(f.p.FitScaleFactorForRw());
  EXPECT_FLOAT_EQ(f.p.GetPar("Scale_phase")->GetValue(), 2.0f);
}

TEST(PowderPattern, ChiSquareIsCachedAndCarriesTheNormalisation) {
  Fixture f;
  f.p.GetPar("Scale_phase")->SetValue(0.5f);
  for (long i = 0; i < 12; ++i) f.p.Obs()(i) += (i % 2 ? 1.0f : -1.0f);
  const float chi2 = f.p.GetChi2();
  EXPECT_GT(chi2, 0.0f);
  // The fit ran: the factor is back near 1.
  EXPECT_NEAR(f.p.GetPar("Scale_phase")->GetValue(), 1.0f, 0.05f);
  // A second call with nothing changed returns the cached value, without a
  // refit (the observed data changed behind its back are not seen).
  f.p.Obs()(3) += 100.0f;
  const RefinablePar* scale = f.p.GetPar("Scale_phase");
  const float s = scale->GetValue();
  EXPECT_EQ(f.p.GetChi2(), chi2);
  EXPECT_EQ(scale->GetValue(), s);
  // log-likelihood = chi-square - 1/2 sum ln w (unit weights: 0).
  EXPECT_FLOAT_EQ(f.p.GetLogLikelihood(), chi2);
  // New sigmas: new weights, new normalisation term.
  VeskVector<float> sigma(12);
  sigma = 2.0f;
  f.p.SetObsAndSigma(f.shape, sigma);
  f.phase->Set(f.shape);
  const float chi2b = f.p.GetChi2();
  EXPECT_NEAR(f.p.GetChi2LogNorm(), -0.5 * 12 * std::log(0.25), 1e-4);
  EXPECT_NEAR(f.p.GetLogLikelihood(), chi2b + f.p.GetChi2LogNorm(), 1e-5);
  // Excluding points changes the term at the next computation.
  f.p.Add2ThetaExcludedRegion(Rad(5), Rad(7));
  f.phase->Set(f.shape);
  f.p.GetChi2();
  EXPECT_NEAR(f.p.GetChi2LogNorm(), -0.5 * 10 * std::log(0.25), 1e-4);
}

TEST(PowderPattern, NewObservedDataOnTheSameGridGiveANewChiSquare) {
  Fixture f;
  VeskVector<float> obs(f.shape);
  for (long i = 0; i < 12; ++i) obs(i) += (i % 2 ? 2.0f : -1.5f);
  DrelTest::CoutCapture quiet;
  f.p.SetPowderPatternObs(obs);
  const float chi2 = f.p.GetChi2();
  EXPECT_GT(chi2, 0.0f);
  // Twice the counts: twice the residuals, half the weights (sigma^2 =
  // counts), twice the chi-square after the fit.
  obs *= 2.0f;
  f.p.SetPowderPatternObs(obs);
  EXPECT_NEAR(f.p.GetChi2(), 2 * chi2, 1e-4 * chi2);
}

TEST(PowderPattern, OnlyBackgroundsAreNotFitted) {
  OpenPattern p;
  p.GetOption(0).SetChoice(1);  // whole profiles
  p.Set2ThetaGrid(Rad(5), Rad(1), 4);
  FixedComponent* bg = new FixedComponent("bg", false);
  bg->Set(Ramp(4, 1, 1));
  p.AddPowderPatternComponent(*bg);
  VeskVector<float> obs = Ramp(4, 2, 1), sigma(4);
  sigma = 1.0f;
  p.SetObsAndSigma(obs, sigma);
  EXPECT_FLOAT_EQ(p.GetChi2(), 4.0f);
  EXPECT_FLOAT_EQ(p.ScaleFactor(0), 1.0f);
}

TEST(PowderPattern, InsideAnOptimisationTheTailIsKept) {
  CutOffFixture f;
  PowderPattern& p = f.p;
  FixedComponent* c = f.c;
  VeskVector<float> obs(3000);
  obs = 1.0f;
  DrelTest::CoutCapture cap;
  p.SetPowderPatternObs(obs);
  p.GetPowderPatternCalc();
  p.SetMaxSinThetaOvLambda(0.25f);
  p.EnterOptimization(true, false);
  c->Set(Ramp(3000, 5, 0));
  const VeskVector<float>& calc = p.GetPowderPatternCalc();
  EXPECT_FLOAT_EQ(calc(1764), 5.0f * p.GetPar("Scale_c")->GetValue());
  EXPECT_FLOAT_EQ(calc(2000), 1.0f);  // not recomputed, not cleared
  p.LeaveOptimization();
}

TEST(PowderPattern, GridLongerThanTheObservationsScoresOnlyObservedPoints) {
  Fixture f(12);
  const float chi2 = f.p.GetChi2();
  f.p.Set2ThetaGrid(Rad(5), Rad(1), 30);  // the grid grows, the data stay
  f.phase->Set(Ramp(30, 10, 0));
  EXPECT_TRUE(std::isfinite(f.p.GetChi2()));
  EXPECT_TRUE(std::isfinite(f.p.GetR()));
  EXPECT_TRUE(std::isfinite(f.p.GetRw()));
  EXPECT_EQ(f.p.GetPowderPatternCalc().size(), 30);
  EXPECT_EQ(chi2, 0.0f);
}
