/*
 * Builds restrained test molecules and checks them through two views of the same structure: the
 * atoms with their bonds, and the scattering component list in fractional coordinates. The checks
 * turn component differences into Angstroms with the crystal's cell and compare them with bond
 * lengths, restraint targets or a copied molecule. Bond checks pair the views by position, so
 * component i must belong to atom i of the molecule's atom list.
 */
#include "support/molecule_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/Crystal.h"
#include "support/capture.h"

using namespace Varnex;

namespace DrelTest {

namespace {

// Finds the atom by address, not by name; -1 means it is not one of this molecule's own atoms.
long IndexOf(const Molecule& mol, const MolAtom& atom) {
  const auto& atoms = mol.GetAtomList();
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i] == &atom) return static_cast<long>(i);
  return -1;
}

double BondInList(const Molecule& mol, const MolBond& bond) {
  return ComponentDistance(mol, IndexOf(mol, bond.GetAtom1()), IndexOf(mol, bond.GetAtom2()));
}

}  // namespace

void MakeChainOfFour(Molecule& mol, const ScatteringPower* c) {
  // With all atoms on one point every bond starts at length 0, so the shape has to come from the
  // restraints alone.
  for (int i = 0; i < 4; ++i) mol.AddAtom(0.f, 0.f, 0.f, c, "C_" + std::to_string(i));
  for (int i = 0; i < 3; ++i)
    mol.AddBond(mol.GetAtom(i), mol.GetAtom(i + 1), 1.5f, 0.01f, 0.05f, 1.f);
  for (int i = 0; i < 2; ++i)
    mol.AddBondAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2), 1.9024088f, 0.01f,
                     0.05f);
  mol.AddDihedralAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), mol.GetAtom(3),
                       3.1415927f, 0.01f, 0.05f);
}

void MakeDistortedChainOfTwelve(Molecule& mol, const ScatteringPower* c) {
  // The remainders make y and z jump between neighbours: atom 1 lies at (0.4, 0.6, 0.6), only 0.94
  // A from atom 0 where the bond asks for 1.54.
  for (int i = 0; i < 12; ++i)
    mol.AddAtom(0.4f * static_cast<float>(i), 0.3f * static_cast<float>((i * 7) % 5),
                0.2f * static_cast<float>((i * 3) % 4), c, "C" + std::to_string(i));
  for (int i = 0; i + 1 < 12; ++i)
    mol.AddBond(mol.GetAtom(i), mol.GetAtom(i + 1), 1.54f, 0.01f, 0.02f, 1.f);
  for (int i = 0; i + 2 < 12; ++i)
    mol.AddBondAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2), 1.9106f, 0.01f,
                     0.02f);
}

double ComponentDistance(const Molecule& mol, long i, long j) {
  const ScatteringComponentList& list = mol.GetScatteringComponentList();
  float d[3] = {list(i).mX - list(j).mX, list(i).mY - list(j).mY, list(i).mZ - list(j).mZ};
  // Converts in place. The conversion is linear, so a difference of fractional positions can be
  // converted like a position.
  mol.GetCrystal().FractionalToOrthonormalCoords(d[0], d[1], d[2]);
  return std::sqrt(static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1] +
                   static_cast<double>(d[2]) * d[2]);
}

void ExpectComponentsAsSaved(const Molecule& mol) {
  for (const MolBond* bond : mol.GetBondList())
    EXPECT_NEAR(BondInList(mol, *bond), bond->GetLength(), 1e-4) << bond->GetName();
  CoutCapture quiet;
  const Molecule reloaded(mol);
  const ScatteringComponentList& a = mol.GetScatteringComponentList();
  const ScatteringComponentList& b = reloaded.GetScatteringComponentList();
  // ASSERT_EQ leaves the function on a mismatch, so the loop cannot index past the end of the
  // shorter list.
  ASSERT_EQ(a.GetNbComponent(), b.GetNbComponent());
  for (long i = 0; i < a.GetNbComponent(); ++i) {
    float d[3] = {a(i).mX - b(i).mX, a(i).mY - b(i).mY, a(i).mZ - b(i).mZ};
    mol.GetCrystal().FractionalToOrthonormalCoords(d[0], d[1], d[2]);
    EXPECT_LT(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-5) << "component " << i;
  }
}

void ExpectStructureAsSaved(const Molecule& mol) {
  const Quaternion& q = mol.GetOrientation();
  // Summed in double, since float rounding (about 1e-7 per operation) would come close to the 1e-6
  // tolerance.
  const double norm = std::sqrt(static_cast<double>(q.Q0()) * q.Q0() +
                                static_cast<double>(q.Q1()) * q.Q1() +
                                static_cast<double>(q.Q2()) * q.Q2() +
                                static_cast<double>(q.Q3()) * q.Q3());
  EXPECT_NEAR(norm, 1.0, 1e-6);
  ExpectComponentsAsSaved(mol);
}

void ExpectBondsMeetTheirTargets(const Molecule& mol, float stopCost) {
  for (const MolBond* bond : mol.GetBondList()) {
    // Solves ((|L - L0| - delta) / sigma)^2 <= stopCost for the deviation, plus 1e-4 for rounding.
    // With delta 0.02, sigma 0.01 and stopCost 4 the bond may be off by 0.02 + 0.01 * 2 + 0.0001 =
    // 0.0401 A. A negative stopCost would make the tolerance NaN.
    const double tolerance = bond->GetDelta() + bond->GetSigma() * std::sqrt(stopCost) + 1e-4;
    EXPECT_NEAR(BondInList(mol, *bond), bond->GetLength0(), tolerance) << bond->GetName();
  }
}

}  // namespace DrelTest
