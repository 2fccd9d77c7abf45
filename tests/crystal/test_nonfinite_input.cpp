// A number that is not finite (NaN, +-infinity) where a value enters the
// model from a caller, a file or a panel is refused with a clear error and
// the object is left as it was: coordinates and occupancies of scatterers
// and molecule atoms, Z-matrix rows and angles, B of scattering powers and
// typed parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "core/VarnexException.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"
#include "model/ScatteringPowerSphere.h"
#include "model/ZScatterer.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// The model every case works on; each case builds a fresh one.
struct Model {
  // Both powers are registered with the crystal before any scatterer that uses carbon is added.
  // The Z-matrix starts with two rows and the molecule with one atom, so that the entries have
  // rows to refer to and an atom to modify.
  Model() : crystal(10.f, 11.f, 12.f, "P1") {
    carbon = new ScatteringPowerAtom("C", "C", 1.f);
    crystal.AddScatteringPower(carbon);
    sphere = new ScatteringPowerSphere();
    crystal.AddScatteringPower(sphere);
    atom = new Atom(0.1f, 0.2f, 0.3f, "C1", carbon);
    crystal.AddScatterer(atom);
    z = new ZScatterer("Z", crystal, 0.4f, 0.5f, 0.6f, 0.1f, 0.2f, 0.3f);
    crystal.AddScatterer(z);
    DrelTest::CoutCapture quiet;
    z->AddAtom("C0", carbon, 0, 0, 0, 0, 0, 0, 1);
    // Row 1 is bonded to row 0 at 1.5. The C2 rows that the entries add take their bond from row 1
    // and their angle from row 0, so both must exist already.
    z->AddAtom("C1", carbon, 0, 1.5f, 0, 0, 0, 0, 1);
    mol = new Molecule(crystal, "M");
    crystal.AddScatterer(mol);
    mol->AddAtom(0.f, 0.f, 0.f, carbon, "A");
  }
  // Everything a refused call could have touched, as text and clocks.
  std::string State() const {
    // Values are compared as text because a stored NaN must show up: "nan" differs from
    // "0.100000", and two equal texts stay equal, whereas NaN compares unequal even to itself.
    // std::to_string keeps six decimals, so a smaller change goes unseen. The component and atom
    // counts reveal a row or atom that was added in spite of the refusal.
    std::string s;
    auto add = [&s](float v) { s += std::to_string(v) + " "; };
    add(atom->GetX()), add(atom->GetY()), add(atom->GetZ()), add(atom->GetOccupancy());
    add(z->GetOccupancy()), add(z->GetPhi()), add(z->GetChi()), add(z->GetPsi());
    s +=
        std::to_string(z->GetNbComponent()) + " " + std::to_string(mol->GetAtomList().size()) + " ";
    add(mol->GetAtomList()[0]->GetOccupancy());
    // The const GetBiso: the writable one clicks the clock.
    const ScatteringPower& c = *carbon;
    const ScatteringPower& s2 = *sphere;
    add(c.GetBiso()), add(s2.GetBiso());
    return s;
  }
  // Returns copies, so a snapshot taken before a call does not move with the objects. The order is
  // fixed, and a failed comparison prints the index: 0 atom, 1 Z-matrix, 2 molecule, 3 carbon, 4
  // sphere.
  std::vector<RefinableObjClock> Clocks() const {
    return {atom->GetClockScatterer(), z->GetClockScatterer(), mol->GetClockScatterer(),
            carbon->GetClockScatteringPower(), sphere->GetClockScatteringPower()};
  }

  Crystal crystal;
  // Raw pointers to the objects handed to the crystal, kept so that the entries can reach them;
  // Model itself deletes none of them.
  ScatteringPowerAtom* carbon;
  ScatteringPowerSphere* sphere;
  Atom* atom;
  ZScatterer* z;
  Molecule* mol;
};

// One way for a number to enter the model. The setter receives the model as an argument and
// captures nothing, so the same entry can run on a fresh Model each time.
struct Entry {
  const char* name;
  // Part of the message that names the refused quantity.
  const char* message;
  std::function<void(Model&, float)> set;
};

