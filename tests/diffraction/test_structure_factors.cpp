// Structure factors against a direct summation (tools/gen_sf_fixture.py:
// gemmi's operations and metric, WK95 f0, given f' and f''), in exact and
// fast mode, with and without f''; multiplicities against gemmi's orbits;
// the caches; a data set without (or losing) its crystal; the printouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "diffraction_support.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPowerSphere.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::FixedResonancePower;
using DrelTest::Radians;
using DrelTest::TestData;

namespace {

struct SfElement {
  const char* element;
  float fprime, fsecond;
};
// dynPopCorr is an expected result: the atoms are built without it, and the test compares it with
// what the crystal works out from the symmetry.
struct SfAtom {
  const char* element;
  float x, y, z, biso, dynPopCorr;
};
// re and im include f'', while re0 and im0 leave it out. bound is the scale S by which the errors
// are divided, so that weak reflections are judged by the size of their terms and not by their own
// small F.
struct SfRefl {
  int h, k, l;
  double re, im, re0, im0, bound;
};
// The cell holds three lengths and then three angles in degrees. The atoms and reflections are
// plain pointers with counts, so the arrays behind them must outlive the case.
struct SfCase {
  const char* symbol;
  double cell[6];
  int nbAtom;
  const SfAtom* atoms;
  long nbRefl;
  const SfRefl* refl;
};
// One member of an orbit of equivalent reflections; size is the multiplicity shared by the whole
// orbit.
struct MultMember {
  int h, k, l, size;
};
// limit is a bound on sin(theta)/lambda, not on theta. nbOrbit is the number of reflections the
// generated list must keep, while nbMember counts the entries of all orbits together.
struct MultCase {
  const char* symbol;
  double cell[6];
  double limit;
  int ignoreFriedel;
  int nbOrbit;
  long nbMember;
  const MultMember* members;
};
#include "sf_fixture.inc"

class NoDump : public ::testing::Environment {
 public:
  void SetUp() override { SetSaveAllObjectsHook(nullptr); }
};
::testing::Environment* const kNoDump = ::testing::AddGlobalTestEnvironment(new NoDump);

// Converts the fixture's angles to the radians that Crystal takes. The caller owns the result.
Crystal* NewCrystal(const double* cell, const char* symbol) {
  return new Crystal(static_cast<float>(cell[0]), static_cast<float>(cell[1]), static_cast<float>(cell[2]),
                     Radians(cell[3]), Radians(cell[4]), Radians(cell[5]), symbol);
}

// The crystal of a fixture case: one power per atom, with the given f', f''.
Crystal* CaseCrystal(const SfCase& c) {
  Crystal* cryst = NewCrystal(c.cell, c.symbol);
  for (int j = 0; j < c.nbAtom; ++j) {
    const SfAtom& a = c.atoms[j];
    // Each atom's element needs an entry in kSfElements: e stays null without one and is
    // dereferenced just below.
    const SfElement* e = nullptr;
    for (const SfElement& x : kSfElements)
      if (std::string(x.element) == a.element) e = &x;
    // The index makes each name unique, as in Fe0, S1 and O2. A power for each atom lets two atoms
    // of one element have different Biso values.
    auto* pow = new FixedResonancePower(std::string(a.element) + std::to_string(j), a.element, a.biso, e->fprime,
                                        e->fsecond);
    cryst->AddScatteringPower(pow);
    cryst->AddScatterer(new Atom(a.x, a.y, a.z, std::string("A") + std::to_string(j), pow));
  }
  return cryst;
}

// Makes a copy, because the data set returns a reference to its own array, which a later
// computation may overwrite. A before-and-after comparison needs values that stay put.
std::vector<float> Values(const VeskVector<float>& v) { return std::vector<float>(v.data(), v.data() + v.size()); }

// Flattens the reflections into h, k, l triples in fixture order, so that result i belongs to
// c.refl[i].
std::vector<int> CaseHKL(const SfCase& c) {
  std::vector<int> hkl;
  for (long i = 0; i < c.nbRefl; ++i) hkl.insert(hkl.end(), {c.refl[i].h, c.refl[i].k, c.refl[i].l});
  return hkl;
}

}  // namespace

