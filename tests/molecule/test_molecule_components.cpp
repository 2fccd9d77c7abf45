// The molecule's scattering components in crystal coordinates, against
// positions computed with gemmi's unit cell (tools/gen_molecule_component_fixture.py).
#include <gtest/gtest.h>

#include <cmath>

#include "mol_fixture.h"

using namespace Varnex;

namespace {
#include "component_fixture.inc"

// Checks that a molecule's atoms come out at the right fractional coordinates, with the right
// powers and occupancies. Atom coordinates in angstroms are taken about their centroid, turned by
// the orientation quaternion, converted through the cell and shifted by the molecule's fractional
// position. One test compares tabulated results in two cells, the other uses values worked by hand
// in a 10 A cube. A lattice change must show at the next call of GetScatteringComponentList.
constexpr float kDeg = static_cast<float>(M_PI / 180.0);
}  // namespace

TEST(MoleculeComponents, TurnedMoleculeInObliqueCellsFollowsTheLattice) {
  const float* c0 = kFixCells[0];
  // The cell angles are tabulated in degrees but the constructor takes radians, hence the factor
  // on the last three values.
  Crystal crystal(c0[0], c0[1], c0[2], c0[3] * kDeg, c0[4] * kDeg, c0[5] * kDeg, "P1");
  ScatteringPowerAtom* carbon = new ScatteringPowerAtom("C", "C", 1.f);
  crystal.AddScatteringPower(carbon);
  Molecule* mol = new Molecule(crystal, "M");
  const int n = static_cast<int>(sizeof(kFixAtoms) / sizeof(kFixAtoms[0]));
  // The last atom gets a null power. It must still produce a component, with a null power and the
  // name "Dummy".
  for (int i = 0; i < n; ++i)
    mol->AddAtom(kFixAtoms[i][0], kFixAtoms[i][1], kFixAtoms[i][2], i + 1 < n ? carbon : nullptr,
                 "A" + std::to_string(i));
  const Quaternion q =
      Quaternion::RotationQuaternion(kFixAngle, kFixAxis[0], kFixAxis[1], kFixAxis[2]);
  const char* qName[4] = {"MQ0", "MQ1", "MQ2", "MQ3"};
  const float qValue[4] = {q.Q0(), q.Q1(), q.Q2(), q.Q3()};
  for (int k = 0; k < 4; ++k) mol->GetPar(qName[k])->SetValue(qValue[k]);
  mol->SetX(kFixPosition[0]);
  mol->SetY(kFixPosition[1]);
  mol->SetZ(kFixPosition[2]);
  crystal.AddScatterer(mol);

  for (int cell = 0; cell < 2; ++cell) {
    SCOPED_TRACE(cell);
    if (cell == 1) {
      // A lattice change alone must move every component.
      const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
      // SetHumanValue takes the angles in degrees, so the table values go in without kDeg.
      for (int k = 0; k < 6; ++k) crystal.GetPar(names[k])->SetHumanValue(kFixCells[1][k]);
    }
    const ScatteringComponentList& list = mol->GetScatteringComponentList();
    ASSERT_EQ(list.GetNbComponent(), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(list(i).mX, kFixFractional[cell][i][0], 2e-6) << i;
      EXPECT_NEAR(list(i).mY, kFixFractional[cell][i][1], 2e-6) << i;
      EXPECT_NEAR(list(i).mZ, kFixFractional[cell][i][2], 2e-6) << i;
    }
    EXPECT_EQ(list(0).mpScattPow, carbon);
    EXPECT_EQ(list(n - 1).mpScattPow, nullptr);
  }
  EXPECT_EQ(mol->GetComponentName(0), "C");
  EXPECT_EQ(mol->GetComponentName(n - 1), "Dummy");
}

TEST(MoleculeComponents, CentroidOrientationAndOccupancy) {
  DrelTest::ChemCrystal c;  // cubic, 10 A
  Molecule* one = new Molecule(c.crystal, "One");
  one->AddAtom(3.f, -2.f, 7.f, c.carbon, "C1");
  one->GetOrientation() = Quaternion::RotationQuaternion(1.f, 1.f, 2.f, 3.f);
  one->SetX(0.25f);
  one->SetY(0.5f);
  one->SetZ(0.75f);
  c.crystal.AddScatterer(one);
  const ScatteringComponentList& single = one->GetScatteringComponentList();
  // A lone atom is its own centroid, so its offset is zero under any rotation and the position can
  // be compared exactly.
  EXPECT_EQ(single(0).mX, 0.25f);
  EXPECT_EQ(single(0).mY, 0.5f);
  EXPECT_EQ(single(0).mZ, 0.75f);

  // A quarter turn about z carries (1, 0, 0) A about the centroid to
  // (0, 1, 0) A, a tenth of the cell.
  Molecule* two = new Molecule(c.crystal, "Two");
  two->AddAtom(1.f, 0.f, 0.f, c.carbon, "C1");
  two->AddAtom(-1.f, 0.f, 0.f, c.oxygen, "O1");
  two->GetOrientation() = Quaternion::RotationQuaternion(static_cast<float>(M_PI / 2), 0, 0, 1);
  two->SetX(0.5f);
  two->SetY(0.5f);
  two->SetZ(0.5f);
  two->GetAtomList()[1]->SetOccupancy(0.5f);
  two->SetOccupancy(0.5f);
  c.crystal.AddScatterer(two);
  const ScatteringComponentList& pair = two->GetScatteringComponentList();
  EXPECT_NEAR(pair(0).mX, 0.5f, 1e-6);
  EXPECT_NEAR(pair(0).mY, 0.6f, 1e-6);
  EXPECT_NEAR(pair(1).mY, 0.4f, 1e-6);
  EXPECT_NEAR(pair(0).mZ, 0.5f, 1e-6);
  // Atom and molecule occupancies multiply: 1 x 0.5 = 0.5 for C1 and 0.5 x 0.5 = 0.25 for O1.
  EXPECT_FLOAT_EQ(pair(0).mOccupancy, 0.5f);
  EXPECT_FLOAT_EQ(pair(1).mOccupancy, 0.25f);
}