// Built once and shared by both tests. A new entry needs a message that stops at "must be", since
// the refusal test looks for the rest separately, and its effect has to be visible in State(), or
// the finite-value test fails.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"Scatterer::SetX", "Scatterer::SetX(): C1: x must be",
       [](Model& m, float v) { m.atom->SetX(v); }},
      {"Scatterer::SetY", "Scatterer::SetY(): C1: y must be",
       [](Model& m, float v) { m.atom->SetY(v); }},
      {"Scatterer::SetZ", "Scatterer::SetZ(): C1: z must be",
       [](Model& m, float v) { m.atom->SetZ(v); }},
      {"Scatterer::SetOccupancy", "C1: the occupancy must be",
       [](Model& m, float v) { m.atom->SetOccupancy(v); }},
      {"ZScatterer::SetOccupancy", "Z: the occupancy must be",
       [](Model& m, float v) { m.z->SetOccupancy(v); }},
      {"ZScatterer::SetPhi", "Z: phi must be", [](Model& m, float v) { m.z->SetPhi(v); }},
      {"ZScatterer::SetChi", "Z: chi must be", [](Model& m, float v) { m.z->SetChi(v); }},
      {"ZScatterer::SetPsi", "Z: psi must be", [](Model& m, float v) { m.z->SetPsi(v); }},
      {"ZScatterer::AddAtom bond length", "Z: row C2: the bond length must be",
       [](Model& m, float v) { m.z->AddAtom("C2", m.carbon, 1, v, 0, 1.9f, 0, 0, 1); }},
      {"ZScatterer::AddAtom angle", "Z: row C2: the bond angle must be",
       [](Model& m, float v) { m.z->AddAtom("C2", m.carbon, 1, 1.5f, 0, v, 0, 0, 1); }},
      {"ZScatterer::AddAtom dihedral", "Z: row C2: the dihedral angle must be",
       [](Model& m, float v) { m.z->AddAtom("C2", m.carbon, 1, 1.5f, 0, 1.9f, 0, v, 1); }},
      {"ZScatterer::AddAtom occupancy", "Z: row C2: the occupancy must be",
       [](Model& m, float v) { m.z->AddAtom("C2", m.carbon, 1, 1.5f, 0, 1.9f, 0, 0, v); }},
      {"Molecule::AddAtom x", "M: atom B: x must be",
       [](Model& m, float v) { m.mol->AddAtom(v, 0.f, 0.f, m.carbon, "B"); }},
      {"Molecule::AddAtom z", "M: atom B: z must be",
       [](Model& m, float v) { m.mol->AddAtom(1.f, 0.f, v, m.carbon, "B"); }},
      {"MolAtom::SetOccupancy", "MolAtom::SetOccupancy(): A: the occupancy must be",
       [](Model& m, float v) { m.mol->GetAtomList()[0]->SetOccupancy(v); }},
      {"ScatteringPowerAtom::SetBiso", "ScatteringPower::SetBiso(): C: Biso must be",
       [](Model& m, float v) { m.carbon->SetBiso(v); }},
      {"ScatteringPowerSphere::SetBiso", "Biso must be",
       [](Model& m, float v) { m.sphere->SetBiso(v); }},
      {"RefinablePar::SetHumanValue", "RefinablePar::SetHumanValue(): x: the value must be",
       [](Model& m, float v) { m.atom->GetPar("x")->SetHumanValue(v); }},
  };
  return entries;
}

// Runs each entry with each of the three values on its own Model, so a value that was wrongly
// accepted cannot affect the next case.
TEST(NonFiniteInput, IsRefusedAndLeavesTheObjectAsItWas) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  // In the same order as values[]. The text is searched for together with " not ", so a message
  // saying "not -inf" does not pass for infinity, nor "not inf" for minus infinity.
  const char* const texts[] = {"nan", "inf", "-inf"};
  for (const Entry& e : Entries())
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(e.name) + " " + texts[k]);
      Model m;
      const std::string before = m.State();
      const std::vector<RefinableObjClock> clocks = m.Clocks();
      DrelTest::CoutCapture quiet;
      try {
        e.set(m, values[k]);
        // Records the failure without leaving the test, so the state and clock checks below still
        // run and show what the accepted value changed.
        ADD_FAILURE() << "accepted";
      } catch (const VarnexException& x) {
        // Two separate searches: one for the quantity named by the entry, one for the wording
        // common to all refusals followed by the value. An exception of another type is not caught
        // here and fails the test.
        const std::string what = x.what();
        EXPECT_NE(what.find(e.message), std::string::npos) << what;
        EXPECT_NE(what.find(std::string(" a finite number, not ") + texts[k]), std::string::npos)
            << what;
      }
      EXPECT_EQ(m.State(), before);
      // State() has run since the first snapshot, so the reads it makes must not click a clock
      // themselves, or they would look like a change made by the refused call.
      const std::vector<RefinableObjClock> after = m.Clocks();
      // A clock later than its earlier copy means that the refused call marked the object as
      // modified, which is an error even when the values in State() are unchanged.
      for (size_t i = 0; i < clocks.size(); ++i) EXPECT_FALSE(after[i] > clocks[i]) << i;
    }
}

// The same entries take ordinary numbers (the check refuses nothing else).
TEST(NonFiniteInput, FiniteValuesStillGoThrough) {
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.name);
    Model m;
    const std::string before = m.State();
    DrelTest::CoutCapture quiet;
    // The value must differ from what the model starts with, or State() would read the same
    // afterwards: carbon's Biso goes from 1 to 0.75, and x of the atom from 0.1 to 0.75. For the
    // AddAtom entries the change seen is the extra row or atom.
    EXPECT_NO_THROW(e.set(m, 0.75f));
    EXPECT_NE(m.State(), before);
  }
}

}  // namespace