TEST(StructureFactors, ExactAndFastAgainstDirectSummation) {
  // The report is gathered here and printed after the loops, because std::cout is captured while
  // the fast mode runs.
  std::ostringstream report;
  for (const SfCase& c : kSfCases) {
    std::unique_ptr<Crystal> cryst(CaseCrystal(c));
    const ScatteringComponentList& list = cryst->GetScatteringComponentList();
    for (int j = 0; j < c.nbAtom; ++j) EXPECT_FLOAT_EQ(list(j).mDynPopCorr, c.atoms[j].dynPopCorr) << c.symbol;
    for (bool ignore : {false, true}) {
      SCOPED_TRACE(std::string(c.symbol) + (ignore ? " ignoring f''" : " with f''"));
      TestData data(static_cast<float>(kSfLambda));
      data.SetCrystal(*cryst);
      data.SetIgnoreImagScattFact(ignore);
      data.SetHKL(CaseHKL(c));
      {
        const VeskVector<float>& re = data.GetFhklCalcReal();
        const VeskVector<float>& im = data.GetFhklCalcImag();
        double worst = 0;
        for (long i = 0; i < c.nbRefl; ++i) {
          const SfRefl& r = c.refl[i];
          // Each component's error is taken as a fraction of S, so a single limit of 1e-5 serves
          // strong, weak and absent reflections alike.
          const double dr = std::fabs(re(i) - (ignore ? r.re0 : r.re)) / r.bound;
          const double di = std::fabs(im(i) - (ignore ? r.im0 : r.im)) / r.bound;
          worst = std::max(worst, std::max(dr, di));
        }
        EXPECT_LE(worst, 1e-5) << "exact mode, worst |dF| / S";
      }
      {
        DrelTest::CoutCapture cap;
        // The same data set now goes into fast mode, so the second pass also shows that results
        // left over from the exact pass do no harm.
        data.EnterOptimization(true, false);
        const VeskVector<float>& re = data.GetFhklCalcReal();
        const VeskVector<float>& im = data.GetFhklCalcImag();
        double worst = 0, num = 0, den = 0, worstModulus = 0, largest = 0;
        for (long i = 0; i < c.nbRefl; ++i) {
          const SfRefl& r = c.refl[i];
          const double fr = ignore ? r.re0 : r.re, fi = ignore ? r.im0 : r.im;
          // Half a table entry of phase per term.
          const double bound = 4e-4 * r.bound;
          // The length of the complex error is used here, not each component: a wrong phase moves
          // a term in the complex plane and can shift both parts at once.
          worst = std::max(worst, std::hypot(re(i) - fr, im(i) - fi) / bound);
          const double dModulus = std::fabs(std::hypot(re(i), im(i)) - std::hypot(fr, fi));
          // num / den is the usual R factor on moduli, the sum of the differences of |F| over the
          // sum of |F|. It can stay small while one reflection is badly off, which is why
          // worstModulus is kept as well.
          num += dModulus;
          den += std::hypot(fr, fi);
          worstModulus = std::max(worstModulus, dModulus);
          largest = std::max(largest, std::hypot(fr, fi));
        }
        EXPECT_LE(worst, 1.0) << "fast mode, worst |dF| / bound";
        EXPECT_LE(num / den, 5e-3) << "fast mode R(F)";
        // Measured against the largest |F| of the case, since the relative error of a nearly
        // absent reflection would say nothing.
        EXPECT_LE(worstModulus, 1e-3 * largest) << "fast mode, worst error of |F|";
        report << c.symbol << (ignore ? " ignoring f''" : " with f''")
               << ": fast mode, worst error of |F| / largest |F| " << worstModulus / largest
               << ", worst |dF| / S " << worst * 4e-4 << "\n";
        data.LeaveOptimization();
      }
    }
  }
  std::cout << report.str();
}

