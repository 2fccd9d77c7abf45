#ifndef DREL_TESTS_MOL_FIXTURE_H
#define DREL_TESTS_MOL_FIXTURE_H
// Fixtures of the molecule tests: crystals with the powers C, O and H, a
// molecule subclass that shows the members the tests look at (move
// statistics, groups, clocks), and small molecules for the connectivity,
// group and move tests.
#include <cmath>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"

namespace DrelTest {

// A cubic P1 crystal "MolCrystal" of edge 10 A with the powers C, O and H
// (in that order).
class MolCrystal {
 public:
  MolCrystal() : crystal(new Varnex::Crystal(10.f, 10.f, 10.f, "P1")) {
    crystal->SetName("MolCrystal");
    c = new Varnex::ScatteringPowerAtom("C", "C", 1.f);
    o = new Varnex::ScatteringPowerAtom("O", "O", 1.f);
    h = new Varnex::ScatteringPowerAtom("H", "H", 1.f);
    crystal->AddScatteringPower(c);
    crystal->AddScatteringPower(o);
    crystal->AddScatteringPower(h);
  }
  std::unique_ptr<Varnex::Crystal> crystal;
  Varnex::ScatteringPowerAtom* c;
  Varnex::ScatteringPowerAtom* o;
  Varnex::ScatteringPowerAtom* h;
};

class TestMolecule : public Varnex::Molecule {
 public:
  using Varnex::Molecule::Molecule;
  unsigned long ConformParamSet() const { return mConformParamSet; }
  const Varnex::RefObjOpt& FlexModel() const { return mFlexModel; }
  size_t NbRestraint() const { return mvpRestraint.size(); }
  unsigned int& TrialCount() { return mConformTrialCount; }
  unsigned int& MoveCount() { return mConformMoveCount; }
  float& Temperature() { return mRandomConformChangeTemp; }
  bool SearchRunning() const { return mConformSearchRunning; }
  const Varnex::RefinableObjClock& RotorClock() const { return mRotorGroupClock; }
  const Varnex::RefinableObjClock& FlipClock() const { return mFlipGroupClock; }
  const Varnex::RefinableObjClock& PositionClock() const { return mAtomPositionClock; }
  const Varnex::RefinableObjClock& OrientationClock() const { return mOrientationClock; }
  const std::list<RotorGroup>& BondRotors() const { return mBondRotorGroups; }
  const std::list<RotorGroup>& ChainRotors() const { return mChainRotorGroups; }
  const std::list<RotorGroup>& InternalRotors() const { return mInternalRotorGroups; }
  const std::list<FlipGroup>& Flips() const { return mFlipGroups; }
  void SetPanel(Varnex::WXRefinableObj* panel) { mpWXRefinableObj = panel; }
  bool MoveDone() const { return mRandomMoveIsDone; }
};

// A crystal with carbon, hydrogen and oxygen powers.
struct ChemCrystal {
  ChemCrystal(float a = 10.f, float b = 10.f, float c = 10.f)
      : crystal(a, b, c, "P1"),
        carbon(new Varnex::ScatteringPowerAtom("C", "C", 1.f)),
        hydrogen(new Varnex::ScatteringPowerAtom("H", "H", 1.f)),
        oxygen(new Varnex::ScatteringPowerAtom("O", "O", 1.f)) {
    crystal.AddScatteringPower(carbon);
    crystal.AddScatteringPower(hydrogen);
    crystal.AddScatteringPower(oxygen);
  }
  Varnex::Crystal crystal;
  Varnex::ScatteringPowerAtom* carbon;
  Varnex::ScatteringPowerAtom* hydrogen;
  Varnex::ScatteringPowerAtom* oxygen;
};

inline Varnex::MolAtom& Atom(Varnex::Molecule& mol, const std::string& name) {
  return mol.GetAtom(name);
}

inline void Bond(Varnex::Molecule& mol, const std::string& a, const std::string& b) {
  Varnex::MolAtom& x = mol.GetAtom(a);
  Varnex::MolAtom& y = mol.GetAtom(b);
  mol.AddBond(x, y, Varnex::GetBondLength(x, y), 0.01f, 0.02f, 1.f);
}

// Bond angle a-v-b restrained at its present value.
inline void Angle(Varnex::Molecule& mol, const std::string& a, const std::string& v,
                  const std::string& b) {
  Varnex::MolAtom& x = mol.GetAtom(a);
  Varnex::MolAtom& y = mol.GetAtom(v);
  Varnex::MolAtom& z = mol.GetAtom(b);
  mol.AddBondAngle(x, y, z, Varnex::GetBondAngle(x, y, z), 0.01f, 0.02f);
}

// Unit vectors of a tetrahedron about the centre, the first along +x.
inline void Tetrahedral(int k, float phase, float& x, float& y, float& z) {
  if (k == 0) {
    x = 1.f;
    y = 0.f;
    z = 0.f;
    return;
  }
  const double phi = phase + (k - 1) * 2.0 * M_PI / 3.0;
  x = static_cast<float>(-1.0 / 3.0);
  y = static_cast<float>(std::sqrt(8.0) / 3.0 * std::cos(phi));
  z = static_cast<float>(std::sqrt(8.0) / 3.0 * std::sin(phi));
}

// Ethane, staggered: C1 (0), C2 (1), H11 H12 H13 on C1, H21 H22 H23 on C2.
// Bonds C1-C2, then C-H; the H-C-H and C-C-H angles restrained.
inline std::unique_ptr<TestMolecule> MakeEthane(ChemCrystal& c) {
  std::unique_ptr<TestMolecule> mol(new TestMolecule(c.crystal, "Ethane"));
  mol->AddAtom(-0.77f, 0.f, 0.f, c.carbon, "C1");
  mol->AddAtom(0.77f, 0.f, 0.f, c.carbon, "C2");
  for (int side = 0; side < 2; ++side)
    for (int k = 1; k <= 3; ++k) {
      float x, y, z;
      Tetrahedral(k, side == 0 ? 0.f : static_cast<float>(M_PI / 3.0), x, y, z);
      const float sign = side == 0 ? 1.f : -1.f;
      mol->AddAtom(sign * (-0.77f) + sign * 1.09f * x, 1.09f * y, 1.09f * z, c.hydrogen,
                   (side == 0 ? "H1" : "H2") + std::to_string(k));
    }
  Bond(*mol, "C1", "C2");
  for (const char* h : {"H11", "H12", "H13"}) Bond(*mol, "C1", h);
  for (const char* h : {"H21", "H22", "H23"}) Bond(*mol, "C2", h);
  Angle(*mol, "H11", "C1", "H12");
  Angle(*mol, "H11", "C1", "H13");
  Angle(*mol, "H12", "C1", "H13");
  Angle(*mol, "H21", "C2", "H22");
  Angle(*mol, "H21", "C2", "H23");
  Angle(*mol, "H22", "C2", "H23");
  for (const char* h : {"H11", "H12", "H13"}) Angle(*mol, "C2", "C1", h);
  for (const char* h : {"H21", "H22", "H23"}) Angle(*mol, "C1", "C2", h);
  return mol;
}

// A flat six-ring C1..C6 (atoms 0..5) with H1..H6 (atoms 6..11), bonds
// only: ring bonds in order, then Ck-Hk.
inline std::unique_ptr<TestMolecule> MakeRing(ChemCrystal& c) {
  std::unique_ptr<TestMolecule> mol(new TestMolecule(c.crystal, "Ring"));
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3.0;
    mol->AddAtom(static_cast<float>(1.4 * std::cos(a)), static_cast<float>(1.4 * std::sin(a)), 0.f,
                 c.carbon, "C" + std::to_string(k + 1));
  }
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3.0;
    mol->AddAtom(static_cast<float>(2.5 * std::cos(a)), static_cast<float>(2.5 * std::sin(a)), 0.f,
                 c.hydrogen, "H" + std::to_string(k + 1));
  }
  for (int k = 0; k < 6; ++k)
    Bond(*mol, "C" + std::to_string(k + 1), "C" + std::to_string((k + 1) % 6 + 1));
  for (int k = 0; k < 6; ++k) Bond(*mol, "C" + std::to_string(k + 1), "H" + std::to_string(k + 1));
  return mol;
}

