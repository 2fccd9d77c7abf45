// The orientation-averaged scattering power of a Z-matrix group: the
// quadrature against an independent one, the spherical average of an atom
// pair, the structure factors of a crystal whose group is in global mode,
// and what stays registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "diffraction/GlobalScatteringPower.h"
#include "diffraction/diffraction_support.h"
#include "zmatrix_support.h"

using namespace Varnex;

namespace {

// A crystal with B = 0 powers; the global power installed while it lives.
class GlobalPowerTest : public ZTest::ZCrystal {
 protected:
  void SetUp() override {
    ZTest::ZCrystal::SetUp();
    mOldFactory = ZScatterer::GetGlobalScatteringPowerFactory();
    InstallGlobalScatteringPower();
    for (const char* s : {"C", "N", "O"}) {
      auto* p = new ScatteringPowerAtom(std::string(s) + "0", s, 0.f);
      mCrystal->AddScatteringPower(p);
    }
  }
  void TearDown() override {
    ZTest::ZCrystal::TearDown();
    ZScatterer::SetGlobalScatteringPowerFactory(mOldFactory);
  }
  // Four atoms, not in one plane.
  ZScatterer& Group(float occupancy = 1.f) {
    ZScatterer& z = NewZ("Group", 0.2f, 0.3f, 0.4f);
    DrelTest::CoutCapture quiet;
    z.AddAtom("C1", Pow("C0"), 0, 0, 0, 0, 0, 0, 1);
    z.AddAtom("N2", Pow("N0"), 0, 1.4f, 0, 0, 0, 0, 1);
    z.AddAtom("O3", Pow("O0"), 0, 1.3f, 1, 2.0f, 0, 0, 0.8f);
    z.AddAtom("C4", Pow("C0"), 1, 1.5f, 0, 1.9f, 2, 1.1f, 1);
    z.SetOccupancy(occupancy);
    return z;
  }
  static const GlobalScatteringPower& PowerOf(const ZScatterer& z) {
    return dynamic_cast<const GlobalScatteringPower&>(*z.GetGlobalScatteringPower());
  }
  ZScatterer::GlobalScatteringPowerFactory mOldFactory = nullptr;
};

// The whole group's structure factor, turned by M = Mchi Mphi Mpsi, in
// double precision from the atoms' local coordinates (orthonormal, A).
struct Atom {
  double x, y, z, occupancy;
  const ScatteringPower* power;
};

using Mat = std::array<std::array<double, 3>, 3>;
Mat Mul(const Mat& a, const Mat& b) {
  Mat m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}
Mat Orientation(double phi, double chi, double psi) {
  const Mat mphi = {{{std::cos(phi), -std::sin(phi), 0}, {std::sin(phi), std::cos(phi), 0}, {0, 0, 1}}};
  const Mat mchi = {{{std::cos(chi), 0, -std::sin(chi)}, {0, 1, 0}, {std::sin(chi), 0, std::cos(chi)}}};
  const Mat mpsi = {{{1, 0, 0}, {0, std::cos(psi), -std::sin(psi)}, {0, std::sin(psi), std::cos(psi)}}};
  return Mul(Mul(mchi, mphi), mpsi);
}

// The 729-orientation quadrature, weighted by cos(Phi), of |F|.
std::vector<double> ReferenceAverage(const std::vector<Atom>& atoms, const Crystal& crystal,
                                     const DrelTest::TestData& data) {
  const long nb = data.GetNbRefl();
  std::vector<std::vector<std::complex<double>>> f(atoms.size());
  for (size_t a = 0; a < atoms.size(); ++a) {
    const VeskVector<float> f0 = atoms[a].power->GetScatteringFactor(data);
    const double fp = atoms[a].power->GetResonantScattFactReal(data)(0, 0);
    const double fs = atoms[a].power->GetResonantScattFactImag(data)(0, 0);
    for (long r = 0; r < nb; ++r) f[a].emplace_back(f0(r) + fp, fs);
  }
  std::vector<double> sum(static_cast<size_t>(nb), 0.);
  double norm = 0;
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; ++j)
      for (int k = -4; k <= 4; ++k) {
        const Mat m = Orientation(j * M_PI / 8, i * M_PI / 8, k * M_PI / 8);
        std::vector<std::array<double, 3>> frac;
        for (const Atom& a : atoms) {
          float x = static_cast<float>(m[0][0] * a.x + m[0][1] * a.y + m[0][2] * a.z);
          float y = static_cast<float>(m[1][0] * a.x + m[1][1] * a.y + m[1][2] * a.z);
          float z = static_cast<float>(m[2][0] * a.x + m[2][1] * a.y + m[2][2] * a.z);
          crystal.OrthonormalToFractionalCoords(x, y, z);
          frac.push_back({x, y, z});
        }
        const double w = std::cos(j * M_PI / 8);
        for (long r = 0; r < nb; ++r) {
          std::complex<double> F = 0;
          for (size_t a = 0; a < atoms.size(); ++a) {
            const double phase = 2 * M_PI *
                                 (data.GetH()(r) * frac[a][0] + data.GetK()(r) * frac[a][1] +
                                  data.GetL()(r) * frac[a][2]);
            F += atoms[a].occupancy * f[a][r] * std::polar(1., phase);
          }
          sum[static_cast<size_t>(r)] += w * std::abs(F);
        }
        norm += w;
      }
  for (double& v : sum) v /= norm;
  return sum;
}