TEST(StructureFactors, MultiplicitiesAreGemmiOrbits) {
  for (const MultCase& c : kMultCases) {
    SCOPED_TRACE(std::string(c.symbol) + (c.ignoreFriedel ? " Friedel merged" : ""));
    // Every member of an orbit is a key with the orbit's size as its value, so the test accepts
    // whichever equivalent the generator keeps as the representative.
    std::map<std::tuple<int, int, int>, int> orbit;
    for (long i = 0; i < c.nbMember; ++i)
      orbit[std::make_tuple(c.members[i].h, c.members[i].k, c.members[i].l)] = c.members[i].size;
    std::unique_ptr<Crystal> cryst(NewCrystal(c.cell, c.symbol));
    TestData data(static_cast<float>(kSfLambda));
    data.SetCrystal(*cryst);
    // Without f'' a reflection and its Friedel mate are equivalent, so their orbits merge and the
    // expected sizes change with this flag.
    data.SetIgnoreImagScattFact(c.ignoreFriedel != 0);
    {
      DrelTest::CoutCapture cap;
      // The generator takes a largest theta, and the fixture gives sin(theta)/lambda, so theta is
      // asin(limit x lambda).
      data.GenHKLFullSpace(std::asin(static_cast<float>(c.limit * kSfLambda)), true);
      EXPECT_NE(cap.str().find("Generating Full HKL list...Done (kept " + std::to_string(c.nbOrbit) +
                               " reflections)"),
                std::string::npos);
    }
    ASSERT_EQ(data.GetNbRefl(), c.nbOrbit);
    const VeskVector<float>& s = data.GetSinThetaOverLambda();
    for (long i = 0; i < data.GetNbRefl(); ++i) {
      const auto key = std::make_tuple(static_cast<int>(data.GetH()(i)), static_cast<int>(data.GetK()(i)),
                                       static_cast<int>(data.GetL()(i)));
      // The test must stop here on an unknown reflection, because orbit[key] below would insert it
      // with the value 0.
      ASSERT_TRUE(orbit.count(key)) << data.GetH()(i) << " " << data.GetK()(i) << " " << data.GetL()(i);
      EXPECT_EQ(data.GetMultiplicity()(i), orbit[key]);
      if (i > 0) {
        EXPECT_LE(s(i - 1), s(i) + 1e-6f);  // members of a group differ by rounding
      }
    }
  }
}

TEST(ReflectionList, FullSpaceWithoutMultiplicityAndItsErrors) {
  std::unique_ptr<Crystal> cryst(new Crystal(10, 10, 10, "P 1"));
  TestData data(1.54f);
  DrelTest::CoutCapture cap;
  // The wavelength is checked before the crystal.
  data.Radiation().SetWavelength(0.01f);
  EXPECT_THROW(data.GenHKLFullSpace(0.2f), VarnexException);
  data.Radiation().SetWavelength(1.54f);
  try {
    data.GenHKLFullSpace(0.2f);
    ADD_FAILURE();
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("no crystal assigned"), std::string::npos);
  }
  data.SetCrystal(*cryst);
  // With false the equivalents are not merged, so each reflection stands for itself and has
  // multiplicity 1.
  data.GenHKLFullSpace(0.2f, false);
  // Every (h,k,l) of the 7^3 candidates below sin(0.2)/lambda but 000.
  const float limit = std::sin(0.2f) / 1.54f;
  // In a cubic cell of edge 10, 1/2d is sqrt(h2 + k2 + l2) / 20. The limit is 0.1987 / 1.54 =
  // 0.129, so the sum of squares may reach 6 but not 7, which leaves 80 reflections. An index of 3
  // already gives 0.15, so the range -3 to 3 misses none.
  long expected = 0;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l)
        if ((h || k || l) && std::sqrt(h * h + k * k + l * l) / 20.0f < limit) ++expected;
  EXPECT_EQ(data.GetNbRefl(), expected);
  for (long i = 0; i < data.GetNbRefl(); ++i) EXPECT_EQ(data.GetMultiplicity()(i), 1);
  // Since the list is sorted, a first value above zero shows that 0 0 0 is not in it.
  EXPECT_GT(data.GetSinThetaOverLambda()(0), 0.0f);
}

TEST(ReflectionList, SortDropsZeroAndCutsAtTheta) {
  std::unique_ptr<Crystal> cryst(new Crystal(10, 10, 10, "P 1"));
  TestData data(1.0f);
  data.SetCrystal(*cryst);
  data.SetHKL({3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 9});
  // A negative limit means no cut. Here sin(theta) is 0.05 times the index, and 0 0 0 goes in any
  // case, so five reflections become four.
  VeskVector<long> q = data.SortReflectionByTheta(-1.0f);
  ASSERT_EQ(q.size(), 4);
  // Entry j is the place that the reflection now at j had before the sort. 1 0 0 was at 2, 2 0 0
  // at 3, 3 0 0 at 0 and 0 0 9 at 4; the dropped 0 0 0 at 1 does not appear. Arrays that run
  // parallel to the list can be reordered with it.
  const long former[] = {2, 3, 0, 4};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(q(j), former[j]);
  EXPECT_FLOAT_EQ(data.GetH()(0), 1.0f);
  // A limit above everything cuts nothing; one between 2 0 0 and 3 0 0 cuts.
  EXPECT_EQ(data.SortReflectionByTheta(1.5f).size(), 4);
  // The limit sin(theta) = 0.125 falls between 0.10 for 2 0 0 and 0.15 for 3 0 0, well clear of
  // rounding.
  q = data.SortReflectionByTheta(std::asin(0.125f));
  EXPECT_EQ(data.GetNbRefl(), 2);
  EXPECT_EQ(q.size(), 2);
  // A reflection beyond lambda/2d = 1 gets theta = pi.
  data.SetHKL({30, 0, 0});
  // Here sin(theta) would be 30 / 20 = 1.5, for which asin has no real value. The replacement pi
  // is larger than any theta that can be reached, so such reflections sort last.
  EXPECT_FLOAT_EQ(data.GetTheta()(0), 3.1415927f);
}

