// Molecule geometry (bond length, bond angle, signed dihedral angle) and the
// flat-bottomed restraint costs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "mol_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::MolCrystal;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles are held in radians throughout, so degree values for ideals, sigmas and deltas are
// multiplied by this first.
constexpr double kDeg = kPi / 180.;

struct P {
  float x, y, z;
};

// Torsion in the usual (IUPAC) convention, double precision, as the oracle.
double OracleDihedral(P a, P b, P c, P d) {
  const double b1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const double b2[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
  const double b3[3] = {d.x - c.x, d.y - c.y, d.z - c.z};
  auto cross = [](const double* u, const double* v, double* w) {
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
  };
  auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  double n1[3], n2[3];
  cross(b1, b2, n1);
  cross(b2, b3, n2);
  // The sign comes from b1 . (b2 x b3), and the factor |b2| brings that sine term to the scale of
  // n1 . n2. With a = (1,0,0), b = 0, c = (0,0,1.5), d = (0,1,1.5) the arguments are 2.25 and 0,
  // which gives +pi/2.
  return std::atan2(std::sqrt(dot(b2, b2)) * dot(b1, n2), dot(n1, n2));
}

class Geometry : public ::testing::Test {
 protected:
  Geometry() : mol(*fx.crystal, "G") {}
  // The atom is a temporary that names mol as its molecule but is not passed to AddAtom, so the
  // restraint tests below can count indices from 0.
  MolAtom At(P p) { return MolAtom(p.x, p.y, p.z, fx.c, "X", mol); }
  float Length(P a, P b) { return GetBondLength(At(a), At(b)); }
  float Angle(P a, P b, P c) { return GetBondAngle(At(a), At(b), At(c)); }
  float Dihedral(P a, P b, P c, P d) { return GetDihedralAngle(At(a), At(b), At(c), At(d)); }
  // Must stay declared before mol: members are built in this order, and mol is constructed from
  // *fx.crystal.
  MolCrystal fx;
  Molecule mol;
};

}  // namespace

TEST_F(Geometry, BondLengthAndAngle) {
  EXPECT_FLOAT_EQ(Length({0, 0, 0}, {1.5f, 0, 0}), 1.5f);
  EXPECT_FLOAT_EQ(Length({1, 2, 3}, {4, 6, 3}), 5.f);
  // A tolerance of 0 asks for equality. The 0.0005 fits a cosine of 2 / sqrt(4 + 1e-6), about 1 -
  // 1.25e-7, whose arc cosine is sqrt(2.5e-7). With arms of 10 and 20 the same term is lost in
  // float rounding.
  const struct {
    P a, b, c;
    float expected;
    float tol;
  } cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, static_cast<float>(kPi / 2), 1e-6f},
      {{10, 0, 0}, {0, 0, 0}, {20, 0, 0}, 0.f, 0.f},            // exactly 0
      {{10, 0, 0}, {0, 0, 0}, {-20, 0, 0}, 3.1415927f, 0.f},    // exactly pi
      {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0.0005f, 0.0001f},      // the 1e-6 term
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, static_cast<float>(kPi / 2), 1e-6f},  // a = b
      {{1, 0, 0}, {0, 0, 0}, {std::cos(2.f), std::sin(2.f), 0}, 2.f, 1e-5f},
  };
  for (const auto& c : cases) EXPECT_NEAR(Angle(c.a, c.b, c.c), c.expected, c.tol);
}

TEST_F(Geometry, DihedralSignFollowsTheSenseOfRotation) {
  // With b-c along +z and a on +x, a point d at (cos phi, sin phi, 1.5) has the torsion phi
  // itself.
  const P a{1, 0, 0}, b{0, 0, 0}, c{0, 0, 1.5f};
  const struct {
    P d;
    float expected;
    float tol;
    const char* what;
  } cases[] = {
      {{1, 0, 1.5f}, 0.0005f, 0.0002f, "cis"},
      {{-1, 0, 1.5f}, 3.1411f, 0.0002f, "trans (sign term 0: +)"},
      {{0, 1, 1.5f}, static_cast<float>(kPi / 2), 1e-5f, "+90"},
      {{0, -1, 1.5f}, static_cast<float>(-kPi / 2), 1e-5f, "mirror image: -90"},
      {{std::cos(2.5f), std::sin(2.5f), 1.5f}, 2.5f, 1e-4f, "+143"},
      {{std::cos(-2.5f), std::sin(-2.5f), 1.5f}, -2.5f, 1e-4f, "-143"},
  };
  for (const auto& k : cases) EXPECT_NEAR(Dihedral(a, b, c, k.d), k.expected, k.tol) << k.what;
}

