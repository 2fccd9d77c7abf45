// Crystal contents, the crystal-wide component list and its clocks, options,
// the swap move, occupancy corrections and the anti-bump cost.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Random.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRight = static_cast<float>(kPi / 2);
inline float Rad(double deg) { return static_cast<float>(deg * kPi / 180.); }

// A crystal with carbon and oxygen powers; atoms are added by the tests.
struct CrystalWithPowers {
  explicit CrystalWithPowers(Crystal* c) : crystal(c) {
    carbon = new ScatteringPowerAtom("C", "C", 1.f);
    oxygen = new ScatteringPowerAtom("O", "O", 1.f);
    crystal->AddScatteringPower(carbon);
    crystal->AddScatteringPower(oxygen);
  }
  ~CrystalWithPowers() { delete crystal; }
  Atom* Add(float x, float y, float z, const std::string& name, ScatteringPowerAtom* pow) {
    Atom* a = new Atom(x, y, z, name, pow);
    crystal->AddScatterer(a);
    return a;
  }
  Crystal* crystal;
  ScatteringPowerAtom* carbon;
  ScatteringPowerAtom* oxygen;
};

}  // namespace

TEST(Crystal, DefaultCrystal) {
  Crystal crystal;
  EXPECT_EQ(crystal.GetName(), "");
  EXPECT_EQ(crystal.GetClassName(), "Crystal");
  EXPECT_EQ(crystal.GetSpaceGroup().GetSpaceGroupNumber(), 1);
  EXPECT_FLOAT_EQ(crystal.LatticePar(0), 10.f);
  EXPECT_FLOAT_EQ(crystal.LatticePar(1), 11.f);
  EXPECT_FLOAT_EQ(crystal.LatticePar(2), 12.f);
  EXPECT_FLOAT_EQ(crystal.LatticePar(3), static_cast<float>(kPi / 2 + .1));
  EXPECT_FLOAT_EQ(crystal.LatticePar(4), static_cast<float>(kPi / 2 + .2));
  EXPECT_FLOAT_EQ(crystal.LatticePar(5), static_cast<float>(kPi / 2 + .3));
  EXPECT_EQ(crystal.GetNbScatterer(), 0);
  EXPECT_EQ(crystal.GetScatteringComponentList().GetNbComponent(), 0);
  EXPECT_EQ(crystal.GetBumpMergeCost(), 0.f);
  EXPECT_EQ(crystal.GetScattererRegistry().GetName(), "List of Crystal Scatterers");
  EXPECT_EQ(crystal.GetScatteringPowerRegistry().GetName(), "List of Crystal ScatteringPowers");
  EXPECT_GE(gCrystalRegistry.Find(crystal), 0);
  EXPECT_GE(gGlobalTopRefinableObjRegistry.Find(crystal), 0);
  // The cell's option first, then the crystal's two.
  bool foundCorrection = false, foundEnantiomer = false;
  for (int i = 0; i < crystal.GetNbOption(); ++i) {
    const RefObjOpt& opt = crystal.GetOption(i);
    if (opt.GetName() == "Use Dynamical Occupancy Correction") {
      foundCorrection = true;
      EXPECT_EQ(opt.GetChoiceName(opt.GetChoice()), "Yes");
    }
    if (opt.GetName() == "Display Enantiomer") {
      foundEnantiomer = true;
      EXPECT_EQ(opt.GetChoiceName(opt.GetChoice()), "No");
    }
  }
  EXPECT_TRUE(foundCorrection);
  EXPECT_TRUE(foundEnantiomer);
}

TEST(Crystal, DestructionLeavesTheGlobalRegistries) {
  const int nbCrystal = gCrystalRegistry.GetNb();
  const int nbScatterer = gScattererRegistry.GetNb();
  const int nbPower = gScatteringPowerRegistry.GetNb();
  {
    CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
    c.Add(0.1f, 0.1f, 0.1f, "C1", c.carbon);
    c.Add(0.3f, 0.1f, 0.1f, "O1", c.oxygen);
  }
  EXPECT_EQ(gCrystalRegistry.GetNb(), nbCrystal);
  EXPECT_EQ(gScattererRegistry.GetNb(), nbScatterer);
  EXPECT_EQ(gScatteringPowerRegistry.GetNb(), nbPower);
}