TEST(ReflectionList, UsedCountFollowsTheLimit) {
  std::unique_ptr<Crystal> cryst(new Crystal(10, 10, 10, "P 1"));
  TestData data(1.0f);
  data.SetCrystal(*cryst);
  data.SetHKL({1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0});
  EXPECT_EQ(data.GetNbReflBelowMaxSinThetaOvLambda(), 4);
  // A copy of the clock, not a reference, so that it keeps the old time while the data set's own
  // clock moves on.
  RefinableObjClock clock = data.GetClockNbReflBelowMaxSinThetaOvLambda();
  // The four reflections have sin(theta)/lambda of 0.05, 0.10, 0.15 and 0.20, so a limit of 0.12
  // keeps two, 0.01 none and 10 all four.
  data.SetMaxSinThetaOvLambda(0.12f);
  EXPECT_EQ(data.GetNbReflBelowMaxSinThetaOvLambda(), 2);
  EXPECT_TRUE(data.GetClockNbReflBelowMaxSinThetaOvLambda() > clock);
  clock = data.GetClockNbReflBelowMaxSinThetaOvLambda();
  // Asking again without a change must not tick the clock, or everything that depends on the count
  // would be computed anew at each call.
  EXPECT_EQ(data.GetNbReflBelowMaxSinThetaOvLambda(), 2);
  EXPECT_FALSE(data.GetClockNbReflBelowMaxSinThetaOvLambda() > clock);
  data.SetMaxSinThetaOvLambda(0.01f);
  EXPECT_EQ(data.GetNbReflBelowMaxSinThetaOvLambda(), 0);
  data.SetMaxSinThetaOvLambda(10.0f);
  EXPECT_EQ(data.GetNbReflBelowMaxSinThetaOvLambda(), 4);
}

TEST(ReflectionList, WithoutCrystalAndWhenTheCrystalGoes) {
  TestData data(1.0f);
  data.SetHKL({1, 0, 0, 0, 1, 0, 0, 0, 2});
  // Without a crystal there is no symmetry to count, so the factor falls back to 1, while anything
  // that needs the cell throws.
  for (long i = 0; i < 3; ++i) EXPECT_EQ(data.ExpectedIntensityFactor()(i), 1);
  EXPECT_THROW(data.GetSinThetaOverLambda(), VarnexException);
  EXPECT_THROW(data.GetFhklCalcReal(), VarnexException);
  // Held by a plain pointer because the test deletes the crystal itself while two data sets still
  // refer to it.
  auto* cryst = new Crystal(8, 9, 10, "P 2 2 2");
  auto* pow = new ScatteringPowerAtom("Fe", "Fe", 1.0f);
  cryst->AddScatteringPower(pow);
  cryst->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", pow));
  data.SetCrystal(*cryst);
  // P 2 2 2 has four operations. Each of these reflections lies along a cell axis and is mapped
  // onto itself by the identity and by the twofold axis parallel to it, which gives 2.
  for (long i = 0; i < 3; ++i) EXPECT_EQ(data.ExpectedIntensityFactor()(i), 2);
  EXPECT_GT(data.GetFhklCalcSq()(0), 0.0f);
  std::unique_ptr<ScatteringData> copy(data.CreateCopy());
  EXPECT_EQ(Values(copy->GetFhklCalcReal()), Values(data.GetFhklCalcReal()));
  // Both data sets must learn of the deletion and drop their pointer. The copy has to be
  // registered with the crystal on its own account, or it would keep a dangling pointer.
  delete cryst;
  EXPECT_EQ(data.GetCrystal(), nullptr);
  EXPECT_EQ(copy->GetCrystal(), nullptr);
  EXPECT_THROW(data.GetFhklCalcReal(), VarnexException);
  EXPECT_EQ(data.GetSubRefObjRegistry().GetNb(), 0);
}

