// The crystal's distance table: shortest distances over all symmetry copies
// and lattice translations, checked against an independent computation
// (gemmi), in cells with right and oblique angles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// Shortest distance (A) between fractional points p and q by trying every
// lattice translation that can bring q within `reach` of p.
double BruteForceDistance(const double m[3][3], const double recip[3], const float p[3],
                          const float q[3], double reach) {
  double f[3], best = 1e30;
  for (int i = 0; i < 3; ++i) f[i] = double(q[i]) - double(p[i]);
  int lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = static_cast<int>(std::ceil(-f[i] - reach * recip[i]));
    hi[i] = static_cast<int>(std::floor(-f[i] + reach * recip[i]));
  }
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) {
        const double d[3] = {f[0] + i, f[1] + j, f[2] + k};
        double l2 = 0;
        for (int r = 0; r < 3; ++r) {
          const double v = m[r][0] * d[0] + m[r][1] * d[1] + m[r][2] * d[2];
          l2 += v * v;
        }
        best = std::min(best, l2);
      }
  return std::sqrt(best);
}

struct GridCase {
  std::string what;
  std::unique_ptr<Crystal> crystal;
  float tolerance;
};

// Random atoms in a crystal (the correction off, so that only the request
// under test builds the table).
GridCase RandomCrystal(std::string what, float a, float b, float c, float alpha, float beta,
                       float gamma, const std::string& sg, int nbAtom, unsigned seed) {
  GridCase g{std::move(what), std::make_unique<Crystal>(a, b, c, alpha, beta, gamma, sg),
             kTolerance + std::max(a, std::max(b, c)) / 16384.f * 3.f};
  ScatteringPowerAtom* pow = new ScatteringPowerAtom("C", "C", 1.f);
  g.crystal->AddScatteringPower(pow);
  g.crystal->SetUseDynPopCorr(0);
  std::mt19937 rnd(seed);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  for (int i = 0; i < nbAtom; ++i)
    g.crystal->AddScatterer(new Atom(u(rnd), u(rnd), u(rnd), "C" + std::to_string(i), pow));
  return g;
}

}  // namespace

// The table of the correction and the cost holds exactly the copies within
// its margin, one per (reference, kept copy), at the distance a brute-force
// search over lattice translations finds; in the fixture's cells and in
// flat cells (a long third edge nearly in the plane of the others), with
// few copies and with enough of them for the grid.
TEST(CrystalDistances, MarginTableHoldsExactlyThePairsWithinTheMargin) {
  std::vector<GridCase> cases;
  unsigned seed = 1;
  for (const DistanceCase& k : kDistanceCases)
    for (const int nbAtom : {12, 60})
      cases.push_back(RandomCrystal(std::string(k.spaceGroup) + " " + std::to_string(nbAtom),
                                    k.a, k.b, k.c, Rad(k.alpha), Rad(k.beta), Rad(k.gamma),
                                    k.spaceGroup, nbAtom, seed++));
  cases.push_back(RandomCrystal("P21/c large", 25, 20, 30, Rad(90), Rad(110), Rad(90), "P21/c",
                                300, seed++));
  for (const auto& shear : {std::make_pair(20, 17), std::make_pair(-9, 13)}) {
    const double g = (shear.first < 0 ? 120. : 90.) * kPi / 180.;
    const double bx = 6. * std::cos(g), by = 6. * std::sin(g);
    const double cx = 5. * shear.first + bx * shear.second, cy = by * shear.second, cz = 7.;
    const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
    for (const int nbAtom : {20, 200})
      cases.push_back(RandomCrystal(
          "flat c + " + std::to_string(shear.first) + " a + " + std::to_string(shear.second) +
              " b, " + std::to_string(nbAtom),
          5, 6, static_cast<float>(c), static_cast<float>(std::acos((bx * cx + by * cy) / (6. * c))),
          static_cast<float>(std::acos(cx / c)), static_cast<float>(g), "P1", nbAtom, seed++));
  }

  for (GridCase& g : cases) {
    Crystal& crystal = *g.crystal;
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = crystal.GetOrthMatrix()(i, j);
    // Reciprocal lengths: the row lengths of the inverse.
    double inv[3][3];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        inv[i][j] = (m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3] -
                     m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3]) /
                    det;
    double recip[3];
    for (int i = 0; i < 3; ++i)
      recip[i] = std::sqrt(inv[i][0] * inv[i][0] + inv[i][1] * inv[i][1] + inv[i][2] * inv[i][2]);

    const ScatteringComponentList& list = crystal.GetScatteringComponentList();
    const long nb = list.GetNbComponent();
    std::vector<VeskMatrix<float>> copies;
    for (long i = 0; i < nb; ++i)
      copies.push_back(crystal.GetSpaceGroup().GetAllSymmetrics(list(i).mX, list(i).mY, list(i).mZ));
    const long nbSym = crystal.GetSpaceGroup().GetNbSymmetrics();

    for (const float margin : {1.f, 3.f}) {
      SCOPED_TRACE(g.what + ", margin " + std::to_string(margin));
      crystal.CalcDistTable(true, margin);
      const std::vector<Crystal::NeighbourHood>& table = crystal.GetDistTable();
      ASSERT_EQ(static_cast<long>(table.size()), nb);
      long nbPairs = 0;
      for (long i = 0; i < nb; ++i) {
        const int ref = table[i].mUniquePosSymmetryIndex;
        const float p[3] = {copies[i](ref, 0), copies[i](ref, 1), copies[i](ref, 2)};
        std::map<std::pair<int, int>, float> listed;
        for (const Crystal::Neighbour& n : table[i].mvNeighbour) {
          const std::pair<int, int> key(n.mNeighbourIndex, n.mNeighbourSymmetryIndex);
          EXPECT_TRUE(listed.emplace(key, std::sqrt(n.mDist2)).second)
              << "copy listed twice in row " << i;
          EXPECT_LE(n.mDist2, margin * margin * 1.001f) << "row " << i;
        }
        for (long j = 0; j < nb; ++j)
          for (long s = 0; s < nbSym; ++s) {
            if (j == i && s == ref) continue;
            const float q[3] = {copies[j](s, 0), copies[j](s, 1), copies[j](s, 2)};
            const double d = BruteForceDistance(m, recip, p, q, margin + 1.);
            const auto found = listed.find({static_cast<int>(j), static_cast<int>(s)});
            if (found != listed.end()) {
              EXPECT_NEAR(found->second, d, g.tolerance) << "row " << i << " copy " << j << "," << s;
              ++nbPairs;
            } else {
              // Only a copy at the margin itself (within the fixed-point
              // rounding) may be on either side.
              EXPECT_GT(d, margin - g.tolerance) << "row " << i << " misses " << j << "," << s;
            }
          }
      }
      if (margin > 2.f) {
        EXPECT_GT(nbPairs, 0);
      }
    }
  }
}