TEST(Crystal, AddAndRemoveScatterers) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  Atom* c1 = c.Add(0.1f, 0.2f, 0.3f, "C1", c.carbon);
  Atom* o1 = c.Add(0.4f, 0.5f, 0.6f, "O1", c.oxygen);
  EXPECT_EQ(&c1->GetCrystal(), c.crystal);
  EXPECT_GE(c.crystal->GetSubRefObjRegistry().Find(*c1), 0);
  EXPECT_EQ(c.crystal->GetNbScatterer(), 2);
  EXPECT_EQ(&c.crystal->GetScatt(1), o1);

  const ScatteringComponentList& list = c.crystal->GetScatteringComponentList();
  ASSERT_EQ(list.GetNbComponent(), 2);
  EXPECT_EQ(list(0).mpScattPow, c.carbon);
  EXPECT_FLOAT_EQ(list(1).mZ, 0.6f);

  EXPECT_TRUE(c.crystal->RemoveScatterer(c1));
  EXPECT_EQ(c.crystal->GetNbScatterer(), 1);
  EXPECT_EQ(c.crystal->GetSubRefObjRegistry().Find(*static_cast<RefinableObj*>(o1)) >= 0, true);
  const ScatteringComponentList& after = c.crystal->GetScatteringComponentList();
  ASSERT_EQ(after.GetNbComponent(), 1);
  EXPECT_EQ(after(0).mpScattPow, c.oxygen);

  // A scatterer the crystal does not hold is left alone.
  Atom stranger(0.f, 0.f, 0.f, "S", c.carbon);
  DrelTest::CoutCapture out;
  EXPECT_FALSE(c.crystal->RemoveScatterer(&stranger));
  EXPECT_NE(out.str().find("is not in the crystal"), std::string::npos);
  EXPECT_EQ(c.crystal->GetNbScatterer(), 1);
}

// A detached scatterer lives on, owned by the caller: it has left the
// crystal's lists and the component list. A crystal built for internal use
// is in no global registry.
TEST(Crystal, DetachScattererAndInternalCrystal) {
  const int nbCrystal = gCrystalRegistry.GetNb(), nbTop = gGlobalTopRefinableObjRegistry.GetNb(),
            nbObj = gGlobalRefinableObjRegistry.GetNb();
  auto* internal = new Crystal(8, 9, 10, kRight, kRight, kRight, "P1", Crystal::InternalUse{});
  EXPECT_EQ(gCrystalRegistry.GetNb(), nbCrystal);
  EXPECT_EQ(gGlobalTopRefinableObjRegistry.GetNb(), nbTop);
  EXPECT_EQ(gGlobalRefinableObjRegistry.GetNb(), nbObj);
  CrystalWithPowers c(internal);
  Atom* c1 = c.Add(0.1f, 0.2f, 0.3f, "C1", c.carbon);
  c.Add(0.4f, 0.5f, 0.6f, "O1", c.oxygen);
  ASSERT_EQ(c.crystal->GetScatteringComponentList().GetNbComponent(), 2);
  EXPECT_TRUE(c.crystal->DetachScatterer(c1));
  EXPECT_EQ(c.crystal->GetNbScatterer(), 1);
  EXPECT_LT(c.crystal->GetSubRefObjRegistry().Find(*static_cast<RefinableObj*>(c1)), 0);
  EXPECT_EQ(c.crystal->GetScatteringComponentList().GetNbComponent(), 1);
  {
    DrelTest::CoutCapture out;
    EXPECT_FALSE(c.crystal->DetachScatterer(c1));
    EXPECT_NE(out.str().find("is not in the crystal"), std::string::npos);
  }
  // The caller owns it now (the crystal would otherwise delete it twice).
  EXPECT_EQ(c1->GetName(), "C1");
  delete c1;
}

TEST(Crystal, ScatteringPowerInUseIsNotRemoved) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  Atom* o1 = c.Add(0.4f, 0.5f, 0.6f, "O1", c.oxygen);
  c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 2.5f);
  c.crystal->SetBumpMergeDistance(*c.oxygen, *c.oxygen, 2.f);
  {
    DrelTest::CoutCapture out;
    EXPECT_FALSE(c.crystal->RemoveScatteringPower(c.oxygen));
    EXPECT_EQ(out.str(), "The scattering power O is used by O1: it cannot be removed\n");
  }
  EXPECT_EQ(c.crystal->GetScatteringPowerRegistry().GetNb(), 2);
  EXPECT_EQ(o1->GetScatteringPower(), c.oxygen);

  // An unused power goes, with the anti-bump distances declared for it.
  EXPECT_TRUE(c.crystal->RemoveScatteringPower(c.carbon));
  EXPECT_EQ(c.crystal->GetScatteringPowerRegistry().GetNb(), 1);
  ASSERT_EQ(c.crystal->GetBumpMergeParList().size(), 1u);
  EXPECT_EQ(c.crystal->GetBumpMergeParList()[0].first.first, c.oxygen);
  c.carbon = nullptr;

  EXPECT_TRUE(c.crystal->RemoveScatterer(o1));
  EXPECT_TRUE(c.crystal->RemoveScatteringPower(c.oxygen));
  EXPECT_TRUE(c.crystal->GetBumpMergeParList().empty());
  EXPECT_EQ(c.crystal->GetBumpMergeCost(), 0.f);
}

