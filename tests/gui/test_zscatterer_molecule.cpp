// The Z-matrix to molecule conversion: restraints from the Z-matrix's fixed
// and limited values, from the geometry and from the connectivity, atoms
// where the Z-scatterer put them, and the molecule's position.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "core/VarnexException.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "model/ZScattererToMolecule.h"

using namespace Varnex;

namespace {

constexpr float kDeg = static_cast<float>(M_PI / 180.0);

// A Z-matrix in an oblique cell:
//   0 C1
//   1 C2   bond to 0, 1.45 limited to [1.4, 1.6]
//   2 C3   bond to 1, 1.54 fixed; angle 2-1-0 fixed at 109.5
//   3 X    dummy, 1.0 from 2 (free), angle 3-2-1 120, dihedral 3-2-1-0 60
//   4 H1   bond to 0, 3.2 (free), angle 4-0-1 100, dihedral 4-0-1-2 180
class ZMatrixToMolecule : public ::testing::Test {
 protected:
  void SetUp() override {
    mpCrystal = std::make_unique<Crystal>(10.f, 11.f, 12.f, 80 * kDeg, 95 * kDeg, 105 * kDeg, "P1");
    mpC = new ScatteringPowerAtom("C", "C", 1.f);
    mpH = new ScatteringPowerAtom("H", "H", 1.f);
    mpCrystal->AddScatteringPower(mpC);
    mpCrystal->AddScatteringPower(mpH);
    mpZ = std::make_unique<ZScatterer>("propane", *mpCrystal, 0.3f, 0.4f, 0.6f, 0.2f, 0.5f, 0.9f);
    ZScatterer& z = *mpZ;
    z.AddAtom("C1", mpC, 0, 0.f, 0, 0.f, 0, 0.f, 1.f);
    z.AddAtom("C2", mpC, 0, 1.45f, 0, 0.f, 0, 0.f, 0.9f);
    z.AddAtom("C3", mpC, 1, 1.54f, 0, 109.5f * kDeg, 0, 0.f, 0.8f);
    z.AddAtom("X", nullptr, 2, 1.0f, 1, 120 * kDeg, 0, 60 * kDeg, 1.f);
    z.AddAtom("H1", mpH, 0, 3.2f, 1, 100 * kDeg, 2, 180 * kDeg, 0.5f);
    RefinablePar& b1 = Par(1, &ZAtom::GetZBondLength);
    b1.SetHumanMin(1.4f);
    b1.SetHumanMax(1.6f);
    Par(2, &ZAtom::GetZBondLength).SetIsFixed(true);
    Par(2, &ZAtom::GetZAngle).SetIsFixed(true);
    Par(3, &ZAtom::GetZBondLength).SetIsLimited(false);
    Par(4, &ZAtom::GetZBondLength).SetIsLimited(false);
  }

  RefinablePar& Par(int row, float& (ZAtom::*value)()) {
    ZAtom& atom = mpZ->GetZAtomRegistry().GetObj(row);
    RefinablePar* par = mpZ->GetPar(&(atom.*value)());
    EXPECT_NE(par, nullptr);
    return *par;
  }

  static std::pair<int, int> Ends(const Molecule& mol, const MolBond& b) {
    int i = -1, j = -1;
    for (int k = 0; k < static_cast<int>(mol.GetAtomList().size()); ++k) {
      if (mol.GetAtomList()[k] == &b.GetAtom1()) i = k;
      if (mol.GetAtomList()[k] == &b.GetAtom2()) j = k;
    }
    return {std::min(i, j), std::max(i, j)};
  }

