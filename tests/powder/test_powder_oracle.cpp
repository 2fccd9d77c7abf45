// The calculated pattern of a real structure against an independent
// computation (tools/gen_powder_fixture.py): PbSO4 in P n m a with an X-ray
// tube doublet and with neutrons, 2theta corrections and an angle-dependent
// pseudo-Voigt, so that reflections, multiplicities, structure factors with
// f', corrections, line positions and profiles are all checked together.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "powder/powder_support.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::Rad;

namespace {
// One row of the reference table. The indices must be non-negative, because CheckCase looks them
// up by absolute value.
struct PowderFixtureRefl {
  int h, k, l, multiplicity;
  double f2;
};
// One reference computation. The grid start and step are in degrees; refl points to nbRefl rows
// and calc to nbPoint intensities, neither owned here.
struct PowderFixtureCase {
  bool neutron;
  double start, step;
  unsigned long nbPoint;
  const PowderFixtureRefl* refl;
  size_t nbRefl;
  const float* calc;
};
#include "powder_fixture.inc"

// Builds the structure and the pattern from scratch, then compares in stages: reflection list,
// multiplicities and squared structure factors first, the summed profile last. A failure in an
// early stage therefore tells a wrong intensity from a wrong position or shape.
void CheckCase(const PowderFixtureCase& c) {
  DrelTest::CoutCapture quiet;
  // Declared ahead of the pattern so that it is destroyed after it: the phase keeps a pointer to
  // this crystal.
  std::unique_ptr<Crystal> crystal(new Crystal(8.4804f, 5.3986f, 6.9601f, 90, 90, 90, "P n m a"));
  const struct {
    const char *name, *symbol;
    float x, y, z, uiso;
  } atoms[] = {{"Pb", "Pb", 0.18764f, 0.25f, 0.16721f, 0.0217f},
               {"S", "S", 0.06516f, 0.25f, 0.68419f, 0.0088f},
               {"O1", "O", -0.09221f, 0.25f, 0.59537f, 0.0254f},
               {"O2", "O", 0.19315f, 0.25f, 0.54228f, 0.0187f},
               {"O3", "O", 0.08094f, 0.02729f, 0.80858f, 0.0180f}};
  for (const auto& a : atoms) {
    // The scattering power takes B = 8 pi^2 Uiso, so lead's 0.0217 becomes about 1.713.
    auto* pow = new ScatteringPowerAtom(std::string(a.name) + "_pow", a.symbol,
                                        static_cast<float>(8 * M_PI * M_PI * a.uiso));
    crystal->AddScatteringPower(pow);
    crystal->AddScatterer(new Atom(a.x, a.y, a.z, a.name, pow));
  }
  PowderPattern pattern;
  if (c.neutron) {
    pattern.SetRadiationType(0);
    pattern.SetWavelength(1.909f);
  } else {
    pattern.SetWavelength("Cu", 0.5f);
  }
  pattern.Set2ThetaGrid(Rad(c.start), Rad(c.step), c.nbPoint);
  pattern.GetPar("2Theta0")->SetValue(0.001f);
  pattern.GetPar("2ThetaDispl")->SetValue(0.0005f);
  pattern.GetPar("2ThetaTransp")->SetValue(0.0003f);
  auto* phase = new PowderPatternDiffraction;
  phase->SetName("PbSO4");
  phase->SetCrystal(*crystal);
  // The squared width is U theta^2 + V theta + W: at theta = 0.5 rad, 5e-6 - 5e-6 + 1e-5 gives a
  // width of about 0.00316 rad.
  phase->GetPar("U")->SetValue(2e-5f);
  phase->GetPar("V")->SetValue(-1e-5f);
  phase->GetPar("W")->SetValue(1e-5f);
  phase->GetPar("Eta0")->SetValue(0.3f);
  phase->GetPar("Eta1")->SetValue(0.1f);
  pattern.AddPowderPatternComponent(*phase);
  pattern.Prepare();
  const VeskVector<float>& calc = pattern.GetPowderPatternCalc();

  // In m m m an orbit is the sign changes of (h, k, l).
  std::map<std::tuple<int, int, int>, const PowderFixtureRefl*> expected;
  double maxF2 = 0;
  for (size_t i = 0; i < c.nbRefl; ++i) {
    expected[std::make_tuple(c.refl[i].h, c.refl[i].k, c.refl[i].l)] = &c.refl[i];
    maxF2 = std::fmax(maxF2, c.refl[i].f2);
  }
  // The loop below only looks up what the phase generated, so a reflection it left out would show
  // up here alone.
  ASSERT_EQ(phase->GetNbRefl(), static_cast<long>(c.nbRefl));
  const VeskVector<float>& re = phase->GetFhklCalcReal();
  const VeskVector<float>& im = phase->GetFhklCalcImag();
  for (long i = 0; i < phase->GetNbRefl(); ++i) {
    // The phase may list any member of the orbit, so (-1, 0, 2) has to find the entry (1, 0, 2).
    const auto key = std::make_tuple(std::abs(static_cast<int>(phase->GetH()(i))),
                                     std::abs(static_cast<int>(phase->GetK()(i))),
                                     std::abs(static_cast<int>(phase->GetL()(i))));
    ASSERT_TRUE(expected.count(key)) << phase->GetH()(i) << " " << phase->GetK()(i) << " " << phase->GetL()(i);
    const PowderFixtureRefl& e = *expected[key];
    EXPECT_EQ(phase->GetMultiplicity()(i), e.multiplicity) << e.h << " " << e.k << " " << e.l;
    const double f2 = static_cast<double>(re(i)) * re(i) + static_cast<double>(im(i)) * im(i);
    // The absolute term keeps nearly extinct reflections from failing on rounding: with a maximum
    // of 10000, a value of 10 is allowed 0.02 + 1.
    EXPECT_NEAR(f2, e.f2, 2e-3 * e.f2 + 1e-4 * maxF2) << e.h << " " << e.k << " " << e.l;
  }
  ASSERT_EQ(calc.size(), static_cast<long>(c.nbPoint));
  double num = 0, den = 0;
  for (unsigned long i = 0; i < c.nbPoint; ++i) {
    const double d = calc(i) - c.calc[i];
    num += d * d;
    den += static_cast<double>(c.calc[i]) * c.calc[i];
  }
  // Relative root-sum-square difference with no scale fitted: a uniform intensity error of 0.1 %
  // gives 1e-3 and passes, 0.3 % fails.
  EXPECT_LT(std::sqrt(num / den), 2e-3);
}
}  // namespace

TEST(PowderOracle, PbSO4XrayTubeDoublet) { CheckCase(kXrayTube); }

TEST(PowderOracle, PbSO4Neutrons) { CheckCase(kNeutron); }