TEST(Crystal, ScatteringPowerByNameIsTheLastRegistered) {
  Crystal crystal(8, 8, 8, "P1");
  ScatteringPowerAtom* first = new ScatteringPowerAtom("Ox", "O", 1.f);
  ScatteringPowerAtom* second = new ScatteringPowerAtom("Ox", "O", 2.f);
  crystal.AddScatteringPower(first);
  crystal.AddScatteringPower(second);
  EXPECT_EQ(&crystal.GetScatteringPower("Ox"), second);
  SaveAllObjectsFunction old = SetSaveAllObjectsHook(nullptr);
  DrelTest::CoutCapture out;
  EXPECT_THROW(crystal.GetScatteringPower("Nope"), VarnexException);
  SetSaveAllObjectsHook(old);
  EXPECT_NE(out.str().find("ObjRegistry<T>::Find(Nope): Not found !!"), std::string::npos);
}

TEST(Crystal, ComponentListIsRebuiltOnlyWhenAnInputChanged) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  Atom* c1 = c.Add(0.1f, 0.1f, 0.1f, "C1", c.carbon);
  Atom* c2 = c.Add(0.5f, 0.5f, 0.5f, "C2", c.carbon);
  c.Add(0.8f, 0.8f, 0.8f, "O1", c.oxygen);

  const ScatteringComponentList* list = &c.crystal->GetScatteringComponentList();
  const std::uint64_t built = c.crystal->GetClockScattCompList().GetStamp();
  // Nothing changed: same list, no rebuild, and the cost reuses the table.
  c.crystal->GetScatteringComponentList();
  c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 1.5f);
  c.crystal->GetBumpMergeCost();
  EXPECT_EQ(c.crystal->GetClockScattCompList().GetStamp(), built);
  EXPECT_EQ(&c.crystal->GetScatteringComponentList(), list);

  // Moving one atom rebuilds the list and its corrections: C2 onto C1.
  EXPECT_FLOAT_EQ((*list)(0).mDynPopCorr, 1.f);
  c2->SetX(0.1f);
  c2->SetY(0.1f);
  c2->SetZ(0.105f);  // 0.04 A from C1
  const ScatteringComponentList& moved = c.crystal->GetScatteringComponentList();
  EXPECT_GT(c.crystal->GetClockScattCompList().GetStamp(), built);
  EXPECT_FLOAT_EQ(moved(1).mX, 0.1f);
  EXPECT_FLOAT_EQ(moved(0).mDynPopCorr, 0.5f);
  EXPECT_FLOAT_EQ(moved(1).mDynPopCorr, 0.5f);
  EXPECT_FLOAT_EQ(moved(2).mDynPopCorr, 1.f);

  // A changed occupancy is an input too.
  const std::uint64_t beforeOcc = c.crystal->GetClockScattCompList().GetStamp();
  c1->SetOccupancy(0.5f);
  EXPECT_FLOAT_EQ(c.crystal->GetScatteringComponentList()(0).mOccupancy, 0.5f);
  EXPECT_GT(c.crystal->GetClockScattCompList().GetStamp(), beforeOcc);

  // Switching the correction off takes effect at the next request.
  c.crystal->SetUseDynPopCorr(0);
  const ScatteringComponentList& off = c.crystal->GetScatteringComponentList();
  for (long i = 0; i < off.GetNbComponent(); ++i) EXPECT_EQ(off(i).mDynPopCorr, 1.f);
  c.crystal->SetUseDynPopCorr(1);
  EXPECT_FLOAT_EQ(c.crystal->GetScatteringComponentList()(0).mDynPopCorr, 0.5f);
}

