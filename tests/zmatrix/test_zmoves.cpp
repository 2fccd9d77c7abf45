// Random moves of Z-matrix scatterers: ordinary moves, seeded conformation
// changes and their minimiser, gene groups.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Random.h"
#include "zmatrix_support.h"

using namespace Varnex;

namespace {

class ZMoves : public ZTest::ZCrystal {
 protected:
  static std::vector<float> Values(const RefinableObj& o) {
    std::vector<float> v;
    for (long i = 0; i < o.GetNbPar(); ++i) v.push_back(o.GetParByIndex(i).GetValue());
    return v;
  }
  ZScatterer& Copy(const ZScatterer& z) {
    DrelTest::CoutCapture quiet;
    ZScatterer* c = z.CreateCopy();
    mCrystal->AddScatterer(c);
    return *c;
  }
  static void Move(ZScatterer& z) {
    z.ClearRandomMoveDone();
    z.GlobalOptRandomMove(1.f, gRefParTypeVarnex);
  }
  // The conformation-change draws of the generator from a seed, as the move
  // makes them: whether a change happens, candidate pick, mode, and the
  // choice between a small step and a fixed turn.
  struct Draws {
    bool change;
    int pick, mode;
    bool fixedTurn;
  };
  static Draws Simulate(std::uint32_t seed, int nbCandidates) {
    SetRandomSeed(seed);
    Draws d;
    d.change = static_cast<float>(VeskRand()) / static_cast<float>(VeskRandMax) < 0.02f;
    d.pick = static_cast<int>(VeskRand() * (1. / 32768.) * nbCandidates);
    d.mode = VeskRand() % 3;
    d.fixedTurn = VeskRand() % 5 == 0;
    return d;
  }
  // The first seed from `from` whose draws satisfy `want`.
  template <class F>
  static std::uint32_t FindSeed(int nbCandidates, F want, std::uint32_t from = 1) {
    for (std::uint32_t s = from; s < from + 2000000; ++s)
      if (want(Simulate(s, nbCandidates))) return s;
    ADD_FAILURE() << "no seed found";
    return from;
  }
};

// Fewer than 10 rows: exactly the ordinary move of the parameters; with 10
// rows or more and every dihedral fixed, a conformation change falls back to
// it too. Neither makes a minimiser.
TEST_F(ZMoves, OrdinaryMoves) {
  ZScatterer& nine = Chain(9, "nine");
  ZScatterer& same = Copy(nine);
  nine.PrepareForRefinement();
  same.PrepareForRefinement();
  for (std::uint32_t seed : {1u, 77u, 4242u}) {
    SetRandomSeed(seed);
    Move(nine);
    SetRandomSeed(seed);
    same.ClearRandomMoveDone();
    same.RefinableObj::GlobalOptRandomMove(1.f, gRefParTypeVarnex);
    EXPECT_EQ(Values(nine), Values(same));
  }
  EXPECT_NE(Values(nine), Values(Chain(9, "fresh")));
  EXPECT_EQ(nine.GetZMoveMinimizer(), nullptr);

  ZScatterer& twelve = Chain(12, "twelve");
  for (int i = 3; i < 12; ++i) twelve.GetParByIndex(7 + 4 * i + 2).SetIsFixed(true);
  ZScatterer& ref = Copy(twelve);
  twelve.PrepareForRefinement();
  ref.PrepareForRefinement();
  const std::uint32_t seed = FindSeed(1, [](const Draws& d) { return d.change; });
  SetRandomSeed(seed);
  Move(twelve);
  SetRandomSeed(seed);
  VeskRand();  // the draw that chose the conformation change
  ref.ClearRandomMoveDone();
  ref.RefinableObj::GlobalOptRandomMove(1.f, gRefParTypeVarnex);
  EXPECT_EQ(Values(twelve), Values(ref));
  EXPECT_EQ(twelve.GetZMoveMinimizer(), nullptr);
  for (int i = 3; i < 12; ++i)  // fixed dihedrals did not move
    EXPECT_EQ(twelve.GetZDihedralAngle(i), ref.GetZDihedralAngle(i));
}

// Mode 2 with the turned bond after the pivot: only the chosen dihedral (or
// Psi) changes, and nothing is minimised. With the pivot after it, row 0
// keeps its place.
TEST_F(ZMoves, TurnWithoutMinimisation) {
  const int n = 12;
  const int nbCandidates = 1 + (n - 3);
  for (int pivot : {0, n - 1}) {
    SCOPED_TRACE("pivot " + std::to_string(pivot));
    ZScatterer& z = Chain(n, "turn");
    z.SetPivotAtom(pivot);
    z.PrepareForRefinement();
    const std::uint32_t seed = FindSeed(nbCandidates, [&](const Draws& d) {
      return d.change && d.mode == 2 && d.pick >= 1 && (pivot == 0 || d.pick + 2 <= pivot);
    });
    const Draws d = Simulate(seed, nbCandidates);
    const int B = d.pick == 0 ? 2 : d.pick + 2;  // candidate k >= 1 is row k + 2
    const std::vector<float> before = Values(z);
    const ZTest::Vec row0 = ZTest::Position(z, 0);
    SetRandomSeed(seed);
    {
      DrelTest::CoutCapture quiet;
      Move(z);
    }
    const std::vector<float> after = Values(z);
    const long moved = z.FindPar(&z.GetZAtomRegistry().GetObj(B).GetZDihedralAngle());
    EXPECT_NE(after[moved], before[moved]);
    for (size_t i = 0; i < after.size(); ++i) {
      if (static_cast<long>(i) == moved) continue;
      const std::string name = z.GetParByIndex(static_cast<long>(i)).GetName();
      if (pivot != 0 && (name == "x" || name == "y" || name == "z")) continue;
      EXPECT_EQ(after[i], before[i]) << name;
    }
    ASSERT_NE(z.GetZMoveMinimizer(), nullptr);
    EXPECT_EQ(z.GetZMoveMinimizer()->GetNbMinimization(), 0);
    if (pivot != 0) {
      const ZTest::Vec now = ZTest::Position(z, 0);
      EXPECT_NEAR(now.x, row0.x, 1e-3);
      EXPECT_NEAR(now.y, row0.y, 1e-3);
      EXPECT_NEAR(now.z, row0.z, 1e-3);
    }
    z.LeaveOptimization();
    EXPECT_EQ(z.GetZMoveMinimizer(), nullptr);
  }
}

// A fixed Psi can be chosen: it does not move, nothing is displaced and no
// minimisation runs.
TEST_F(ZMoves, FixedPsiChosen) {
  ZScatterer& z = Chain(12, "psi");
  z.GetPar("Psi")->SetIsFixed(true);
  for (int i = 3; i < 12; ++i)
    if (i != 7) z.GetParByIndex(7 + 4 * i + 2).SetIsFixed(true);
  z.PrepareForRefinement();
  const std::uint32_t seed =
      FindSeed(2, [](const Draws& d) { return d.change && d.pick == 0 && d.mode != 2; });
  const std::vector<float> before = Values(z);
  SetRandomSeed(seed);
  Move(z);
  EXPECT_EQ(Values(z), before);
  ASSERT_NE(z.GetZMoveMinimizer(), nullptr);
  EXPECT_EQ(z.GetZMoveMinimizer()->GetNbMinimization(), 0);
  z.LeaveOptimization();
}

// Mode 0 with a large fixed turn: the minimiser runs and brings the other
// atoms back closer than the bare turn left them.
TEST_F(ZMoves, MinimiserPullsTheRestBack) {
  const int n = 12, nbCandidates = 1 + (n - 3);
  ZScatterer& z = Chain(n, "min");
  z.SetPivotAtom(6);
  z.PrepareForRefinement();
  const std::uint32_t seed = FindSeed(nbCandidates, [](const Draws& d) {
    return d.change && d.mode == 0 && d.fixedTurn && d.pick >= 3 && d.pick <= 6;
  });
  const int B = Simulate(seed, nbCandidates).pick + 2;
  std::vector<ZTest::Vec> start;
  for (int i = 0; i < n; ++i) start.push_back(ZTest::Position(z, i));
  auto displacement = [&](const ZScatterer& s) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
      if (i != B) {
        const ZTest::Vec d = ZTest::Sub(ZTest::Position(s, i), start[i]);
        sum += ZTest::Dot(d, d);
      }
    return sum / (n - 1);
  };
  // The bare turn: the same change of the same dihedral, nothing else.
  ZScatterer& bare = Copy(z);
  SetRandomSeed(seed);
  {
    DrelTest::CoutCapture quiet;
    Move(z);
  }
  const long moved = z.FindPar(&z.GetZAtomRegistry().GetObj(B).GetZDihedralAngle());
  bare.GetParByIndex(moved).SetValue(z.GetParByIndex(moved).GetValue());
  ASSERT_NE(z.GetZMoveMinimizer(), nullptr);
  EXPECT_GT(displacement(bare), 0.05);
  EXPECT_EQ(z.GetZMoveMinimizer()->GetNbMinimization(), 1);
  EXPECT_LT(displacement(z), displacement(bare));
  // Row B's own dihedral was turned, not undone.
  EXPECT_NE(z.GetZDihedralAngle(B), Chain(n, "orig").GetZDihedralAngle(B));
  z.LeaveOptimization();
  EXPECT_EQ(z.GetZMoveMinimizer(), nullptr);
}

