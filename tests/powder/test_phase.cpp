// The powder crystal phase: defaults and refusals, the integrated intensity
// of each peak against its formula (outside and inside an optimisation),
// the recovery of a simulated pattern, the half width of the rows, the
// sub-step peak position after a zero shift, the X-ray tube doublet, lines
// beyond the grid, coincident reflections, corrections by radiation type,
// and the hydrochlorothiazide pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "core/VarnexException.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ParTypes.h"
#include "model/ScatteringPower.h"
#include "powder/powder_support.h"
#include "support/capture.h"
#include "support/hctz_powder.h"

using namespace Varnex;
using DrelTest::kDeg;
using DrelTest::Rad;

namespace {
// An orthorhombic P1 crystal of two atoms, its pattern (grid from
// `min` to `min` + n steps, degrees) and one Gaussian phase, with the
// stdout of the list generation swallowed.
struct PhaseFixture {
  std::unique_ptr<Crystal> crystal;
  std::unique_ptr<PowderPattern> pattern;
  PowderPatternDiffraction* phase = nullptr;
  PhaseFixture(double min, double step, unsigned long n, float lambda = 1.5406f,
               const char* symbol = "P 1", float b = 5.3f) {
    crystal = DrelTest::TwoAtomCrystal(b, symbol);
    pattern = std::make_unique<PowderPattern>();
    pattern->SetWavelength(lambda);
    pattern->Set2ThetaGrid(Rad(min), Rad(step), n);
    pattern->GetOption(0).SetChoice(1);
    phase = new PowderPatternDiffraction;
    phase->SetName("phase");
    phase->SetCrystal(*crystal);
    phase->GetOption(0).SetChoice(0);  // Gaussian
    pattern->AddPowderPatternComponent(*phase);
    DrelTest::CoutCapture cap;
    pattern->Prepare();
  }
  ~PhaseFixture() { pattern.reset(); }
  float Scale() const { return pattern->GetPar("Scale_phase")->GetValue(); }
};

// Indices of the reflections whose peak (all the rows' points) lies inside
// the grid and whose neighbours are more than `gap` steps away.
std::vector<long> IsolatedReflections(PowderPatternDiffraction& phase, const PowderPattern& p, long gap) {
  const VeskVector<float>& theta = phase.GetTheta();
  const long h = phase.GetProfileHalfWidth(), n = phase.GetNbRefl();
  std::vector<long> out;
  for (long i = 0; i < n; ++i) {
    const float pos = p.Get2ThetaCorrPosition(2 * theta(i));
    if (pos - h < 0 || pos + h + 1 >= static_cast<float>(p.GetNbPoints())) continue;
    const bool leftFree = i == 0 || 2 * (theta(i) - theta(i - 1)) > gap * p.Get2ThetaStep();
    const bool rightFree = i == n - 1 || 2 * (theta(i + 1) - theta(i)) > gap * p.Get2ThetaStep();
    if (leftFree && rightFree) out.push_back(i);
  }
  return out;
}

// Sum of the pattern times the step over the window [c - h, c + h] of a
// position (in steps).
double PeakArea(const VeskVector<float>& calc, float pos, long h, float step) {
  const long c = static_cast<long>(pos);
  double sum = 0;
  for (long i = std::max(0L, c - h); i <= std::min(calc.size() - 1, c + h); ++i) sum += calc(i);
  return sum * step;
}

// s m |F|^2 / (sin 2theta sin theta) (1 + A cos^2 2theta) / (1 + A), A = 1.
double ExpectedArea(PowderPatternDiffraction& phase, long i, double scale) {
  const double re = phase.GetFhklCalcReal()(i), im = phase.GetFhklCalcImag()(i);
  const double t = phase.GetTheta()(i);
  const double c2 = std::cos(2 * t);
  return scale * phase.GetMultiplicity()(i) * (re * re + im * im) / (std::sin(2 * t) * std::sin(t)) *
         (1 + c2 * c2) / 2;
}
}  // namespace