TEST(Crystal, LatticeChangeRebuildsListAndDistances) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  c.Add(0.1f, 0.1f, 0.1f, "C1", c.carbon);
  c.Add(0.2f, 0.1f, 0.1f, "C2", c.carbon);
  EXPECT_NEAR(c.crystal->MinDistanceTable(0.1f)(0, 1), 0.8f, 1e-3f);
  c.crystal->SetBumpMergeDistance(*c.carbon, *c.carbon, 1.6f);
  EXPECT_NEAR(c.crystal->GetBumpMergeCost(), 2 * 25.f, 1e-3f);  // both rows, half distance

  const std::uint64_t built = c.crystal->GetClockScattCompList().GetStamp();
  c.crystal->GetPar("a")->SetValue(4.f);
  c.crystal->GetScatteringComponentList();
  EXPECT_GT(c.crystal->GetClockScattCompList().GetStamp(), built);
  EXPECT_NEAR(c.crystal->MinDistanceTable(0.1f)(0, 1), 0.4f, 1e-3f);
  // r = 0.25: merge pair 2 x (5 sin(0.75 pi))^2
  const float t = 5.f * std::sin(static_cast<float>(kPi) * 0.75f);
  EXPECT_NEAR(c.crystal->GetBumpMergeCost(), 2 * t * t, 2e-2f);  // fixed-point positions
}

TEST(Crystal, ImpossibleCellMakesTheCostVeryLarge) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  c.Add(0.1f, 0.1f, 0.1f, "C1", c.carbon);
  EXPECT_EQ(c.crystal->GetLogLikelihood(), 0.f);
  // Three angles whose sum exceeds 360 degrees admit no cell.
  c.crystal->GetPar("alpha")->SetValue(2.9f);
  c.crystal->GetPar("beta")->SetValue(2.9f);
  c.crystal->GetPar("gamma")->SetValue(2.9f);
  EXPECT_EQ(c.crystal->GetLogLikelihood(), Crystal::kImpossibleCellCost);
  c.crystal->GetPar("gamma")->SetValue(kRight);
  c.crystal->GetPar("beta")->SetValue(kRight);
  c.crystal->GetPar("alpha")->SetValue(kRight);
  EXPECT_EQ(c.crystal->GetLogLikelihood(), 0.f);
}

TEST(Crystal, EnterOptimizationSetsCoordinateStepsToATenthOfAnAngstrom) {
  CrystalWithPowers c(new Crystal(5, 10, 20, "P1"));
  Atom* a = c.Add(0.1f, 0.1f, 0.1f, "C1", c.carbon);
  c.crystal->EnterOptimization();
  EXPECT_FLOAT_EQ(a->GetPar("x")->GetGlobalOptStep(), 0.02f);
  EXPECT_FLOAT_EQ(a->GetPar("y")->GetGlobalOptStep(), 0.01f);
  EXPECT_FLOAT_EQ(a->GetPar("z")->GetGlobalOptStep(), 0.005f);
  EXPECT_FLOAT_EQ(a->GetPar("C1occup")->GetGlobalOptStep(), 0.2f);
  c.crystal->LeaveOptimization();
}

TEST(Crystal, RandomMoveSwapsTwoScatterersAboutOnceInFifty) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  Atom* a = c.Add(0.1f, 0.2f, 0.3f, "C1", c.carbon);
  Atom* b = c.Add(0.6f, 0.7f, 0.8f, "O1", c.oxygen);
  c.crystal->EnterOptimization();
  c.crystal->PrepareForRefinement();
  a->PrepareForRefinement();
  b->PrepareForRefinement();
  SetRandomSeed(1);
  const int nbCycle = 10000;
  int nbSwap = 0, nbMoved = 0;
  for (int i = 0; i < nbCycle; ++i) {
    const float ax = a->GetX(), ay = a->GetY(), az = a->GetZ();
    const float bx = b->GetX(), by = b->GetY(), bz = b->GetZ();
    c.crystal->ClearRandomMoveDone();
    c.crystal->GlobalOptRandomMove(1.f, gRefParTypeTranslation);
    // A second call in the same cycle does nothing.
    c.crystal->GlobalOptRandomMove(1.f, gRefParTypeTranslation);
    if (a->GetX() == bx && a->GetY() == by && a->GetZ() == bz && b->GetX() == ax &&
        b->GetY() == ay && b->GetZ() == az)
      ++nbSwap;
    else if (a->GetX() != ax || b->GetY() != by)
      ++nbMoved;
  }
  c.crystal->LeaveOptimization();
  EXPECT_EQ(nbSwap + nbMoved, nbCycle);
  EXPECT_GT(nbSwap, 140);  // 2% of 10000 = 200, sd 14
  EXPECT_LT(nbSwap, 260);

  // One scatterer: never a swap.
  CrystalWithPowers single(new Crystal(8, 8, 8, "P1"));
  Atom* s = single.Add(0.1f, 0.2f, 0.3f, "C1", single.carbon);
  single.crystal->EnterOptimization();
  s->PrepareForRefinement();
  int nbUnmoved = 0;
  for (int i = 0; i < 2000; ++i) {
    const float x = s->GetX();
    single.crystal->ClearRandomMoveDone();
    single.crystal->GlobalOptRandomMove(1.f, gRefParTypeTranslation);
    if (s->GetX() == x) ++nbUnmoved;
  }
  single.crystal->LeaveOptimization();
  EXPECT_LT(nbUnmoved, 20);  // only when the draw is exactly 0.5
}