// The first rows have no bond, angle or dihedral row of their own; a caller
// may mark them -1. A mode-1 change (weights spread along the bond rows)
// must read nothing there and move exactly as the same chain marked 0.
TEST_F(ZMoves, UnusedReferencesOfTheFirstRowsAreNotRead) {
  const int n = 12, nbCandidates = 1 + (n - 3);
  ZScatterer& marked = NewZ("marked", 0.3f, 0.4f, 0.5f);
  {
    DrelTest::CoutCapture quiet;
    for (int k = 0; k < n; ++k)
      marked.AddAtom("C" + std::to_string(k), Pow("C"), k >= 1 ? k - 1 : -1, 1.54f,
                     k >= 2 ? k - 2 : -1, 1.91f, k >= 3 ? k - 3 : -1, 1.0f + 0.7f * k, 1.f);
  }
  ZScatterer& plain = Chain(n, "plain");
  marked.PrepareForRefinement();
  plain.PrepareForRefinement();
  const std::uint32_t seed = FindSeed(nbCandidates, [](const Draws& d) {
    return d.change && d.mode == 1 && d.pick >= 1;
  });
  for (ZScatterer* z : {&marked, &plain}) {
    SetRandomSeed(seed);
    DrelTest::CoutCapture quiet;
    EXPECT_NO_THROW(Move(*z)) << z->GetName();
  }
  EXPECT_EQ(Values(marked), Values(plain));
  ASSERT_NE(marked.GetZMoveMinimizer(), nullptr);
  EXPECT_EQ(marked.GetZMoveMinimizer()->GetNbMinimization(), 1);
  marked.LeaveOptimization();
  plain.LeaveOptimization();
}