TEST(PowderPhase, NewPhaseDefaults) {
  PowderPatternDiffraction phase;
  EXPECT_EQ(phase.GetClassName(), "PowderPatternDiffraction");
  ASSERT_EQ(phase.GetNbOption(), 1);
  EXPECT_EQ(phase.GetOption(0).GetName(), "Profile Type");
  EXPECT_EQ(phase.GetOption(0).GetChoiceName(phase.GetOption(0).GetChoice()), "Pseudo-Voigt");
  const struct {
    const char* name;
    float value;
  } pars[] = {{"U", 0}, {"V", 0}, {"W", 3e-5f}, {"Eta0", 0.5f}, {"Eta1", 0}};
  for (const auto& p : pars) {
    ASSERT_NE(phase.GetPar(p.name), nullptr) << p.name;
    EXPECT_FLOAT_EQ(phase.GetPar(p.name)->GetValue(), p.value) << p.name;
    EXPECT_TRUE(phase.GetPar(p.name)->IsFixed()) << p.name;
  }
  EXPECT_NEAR(phase.GetPar("W")->GetHumanMax(), 1.0, 1e-5);  // one square degree
  EXPECT_TRUE(phase.GetIgnoreImagScattFact());
  EXPECT_TRUE(phase.IsScalable());
  EXPECT_TRUE(phase.HasPowderPatternCalcVariance());
  EXPECT_EQ(phase.GetPowderPatternCalcVariance().size(), 0);
  EXPECT_EQ(phase.GetCrystal(), nullptr);
  EXPECT_EQ(phase.GetParentPowderPattern(), nullptr);
  EXPECT_GE(gPowderPatternComponentRegistry.Find(phase), 0);
  // Gene groups: every own parameter in one group.
  VeskVector<unsigned int> groups(phase.GetNbPar());
  groups = 0u;
  unsigned int first = 1;
  phase.GetGeneGroup(phase, groups, first);
  EXPECT_EQ(first, 2u);
  for (long i = 0; i < groups.size(); ++i) EXPECT_EQ(groups(i), 1u);
}

TEST(PowderPhase, WithoutCrystalOrPatternItIsRefused) {
  PowderPatternDiffraction orphan;
  try {
    orphan.Prepare();
    ADD_FAILURE();
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to no powder pattern"), std::string::npos) << e.what();
  }
  PowderPattern pattern;
  pattern.Set2ThetaGrid(Rad(10), Rad(0.1), 100);
  auto* phase = new PowderPatternDiffraction;
  pattern.AddPowderPatternComponent(*phase);
  for (int what = 0; what < 2; ++what) {
    try {
      if (what == 0)
        pattern.Prepare();
      else
        pattern.GetPowderPatternCalc();
      ADD_FAILURE() << what;
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find("has no crystal yet"), std::string::npos) << e.what();
    }
  }
}

TEST(PowderPhase, RowsHalfWidthFollowsTheRun) {
  // Defaults (W = 3e-5 rad^2) on steps of 0.02 degrees: h = 78, 39 in a run.
  PhaseFixture f(10, 0.02, 4000);
  for (int inRun = 0; inRun < 3; ++inRun) {
    if (inRun == 1) f.pattern->EnterOptimization(true, false);
    if (inRun == 2) f.pattern->LeaveOptimization();
    f.pattern->GetPowderPatternCalc();
    EXPECT_EQ(f.phase->GetProfileHalfWidth(), inRun == 1 ? 39 : 78) << inRun;
    EXPECT_EQ(f.phase->GetReflProfile().cols(), 2 * f.phase->GetProfileHalfWidth() + 1);
    EXPECT_EQ(f.phase->IsUsingFastFunctions(), inRun == 1);
  }
}

TEST(PowderPhase, PeakAreaIsTheCorrectedIntensity) {
  PhaseFixture f(10, 0.02, 4000, 1.5406f, "P 2 2 2");
  f.phase->GetPar("W")->SetValue(1e-6f);
  f.pattern->GetPar("Scale_phase")->SetValue(2.5f);
  for (int inRun = 0; inRun < 2; ++inRun) {
    if (inRun == 1) f.pattern->EnterOptimization(true, false);
    const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
    const long h = f.phase->GetProfileHalfWidth();
    const std::vector<long> isolated = IsolatedReflections(*f.phase, *f.pattern, 2 * h + 2);
    ASSERT_GE(isolated.size(), 8u);
    for (long i : isolated) {
      const double area = PeakArea(calc, f.pattern->Get2ThetaCorrPosition(2 * f.phase->GetTheta()(i)), h,
                                   f.pattern->Get2ThetaStep());
      const double expected = ExpectedArea(*f.phase, i, f.Scale());
      EXPECT_NEAR(area, expected, 1e-3 * expected) << "reflection " << i << (inRun ? " in a run" : "");
    }
  }
  f.pattern->LeaveOptimization();
}