TEST(Crystal, SwapRespectsFixedCoordinates) {
  CrystalWithPowers c(new Crystal(8, 8, 8, "P1"));
  Atom* a = c.Add(0.1f, 0.2f, 0.3f, "C1", c.carbon);
  Atom* b = c.Add(0.6f, 0.7f, 0.8f, "O1", c.oxygen);
  a->GetPar("z")->SetIsFixed(true);
  b->GetPar("z")->SetIsFixed(true);
  a->GetPar("x")->SetIsFixed(true);
  // Without PrepareForRefinement the base move has nothing to move, so only
  // a swap changes the atoms.
  SetRandomSeed(3);
  for (int i = 0; i < 3000 && a->GetY() == 0.2f; ++i) {
    c.crystal->ClearRandomMoveDone();
    c.crystal->GlobalOptRandomMove(1.f, gRefParTypeTranslation);
  }
  EXPECT_FLOAT_EQ(a->GetY(), 0.7f);
  EXPECT_FLOAT_EQ(b->GetY(), 0.2f);
  EXPECT_FLOAT_EQ(a->GetX(), 0.1f);  // fixed
  EXPECT_FLOAT_EQ(b->GetX(), 0.1f);
  EXPECT_FLOAT_EQ(a->GetZ(), 0.3f);
  EXPECT_FLOAT_EQ(b->GetZ(), 0.8f);
}

TEST(Crystal, GeneGroupOfTheLattice) {
  Crystal crystal(8, 9, 10, "P1");
  VeskVector<unsigned int> group(crystal.GetNbPar());
  group = 0u;
  unsigned int first = 3;
  crystal.GetGeneGroup(crystal, group, first);
  for (long i = 0; i < crystal.GetNbPar(); ++i) EXPECT_EQ(group(i), 3u);
  EXPECT_EQ(first, 4u);
}

// ---------------------------------------------------------------------------
// Occupancy corrections of atoms on special positions and overlapping atoms.

TEST(Crystal, OccupancyCorrectionOnSpecialPositions) {
  struct Case {
    const char* group;
    float x, y, z;
    float expected;
  };
  const Case cases[] = {
      {"P-1", 0.f, 0.f, 0.f, 0.5f},        // inversion centre
      {"P-1", 0.5f, 0.f, 0.5f, 0.5f},      // another one
      {"P-1", 0.2f, 0.3f, 0.4f, 1.f},      // general position
      {"Pm", 0.2f, 0.f, 0.3f, 0.5f},       // on the mirror y = 0
      {"Pm", 0.2f, 0.5f, 0.3f, 0.5f},      // on the mirror y = 1/2
      {"Pm", 0.2f, 0.1f, 0.3f, 1.f},       // 2 A from its mirror image
      {"P2", 0.f, 0.3f, 0.f, 0.5f},        // two-fold axis
      {"P4", 0.f, 0.f, 0.3f, 0.25f},       // four-fold axis
      {"P4", 0.5f, 0.5f, 0.7f, 0.25f},     // the other four-fold axis
      {"P4", 0.5f, 0.f, 0.2f, 0.5f},       // two-fold axis of P4
      {"P3", 0.f, 0.f, 0.1f, 1.f / 3},     // three-fold axis
      {"P4/mmm", 0.f, 0.f, 0.f, 1.f / 16}, // site symmetry of order 16
  };
  for (const Case& k : cases) {
    CrystalWithPowers c(new Crystal(10, 10, 10, k.group));
    c.Add(k.x, k.y, k.z, "C1", c.carbon);
    const ScatteringComponentList& list = c.crystal->GetScatteringComponentList();
    EXPECT_NEAR(list(0).mDynPopCorr, k.expected, 1e-5f)
        << k.group << " at " << k.x << "," << k.y << "," << k.z;
  }
}