// The group's atoms as the scatterer places them with all angles 0 (M is
// then the identity; the translation does not change |F|).
std::vector<Atom> LocalAtoms(const ZScatterer& z) {
  std::vector<Atom> atoms;
  for (int i = 0; i < z.GetNbZAtom(); ++i) {
    const ZAtom& a = z.GetZAtomRegistry().GetObj(i);
    atoms.push_back({z.GetZAtomX(i), z.GetZAtomY(i), z.GetZAtomZ(i), a.GetOccupancy(),
                     a.GetScatteringPower()});
  }
  return atoms;
}

// Exact mode, B = 0: every reflection within 1e-4 of the independent
// quadrature; a second call gives the same; the data set's structure
// factors of the crystal are the averaged power times the group's
// occupancy, which the power itself does not hold.
TEST_F(GlobalPowerTest, AverageMatchesAnIndependentQuadrature) {
  ZScatterer& z = Group(0.5f);
  const std::vector<Atom> atoms = LocalAtoms(z);
  DrelTest::TestData data;
  data.SetCrystal(*mCrystal);
  {
    DrelTest::CoutCapture quiet;
    data.GenHKLFullSpace(0.45f);
    z.SetUseGlobalScatteringPower(true);
  }
  ASSERT_GT(data.GetNbRefl(), 200);
  EXPECT_EQ(mCrystal->GetScatteringComponentList().GetNbComponent(), 1);
  const GlobalScatteringPower& pow = PowerOf(z);
  const VeskVector<float> f = pow.GetScatteringFactor(data);
  const std::vector<double> ref = ReferenceAverage(atoms, *mCrystal, data);
  ASSERT_EQ(f.size(), data.GetNbRefl());
  for (long r = 0; r < f.size(); ++r)
    ASSERT_NEAR(f(r), ref[static_cast<size_t>(r)], 1e-4 * ref[static_cast<size_t>(r)])
        << "reflection " << data.GetH()(r) << " " << data.GetK()(r) << " " << data.GetL()(r);
  // The copy keeps the last orientation; the same data give the same.
  EXPECT_FLOAT_EQ(pow.GetPrivateCopy().GetPhi(), static_cast<float>(M_PI / 2));
  EXPECT_EQ(MaxAbsDifference(pow.GetScatteringFactor(data), f), 0.f);

  const VeskVector<float>& sq = data.GetFhklCalcSq();
  for (long r = 0; r < f.size(); ++r)
    ASSERT_NEAR(std::sqrt(sq(r)), 0.5f * f(r), 2e-5f * f(r)) << r;
}

// Integral of |cos t| from 0 to u.
double AbsCosIntegral(double u) {
  const double m = std::floor(u / M_PI);
  const double v = u - m * M_PI;
  return 2 * m + (v <= M_PI / 2 ? std::sin(v) : 2 - std::sin(v));
}