// Inside a real run of the crystal: conformation changes with their nested
// minimisation, and a Z-matrix that starts degenerate, end normally; the
// degenerate configuration is never the one kept.
TEST_F(ZMoves, InsideAnOptimisationRun) {
  ZScatterer& chain = Chain(12, "run");
  ZScatterer& bad = Degenerate("bad");
  bad.GetPar("Angle2-0-1")->SetIsFixed(true);
  bad.GetPar("Length2-0")->SetIsFixed(true);
  bad.GetPar("Length1-0")->SetIsFixed(true);
  MonteCarloObj run(true);
  run.AddRefinableObj(*mCrystal);
  SetRandomSeed(99);
  long trials = 3000;
  std::string out;
  {
    DrelTest::CoutCapture capture;
    EXPECT_NO_THROW(run.Optimize(trials, true, 0));
    out = capture.str();
  }
  EXPECT_NE(out.find("two atoms (C1 and C2) have the same coordinates"), std::string::npos);
  EXPECT_FALSE(run.IsOptimizing());
  EXPECT_EQ(chain.GetZMoveMinimizer(), nullptr);
  EXPECT_FALSE(chain.IsInOptimization());
  // Outside the run the degenerate row is an error again.
  EXPECT_THROW(bad.GetZAtomX(3), VarnexException);
}

// Translation and orientation parameters each share one group; every other
// parameter of the scatterer has its own; parameters of others are left.
TEST_F(ZMoves, GeneGroups) {
  ZScatterer& z = Chain(3, "genes");
  ZScatterer& other = Chain(3, "other");
  RefinableObj list(true);
  list.SetOwnsPars(false);
  list.AddPar(&other.GetParByIndex(0));
  list.AddPar(z);
  VeskVector<unsigned int> groups(list.GetNbPar());
  groups = 0u;
  unsigned int first = 1;
  z.GetGeneGroup(list, groups, first);
  EXPECT_EQ(groups(0), 0u);  // not ours
  // x y z | Occupancy | Phi Chi Psi | 12 row parameters
  const unsigned int expect[] = {1, 1, 1, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (long i = 1; i < list.GetNbPar(); ++i)
    EXPECT_EQ(groups(i), expect[i - 1]) << list.GetParByIndex(i).GetName();
  EXPECT_EQ(first, 16u);
}

}  // namespace
