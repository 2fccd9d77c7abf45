#ifndef DREL_TESTS_MOL_FIXTURE_H
#define DREL_TESTS_MOL_FIXTURE_H
// A cubic P1 crystal of edge 10 A with the powers C, O and H, and a molecule
// subclass that shows the members the tests look at.
#include <memory>
#include <string>

#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"

namespace DrelTest {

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
  const Varnex::RefinableObjClock& AtomPositionClock() const { return mAtomPositionClock; }
};

}  // namespace DrelTest

#endif
