// The crystal's distance table: shortest distances over all symmetry copies
// and lattice translations, checked against an independent computation
// (gemmi), in cells with right and oblique angles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

#include "distance_fixture.inc"

using namespace Varnex;

namespace {
constexpr double kPi = 3.14159265358979323846;
inline float Rad(double deg) { return static_cast<float>(deg * kPi / 180.); }
// Fixed-point coordinates (1/16384 of an edge) and single precision.
constexpr float kTolerance = 3e-3f;
// The distance matrix is built with a 4 A margin around the asymmetric unit.
constexpr float kMargin = 4.f;
}  // namespace

TEST(CrystalDistances, ShortestDistancesEqualTheIndependentReference) {
  for (const DistanceCase& k : kDistanceCases) {
    Crystal crystal(k.a, k.b, k.c, Rad(k.alpha), Rad(k.beta), Rad(k.gamma), k.spaceGroup);
    ScatteringPowerAtom* pow = new ScatteringPowerAtom("O", "O", 1.f);
    crystal.AddScatteringPower(pow);
    // Different elements everywhere would not change the distances; the same
    // one makes the occupancy correction read the table too.
    for (int i = 0; i < k.nbAtom; ++i)
      crystal.AddScatterer(
          new Atom(k.xyz[i][0], k.xyz[i][1], k.xyz[i][2], "A" + std::to_string(i), pow));
    const VeskMatrix<float> dist = crystal.MinDistanceTable(0.1f);
    ASSERT_EQ(dist.rows(), k.nbAtom);
    int nbCompared = 0;
    for (int i = 0; i < k.nbAtom; ++i)
      for (int j = 0; j < k.nbAtom; ++j) {
        const float expected = k.dist[i][j];
        if (expected < kMargin - 0.1f) {
          EXPECT_NEAR(dist(i, j), expected, kTolerance)
              << k.spaceGroup << " atoms " << i << "," << j;
          ++nbCompared;
        } else if (dist(i, j) != 0.f) {
          // Beyond the margin a copy may be left out, never made shorter.
          EXPECT_GT(dist(i, j), expected - kTolerance) << k.spaceGroup << " " << i << "," << j;
        }
      }
    EXPECT_GT(nbCompared, k.nbAtom * k.nbAtom / 2) << k.spaceGroup;
    // The O-H contact below 1 A (atoms 0 and 7; a mirror copy may be closer
    // still) is a real distance, not read as 0.
    EXPECT_LT(k.dist[0][7], 0.971f);
    EXPECT_NEAR(dist(0, 7), k.dist[0][7], kTolerance) << k.spaceGroup;
  }
}

TEST(CrystalDistances, ObliqueCellUsesTheTrueShortestImage) {
  // Hexagonal metric: a difference of (0.3, -0.3, 0) is 5.196 A long, and no
  // lattice image of it is shorter; folding each axis separately would give
  // (0.3, 0.3, 0), 3.0 A.
  Crystal crystal(10, 10, 8, Rad(90), Rad(90), Rad(120), "P1");
  ScatteringPowerAtom* pow = new ScatteringPowerAtom("C", "C", 1.f);
  crystal.AddScatteringPower(pow);
  crystal.AddScatterer(new Atom(0.f, 0.f, 0.f, "C1", pow));
  crystal.AddScatterer(new Atom(0.3f, 0.7f, 0.f, "C2", pow));
  crystal.AddScatterer(new Atom(0.5f, 0.5f, 0.f, "C3", pow));
  const VeskMatrix<float> dist = crystal.MinDistanceTable(0.1f);
  EXPECT_NEAR(dist(0, 1), 5.196f, 2e-3f);
  EXPECT_NEAR(dist(1, 0), 5.196f, 2e-3f);
  EXPECT_NEAR(dist(0, 2), 5.f, 2e-3f);  // half a cell along a + b
  // P1: no copy of an atom but itself, so the diagonal reads 0.
  EXPECT_EQ(dist(0, 0), 0.f);
  // C2-C3 is 3.46 A; folding would make it 2.0 A and C1-C2 3.0 A, both
  // below an anti-bump distance of 3.2 A.
  EXPECT_NEAR(dist(1, 2), 3.464f, 2e-3f);
  crystal.SetBumpMergeDistance(*pow, *pow, 3.2f, false);
  EXPECT_EQ(crystal.GetBumpMergeCost(), 0.f);
}