TEST(PowderPhase, SimulatedPatternIsRecovered) {
  PhaseFixture f(10, 0.02, 3000);
  f.phase->GetOption(0).SetChoice(2);
  f.phase->GetPar("U")->SetValue(2e-5f);
  f.phase->GetPar("Eta1")->SetValue(0.3f);
  f.pattern->AddPowderPatternComponent(*DrelTest::TwoPointBackground(10, 20, 70, 5));
  const float scale = 3.7f;
  f.pattern->GetPar("Scale_phase")->SetValue(scale);
  VeskVector<float> simulated(f.pattern->GetPowderPatternCalc());
  DrelTest::CoutCapture cap;
  f.pattern->SetPowderPatternObs(simulated);
  f.pattern->GetPar("Scale_phase")->SetValue(1.0f);
  f.pattern->GetChi2();
  EXPECT_NEAR(f.Scale(), scale, 1e-5 * scale);
  EXPECT_LE(f.pattern->GetR(), 1e-6f);
  EXPECT_LE(f.pattern->GetRw(), 1e-6f);
}

TEST(PowderPhase, ZeroShiftMovesPeaksBySubSteps) {
  PhaseFixture f(10, 0.02, 4000);
  f.phase->GetPar("W")->SetValue(3e-6f);
  const float step = f.pattern->Get2ThetaStep();
  std::vector<long> isolated;
  f.pattern->GetPowderPatternCalc();
  const long h0 = f.phase->GetProfileHalfWidth();
  isolated = IsolatedReflections(*f.phase, *f.pattern, 2 * h0 + 20);
  ASSERT_FALSE(isolated.empty());
  const long i = isolated.front();
  // Centroid of the peak (in steps from the first point) with and without
  // a shift of 0.3 step.
  auto centroid = [&]() {
    const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
    const float pos = (2 * f.phase->GetTheta()(i) - f.pattern->Get2ThetaMin()) / step;
    double s = 0, sx = 0;
    for (long k = static_cast<long>(pos) - h0 - 5; k <= static_cast<long>(pos) + h0 + 5; ++k) {
      s += calc(k);
      sx += calc(k) * k;
    }
    return sx / s;
  };
  const double before = centroid();
  f.pattern->GetPar("2Theta0")->SetValue(0.3f * step);
  const double after = centroid();
  EXPECT_NEAR(after - before, 0.3, 0.01);
}

TEST(PowderPhase, XRayTubeDoublet) {
  // Narrow peaks at high angle so that the two lines stand apart.
  PhaseFixture f(50, 0.002, 10000);
  f.pattern->SetWavelength("Cu", 0.5f);
  f.phase->GetPar("W")->SetValue(4e-8f);
  const Radiation& rad = f.pattern->GetRadiation();
  const float lambda = rad.GetWavelength()(0), dl = rad.GetXRayTubeDeltaLambda(), r = 0.5f;
  {
    DrelTest::CoutCapture cap;
    f.pattern->Prepare();
  }
  const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
  const long h = f.phase->GetProfileHalfWidth();
  const float step = f.pattern->Get2ThetaStep();
  std::vector<long> isolated = IsolatedReflections(*f.phase, *f.pattern, 400);
  ASSERT_FALSE(isolated.empty());
  for (long i : isolated) {
    const float t = f.phase->GetTheta()(i);
    const float shift = std::tan(t) * dl / ((1 + r) * lambda);
    const float pos1 = f.pattern->Get2ThetaCorrPosition(2 * (t - shift * r));
    const float pos2 = f.pattern->Get2ThetaCorrPosition(2 * (t + shift));
    ASSERT_GT(pos2 - pos1, 2 * h + 1.0f);
    if (pos2 + h + 1 >= 10000) continue;
    const double total = ExpectedArea(*f.phase, i, f.Scale());
    EXPECT_NEAR(PeakArea(calc, pos1, h, step), total * 2 / 3, 2e-3 * total) << i;
    EXPECT_NEAR(PeakArea(calc, pos2, h, step), total / 3, 2e-3 * total) << i;
    // The Kalpha2 line lies at the higher angle.
    EXPECT_GT(calc(static_cast<long>(pos2)), 0.1f * calc(static_cast<long>(pos1)));
  }
  // The tube's ratio is edited in place: the next pattern follows it.
  const long i = isolated.front();
  f.pattern->GetRadiation().XRayTubeAlpha2Alpha1Ratio() = 0.25f;
  const VeskVector<float>& calc2 = f.pattern->GetPowderPatternCalc();
  const float t = f.phase->GetTheta()(i);
  const float pos1 = f.pattern->Get2ThetaCorrPosition(2 * (t - std::tan(t) * dl / (1.25f * lambda) * 0.25f));
  const double total = ExpectedArea(*f.phase, i, f.Scale());
  EXPECT_NEAR(PeakArea(calc2, pos1, h, step), total * 0.8, 2e-3 * total);
}