TEST_F(Geometry, TetrahedralTorsionsKeepTheirSign) {
  // b-c along z; a on b and d on c at 109.5 degrees, d turned by phi.
  const double theta = 109.5 * kDeg;
  const P b{0, 0, 0}, c{0, 0, 1.5f};
  // cos(109.5 degrees) is negative, so a lies below b, at about (1.414, 0, -0.501).
  const P a{static_cast<float>(1.5 * std::sin(theta)), 0, static_cast<float>(1.5 * std::cos(theta))};
  // The angles keep clear of the jump at 180 degrees, so the result can be compared without
  // wrapping.
  for (double phiDeg : {60., -60., 90., -90., 175., -120.}) {
    const double phi = phiDeg * kDeg;
    // The angle at c is measured from the direction back to b, which is -z; hence the minus sign
    // in z, which puts d near 2.001.
    const P d{static_cast<float>(1.5 * std::sin(theta) * std::cos(phi)),
              static_cast<float>(1.5 * std::sin(theta) * std::sin(phi)),
              static_cast<float>(1.5 - 1.5 * std::cos(theta))};
    EXPECT_NEAR(Dihedral(a, b, c, d), phi, 1e-4) << phiDeg;
  }
}

TEST_F(Geometry, DihedralAndAngleAgreeWithDoublePrecisionOracle) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> u(-2.f, 2.f);
  for (int i = 0; i < 500; ++i) {
    // Braced lists are evaluated left to right, so the draws go to x, y and z in a fixed order.
    const P a{u(gen), u(gen), u(gen)}, b{u(gen), u(gen), u(gen)}, c{u(gen), u(gen), u(gen)},
        d{u(gen), u(gen), u(gen)};
    const double oracle = OracleDihedral(a, b, c, d);
    // Torsions of 3.14 and -3.14 are close neighbours: remainder turns their difference of 6.28
    // into about -0.003.
    const double diff = std::remainder(Dihedral(a, b, c, d) - oracle, 2 * kPi);
    // The 1e-6 term of the cosine costs some accuracy for short bonds.
    EXPECT_NEAR(diff, 0., 5e-3) << "case " << i;
    const double u1[3] = {a.x - b.x, a.y - b.y, a.z - b.z}, v1[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
    const double cr[3] = {u1[1] * v1[2] - u1[2] * v1[1], u1[2] * v1[0] - u1[0] * v1[2],
                          u1[0] * v1[1] - u1[1] * v1[0]};
    // atan2 of sine and cosine gives 0 to pi and stays accurate near both ends, where an arc
    // cosine does not.
    const double angle = std::atan2(std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]),
                                    u1[0] * v1[0] + u1[1] * v1[1] + u1[2] * v1[2]);
    EXPECT_NEAR(Angle(a, b, c), angle, 5e-3) << "case " << i;
  }
}

// ---------------------------------------------------------------------------

TEST_F(Geometry, BondCostIsFlatBottomed) {
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.5f, 0, 0, fx.c, "C2");
  // Ideal 1.5, sigma 0.01, delta 0.05: the cost is ((|L - 1.5| - 0.05) / 0.01)^2 outside the band.
  // A length of 1.57 gives 2^2 = 4, and 1.40 gives 5^2 = 25.
  mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
  MolBond& bond = *mol.GetBondList()[0];
  const struct {
    float length, cost;
  } cases[] = {{1.52f, 0}, {1.46f, 0}, {1.55f, 0}, {1.45f, 0}, {1.57f, 4}, {1.40f, 25}};
  for (const auto& c : cases) {
    // The first atom sits at the origin, so this x is the bond length; the cost has to follow a
    // coordinate changed in place.
    mol.GetAtom(1).X() = c.length;
    EXPECT_NEAR(bond.GetLogLikelihood(), c.cost, 1e-3 + 1e-3 * c.cost) << c.length;
  }
}