TEST(CrystalDistances, CopiesOfTheSameSiteAreNotAContact) {
  // An atom on the inversion centre coincides with its own copy; that copy is
  // the same site, not a distance of 0 to report. A real contact with another
  // atom below the threshold is kept.
  Crystal crystal(6, 7, 8, "P-1");
  ScatteringPowerAtom* pow = new ScatteringPowerAtom("O", "O", 1.f);
  crystal.AddScatteringPower(pow);
  crystal.AddScatterer(new Atom(0.f, 0.f, 0.f, "O1", pow));
  crystal.AddScatterer(new Atom(0.01f, 0.f, 0.f, "O2", pow));  // 0.06 A away
  const VeskMatrix<float> dist = crystal.MinDistanceTable(0.1f);
  EXPECT_NEAR(dist(0, 1), 0.06f, 2e-3f);
  EXPECT_NEAR(dist(1, 0), 0.06f, 2e-3f);
  EXPECT_EQ(dist(0, 0), 0.f);  // only its own coincident copy
  EXPECT_NEAR(dist(1, 1), 0.12f, 2e-3f);  // O2 and its inverted copy
}

TEST(CrystalDistances, SkewedDescriptionOfALatticeGivesTheSameDistances) {
  // One lattice (edges 5, 6, 7 A, c normal to a and b) and the same atoms,
  // also described with the third edge c + p a + q b: a long edge nearly in
  // the plane of the others. Both descriptions must give the same shortest
  // distances and the same anti-bump cost, however flat the cell.
  struct Shear {
    int p, q;
    double gamma;
  };
  const Shear shears[] = {{3, 4, 90}, {20, 17, 90}, {-9, 13, 120}, {25, -30, 75}};
  const float frac[6][3] = {{.1f, .2f, .3f},    {.55f, .15f, .8f}, {.35f, .7f, .05f},
                            {.8f, .85f, .45f}, {.05f, .6f, .65f}, {.6f, .4f, .25f}};
  for (const Shear& s : shears) {
    const double g = s.gamma * kPi / 180.;
    const double bx = 6. * std::cos(g), by = 6. * std::sin(g);
    const double cx = 5. * s.p + bx * s.q, cy = by * s.q, cz = 7.;
    const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
    Crystal right(5, 6, 7, Rad(90), Rad(90), Rad(s.gamma), "P1");
    Crystal skewed(5, 6, static_cast<float>(c),
                   static_cast<float>(std::acos((bx * cx + by * cy) / (6. * c))),
                   static_cast<float>(std::acos(cx / c)), Rad(s.gamma), "P1");
    Crystal* both[2] = {&right, &skewed};
    for (int k = 0; k < 2; ++k) {
      ScatteringPowerAtom* pow = new ScatteringPowerAtom("C", "C", 1.f);
      both[k]->AddScatteringPower(pow);
      for (int i = 0; i < 6; ++i) {
        const float x = frac[i][0], y = frac[i][1], z = frac[i][2];
        // The same point in the skewed edges: x a + y b + z c.
        both[k]->AddScatterer(k == 0 ? new Atom(x, y, z, "C" + std::to_string(i), pow)
                                     : new Atom(x - s.p * z, y - s.q * z, z,
                                                "C" + std::to_string(i), pow));
      }
      both[k]->SetBumpMergeDistance(*pow, *pow, 3.f, false);
    }
    const std::string what = "c + " + std::to_string(s.p) + " a + " + std::to_string(s.q) +
                             " b, gamma " + std::to_string(s.gamma);
    // Fixed point on the long edge: 1/16384 of it.
    const float tol = kTolerance + static_cast<float>(c) / 16384.f * 3.f;
    const VeskMatrix<float> d0 = right.MinDistanceTable(0.05f);
    const VeskMatrix<float> d1 = skewed.MinDistanceTable(0.05f);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(d1(i, j), d0(i, j), tol) << what << " " << i << j;
    const float cost = right.GetBumpMergeCost();
    ASSERT_GT(cost, 0.f);
    EXPECT_NEAR(skewed.GetBumpMergeCost(), cost, 0.02f * cost) << what;
  }
}