  std::unique_ptr<Crystal> mpCrystal;
  ScatteringPowerAtom* mpC = nullptr;
  ScatteringPowerAtom* mpH = nullptr;
  std::unique_ptr<ZScatterer> mpZ;
};

TEST_F(ZMatrixToMolecule, BondsFromFixedAndLimitedValuesAndFromTheGeometry) {
  std::unique_ptr<Molecule> mol(ZScatterer2Molecule(mpZ.get()));
  ASSERT_EQ(mol->GetAtomList().size(), 5u);
  EXPECT_EQ(mol->GetName(), "propane");
  std::set<std::pair<int, int>> pairs;
  for (const MolBond* b : mol->GetBondList()) {
    const auto ends = Ends(*mol, *b);
    EXPECT_TRUE(pairs.insert(ends).second) << "bond twice: " << b->GetName();
    EXPECT_FLOAT_EQ(b->GetSigma(), 0.01f);
    EXPECT_FLOAT_EQ(b->GetDelta(), 0.05f);
    EXPECT_FLOAT_EQ(b->GetBondOrder(), 1.f);
    if (ends == std::make_pair(0, 1)) {
      EXPECT_NEAR(b->GetLength0(), 1.5f, 1e-6) << "limits 1.4, 1.6";
    }
    if (ends == std::make_pair(1, 2)) {
      EXPECT_NEAR(b->GetLength0(), 1.54f, 1e-6) << "fixed";
    }
    // The dummy is in no bond (its length is free, and the distance rule
    // skips it); the free 3.2 A bond of H1 gives none either.
    EXPECT_NE(ends.first, 3);
    EXPECT_NE(ends.second, 3);
    EXPECT_NE(ends, std::make_pair(0, 4));
  }
  EXPECT_EQ(pairs.count({0, 1}), 1u);
  EXPECT_EQ(pairs.count({1, 2}), 1u);
  // C1-C3 is 2.5 A apart: beyond the touching distance of two carbons.
  EXPECT_EQ(pairs.count({0, 2}), 0u);
  EXPECT_TRUE(mol->GetAtom(3).IsDummy());
  EXPECT_EQ(mol->GetAtom(4).GetScatteringPower(), mpH);
}

TEST_F(ZMatrixToMolecule, AnglesFromTheZMatrixAndTheConnectivityEachOnce) {
  std::unique_ptr<Molecule> mol(ZScatterer2Molecule(mpZ.get()));
  // Bonds 0-1 and 1-2: one angle at atom 1, the fixed Z-matrix one (2, 1, 0).
  ASSERT_EQ(mol->GetBondAngleList().size(), 1u);
  const MolBondAngle& a = *mol->GetBondAngleList()[0];
  EXPECT_EQ(&a.GetAtom1(), &mol->GetAtom(2));
  EXPECT_EQ(&a.GetAtom2(), &mol->GetAtom(1));
  EXPECT_EQ(&a.GetAtom3(), &mol->GetAtom(0));
  EXPECT_NEAR(a.GetAngle0(), 109.5f * kDeg, 1e-5);
  EXPECT_TRUE(mol->GetDihedralAngleList().empty());

  // With the C1-C3 angle free and a bond made from the geometry (H1 close
  // to C2), the connectivity gives the angles at its current values.
  Par(2, &ZAtom::GetZAngle).SetIsFixed(false);
  mpZ->GetZAtomRegistry().GetObj(4).GetZBondLength() = 1.0f;
  mpZ->GetClockScatterer().Click();
  std::unique_ptr<Molecule> mol2(ZScatterer2Molecule(mpZ.get()));
  std::set<std::pair<int, std::pair<int, int>>> angles;
  for (const MolBondAngle* ang : mol2->GetBondAngleList()) {
    int e1 = -1, v = -1, e2 = -1;
    for (int k = 0; k < 5; ++k) {
      if (&mol2->GetAtom(k) == &ang->GetAtom1()) e1 = k;
      if (&mol2->GetAtom(k) == &ang->GetAtom2()) v = k;
      if (&mol2->GetAtom(k) == &ang->GetAtom3()) e2 = k;
    }
    EXPECT_TRUE(angles.insert({v, {std::min(e1, e2), std::max(e1, e2)}}).second)
        << "angle twice: " << ang->GetName();
    EXPECT_NEAR(ang->GetAngle0(), GetBondAngle(ang->GetAtom1(), ang->GetAtom2(), ang->GetAtom3()),
                1e-5);
  }
  // Bonds 0-1, 1-2, 0-4 (the H1 row's 1.0 A is free, so from the geometry).
  EXPECT_EQ(angles.count({1, {0, 2}}), 1u);
  EXPECT_EQ(angles.count({0, {1, 4}}), 1u);
  EXPECT_EQ(angles.size(), 2u);
}

TEST_F(ZMatrixToMolecule, AtomsStayWhereTheZScattererPutThem) {
  std::unique_ptr<Molecule> mol(ZScatterer2Molecule(mpZ.get()));
  const ScatteringComponentList& comps = mol->GetScatteringComponentList();
  ASSERT_EQ(comps.GetNbComponent(), 5);
  double mx = 0, my = 0, mz = 0;
  for (int i = 0; i < 5; ++i) {
    float x = comps(i).mX, y = comps(i).mY, z = comps(i).mZ;
    mpCrystal->FractionalToOrthonormalCoords(x, y, z);
    EXPECT_NEAR(x, mpZ->GetZAtomX(i), 1e-4) << i;
    EXPECT_NEAR(y, mpZ->GetZAtomY(i), 1e-4) << i;
    EXPECT_NEAR(z, mpZ->GetZAtomZ(i), 1e-4) << i;
    mx += mpZ->GetZAtomX(i) / 5;
    my += mpZ->GetZAtomY(i) / 5;
    mz += mpZ->GetZAtomZ(i) / 5;
    EXPECT_FLOAT_EQ(mol->GetAtom(i).GetOccupancy(),
                    mpZ->GetZAtomRegistry().GetObj(i).GetOccupancy());
  }
  float fx = static_cast<float>(mx), fy = static_cast<float>(my), fz = static_cast<float>(mz);
  mpCrystal->OrthonormalToFractionalCoords(fx, fy, fz);
  EXPECT_NEAR(mol->GetX(), fx, 1e-5);
  EXPECT_NEAR(mol->GetY(), fy, 1e-5);
  EXPECT_NEAR(mol->GetZ(), fz, 1e-5);
  // The Z-scatterer is as it was, and the molecule is in no crystal list.
  EXPECT_EQ(mpZ->GetNbZAtom(), 5);
  EXPECT_EQ(mpCrystal->GetNbScatterer(), 0);
}

TEST_F(ZMatrixToMolecule, AZMatrixWithoutRowsIsRefused) {
  ZScatterer empty("empty", *mpCrystal, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f);
  EXPECT_THROW(ZScatterer2Molecule(&empty), VarnexException);
}

}  // namespace
