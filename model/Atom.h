#ifndef VARNEX_MODEL_ATOM_H
#define VARNEX_MODEL_ATOM_H
// Atom: the simplest scatterer, one scattering site at its own position with
// one scattering power. Without a power it is a dummy atom: it keeps a
// position and a name, has no occupancy parameter, draws nothing and is
// skipped wherever a component needs a power. The power belongs to the
// crystal's power registry.
#include <iosfwd>
#include <string>

#include "model/Scatterer.h"
#include "model/ScatteringPower.h"

namespace Varnex {

class Atom : public Scatterer {
 public:
  // A dummy atom at (0,0,0) with the parameters "x", "y", "z".
  Atom();
  // Init(x, y, z, name, pow, 1). With a null power the atom has no
  // parameters at all.
  Atom(float x, float y, float z, const std::string& name, const ScatteringPower* pow);
  // Same name, position, power and occupancy; the parameters' limits, flags,
  // steps and names follow the copied atom.
  Atom(const Atom& old);
  // Leaves the client list of its power, then the scatterer base.
  ~Atom() override;

  Atom* CreateCopy() const override;
  const std::string& GetClassName() const override;  // "Atom"
  int GetNbComponent() const override;               // 1, dummy or not
  const ScatteringComponentList& GetScatteringComponentList() const override;
  std::string GetComponentName(int i) const override;  // the atom's name
  // One console line: symbol, name, position, then Biso and occupancy (or
  // " DUMMY! ").
  void Print() const override;
  // POV-Ray scene text; a dummy atom, or one in no crystal, writes nothing.
  std::ostream& POVRayDescription(std::ostream& os, bool onlyIndependentAtoms) const override;
  // GLU spheres (or GLUT labels with displayNames) into the open display
  // list; a dummy atom, or one in no crystal, draws nothing.
  void GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                         float yMax, float zMin, float zMax, bool displayEnantiomer,
                         bool displayNames) const override;
  // "x", "y", "z" and, with a power, name + "occup", all on the scatterer clock.
  void InitRefParList() override;
  // Keeps this object's identity (registries, clients, panel); takes the
  // other atom's content and parameter attributes.
  virtual Atom& operator=(const Atom& old);
  // The "Atom" element (AtomXML.cpp). The reader finds its "ScattPow" among
  // the powers of the atom's crystal (set before the call); without the
  // attribute the atom is a dummy. A power the crystal lacks, or a malformed
  // element, is an XMLInputError and leaves the atom as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // The translation parameters share one group, the occupancy has its own.
  void GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                    unsigned int& firstGroup) const override;

  // Sets name, power, position and occupancy (0 for a dummy) and, with a
  // power, rebuilds the parameters and clicks the scatterer clock.
  void Init(float x, float y, float z, const std::string& name, const ScatteringPower* pow,
            float occupancy = 1.f);
  const ScatteringPower* GetScatteringPower() const { return mpScattPowAtom; }
  bool IsDummy() const;
  // 0.5 for a dummy atom, else the power's radius.
  float GetRadius() const;

 private:
  // Copies the attributes of the other atom's x, y, z and occupancy
  // parameters onto this atom's corresponding ones.
  void CopyParAttributes(const Atom& old);
  // Leaves the client list of the current power, if the power still exists.
  void ReleaseScatteringPower();

  mutable ScatteringComponentList mScattCompList;
  const ScatteringPower* mpScattPowAtom;
};

}  // namespace Varnex

#endif