TEST_F(Geometry, BondAngleCost) {
  mol.AddAtom(1, 0, 0, fx.c, "A");
  mol.AddAtom(0, 0, 0, fx.c, "V");
  mol.AddAtom(0, 1, 0, fx.c, "B");
  // The vertex is the middle atom. At 112.5 degrees the deviation of 3 exceeds the delta of 1 by
  // 2, one sigma, so the cost is 1; at 105.5 it is (3 / 2)^2 = 2.25.
  mol.AddBondAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), static_cast<float>(109.5 * kDeg),
                   static_cast<float>(2 * kDeg), static_cast<float>(1 * kDeg));
  MolBondAngle& angle = *mol.GetBondAngleList()[0];
  // Zero on the whole band 108.5 .. 110.5, quadratic beyond it.
  for (const auto& c : {std::pair<double, double>{112.5, 1.}, {108.5, 0.}, {109., 0.}, {110.5, 0.},
                        {108., 0.0625}, {105.5, 2.25}}) {
    const double t = c.first * kDeg;
    mol.GetAtom(2).X() = static_cast<float>(std::cos(t));
    mol.GetAtom(2).Y() = static_cast<float>(std::sin(t));
    EXPECT_NEAR(angle.GetLogLikelihood(), c.second, 1e-3) << c.first;
  }
}

TEST_F(Geometry, DihedralCostWrapsTheDeviation) {
  mol.AddAtom(1, 0, 0, fx.c, "A");
  mol.AddAtom(0, 0, 0, fx.c, "B");
  mol.AddAtom(0, 0, 1.5f, fx.c, "C");
  mol.AddAtom(1, 0, 1.5f, fx.c, "D");
  // The columns run delta, sigma, while AddDihedralAngle takes sigma before delta. In the last
  // case the deviation is -2, so the cost is ((2 - 0.2) / 0.1)^2 = 324.
  const struct {
    float ideal, delta, sigma, measured;
    double cost;
  } cases[] = {
      {3.1415927f, 0.05f, 0.01f, 3.1415927f, 0.},   // trans against pi: inside the band
      {3.1f, 0.f, 1.f, -3.1f, 0.0069198},            // -6.2 wraps to +0.0832
      {-0.1f, 0.f, 1.f, 3.1f, 9.506044},             // 3.2 wraps to -3.0832
      {0.f, 0.1f, 0.5f, 0.3f, 0.16},
      {0.f, 0.1f, 0.5f, -0.05f, 0.},
      {1.f, 0.2f, 0.1f, -1.f, 324.},                 // the sense matters: -1 is far from +1
  };
  for (const auto& c : cases) {
    mol.GetAtom(3).X() = std::cos(c.measured);
    mol.GetAtom(3).Y() = std::sin(c.measured);
    // Each turn adds a further restraint on the same four atoms, so the one under test is the last
    // in the list.
    mol.AddDihedralAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), mol.GetAtom(3), c.ideal,
                         c.sigma, c.delta);
    const MolDihedralAngle& d = *mol.GetDihedralAngleList().back();
    EXPECT_NEAR(d.GetLogLikelihood(), c.cost, 1e-3 + 1e-3 * c.cost) << c.ideal << " " << c.measured;
  }
}

TEST_F(Geometry, ZeroSigmaIsRefusedNotInfinite) {
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.5f, 0, 0, fx.c, "C2");
  mol.AddAtom(1.5f, 1.5f, 0, fx.c, "C3");
  mol.AddAtom(0, 1.5f, 1, fx.c, "C4");
  MolAtom &a = mol.GetAtom(0), &b = mol.GetAtom(1), &c = mol.GetAtom(2), &d = mol.GetAtom(3);
  DrelTest::CoutCapture quiet;
  try {
    mol.AddBond(a, b, 1.5f, 0.f, 0.05f, 1.f);
    // FAIL records the failure and returns from the test; it is not an exception that the handler
    // below could take for the refusal.
    FAIL() << "sigma 0 accepted";
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("C1-C2: sigma must be a positive number"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(mol.AddBondAngle(a, b, c, 1.9f, 0.f, 0.05f), VarnexException);
  // A negative sigma is refused like zero.
  EXPECT_THROW(mol.AddDihedralAngle(a, b, c, d, 1.f, -0.1f, 0.05f), VarnexException);
  // A refused restraint must leave nothing behind in the lists, or it would still count in the
  // total cost checked last.
  EXPECT_TRUE(mol.GetBondList().empty());
  EXPECT_TRUE(mol.GetBondAngleList().empty());
  EXPECT_TRUE(mol.GetDihedralAngleList().empty());
  EXPECT_EQ(mol.GetLogLikelihood(), 0.f);
}