TEST(PowderPhase, LinesBeyondTheGridAreSkipped) {
  PhaseFixture f(10, 0.02, 2000);
  const double area0 = f.pattern->GetPowderPatternCalc().sum();
  EXPECT_GT(area0, 0);
  // A zero shift at its limit pushes the last peaks past the end; a cut of
  // the grid far below the reflections' range leaves most of them beyond.
  f.pattern->GetPar("2Theta0")->SetValue(0.05f);
  const VeskVector<float>& shifted = f.pattern->GetPowderPatternCalc();
  for (long i = 0; i < shifted.size(); ++i) ASSERT_TRUE(std::isfinite(shifted(i))) << i;
  f.pattern->GetPar("2Theta0")->SetValue(-0.05f);
  const VeskVector<float>& back = f.pattern->GetPowderPatternCalc();
  for (long i = 0; i < back.size(); ++i) ASSERT_TRUE(std::isfinite(back(i))) << i;
  f.pattern->Set2ThetaGrid(Rad(10), Rad(0.02), 50);
  EXPECT_EQ(f.pattern->GetPowderPatternCalc().size(), 50);
}

TEST(PowderPhase, CoincidentReflectionsArePlacedAsOnePeak) {
  // (0 1 0) and (1 0 0) of a nearly square cell: 5e-5 rad apart in theta
  // they are one peak with the first one's row; 2e-4 apart, two peaks.
  for (double gap : {5e-5, 2e-4}) {
    const float a = 4.1f;
    const double t = std::asin(1.5406 / (2 * a));  // d(theta) = -tan(theta) dd/d
    const float b = static_cast<float>(a * (1 + gap / std::tan(t)));
    PhaseFixture f(10, 0.02, 1000, 1.5406f, "P 1", b);
    const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
    const VeskVector<float>& theta = f.phase->GetTheta();
    long j = 0;
    while (j < f.phase->GetNbRefl() && !(f.phase->GetH()(j) == 0 && std::abs(f.phase->GetK()(j)) == 1 &&
                                          f.phase->GetL()(j) == 0))
      ++j;
    ASSERT_LT(j + 1, f.phase->GetNbRefl());
    ASSERT_EQ(std::abs(f.phase->GetH()(j + 1)), 1.0f);
    ASSERT_NEAR(theta(j + 1) - theta(j), gap, 0.2 * gap);
    const long h = f.phase->GetProfileHalfWidth();
    const long c = static_cast<long>(f.pattern->Get2ThetaCorrPosition(2 * theta(j)));
    const float sum = f.phase->GetIhkl()(j) + f.phase->GetIhkl()(j + 1);
    double maxDiff = 0;
    for (long k = 0; k <= 2 * h; ++k)
      maxDiff = std::max<double>(maxDiff, std::abs(calc(c - h + k) - f.Scale() * sum * f.phase->GetReflProfile()(j, k)) /
                                      calc(c));
    if (gap < 1e-4)
      EXPECT_LT(maxDiff, 1e-5) << gap;
    else
      EXPECT_GT(maxDiff, 1e-3) << gap;
  }
}