// Two identical atoms R apart scatter on average 2 f (2/x) int_0^{x/2}
// |cos t| dt with x = Q R: the quadrature is within 10 % of it up to x = 12.
// The pair points in a general direction of the group's frame (two dummy
// rows give it): along the first bond (the frame's x axis, on which Psi does
// not act) only 81 directions are sampled, and the quadrature is off by up
// to 11 % near x = 10.
TEST_F(GlobalPowerTest, AtomPairFollowsTheSphericalAverage) {
  delete mCrystal;
  mCrystal = new Crystal(5, 5.5f, 6, "P1");
  mCrystal->AddScatteringPower(new ScatteringPowerAtom("C0", "C", 0.f));
  const float R = 1.5f;
  ZScatterer& z = NewZ("Pair");
  DrelTest::TestData data;
  data.SetCrystal(*mCrystal);
  {
    DrelTest::CoutCapture quiet;
    z.AddAtom("C1", Pow("C0"), 0, 0, 0, 0, 0, 0, 1);
    z.AddAtom("X1", nullptr, 0, 1.f, 0, 0, 0, 0, 1);
    z.AddAtom("X2", nullptr, 0, 1.f, 1, DrelTest::Radians(90), 0, 0, 1);
    z.AddAtom("C2", Pow("C0"), 0, R, 1, DrelTest::Radians(70), 2, DrelTest::Radians(50), 1);
    data.GenHKLFullSpace(1.2f);
    z.SetUseGlobalScatteringPower(true);
  }
  const VeskVector<float> f = z.GetGlobalScatteringPower()->GetScatteringFactor(data);
  const VeskVector<float> f0 = Pow("C0")->GetScatteringFactor(data);
  const float fp = Pow("C0")->GetResonantScattFactReal(data)(0, 0);
  const float fs = Pow("C0")->GetResonantScattFactImag(data)(0, 0);
  const VeskVector<float>& s = data.GetSinThetaOverLambda();
  long checked = 0;
  double worst = 0;
  for (long r = 0; r < f.size(); ++r) {
    const double x = 4 * M_PI * s(r) * R;
    if (x > 12) break;
    const double atom = std::hypot(f0(r) + fp, fs);
    const double expected = 2 * atom * (2 / x) * AbsCosIntegral(x / 2);
    worst = std::max(worst, std::fabs(f(r) - expected) / expected);
    ASSERT_NEAR(f(r), expected, 0.1 * expected) << "x = " << x;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  RecordProperty("worst relative deviation", std::to_string(worst));
}

template <class T>
int Count(const ObjRegistry<T>& r) {
  return r.GetNb();
}

// The temporary crystal and the data copy enter no registry and are gone
// after the call; the power and the private copy stay while the mode is on
// and leave with it. The calling thread's trace is silent inside the call,
// and the user's level is kept.
TEST_F(GlobalPowerTest, TemporariesLeaveNoTraceAndPowerStaysWithTheMode) {
  ZScatterer& z = Group();
  DrelTest::TestData data;
  data.SetCrystal(*mCrystal);
  {
    DrelTest::CoutCapture quiet;
    data.GenHKLFullSpace(0.3f);
  }
  const int crystals = Count(gCrystalRegistry), objects = Count(gGlobalRefinableObjRegistry),
            top = Count(gGlobalTopRefinableObjRegistry), scatterers = Count(gScattererRegistry),
            powers = Count(gScatteringPowerRegistry);
  {
    DrelTest::CoutCapture quiet;
    z.SetUseGlobalScatteringPower(true);
  }
  const GlobalScatteringPower& pow = PowerOf(z);
  EXPECT_EQ(pow.GetName(), "Group_Global");
  EXPECT_EQ(pow.GetClassName(), "ScatteringPower");
  EXPECT_EQ(pow.GetPrivateCopy().GetName(), "Group_GlobalCopy");
  EXPECT_FALSE(pow.GetPrivateCopy().IsUsingGlobalScatteringPower());
  EXPECT_GE(gScatteringPowerRegistry.Find(pow), 0);
  EXPECT_GE(gScattererRegistry.Find(pow.GetPrivateCopy()), 0);
  EXPECT_EQ(Count(gCrystalRegistry), crystals);
  EXPECT_EQ(Count(gGlobalTopRefinableObjRegistry), top);
  const int objectsOn = Count(gGlobalRefinableObjRegistry);
  {
    const int saved = gDebugLevelActive.load();
    gDebugLevelActive = 0;
    DrelTest::CoutCapture out;
    pow.GetScatteringFactor(data);
    DebugMessage(0, "after the average");
    gDebugLevelActive = saved;
    const std::string text = out.str();
    const size_t begin = text.find("GlobalScatteringPower::GetScatteringFactor()");
    ASSERT_NE(begin, std::string::npos) << text;
    const size_t end = text.find("GlobalScatteringPower::GetScatteringFactor()", begin + 1);
    ASSERT_NE(end, std::string::npos);
    // The entry line, then directly the exit line: nothing traced inside.
    EXPECT_EQ(text.find("%DEBUG", text.find('\n', begin)), text.rfind("%DEBUG", end)) << text;
    EXPECT_NE(text.find("after the average"), std::string::npos);
  }
  EXPECT_EQ(Count(gCrystalRegistry), crystals);
  EXPECT_EQ(Count(gGlobalTopRefinableObjRegistry), top);
  EXPECT_EQ(Count(gGlobalRefinableObjRegistry), objectsOn);
  EXPECT_EQ(&pow.GetPrivateCopy().GetCrystal(), mCrystal);
  EXPECT_EQ(mCrystal->GetNbScatterer(), 1);

  // The atoms' powers are still read by the average: not removed.
  {
    DrelTest::CoutCapture out;
    EXPECT_FALSE(mCrystal->RemoveScatteringPower(&mCrystal->GetScatteringPower("N0")));
    EXPECT_EQ(out.str(), "The scattering power N0 is used by Group: it cannot be removed\n");
  }

  z.SetUseGlobalScatteringPower(false);
  EXPECT_EQ(Count(gScatteringPowerRegistry), powers);
  EXPECT_EQ(Count(gScattererRegistry), scatterers);
  EXPECT_EQ(Count(gGlobalRefinableObjRegistry), objects);
}

// Forward factor, temperature and resonant terms, radius and correction
// index of a group of identical atoms with different occupancies.
TEST_F(GlobalPowerTest, ForwardFactorTemperatureAndResonantTerms) {
  ZScatterer& z = NewZ("Three");
  DrelTest::TestData data;
  data.SetCrystal(*mCrystal);
  {
    DrelTest::CoutCapture quiet;
    z.AddAtom("O1", Pow("O0"), 0, 0, 0, 0, 0, 0, 1);
    z.AddAtom("O2", Pow("O0"), 0, 1.2f, 0, 0, 0, 0, 0.3f);
    z.AddAtom("X", nullptr, 0, 1.f, 1, 1.5f, 0, 0, 1);
    z.AddAtom("O3", Pow("O0"), 1, 1.2f, 0, 2.f, 2, 1.f, 0.6f);
    data.GenHKLFullSpace(0.3f);
    z.SetUseGlobalScatteringPower(true);
  }
  const ScatteringPower& pow = *z.GetGlobalScatteringPower();
  for (int type : {0, 1})
    EXPECT_FLOAT_EQ(pow.GetForwardScatteringFactor(type),
                    3 * Pow("O0")->GetForwardScatteringFactor(type));
  EXPECT_EQ(pow.GetDynPopCorrIndex(), 3 * 8);
  const VeskVector<float> t = pow.GetTemperatureFactor(data);
  ASSERT_EQ(t.size(), data.GetNbRefl());
  for (long r = 0; r < t.size(); ++r) EXPECT_EQ(t(r), 1.f);
  EXPECT_EQ(pow.GetResonantScattFactReal(data)(0, 0), 0.f);
  EXPECT_EQ(pow.GetResonantScattFactImag(data)(0, 0), 0.f);
  EXPECT_EQ(pow.GetResonantScattFactReal(data).size(), 1);
  EXPECT_EQ(pow.GetRadius(), 3.f);
  EXPECT_EQ(pow.GetNbPar(), 0);
}

}  // namespace