TEST(ReflectionList, AnotherCrystalReplacesTheFirst) {
  std::unique_ptr<Crystal> a(new Crystal(8, 9, 10, "P 1")), b(new Crystal(8, 9, 10, "P -1"));
  TestData data(1.0f);
  data.SetCrystal(*a);
  data.SetCrystal(*b);
  // A single entry shows that the first crystal was removed when the second was set. If both
  // stayed, changes to a crystal no longer in use would still reach the data set.
  ASSERT_EQ(data.GetSubRefObjRegistry().GetNb(), 1);
  EXPECT_EQ(&data.GetSubRefObjRegistry().GetObj(0), static_cast<RefinableObj*>(b.get()));
}

namespace {
// P 1 21/c 1 case of the fixture, with its cache clocks.
struct CacheFixture {
  // The constructor ends with a full computation, so every cache is filled and its clock set
  // before a test copies the clocks. The crystal is declared first and so outlives the data set.
  CacheFixture() : cryst(CaseCrystal(kSfCases[5])), data(static_cast<float>(kSfLambda)) {
    data.SetCrystal(*cryst);
    data.SetHKL(CaseHKL(kSfCases[5]));
    data.GetFhklCalcReal();
  }
  // The cast to a reference throws std::bad_cast if scatterer i is not an Atom, so a wrong index
  // cannot pass as one.
  Atom& AtomAt(int i) { return dynamic_cast<Atom&>(cryst->GetScatt(i)); }
  ScatteringPower& Power(int i) { return cryst->GetScatteringPowerRegistry().GetObj(i); }
  std::unique_ptr<Crystal> cryst;
  TestData data;
};
}  // namespace

TEST(StructureFactorCache, NothingChangedComputesNothing) {
  CacheFixture f;
  // These are copies taken before the calls, to be compared with the live clocks afterwards.
  const RefinableObjClock geom = f.data.ClockGeom(), scatt = f.data.ClockScatt(), thermic = f.data.ClockThermic(),
                          fclock = f.data.ClockF();
  f.data.GetFhklCalcReal();
  f.data.GetFhklCalcSq();
  EXPECT_FALSE(f.data.ClockGeom() > geom);
  EXPECT_FALSE(f.data.ClockScatt() > scatt);
  EXPECT_FALSE(f.data.ClockThermic() > thermic);
  EXPECT_FALSE(f.data.ClockF() > fclock);
}

TEST(StructureFactorCache, AtomMoveRecomputesOnlyGeometry) {
  CacheFixture f;
  const std::vector<float> before = Values(f.data.GetFhklCalcReal());
  const RefinableObjClock geom = f.data.ClockGeom(), scatt = f.data.ClockScatt(), thermic = f.data.ClockThermic();
  // A shift of the position leaves scattering factors and temperature factors valid, so only the
  // geometrical sums may be redone. The comparison of values at the end makes sure the new
  // geometry really reaches F.
  f.AtomAt(1).SetX(f.AtomAt(1).GetX() + 0.01f);
  const std::vector<float> after = Values(f.data.GetFhklCalcReal());
  EXPECT_TRUE(f.data.ClockGeom() > geom);
  EXPECT_FALSE(f.data.ClockScatt() > scatt);
  EXPECT_FALSE(f.data.ClockThermic() > thermic);
  EXPECT_NE(before, after);
}

TEST(StructureFactorCache, AtomAndBisoInOneTrialRecomputeTheTemperatureFactor) {
  CacheFixture f;
  const RefinableObjClock thermic = f.data.ClockThermic();
  // Two kinds of change come before one computation, so handling the moved atom must not hide the
  // changed Biso. A fresh data set with no history gives the reference, and the values must match
  // exactly, not just within a tolerance.
  f.AtomAt(2).SetX(f.AtomAt(2).GetX() + 0.01f);
  f.Power(2).SetBiso(3.0f);
  const std::vector<float> moved = Values(f.data.GetFhklCalcReal());
  EXPECT_TRUE(f.data.ClockThermic() > thermic);
  TestData fresh(static_cast<float>(kSfLambda));
  fresh.SetCrystal(*f.cryst);
  fresh.SetHKL(CaseHKL(kSfCases[5]));
  EXPECT_EQ(moved, Values(fresh.GetFhklCalcReal()));
}