// A branched centre: C0 bonded to C1, C2 and O3 (equal C-C lengths), H4 on
// C1; the three angles at C0 restrained.
inline std::unique_ptr<TestMolecule> MakeBranched(ChemCrystal& c) {
  std::unique_ptr<TestMolecule> mol(new TestMolecule(c.crystal, "Branched"));
  mol->AddAtom(0.f, 0.f, 0.f, c.carbon, "C0");
  mol->AddAtom(0.f, 0.f, 1.5f, c.carbon, "C1");
  mol->AddAtom(1.5f * 0.943f, 0.f, -1.5f * 0.333f, c.carbon, "C2");
  mol->AddAtom(-1.4f * 0.471f, 1.4f * 0.816f, -1.4f * 0.333f, c.oxygen, "O3");
  mol->AddAtom(0.9f, 0.3f, 1.9f, c.hydrogen, "H4");
  Bond(*mol, "C0", "C1");
  Bond(*mol, "C0", "C2");
  Bond(*mol, "C0", "O3");
  Bond(*mol, "C1", "H4");
  Angle(*mol, "C1", "C0", "C2");
  Angle(*mol, "C1", "C0", "O3");
  Angle(*mol, "C2", "C0", "O3");
  return mol;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream is(text);
  std::string line;
  while (std::getline(is, line)) lines.push_back(line);
  return lines;
}

// Every atom coordinate, in atom order.
inline std::vector<float> Coordinates(const Varnex::Molecule& mol) {
  std::vector<float> xyz;
  for (const Varnex::MolAtom* a : mol.GetAtomList()) {
    xyz.push_back(a->GetX());
    xyz.push_back(a->GetY());
    xyz.push_back(a->GetZ());
  }
  return xyz;
}

}  // namespace DrelTest

#endif