TEST(PowderPhase, CorrectionsFollowTheRadiationType) {
  PhaseFixture f(10, 0.05, 1000);
  f.pattern->GetPowderPatternCalc();
  const VeskVector<float>& theta = f.phase->GetTheta();
  auto expected = [&](long i, bool xray) {
    const double t = theta(i), c2 = std::cos(2 * t);
    return 1 / (std::sin(2 * t) * std::sin(t)) * (xray ? (1 + c2 * c2) / 2 : 1.0);
  };
  for (long i = 0; i < 5; ++i) EXPECT_NEAR(f.phase->GetIntensityCorr()(i), expected(i, true), 1e-4 * expected(i, true));
  // Neutrons: no polarisation factor, at once.
  f.pattern->SetRadiationType(0);
  f.pattern->GetPowderPatternCalc();
  for (long i = 0; i < 5; ++i)
    EXPECT_NEAR(f.phase->GetIntensityCorr()(i), expected(i, false), 1e-4 * expected(i, false));
  // A texture phase enters the product: fraction 1, r = 1 changes nothing,
  // r = 0.5 changes the factors.
  {
    DrelTest::CoutCapture cap;
    f.phase->GetTexture().AddPhase(1.0f, 1.0f, 1, 0, 0);
  }
  f.pattern->GetPowderPatternCalc();
  for (long i = 0; i < 5; ++i)
    EXPECT_NEAR(f.phase->GetIntensityCorr()(i), expected(i, false), 1e-4 * expected(i, false));
  f.phase->GetTexture().GetPar("MarchCoeff_0")->SetValue(0.5f);
  f.pattern->GetPowderPatternCalc();
  bool changed = false;
  for (long i = 0; i < 5; ++i) changed |= std::abs(f.phase->GetIntensityCorr()(i) / expected(i, false) - 1) > 1e-2;
  EXPECT_TRUE(changed);
}

TEST(PowderPhase, PrepareGeneratesTheReflectionsOnce) {
  PhaseFixture f(10, 0.05, 1000);
  DrelTest::CoutCapture cap;
  f.pattern->Prepare();
  f.pattern->Prepare();
  EXPECT_EQ(cap.str().find("Generating Full HKL list"), std::string::npos);
  f.pattern->Set2ThetaGrid(Rad(10), Rad(0.05), 1200);
  f.pattern->Prepare();
  EXPECT_NE(cap.str().find("Generating Full HKL list"), std::string::npos);
  // Up to half the end of the grid.
  const VeskVector<float>& theta = f.phase->GetTheta();
  EXPECT_LT(theta(f.phase->GetNbRefl() - 1), f.pattern->Get2ThetaMax() / 2);
}

TEST(PowderPhase, Hydrochlorothiazide) {
  std::unique_ptr<DrelTest::HctzPowder> p;
  {
    DrelTest::CoutCapture cap;
    p = DrelTest::LoadHctzPowder(DREL_SHARED_DATA_DIR);
  }
  if (!p) GTEST_SKIP() << "no hydrochlorothiazide data in " << DREL_SHARED_DATA_DIR;
  EXPECT_EQ(p->pattern->GetNbPoints(), 9751u);
  EXPECT_EQ(p->phase->GetNbRefl(), 204);
  // The positions of the indexing's tick marks (h k l 2theta width, in
  // degrees): the first 89 reflections, in the same order.
  std::ifstream tic(std::string(DREL_SHARED_DATA_DIR) + "/hydrochlorothiazide/Example.tic");
  int h, k, l;
  double tt, width;
  long n = 0;
  const VeskVector<float>& theta = p->phase->GetTheta();
  while (tic >> h >> k >> l >> tt >> width && n < p->phase->GetNbRefl()) {
    EXPECT_NEAR(2 * theta(n) / kDeg, tt, 0.01) << h << " " << k << " " << l;
    ++n;
  }
  EXPECT_EQ(n, 89);
  const float chi2 = p->pattern->GetChi2();
  const float rw = p->pattern->GetRw();
  // The atoms scattered through the cell fit far worse than the known
  // structure.
  p->ScatterAtoms();
  const float chi2Moved = p->pattern->GetChi2();
  const float rwMoved = p->pattern->GetRw();
  std::cout << "hydrochlorothiazide: known structure Rw " << rw << " chi2 " << chi2 << "; moved Rw " << rwMoved
            << " chi2 " << chi2Moved << std::endl;
  EXPECT_LT(rw, 0.6f * rwMoved);
  EXPECT_LT(chi2, 0.5f * chi2Moved);
}