TEST(Crystal, OccupancyCorrectionOfOverlappingIdenticalAtoms) {
  struct Case {
    float separation;  // A, along a of a 10 A cubic cell
    float expected;
  };
  // Overlap distance 1 A, merge distance 0.1 A.
  const Case cases[] = {{0.f, 0.5f}, {0.05f, 0.5f}, {0.55f, 2.f / 3}, {1.0f, 1.f}, {1.5f, 1.f}};
  for (const Case& k : cases) {
    CrystalWithPowers c(new Crystal(10, 10, 10, "P1"));
    c.Add(0.3f, 0.3f, 0.3f, "C1", c.carbon);
    c.Add(0.3f + k.separation / 10.f, 0.3f, 0.3f, "C2", c.carbon);
    c.Add(0.3f + k.separation / 20.f, 0.3f, 0.3f, "O1", c.oxygen);  // another element
    const ScatteringComponentList& list = c.crystal->GetScatteringComponentList();
    EXPECT_NEAR(list(0).mDynPopCorr, k.expected, 2e-3f) << k.separation;
    EXPECT_NEAR(list(1).mDynPopCorr, k.expected, 2e-3f) << k.separation;
    EXPECT_FLOAT_EQ(list(2).mDynPopCorr, 1.f) << k.separation;
  }
  // A dummy atom takes no part.
  CrystalWithPowers c(new Crystal(10, 10, 10, "P1"));
  c.Add(0.3f, 0.3f, 0.3f, "C1", c.carbon);
  c.crystal->AddScatterer(new Atom(0.3f, 0.3f, 0.3f, "X", nullptr));
  const ScatteringComponentList& list = c.crystal->GetScatteringComponentList();
  EXPECT_FLOAT_EQ(list(0).mDynPopCorr, 1.f);
  EXPECT_FLOAT_EQ(list(1).mDynPopCorr, 1.f);
}

// ---------------------------------------------------------------------------
// Anti-bump cost

TEST(Crystal, AntiBumpCostCases) {
  const float tanTerm = std::tan(static_cast<float>(kPi / 2) * 0.75f) * 10.f;  // r = 1/4
  struct Case {
    const char* group;
    const char* pairs;  // "CO": (C, O) 2.5 A; "OC": (O, C) 2.5 A; "CO5": then (C, O) 5 A
    float expected;
  };
  const Case cases[] = {
      {"P1", "", 0.f},
      {"P1", "CO", 100.f},  // (tan(pi/4) x 10)^2
      {"P1", "OC", 100.f},  // counted once, from the O row
      {"P-1", "CO", 200.f},  // times the number of symmetry operations
      {"P1", "CO5", tanTerm * tanTerm},  // the later declaration wins
      {"P1", "far", 0.f},
  };
  for (const Case& k : cases) {
    CrystalWithPowers c(new Crystal(10, 10, 10, k.group));
    c.Add(0.3f, 0.3f, 0.3f, "C1", c.carbon);
    c.Add(0.425f, 0.3f, 0.3f, "O1", c.oxygen);  // 1.25 A
    const std::string pairs = k.pairs;
    if (pairs == "CO" || pairs == "CO5") c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 2.5f);
    if (pairs == "OC") c.crystal->SetBumpMergeDistance(*c.oxygen, *c.carbon, 2.5f);
    if (pairs == "CO5") c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 5.f);
    if (pairs == "far") c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 1.2f);
    EXPECT_NEAR(c.crystal->GetBumpMergeCost(), k.expected, 1e-3f * (1 + k.expected))
        << k.group << " " << k.pairs;
    EXPECT_EQ(c.crystal->GetLogLikelihood(), c.crystal->GetBumpMergeCost());
  }
}