TEST(StructureFactorCache, OccupancyCorrectionToggleRecomputesGeometry) {
  CacheFixture f;
  const std::vector<float> corrected = Values(f.data.GetFhklCalcReal());
  // The switch changes the occupancy of atoms without moving any of them, so a check that looks at
  // positions alone would keep the old geometrical sums.
  f.cryst->SetUseDynPopCorr(0);
  ASSERT_FLOAT_EQ(f.cryst->GetScatteringComponentList()(0).mDynPopCorr, 1.0f);
  const std::vector<float> uncorrected = Values(f.data.GetFhklCalcReal());
  TestData fresh(static_cast<float>(kSfLambda));
  fresh.SetCrystal(*f.cryst);
  fresh.SetHKL(CaseHKL(kSfCases[5]));
  // This needs at least one atom in the fixture whose correction is not 1; otherwise the two sets
  // would agree and the toggle would go untested.
  EXPECT_NE(corrected, uncorrected);
  EXPECT_EQ(uncorrected, Values(fresh.GetFhklCalcReal()));
}

TEST(StructureFactorCache, GlobalBisoScalesWithoutGeometry) {
  CacheFixture f;
  const std::vector<float> re = Values(f.data.GetFhklCalcReal());
  const RefinableObjClock geom = f.data.ClockGeom();
  f.data.GetPar("Global Biso")->SetValue(0.5f);
  const VeskVector<float>& scaled = f.data.GetFhklCalcReal();
  const VeskVector<float>& s = f.data.GetSinThetaOverLambda();
  EXPECT_FALSE(f.data.ClockGeom() > geom);
  // The global term multiplies F by exp(-B s2), where s is sin(theta)/lambda. With B = 0.5 and s =
  // 0.5 that is exp(-0.125) = 0.882. Since it is common to all atoms, the geometry can be kept.
  for (long i = 0; i < f.data.GetNbRefl(); ++i)
    EXPECT_NEAR(scaled(i), re[i] * std::exp(-0.5f * s(i) * s(i)), 1e-5f * std::fabs(re[i]) + 1e-6f);
}

TEST(StructureFactorCache, NewPowerWithALowerIdRebuildsThePowerArrays) {
  auto* late = new ScatteringPowerAtom("N", "N", 1.0f);  // id above the early one
  auto* early = new ScatteringPowerAtom("O", "O", 1.0f);
  std::unique_ptr<Crystal> cryst(new Crystal(8, 9, 10, "P 1"));
  cryst->AddScatteringPower(late);
  cryst->AddScatteringPower(early);
  cryst->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "O1", early));
  TestData data(1.0f);
  data.SetCrystal(*cryst);
  data.SetHKL({1, 0, 0, 0, 1, 1});
  data.GetFhklCalcReal();
  // Both powers belong to the crystal, but only the one used by an atom is counted. The second
  // atom below brings in the other, so the arrays held for each power must grow and be matched to
  // their powers again.
  EXPECT_EQ(data.NbPower(), 1);
  cryst->AddScatterer(new Atom(0.6f, 0.2f, 0.3f, "N1", late));
  const std::vector<float> both = Values(data.GetFhklCalcReal());
  EXPECT_EQ(data.NbPower(), 2);
  TestData fresh(1.0f);
  fresh.SetCrystal(*cryst);
  fresh.SetHKL({1, 0, 0, 0, 1, 1});
  EXPECT_EQ(both, Values(fresh.GetFhklCalcReal()));
}

TEST(StructureFactorCache, NewWavelengthRenewsTheResonantTerms) {
  // f' and f'' depend on the wavelength: after a change of it the factors
  // equal those of a data set made at the new wavelength.
  auto structure = [](Crystal& cryst) {
    auto* fe = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
    cryst.AddScatteringPower(fe);
    cryst.AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe));
  };
  std::unique_ptr<Crystal> cryst(new Crystal(7, 8, 9, "P 1"));
  structure(*cryst);
  TestData moved(1.5406f), fresh(0.7093f);
  for (TestData* d : {&moved, &fresh}) {
    d->SetCrystal(*cryst);
    d->SetHKL({1, 0, 0, 1, 2, 3});
  }
  // Fills the caches at the old wavelength. Without this call nothing could be stale after the
  // change, and the test would prove nothing.
  moved.GetFhklCalcReal();
  moved.Radiation().SetWavelength(0.7093f);
  const VeskVector<float>& re = moved.GetFhklCalcReal();
  const VeskVector<float>& im = moved.GetFhklCalcImag();
  for (long i = 0; i < 2; ++i) {
    EXPECT_NEAR(re(i), fresh.GetFhklCalcReal()(i), 1e-4f) << i;
    EXPECT_NEAR(im(i), fresh.GetFhklCalcImag()(i), 1e-4f) << i;
  }
}

