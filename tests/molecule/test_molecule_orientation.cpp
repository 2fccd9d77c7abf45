// The molecule's orientation stays a rotation whatever moves its four
// parameters: the conformation search, a global optimisation, Randomize,
// values set one by one. The structure in memory (the component list the
// structure factors, the anti-bump cost and the CIF read) is then the one a
// save writes and a reload gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Random.h"
#include "mol_fixture.h"
#include "support/capture.h"
#include "support/molecule_checks.h"
#include "support/trial_molecule.h"

using namespace Varnex;

using DrelTest::ExpectBondsMeetTheirTargets;
using DrelTest::ExpectComponentsAsSaved;
using DrelTest::ExpectStructureAsSaved;
using DrelTest::MakeChainOfFour;
using DrelTest::MakeDistortedChainOfTwelve;

TEST(MoleculeOrientation, TheConformationSearchLeavesARotationAndTheSavedStructure) {
  struct Case {
    const char* what;
    void (*make)(Molecule&, const ScatteringPower*);
    std::uint32_t seed;
  };
  const Case cases[] = {{"chain of four", MakeChainOfFour, 3},
                        {"chain of four", MakeChainOfFour, 11},
                        {"distorted chain of twelve", MakeDistortedChainOfTwelve, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.what) + ", seed " + std::to_string(k.seed));
    DrelTest::MolCrystal fx;
    auto* mol = new Molecule(*fx.crystal, "Chain");
    fx.crystal->AddScatterer(mol);
    k.make(*mol, fx.c);
    mol->SetX(0.5f);
    mol->SetY(0.5f);
    mol->SetZ(0.5f);
    const float stopCost = static_cast<float>(mol->GetAtomList().size());
    SetRandomSeed(k.seed);
    {
      DrelTest::CoutCapture quiet;
      mol->OptimizeConformation(100000, stopCost);
    }
    ASSERT_LE(mol->GetLogLikelihood(), stopCost);
    ExpectStructureAsSaved(*mol);
    ExpectBondsMeetTheirTargets(*mol, stopCost);
    // The crystal-wide list (what the CIF and the structure factors read)
    // holds the same components.
    const ScatteringComponentList& all = fx.crystal->GetScatteringComponentList();
    const ScatteringComponentList& own = mol->GetScatteringComponentList();
    ASSERT_EQ(all.GetNbComponent(), own.GetNbComponent());
    for (long i = 0; i < own.GetNbComponent(); ++i) EXPECT_FLOAT_EQ(all(i).mX, own(i).mX);
  }
}

TEST(MoleculeOrientation, AShortGlobalOptimisationWithTheOrientationFreeKeepsARotation) {
  DrelTest::TrialMolecule problem;
  Molecule& mol = problem.GetMolecule();
  for (const char* q : {"Q0", "Q1", "Q2", "Q3"})
    ASSERT_FALSE(mol.GetPar(mol.GetName() + q)->IsFixed()) << q;
  // One atom pulled out of place: the run improves on its start, so what
  // it ends on (its best configuration) has a turned orientation.
  RefinablePar& x = *mol.GetPar(&mol.GetAtom(0).X());
  x.SetValue(x.GetValue() + 0.3f);
  SetRandomSeed(5);
  problem.Run(3000);
  EXPECT_NE(mol.GetOrientation().Q0(), 1.f) << "the orientation moved";
  ExpectStructureAsSaved(mol);
}

TEST(MoleculeOrientation, RandomizeAndValuesSetOneByOneGiveTheStructureOfTheUnitQuaternion) {
  DrelTest::MolCrystal fx;
  auto* mol = new Molecule(*fx.crystal, "M");
  fx.crystal->AddScatterer(mol);
  MakeChainOfFour(*mol, fx.c);
  for (int i = 0; i < 4; ++i) {
    mol->GetAtom(i).X() = 1.5f * static_cast<float>(i);
    mol->GetAtom(i).Y() = 0.3f * static_cast<float>(i % 2);
  }
  mol->SetX(0.5f);
  mol->SetY(0.5f);
  mol->SetZ(0.5f);

  // Set one at a time, the four values are off the unit sphere in between:
  // the components are those of the rotation they end on.
  const float set[4] = {2.f, 0.f, 0.f, 2.f};  // a quarter turn about z, scaled
  for (int i = 0; i < 4; ++i)
    mol->GetPar(std::string("M") + "Q" + std::to_string(i))->SetValue(set[i]);
  ExpectComponentsAsSaved(*mol);
  const ScatteringComponentList& list = mol->GetScatteringComponentList();
  // Atom 3 lies 2.25 A along x from the centroid: after the quarter turn,
  // 2.25 A along y, at the unit scale.
  EXPECT_NEAR((list(3).mY - 0.5f) * 10.f, 2.25f, 1e-4);
  mol->NormalizeOrientation();
  EXPECT_NEAR(mol->GetOrientation().Q0(), std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(mol->GetOrientation().Q3(), std::sqrt(0.5), 1e-6);

  // Orientation values given limits are drawn one by one by Randomize.
  for (int i = 0; i < 4; ++i) {
    RefinablePar& q = *mol->GetPar(std::string("M") + "Q" + std::to_string(i));
    q.SetHumanMin(-1.f);
    q.SetHumanMax(1.f);
    q.SetIsLimited(true);
  }
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    SetRandomSeed(seed);
    {
      DrelTest::CoutCapture quiet;
      fx.crystal->RandomizeConfiguration();
    }
    ExpectStructureAsSaved(*mol);
  }
}