TEST(Crystal, AntiBumpMergePairs) {
  CrystalWithPowers c(new Crystal(10, 10, 10, "P1"));
  Atom* a = c.Add(0.3f, 0.3f, 0.3f, "C1", c.carbon);
  Atom* b = c.Add(0.4f, 0.3f, 0.3f, "C2", c.carbon);
  c.crystal->SetBumpMergeDistance(*c.carbon, *c.carbon, 2.f);  // same power: may merge
  ASSERT_TRUE(c.crystal->GetBumpMergeParList()[0].second.mCanOverlap);
  EXPECT_NEAR(c.crystal->GetBumpMergeCost(), 50.f, 1e-3f);  // 25 from each atom
  b->SetX(0.3f);  // exactly on top: free
  EXPECT_NEAR(c.crystal->GetBumpMergeCost(), 0.f, 1e-3f);
  // Not allowed to merge: very costly when close.
  c.crystal->SetBumpMergeDistance(*c.carbon, *c.carbon, 2.f, false);
  b->SetX(0.31f);
  EXPECT_GT(c.crystal->GetBumpMergeCost(), 1e4f);
  a->SetX(0.7f);
  EXPECT_EQ(c.crystal->GetBumpMergeCost(), 0.f);
}

// The cost from every C-O and O-O contact, each symmetry copy at its
// shortest lattice image, found by brute force.
namespace {
float BruteForceCost(const Crystal& crystal, const std::vector<Atom*>& atoms,
                     const ScatteringPower* carbon, float dCO, float dOO) {
  const SpaceGroup& spg = crystal.GetSpaceGroup();
  double cost = 0;
  for (const Atom* ai : atoms)
    for (const Atom* aj : atoms) {
      float d0;
      if (ai->GetScatteringPower() == carbon && aj->GetScatteringPower() != carbon)
        d0 = dCO;
      else if (ai->GetScatteringPower() != carbon && aj->GetScatteringPower() != carbon)
        d0 = dOO;
      else
        continue;
      const VeskMatrix<float> sym = spg.GetAllSymmetrics(aj->GetX(), aj->GetY(), aj->GetZ());
      for (long s = 0; s < sym.rows(); ++s) {
        if (ai == aj && s == 0) continue;  // the atom itself
        double best = 1e30;
        for (int tx = -2; tx <= 2; ++tx)
          for (int ty = -2; ty <= 2; ++ty)
            for (int tz = -2; tz <= 2; ++tz) {
              float dx = sym(s, 0) - ai->GetX(), dy = sym(s, 1) - ai->GetY(),
                    dz = sym(s, 2) - ai->GetZ();
              dx += tx - std::round(dx);
              dy += ty - std::round(dy);
              dz += tz - std::round(dz);
              crystal.FractionalToOrthonormalCoords(dx, dy, dz);
              best = std::min(best, double(dx) * dx + double(dy) * dy + double(dz) * dz);
            }
        const double r = std::sqrt(best) / d0;
        if (r > 1) continue;
        const double t = std::tan(kPi / 2 * (1 - r)) * 10;
        cost += t * t;
      }
    }
  return static_cast<float>(cost * spg.GetNbSymmetrics());
}
}  // namespace

// Shortest distance from (x, y, z) to any copy of the atoms, and to its own
// other copies, by brute force.
float BruteForceMinDistance(const Crystal& crystal, float x, float y, float z,
                            const std::vector<Atom*>& atoms) {
  std::vector<std::array<float, 3>> sites;
  for (const Atom* a : atoms) sites.push_back({a->GetX(), a->GetY(), a->GetZ()});
  sites.push_back({x, y, z});
  double best = 1e30;
  const SpaceGroup& spg = crystal.GetSpaceGroup();
  for (std::size_t k = 0; k < sites.size(); ++k) {
    const VeskMatrix<float> sym = spg.GetAllSymmetrics(sites[k][0], sites[k][1], sites[k][2]);
    for (long s = 0; s < sym.rows(); ++s) {
      if (k + 1 == sites.size() && s == 0) continue;
      for (int tx = -2; tx <= 2; ++tx)
        for (int ty = -2; ty <= 2; ++ty)
          for (int tz = -2; tz <= 2; ++tz) {
            float dx = sym(s, 0) - x, dy = sym(s, 1) - y, dz = sym(s, 2) - z;
            dx += tx - std::round(dx);
            dy += ty - std::round(dy);
            dz += tz - std::round(dz);
            crystal.FractionalToOrthonormalCoords(dx, dy, dz);
            best = std::min(best, double(dx) * dx + double(dy) * dy + double(dz) * dz);
          }
    }
  }
  return static_cast<float>(std::sqrt(best));
}