TEST(StructureFactorCache, RaisedLimitRenewsFactorsComputedForTheUsedReflections) {
  // A sphere's factor is computed for the used reflections only: a raised
  // limit must give the newly used reflections their factors.
  std::unique_ptr<Crystal> cryst(new Crystal(12, 13, 14, "P 1"));
  auto* sphere = new ScatteringPowerSphere();
  cryst->AddScatteringPower(sphere);
  cryst->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "C60", sphere));
  TestData raised, fresh;
  for (TestData* d : {&raised, &fresh}) {
    d->SetCrystal(*cryst);
    d->SetHKL({1, 0, 0, 3, 4, 5});
  }
  // The reflections have sin(theta)/lambda of 1/24 = 0.042 and 0.267, so the limit of 0.1 leaves
  // only the first in use.
  raised.SetMaxSinThetaOvLambda(0.1f);
  EXPECT_EQ(raised.GetNbReflBelowMaxSinThetaOvLambda(), 1);
  // Computes the sphere's factor with one reflection in use, so that the raised limit finds a
  // cache that is too short in content.
  raised.GetFhklCalcReal();
  raised.SetMaxSinThetaOvLambda(10.0f);
  const VeskVector<float>& re = raised.GetFhklCalcReal();
  const VeskVector<float>& im = raised.GetFhklCalcImag();
  for (long i = 0; i < 2; ++i) {
    EXPECT_NEAR(re(i), fresh.GetFhklCalcReal()(i), 1e-5f) << i;
    EXPECT_NEAR(im(i), fresh.GetFhklCalcImag()(i), 1e-5f) << i;
  }
}

// The fast mode sums several reflections at a time where the processor
// allows (the last block in part): a reflection's F must not depend on
// where it stands in the list.
TEST(StructureFactors, FastModeDoesNotDependOnAReflectionsPlaceInTheList) {
  for (const SfCase& c : kSfCases) {
    SCOPED_TRACE(c.symbol);
    std::unique_ptr<Crystal> cryst(CaseCrystal(c));
    const std::vector<int> hkl = CaseHKL(c);
    std::vector<float> re[2], im[2];
    for (int rotated = 0; rotated < 2; ++rotated) {
      // The second list starts five reflections later and wraps round.
      std::vector<int> list(hkl);
      // Fifteen integers are five whole h, k, l triples; any other multiple of three would do, but
      // the index shift below must follow it.
      if (rotated == 1) std::rotate(list.begin(), list.begin() + 15, list.end());
      TestData data(static_cast<float>(kSfLambda));
      data.SetCrystal(*cryst);
      data.SetHKL(list);
      DrelTest::CoutCapture cap;
      data.EnterOptimization(true, false);
      re[rotated] = Values(data.GetFhklCalcReal());
      im[rotated] = Values(data.GetFhklCalcImag());
      data.LeaveOptimization();
    }
    const long n = c.nbRefl;
    for (long i = 0; i < n; ++i) {
      // In the rotated list reflection 5 stands at 0 and reflection 0 at n - 5. Adding n keeps the
      // remainder from being negative for i below 5.
      const long j = (i - 5 + n) % n;  // reflection i of the first list
      // Exact equality is required: a block summed several at a time and the partial last block
      // must round alike, or a result would depend on its place.
      ASSERT_EQ(re[1][j], re[0][i]) << i;
      ASSERT_EQ(im[1][j], im[0][i]) << i;
    }
  }
}

TEST(StructureFactors, FastModePhasesWrapWholeTurns) {
  // Phases far below -1000 turns: h x = -3401 x 0.3 = -1020.3 turns.
  std::unique_ptr<Crystal> cryst(new Crystal(2000, 2000, 2000, "P 1"));
  auto* pow = new ScatteringPowerAtom("Fe", "Fe", 0.0f);
  cryst->AddScatteringPower(pow);
  cryst->AddScatterer(new Atom(0.3f, 0.0f, 0.0f, "Fe1", pow));
  TestData data(1.0f);
  data.SetCrystal(*cryst);
  data.SetHKL({-3401, 0, 0, 1, 0, 0});
  DrelTest::CoutCapture cap;
  // Table entries are 2 pi / kTabulCosSinSize apart, so the nearest one is at most half of that
  // away. As cosine and sine change no faster than their argument, this also bounds their error.
  const double halfEntry = M_PI / kTabulCosSinSize;
  data.EnterOptimization(true, false);
  data.GetFhklCalcReal();
  // The phase (-3401 x 0.3f) mod 1, to the float's last bit.
  const double turn = -3401.0 * static_cast<double>(0.3f) - std::floor(-3401.0 * static_cast<double>(0.3f));
  EXPECT_NEAR(data.RealGeom(0)(0), std::cos(2 * M_PI * turn), halfEntry);
  EXPECT_NEAR(data.ImagGeom(0)(0), std::sin(2 * M_PI * turn), halfEntry);
  data.LeaveOptimization();
  // (0.25, 0, 0) and h = 1: a quarter turn.
  cryst->GetScatt(0).SetX(0.25f);
  data.EnterOptimization(true, false);
  data.GetFhklCalcReal();
  EXPECT_NEAR(data.RealGeom(0)(1), 0.0f, halfEntry);
  // The sine is at its maximum at a quarter turn, so an error in the phase enters only squared,
  // while the cosine crosses zero there and takes it in full.
  EXPECT_NEAR(data.ImagGeom(0)(1), 1.0f, halfEntry * halfEntry);
  data.LeaveOptimization();
}

