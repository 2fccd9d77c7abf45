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
#include "support/trial_molecule.h"

using namespace Varnex;

namespace {

double Norm(const Quaternion& q) {
  return std::sqrt(static_cast<double>(q.Q0()) * q.Q0() + static_cast<double>(q.Q1()) * q.Q1() +
                   static_cast<double>(q.Q2()) * q.Q2() + static_cast<double>(q.Q3()) * q.Q3());
}

// Distance (A) between components i and j of a molecule's list.
double ComponentDistance(const Molecule& mol, long i, long j) {
  const ScatteringComponentList& list = mol.GetScatteringComponentList();
  float d[3] = {list(i).mX - list(j).mX, list(i).mY - list(j).mY, list(i).mZ - list(j).mZ};
  mol.GetCrystal().FractionalToOrthonormalCoords(d[0], d[1], d[2]);
  return std::sqrt(static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1] +
                   static_cast<double>(d[2]) * d[2]);
}

long IndexOf(const Molecule& mol, const MolAtom& atom) {
  const auto& atoms = mol.GetAtomList();
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i] == &atom) return static_cast<long>(i);
  return -1;
}

// The component list at the scale of the atoms (every bond as long there
// as between the atoms themselves), and a copy through the molecule's XML
// (what a save and a reload make) with the same components within 1e-5 A.
void ExpectComponentsAsSaved(const Molecule& mol) {
  for (const MolBond* bond : mol.GetBondList()) {
    const double inList =
        ComponentDistance(mol, IndexOf(mol, bond->GetAtom1()), IndexOf(mol, bond->GetAtom2()));
    EXPECT_NEAR(inList, bond->GetLength(), 1e-4) << bond->GetName();
  }
  DrelTest::CoutCapture quiet;
  const Molecule reloaded(mol);
  const ScatteringComponentList& a = mol.GetScatteringComponentList();
  const ScatteringComponentList& b = reloaded.GetScatteringComponentList();
  ASSERT_EQ(a.GetNbComponent(), b.GetNbComponent());
  for (long i = 0; i < a.GetNbComponent(); ++i) {
    float d[3] = {a(i).mX - b(i).mX, a(i).mY - b(i).mY, a(i).mZ - b(i).mZ};
    mol.GetCrystal().FractionalToOrthonormalCoords(d[0], d[1], d[2]);
    EXPECT_LT(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-5) << "component " << i;
  }
}

// The same, and a unit orientation.
void ExpectStructureAsSaved(const Molecule& mol) {
  EXPECT_NEAR(Norm(mol.GetOrientation()), 1.0, 1e-6);
  ExpectComponentsAsSaved(mol);
}

// Bonds of the component list within their band, plus what the search's
// stop cost lets one restraint keep (cost (d/sigma)^2 <= stopCost).
void ExpectBondsMeetTheirTargets(const Molecule& mol, float stopCost) {
  for (const MolBond* bond : mol.GetBondList()) {
    const double inList =
        ComponentDistance(mol, IndexOf(mol, bond->GetAtom1()), IndexOf(mol, bond->GetAtom2()));
    const double tolerance = bond->GetDelta() + bond->GetSigma() * std::sqrt(stopCost) + 1e-4;
    EXPECT_NEAR(inList, bond->GetLength0(), tolerance) << bond->GetName();
  }
}

// Four carbons at the origin with the restraints a user gives them in the
// molecule panel: three 1.5 A bonds, two 109 degree angles and a 180 degree
// dihedral (the panel's default sigma and delta).
void MakeChainOfFour(Molecule& mol, const ScatteringPower* c) {
  for (int i = 0; i < 4; ++i) mol.AddAtom(0.f, 0.f, 0.f, c, "C_" + std::to_string(i));
  for (int i = 0; i < 3; ++i) mol.AddBond(mol.GetAtom(i), mol.GetAtom(i + 1), 1.5f, 0.01f, 0.05f, 1.f);
  for (int i = 0; i < 2; ++i)
    mol.AddBondAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2), 1.9024088f, 0.01f,
                     0.05f);
  mol.AddDihedralAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), mol.GetAtom(3), 3.1415927f,
                       0.01f, 0.05f);
}

// Twelve carbons strewn far from any conformation that meets their bond
// and angle restraints.
void MakeDistortedChainOfTwelve(Molecule& mol, const ScatteringPower* c) {
  for (int i = 0; i < 12; ++i)
    mol.AddAtom(0.4f * static_cast<float>(i), 0.3f * static_cast<float>((i * 7) % 5),
                0.2f * static_cast<float>((i * 3) % 4), c, "C" + std::to_string(i));
  for (int i = 0; i + 1 < 12; ++i)
    mol.AddBond(mol.GetAtom(i), mol.GetAtom(i + 1), 1.54f, 0.01f, 0.02f, 1.f);
  for (int i = 0; i + 2 < 12; ++i)
    mol.AddBondAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2), 1.9106f, 0.01f,
                     0.02f);
}

}  // namespace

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