TEST(Crystal, AntiBumpCostEqualsBruteForceInObliqueCells) {
  struct Case {
    const char* group;
    float a, b, c, alpha, beta, gamma;
  };
  const Case cases[] = {{"P21/c", 6.1f, 8.3f, 9.7f, 90, 115, 90},
                        {"P63/m", 7.f, 7.f, 5.f, 90, 90, 120},
                        {"Pnma", 7.5f, 5.2f, 9.1f, 90, 90, 90},
                        {"P-1", 5.3f, 6.2f, 7.1f, 72, 105, 118}};
  std::mt19937 rnd(12345);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  for (const Case& k : cases)
    for (int correction = 0; correction < 2; ++correction) {
      CrystalWithPowers c(new Crystal(k.a, k.b, k.c, Rad(k.alpha), Rad(k.beta), Rad(k.gamma),
                                      k.group));
      // Atoms at least 1.1 A from every other copy, so that no single
      // contact dominates the sum.
      std::vector<Atom*> atoms;
      for (int i = 0; i < 8; ++i)
        for (int attempt = 0; attempt < 2000; ++attempt) {
          const float x = u(rnd), y = u(rnd), z = u(rnd);
          if (BruteForceMinDistance(*c.crystal, x, y, z, atoms) < 1.1f) continue;
          atoms.push_back(c.Add(x, y, z, "A" + std::to_string(i), i % 2 ? c.oxygen : c.carbon));
          break;
        }
      ASSERT_GE(atoms.size(), 4u) << k.group;
      c.crystal->SetUseDynPopCorr(correction);
      c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, 2.2f, false);
      c.crystal->SetBumpMergeDistance(*c.oxygen, *c.oxygen, 1.9f, false);
      const float expected = BruteForceCost(*c.crystal, atoms, c.carbon, 2.2f, 1.9f);
      ASSERT_GT(expected, 0.f) << k.group;  // the fixture has contacts
      EXPECT_NEAR(c.crystal->GetBumpMergeCost(), expected, 2e-3f * expected)
          << k.group << " correction " << correction;
    }
}

TEST(Crystal, AntiBumpCostSeesContactsAcrossTheFaceOfTheAsymmetricUnit) {
  // In P21/c the asymmetric unit ends at z = 1/4; contacts of an atom just
  // below that face with atoms beyond it must all be seen.
  struct Case {
    float a, c, beta;  // b = 8
    float xyzC[3], xyzO[3];
    float bump;
  };
  const Case cases[] = {
      // O 1.55 A away, beyond the 1 A margin of the occupancy correction.
      {6.f, 9.7f, 115.f, {0.3f, 0.3f, 0.24f}, {0.3f, 0.3f, 0.40f}, 2.2f},
      // O 2.79 A away along c*, which in this oblique cell is more than
      // 3 A / c in fractional z: the margin must be taken along c*.
      {6.f, 20.f, 125.f, {0.3f, 0.3f, 0.245f}, {0.625f, 0.3f, 0.415f}, 3.f},
      // The same in a cell large enough for the folded image to be right.
      {14.f, 20.f, 125.f, {0.3f, 0.3f, 0.245f}, {0.4393f, 0.3f, 0.415f}, 3.f},
      // An anti-bump distance above 3 A widens the margin with it.
      {6.f, 20.f, 125.f, {0.3f, 0.3f, 0.245f}, {0.6853f, 0.3f, 0.4465f}, 3.6f},
  };
  for (const Case& k : cases)
    for (int correction = 0; correction < 2; ++correction) {
      CrystalWithPowers c(new Crystal(k.a, 8.f, k.c, kRight, Rad(k.beta), kRight, "P21/c"));
      std::vector<Atom*> atoms = {c.Add(k.xyzC[0], k.xyzC[1], k.xyzC[2], "C1", c.carbon),
                                  c.Add(k.xyzO[0], k.xyzO[1], k.xyzO[2], "O1", c.oxygen)};
      c.crystal->SetUseDynPopCorr(correction);
      c.crystal->SetBumpMergeDistance(*c.carbon, *c.oxygen, k.bump, false);
      const float expected = BruteForceCost(*c.crystal, atoms, c.carbon, k.bump, 0.f);
      ASSERT_GT(expected, 0.f);
      // Near the anti-bump distance the cost is steep in the fixed-point
      // positions: 1% of it.
      EXPECT_NEAR(c.crystal->GetBumpMergeCost(), expected, 1e-2f * expected)
          << "c " << k.c << " correction " << correction;
    }
}