TEST(PowderPhase, PositionalErrorGivesAVarianceThatLowersTheWeights) {
  PhaseFixture f(10, 0.05, 1000);
  VeskVector<float> obs(1000);
  obs = 100.0f;
  {
    DrelTest::CoutCapture cap;
    f.pattern->SetPowderPatternObs(obs);
  }
  f.pattern->GetPowderPatternCalc();
  EXPECT_EQ(f.phase->GetPowderPatternCalcVariance().size(), 1000);
  EXPECT_EQ(f.phase->GetPowderPatternCalcVariance().max(), 0.0f);
  EXPECT_FLOAT_EQ(f.pattern->GetPowderPatternWeight().max(), 0.01f);
  // A positional error on the iron: F gets a variance, the intensities and
  // the pattern a variance, and the weights drop below 1/sigma^2 there.
  f.crystal->GetScatteringPowerRegistry().GetObj(0).GetPar("ML Error")->SetValue(0.2f);
  f.pattern->GetPar("Scale_phase")->SetValue(2.0f);
  const VeskVector<float>& calc = f.pattern->GetPowderPatternCalc();
  const VeskVector<float>& v = f.phase->GetPowderPatternCalcVariance();
  const VeskVector<float>& w = f.pattern->GetPowderPatternWeight();
  EXPECT_GT(v.max(), 0.0f);
  long peak = 0;
  for (long i = 0; i < v.size(); ++i)
    if (v(i) > v(peak)) peak = i;
  EXPECT_GT(calc(peak), 0.0f);
  EXPECT_NEAR(1 / w(peak), 100 + 4 * v(peak), 1e-3 * (100 + 4 * v(peak)));
  // Back to no error: zero variance again, weights 1/sigma^2.
  f.crystal->GetScatteringPowerRegistry().GetObj(0).GetPar("ML Error")->SetValue(0.0f);
  f.pattern->GetPowderPatternCalc();
  EXPECT_EQ(f.phase->GetPowderPatternCalcVariance().max(), 0.0f);
  EXPECT_FLOAT_EQ(f.pattern->GetPowderPatternWeight()(peak), 0.01f);
}

TEST(PowderPhase, AnnealingAgainstHydrochlorothiazideRunsAndImproves) {
  std::unique_ptr<DrelTest::HctzPowder> p;
  {
    DrelTest::CoutCapture cap;
    p = DrelTest::LoadHctzPowder(DREL_SHARED_DATA_DIR);
  }
  if (!p) GTEST_SKIP() << "no hydrochlorothiazide data in " << DREL_SHARED_DATA_DIR;
  // Start from the known structure with every atom pushed along x.
  for (Atom* a : p->atoms) a->SetX(a->GetX() + 0.03f);
  p->crystal->SetIsFixed(gRefParTypeUnitCell, true);
  // The start as the run scores it (its fast functions), so that the best
  // cost compares with it.
  p->pattern->EnterOptimization(true, false);
  const float start = p->pattern->GetLogLikelihood();
  p->pattern->LeaveOptimization();
  SetRandomSeed(5);
  MonteCarloObj optimizer(true);
  optimizer.AddRefinableObj(*p->pattern);
  optimizer.SetAlgorithmSimulAnnealing(3, 1e3f, 1.0f, 3, 8.f, 0.125f);
  long budget = 400;
  {
    DrelTest::CoutCapture cap;
    optimizer.Optimize(budget, true, -1e30f);
  }
  EXPECT_EQ(budget, 0);
  EXPECT_FALSE(p->pattern->IsInOptimization());
  EXPECT_FALSE(p->phase->IsUsingFastFunctions());
  EXPECT_TRUE(std::isfinite(optimizer.GetBestCost()));
  EXPECT_LT(optimizer.GetBestCost(), start);
}

TEST(PowderPhase, CopyForAComputation) {
  PhaseFixture f(10, 0.05, 1000);
  f.phase->GetPar("W")->SetValue(2e-5f);
  f.phase->GetOption(0).SetChoice(1);
  const VeskVector<float> calc(f.phase->GetPowderPatternCalc());
  const int nbComponents = gPowderPatternComponentRegistry.GetNb();
  std::unique_ptr<PowderPatternDiffraction> copy(f.phase->CreateCopy());
  EXPECT_EQ(gPowderPatternComponentRegistry.GetNb(), nbComponents);
  EXPECT_LT(gGlobalRefinableObjRegistry.Find(*copy), 0);
  EXPECT_EQ(copy->GetCrystal(), f.crystal.get());
  EXPECT_EQ(copy->GetParentPowderPattern(), f.pattern.get());
  EXPECT_EQ(copy->GetNbRefl(), f.phase->GetNbRefl());
  EXPECT_EQ(copy->GetNbOption(), 0);
  {
    DrelTest::CoutCapture cap;  // the lookup lists what the copy holds
    EXPECT_EQ(copy->GetPar("W"), nullptr);
  }
  const VeskVector<float>& again = copy->GetPowderPatternCalc();
  ASSERT_EQ(again.size(), calc.size());
  for (long i = 0; i < calc.size(); i += 7) EXPECT_FLOAT_EQ(again(i), calc(i)) << i;
}