TEST(StructureFactors, SimpleClosedForms) {
  // One atom at the origin, B = 0: F = f0 + f' in P1, twice that in P-1; a
  // body-centred reflection with h + k + l odd vanishes.
  for (const char* symbol : {"P 1", "P -1", "I 2 2 2"}) {
    std::unique_ptr<Crystal> cryst(new Crystal(8, 9, 10, symbol));
    auto* pow = new FixedResonancePower("Fe", "Fe", 0.0f, -1.0f, 3.0f);
    cryst->AddScatteringPower(pow);
    cryst->AddScatterer(new Atom(0.0f, 0.0f, 0.0f, "Fe1", pow));
    // The origin is a special position in P -1 and I 2 2 2. With the correction switched off each
    // symmetry image counts in full, so F is simply n times the factor of one atom.
    cryst->SetUseDynPopCorr(0);
    TestData data(1.0f);
    data.SetCrystal(*cryst);
    data.SetIgnoreImagScattFact(true);
    data.SetHKL({1, 0, 0, 1, 1, 0, 2, 1, 1});
    const VeskVector<float> f = pow->GetScatteringFactor(data);
    const VeskVector<float>& re = data.GetFhklCalcReal();
    const VeskVector<float>& im = data.GetFhklCalcImag();
    const float n = cryst->GetSpaceGroup().GetNbSymmetrics();
    for (long i = 0; i < 3; ++i) {
      // The sums h + k + l are 1, 2 and 4, so only the first reflection is extinguished by the
      // body centring.
      const bool absent = std::string(symbol) == "I 2 2 2" && i == 0;
      // f(i) - 1 is f0 + f' with the f' of -1 given above. The f'' of 3 is ignored, so the
      // imaginary part must vanish.
      EXPECT_NEAR(re(i), absent ? 0.0f : n * (f(i) - 1.0f), 1e-4f) << symbol << " " << i;
      EXPECT_NEAR(im(i), 0.0f, 1e-4f);
    }
  }
}

TEST(StructureFactors, PrintoutHeaders) {
  CacheFixture f;
  std::ostringstream table, detail;
  f.data.PrintFhklCalc(table);
  {
    DrelTest::CoutCapture cap;
    f.data.PrintFhklCalcDetail(detail);
    EXPECT_NE(cap.str().find("Fe0:"), std::string::npos);
  }
  const std::string n = " Number of reflections:" + std::to_string(f.data.GetNbRefl()) + "\n";
  // Both printouts are expected to start with this count line, and its length is used to skip to
  // the column headings in each.
  EXPECT_EQ(table.str().substr(0, n.size()), n);
  std::string rest = table.str().substr(n.size());
  EXPECT_EQ(rest.substr(0, rest.find('\n')),
            "       H        K        L     F(hkl)^2     Re(F)         Im(F)        Theta       1/2d");
  rest = detail.str().substr(n.size());
  EXPECT_EQ(rest.substr(0, rest.find('\n')),
            "       H        K        L       1/2d        Theta       F(hkl)^2     Re(F)         Im(F)       "
            "Re(F)_Fe0     Im(F)_Fe0     Re(F)_S1      Im(F)_S1      Re(F)_O2      Im(F)_O2      "
            "Re(F)_C3      Im(F)_C3      ");
  // One row per reflection after the two heading lines.
  long rows = 0;
  // The comparison adds 1 for each newline, so the last row must end with one for the count to
  // come out right.
  for (char ch : table.str()) rows += ch == '\n';
  EXPECT_EQ(rows, f.data.GetNbRefl() + 2);
}
