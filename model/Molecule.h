#ifndef VARNEX_MODEL_MOLECULE_H
#define VARNEX_MODEL_MOLECULE_H
// Molecule: the flexible multi-atom scatterer. Its atoms (MolAtom) have
// orthonormal coordinates in Angstrom in the molecule's own frame, relative to
// the molecule's centre; bond-length, bond-angle and dihedral-angle
// restraints (MolBond, MolBondAngle, MolDihedralAngle) keep its shape with
// flat-bottomed costs; the whole is placed in a crystal by a fractional
// position (the Scatterer base) and an orientation Quaternion.
//
// Ownership: the molecule owns its atoms and restraints (it deletes those it
// still holds when destroyed); the atoms' scattering powers belong to the
// crystal. A restraint is also registered, by pointer, as a restraint of the
// molecule's RefinableObj part, so the molecule's cost is their sum. An atom
// or restraint taken out by a Remove operation is no longer listed but stays
// valid for the caller (the molecule's panel still uses it to drop its row);
// the molecule deletes it when it is destroyed, so callers never do.
//
// Sources: the model, construction, copy, XML, editing, restraint status and
// components are compiled in Molecule.cpp; the connectivity table, rotor
// and flip groups, group rotations, conformation search, random moves and
// drawing in the files named at each block below.
//
// Member names. Parts of the code written against the editing, rotor and
// flip-group descriptions use other names for the same members:
//
//   here                        other name
//   mComponentList              mScattCompList
//   mAtomList                   mvpAtom
//   mBondList                   mvpBond
//   mBondAngleList              mvpBondAngle
//   mDihedralAngleList          mvpDihedralAngle
//   mOrientation                mQuat
//   mAtomListClock              mClockAtomList
//   mBondListClock              mClockBondList
//   mBondAngleListClock         mClockBondAngleList
//   mDihedralAngleListClock     mClockDihedralAngleList
//   mAtomPositionClock          mClockAtomPosition
//   mAtomPowerClock             mClockAtomScattPow
//   mOrientationClock           mClockOrientation
//   mRestraintCostClock         mClockLogLikelihood
//   mConnectivityClock          mClockConnectivityTable
//   mRotorGroupClock            mClockRotorGroup
//   mFlipGroupClock             mClockFlipGroup
//   mConformParamSet            mLocalParSetIndex
//   mConformSearchRunning       mIsSelfOptimizing
//   mBondRotorGroups            mvRotorGroupTorsion
//   mChainRotorGroups           mvRotorGroupTorsionSingleChain
//   mInternalRotorGroups        mvRotorGroupInternal
//   mFlipGroups                 mvFlipGroup
//   mConnectivityTable          (same)
#include <iosfwd>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Hooks.h"
#include "core/RefinableObj.h"
#include "model/Quaternion.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"

namespace Varnex {

class Crystal;
class Molecule;
class XMLVeskTag;

// Row panels of a molecule's atoms and restraints, and the molecule's panel
// (defined with the GUI).
class WXMolAtom;
class WXMolBond;
class WXMolBondAngle;
class WXMolDihedralAngle;
class WXMolecule;

class MolAtom;
class MolBond;
class MolBondAngle;
class MolDihedralAngle;
using MolAtomPanelHooks = PanelHooks<MolAtom, WXMolAtom>;
using MolBondPanelHooks = PanelHooks<MolBond, WXMolBond>;
using MolBondAnglePanelHooks = PanelHooks<MolBondAngle, WXMolBondAngle>;
using MolDihedralAnglePanelHooks = PanelHooks<MolDihedralAngle, WXMolDihedralAngle>;

// ---------------------------------------------------------------------------
// One atom of a molecule: a named point with a scattering power, or none (a
// dummy atom: it carries restraints but does not scatter).
class MolAtom {
 public:
  // Occupancy 1, no panel.
  MolAtom(float x, float y, float z, const ScatteringPower* pow, const std::string& name,
          Molecule& mol);
  // Releases the name only: neither the panel nor the molecule is touched.
  virtual ~MolAtom();
  // <Atom Name=".." [ScattPow=".."] x=".." y=".." z=".." Occup=".."/> and a
  // line end, after 2 * indent blanks. A dummy atom writes no ScattPow.
  virtual void XMLOutput(std::ostream& os, int indent = 0) const;
  // Reads the attributes of the "Atom" tag the caller has read (nothing more
  // is read). ScattPow is looked up in the molecule's crystal (an unknown
  // name throws VarnexException); numbers are checked strictly
  // (XMLInputError). The atom changes only when the whole tag is sound.
  virtual void XMLInput(std::istream& is, const XMLVeskTag& tag);
  // Creates the atom's row panel under parent, keeps and returns it.
  virtual WXMolAtom* WXCreate(wxWindow* parent);

  const std::string& GetName() const { return mName; }
  // Lets a panel rename the atom.
  std::string& GetName() { return mName; }
  const Molecule& GetMolecule() const { return *mpMol; }
  Molecule& GetMolecule() { return *mpMol; }
  // The molecule's coordinate parameters and moves write through these.
  const float& X() const { return mX; }
  const float& Y() const { return mY; }
  const float& Z() const { return mZ; }
  float& X() { return mX; }
  float& Y() { return mY; }
  float& Z() { return mZ; }
  float GetX() const { return mX; }
  float GetY() const { return mY; }
  float GetZ() const { return mZ; }
  float GetOccupancy() const { return mOccupancy; }
  // A number that is not finite is refused (VarnexException).
  void SetOccupancy(float occupancy);
  bool IsDummy() const { return mpScattPow == nullptr; }
  const ScatteringPower* GetScatteringPower() const { return mpScattPow; }
  // Clicks no clock.
  void SetScatteringPower(const ScatteringPower* pow) { mpScattPow = pow; }
  WXMolAtom* GetWXObj() const { return mpWXObj; }
  // Deletes the panel, if any.
  void WXDelete();

 private:
  std::string mName;
  float mX, mY, mZ;
  float mOccupancy;
  const ScatteringPower* mpScattPow;
  Molecule* mpMol;
  WXMolAtom* mpWXObj;
};

// ---- geometry (single precision; never fails)
// Distance in Angstrom.
float GetBondLength(const MolAtom& a, const MolAtom& b);
// The angle at b between b->a and b->c, radians in [0, pi]. Coincident atoms
// give pi/2.
float GetBondAngle(const MolAtom& a, const MolAtom& b, const MolAtom& c);
// The signed torsion a-b-c-d, radians in [-pi, pi]: positive when, looking
// from b to c, the bond to a must turn clockwise to cover the bond to d
// (a conformation and its mirror image have opposite signs). Cis and trans
// (no sense of rotation) are positive. Degenerate arrangements give pi/2.
float GetDihedralAngle(const MolAtom& a, const MolAtom& b, const MolAtom& c, const MolAtom& d);

// ---------------------------------------------------------------------------
// Restraints. Each cost is flat-bottomed: 0 while the measured value lies
// within +-delta of the ideal value, else (d/sigma)^2 with d the deviation
// beyond the band (a dihedral's deviation wrapped into [-pi, pi]). No factor
// 1/2, no constant term. Sigma must be positive: a restraint with sigma 0
// would cost infinity outside its band and poison a whole run, so the
// constructors throw VarnexException and the readers XMLInputError for it.
//
// The XML readers are given the element's tag by the molecule's reader; they
// look atoms up by name in the owning molecule (a name the molecule does not
// hold is an XMLInputError) and change the restraint only when the whole tag
// is sound. Angles are radians in memory, degrees in files.

// What the three restraints share: N atoms of the owning molecule (2 for a
// bond, 3 for a bond angle, 4 for a dihedral angle), the ideal value, the
// half-width delta and sigma, the owner and the panel. The number of atoms
// picks the measured value, the XML element and the trace names; Derived
// (the restraint class itself) picks the panel hooks. Defined and
// instantiated for the three classes in Molecule.cpp.
//
// Member names: mvpAtom, mValue0 (the ideal value: mLength0 of a bond,
// mAngle0 of an angle), mDelta, mSigma, mpMol, mpWXObj.
template <class Derived, class Panel, int N>
class MolRestraintBase : public Restraint {
 public:
  ~MolRestraintBase() override {}
  float GetLogLikelihood() const override;
  virtual void XMLOutput(std::ostream& os, int indent = 0) const = 0;
  virtual void XMLInput(std::istream& is, const XMLVeskTag& tag) = 0;
  virtual Panel* WXCreate(wxWindow* parent);

  const Molecule& GetMolecule() const { return *mpMol; }
  Molecule& GetMolecule() { return *mpMol; }
  // The atoms' names joined by "-".
  std::string GetName() const;
  const MolAtom& GetAtom1() const { return *mvpAtom[0]; }
  const MolAtom& GetAtom2() const { return *mvpAtom[1]; }
  MolAtom& GetAtom1() { return *mvpAtom[0]; }
  MolAtom& GetAtom2() { return *mvpAtom[1]; }
  void SetAtom1(MolAtom& atom) { mvpAtom[0] = &atom; }
  void SetAtom2(MolAtom& atom) { mvpAtom[1] = &atom; }
  float GetDelta() const { return mDelta; }
  float GetSigma() const { return mSigma; }
  Panel* GetWXObj() const { return mpWXObj; }
  void WXDelete();

 protected:
  // Throws VarnexException for a sigma that is not a positive number.
  MolRestraintBase(MolAtom* const (&atoms)[N], float value, float sigma, float delta,
                   Molecule& mol);
  // Current length (Angstrom) or angle (radians).
  float GetValue() const;
  // The element, with one more float attribute after Sigma when extraName
  // is given.
  void WriteElement(std::ostream& os, int indent, const char* extraName = nullptr,
                    float extra = 0.f) const;
  // Reads the element's tag (and the extra float attribute when named) and
  // stores it only when the whole tag is sound; XMLInputError otherwise.
  void ReadElement(const XMLVeskTag& tag, const char* extraName = nullptr,
                   float* extra = nullptr);

  MolAtom* mvpAtom[N];
  float mValue0;
  float mDelta;
  float mSigma;
  Molecule* mpMol;
  Panel* mpWXObj;
};

// Bond length between two atoms.
class MolBond : public MolRestraintBase<MolBond, WXMolBond, 2> {
 public:
  MolBond(MolAtom& atom1, MolAtom& atom2, float length, float sigma, float delta, Molecule& mol,
          float bondOrder);
  // <Bond Atom1 Atom2 Length Delta Sigma BondOrder/>
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // Current length.
  float GetLength() const { return GetValue(); }
  float GetLength0() const { return mValue0; }
  float& Length0() { return mValue0; }
  float GetBondOrder() const { return mBondOrder; }

 private:
  float mBondOrder;
};

// Bond angle atom1-vertex-atom3.
class MolBondAngle : public MolRestraintBase<MolBondAngle, WXMolBondAngle, 3> {
 public:
  MolBondAngle(MolAtom& atom1, MolAtom& vertex, MolAtom& atom3, float angle, float sigma,
               float delta, Molecule& mol);
  // <BondAngle Atom1 Atom2 Atom3 Angle Delta Sigma/> (degrees)
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  const MolAtom& GetAtom3() const { return *mvpAtom[2]; }
  MolAtom& GetAtom3() { return *mvpAtom[2]; }
  void SetAtom3(MolAtom& atom) { mvpAtom[2] = &atom; }
  // Current angle, radians.
  float GetAngle() const { return GetValue(); }
  float GetAngle0() const { return mValue0; }
  float& Angle0() { return mValue0; }
};

// Dihedral angle atom1-atom2-atom3-atom4 (signed, see GetDihedralAngle).
class MolDihedralAngle : public MolRestraintBase<MolDihedralAngle, WXMolDihedralAngle, 4> {
 public:
  MolDihedralAngle(MolAtom& atom1, MolAtom& atom2, MolAtom& atom3, MolAtom& atom4, float angle,
                   float sigma, float delta, Molecule& mol);
  // <DihedralAngle Atom1 Atom2 Atom3 Atom4 Angle Delta Sigma/> (degrees)
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  const MolAtom& GetAtom3() const { return *mvpAtom[2]; }
  const MolAtom& GetAtom4() const { return *mvpAtom[3]; }
  MolAtom& GetAtom3() { return *mvpAtom[2]; }
  MolAtom& GetAtom4() { return *mvpAtom[3]; }
  void SetAtom3(MolAtom& atom) { mvpAtom[2] = &atom; }
  void SetAtom4(MolAtom& atom) { mvpAtom[3] = &atom; }
  // Current angle, radians.
  float GetAngle() const { return GetValue(); }
  float GetAngle0() const { return mValue0; }
  float& Angle0() { return mValue0; }
};

extern template class MolRestraintBase<MolBond, WXMolBond, 2>;
extern template class MolRestraintBase<MolBondAngle, WXMolBondAngle, 3>;
extern template class MolRestraintBase<MolDihedralAngle, WXMolDihedralAngle, 4>;

// ---------------------------------------------------------------------------
// Atom index -> ascending indices of the atoms bonded to it.
using MolConnectivityTable = std::map<unsigned long, std::set<unsigned long>>;

// Adds to `group` every atom reachable from `index` without passing through
// an atom already in the group or through `stop` (which is added but not
// gone through). No stop: the largest unsigned long. (MoleculeMoves.cpp)
void ExpandAtomGroupRecursive(unsigned long index, const MolConnectivityTable& table,
                              std::set<unsigned long>& group, unsigned long stop);

// ---------------------------------------------------------------------------
class Molecule : public Scatterer {
 public:
  // A group of atoms turned about the axis from mpAtom1 to mpAtom2 (through
  // mpAtom1). The set holds atom indices; the axis atoms are not in it.
  struct RotorGroup {
    RotorGroup(const MolAtom& atom1, const MolAtom& atom2) : mpAtom1(&atom1), mpAtom2(&atom2) {}
    const MolAtom* mpAtom1;
    const MolAtom* mpAtom2;
    std::set<unsigned long> mvRotatedAtomList;
  };
  // A flip at the central atom mpAtom0 that exchanges its bonds to mpAtom1
  // and mpAtom2. Each chain entry is a branch (its first atom, the indices
  // of the atoms that move with it). A single entry whose atom is mpAtom0 is
  // a 180-degree group; otherwise the branches are mirrored.
  struct FlipGroup {
    FlipGroup(const MolAtom& atom0, const MolAtom& atom1, const MolAtom& atom2)
        : mpAtom0(&atom0), mpAtom1(&atom1), mpAtom2(&atom2), mNbAccept(0) {}
    const MolAtom* mpAtom0;
    const MolAtom* mpAtom1;
    const MolAtom* mpAtom2;
    std::list<std::pair<const MolAtom*, std::set<unsigned long>>> mvRotatedChainList;
    long mNbAccept;
  };

  // No atoms or restraints, identity orientation, at (0,0,0) with occupancy
  // 1. Parameters name + "_x", "_y", "_z", "_Occ", "Q0" .. "Q3"; the saved
  // set "saved parameters for local minimization". Not added to the crystal
  // (the caller does that).
  Molecule(Crystal& crystal, const std::string& name);
  // A copy through the XML form of `old`: same name, position, occupancy,
  // orientation, and new atoms and restraints equal to old's (six
  // significant digits). Groups, statistics and colour are not copied.
  Molecule(const Molecule& old);
  Molecule& operator=(const Molecule&) = delete;
  // Deletes its panel, then the atoms, bonds, bond angles and dihedral
  // angles it still holds; not their scattering powers.
  ~Molecule() override;

  // ---- construction, identity, XML (Molecule.cpp)
  Molecule* CreateCopy() const override;
  const std::string& GetClassName() const override;  // "Molecule"
  // Also renames the molecule's own parameters (name + "_x", ..., name +
  // "Q3"), so a molecule named after it was made (read from a file, copied)
  // has the same, unique parameter names as one named at construction.
  void SetName(const std::string& name) override;
  // Writes the XML element to standard output.
  void Print() const override;
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  // Reads the rest of the element whose opening tag the caller has read,
  // adding what it finds. Bad input (a restraint naming an atom that is not
  // there, too few atoms for a restraint, an unknown scattering power, a bad
  // number, the end of the input before </Molecule>) throws, and the atoms
  // and restraints this call had added are taken out and deleted again.
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // "Flexibility Model" (not in the option list; nothing reads it yet).
  void InitOptions();
  // Nothing: the parameters are made by the constructor and AddAtom.
  void InitRefParList() override;
  WXRefinableObj* WXCreate(wxWindow* parent) override;

  // ---- structure editing (Molecule.cpp). Every Add and Remove ends with
  // UpdateDisplay. Names and duplicates are not checked.
  // Parameters name + "_x", "_y", "_z" (types "Orth. X/Y/Z coordinates", not
  // limited, random-move step 0.05) on the atom-position clock.
  void AddAtom(float x, float y, float z, const ScatteringPower* pow, const std::string& name);
  // Also removes every restraint that uses the atom, and its parameters; the
  // atom is not deleted. Returns the position that now holds the next atom.
  // Not in this molecule: VarnexException, nothing changed.
  std::vector<MolAtom*>::iterator RemoveAtom(MolAtom& atom);
  // Sigma must be positive (VarnexException).
  void AddBond(MolAtom& atom1, MolAtom& atom2, float length, float sigma, float delta,
               float bondOrder);
  // Not deleted; returns the position after it. Not held: VarnexException.
  std::vector<MolBond*>::iterator RemoveBond(MolBond& bond);
  // A restraint was changed in place (an atom replaced through its setter,
  // which clicks nothing, or its ideal value edited): the restraint cost,
  // the connectivity table and the rotor and flip groups are recomputed
  // when next needed.
  void NoteRestraintEdited();
  // The first bond joining the two atoms, in either order, or the end.
  std::vector<MolBond*>::const_iterator FindBond(const MolAtom& atom1, const MolAtom& atom2) const;
  void AddBondAngle(MolAtom& atom1, MolAtom& vertex, MolAtom& atom3, float angle, float sigma,
                    float delta);
  std::vector<MolBondAngle*>::iterator RemoveBondAngle(MolBondAngle& angle);
  // Vertex atom2, ends atom1 and atom3 in either order; or the end.
  std::vector<MolBondAngle*>::const_iterator FindBondAngle(const MolAtom& atom1,
                                                           const MolAtom& atom2,
                                                           const MolAtom& atom3) const;
  void AddDihedralAngle(MolAtom& atom1, MolAtom& atom2, MolAtom& atom3, MolAtom& atom4,
                        float angle, float sigma, float delta);
  std::vector<MolDihedralAngle*>::iterator RemoveDihedralAngle(MolDihedralAngle& angle);
  // atom1-atom2-atom3-atom4 or atom4-atom3-atom2-atom1 (the same torsion);
  // or the end.
  std::vector<MolDihedralAngle*>::const_iterator FindDihedralAngle(const MolAtom& atom1,
                                                                   const MolAtom& atom2,
                                                                   const MolAtom& atom3,
                                                                   const MolAtom& atom4) const;
  // No bound check.
  MolAtom& GetAtom(long i) { return *mAtomList[i]; }
  const MolAtom& GetAtom(long i) const { return *mAtomList[i]; }
  // The newest atom of that name; none: VarnexException.
  MolAtom& GetAtom(const std::string& name);
  const MolAtom& GetAtom(const std::string& name) const;
  // The newest atom of that name (searching from the end), or rend().
  std::vector<MolAtom*>::reverse_iterator FindAtom(const std::string& name);
  std::vector<MolAtom*>::const_reverse_iterator FindAtom(const std::string& name) const;
  std::vector<MolAtom*>& GetAtomList() { return mAtomList; }
  const std::vector<MolAtom*>& GetAtomList() const { return mAtomList; }
  std::vector<MolBond*>& GetBondList() { return mBondList; }
  const std::vector<MolBond*>& GetBondList() const { return mBondList; }
  std::vector<MolBondAngle*>& GetBondAngleList() { return mBondAngleList; }
  const std::vector<MolBondAngle*>& GetBondAngleList() const { return mBondAngleList; }
  std::vector<MolDihedralAngle*>& GetDihedralAngleList() { return mDihedralAngleList; }
  const std::vector<MolDihedralAngle*>& GetDihedralAngleList() const {
    return mDihedralAngleList;
  }
  // One line per restraint (bonds, bond angles, dihedral angles) to os.
  void RestraintStatus(std::ostream& os) const;
  const Quaternion& GetOrientation() const { return mOrientation; }
  Quaternion& GetOrientation() { return mOrientation; }
  // Brings the orientation back onto the unit sphere after its parameters
  // were changed one by one (random moves of the four values, a restore, a
  // value typed or set); clicks the orientation clock when it changed.
  // Every move and search of the molecule ends with it; the component list
  // always rotates by the normalised quaternion.
  void NormalizeOrientation();

  // ---- scattering components (Molecule.cpp)
  int GetNbComponent() const override;  // the number of atoms, dummies included
  const ScatteringComponentList& GetScatteringComponentList() const override;
  // "Dummy", or the name of atom i's scattering power.
  std::string GetComponentName(int i) const override;
  // Brings the component list up to date: atoms about their centroid, turned
  // by the orientation, to fractional coordinates, plus the position.
  void UpdateScattCompList() const;
  // Writes nothing.
  std::ostream& POVRayDescription(std::ostream& os, bool onlyIndependentAtoms) const override;

  // ---- restraint cost (Molecule.cpp): the sum of the restraints' costs,
  // cached on the atom, restraint-list and scatterer clocks.
  float GetLogLikelihood() const override;
  void TagNewBestConfig() override;  // nothing

  // ---- connectivity, rotor groups, group rotation (MoleculeMoves.cpp)
  void BuildConnectivityTable();
  const MolConnectivityTable& GetConnectivityTable();
  void BuildRotorGroup();
  // Turns the atoms of the set by angle about the axis atom1 -> atom2 through
  // atom1; clicks the atom-position and scatterer clocks. Fixed coordinates
  // turn too, and are noted as displaced so that a saved-set restore puts
  // them back.
  void RotateAtomGroup(const MolAtom& atom1, const MolAtom& atom2,
                       const std::set<unsigned long>& atoms, float angle);
  // The same about (vx, vy, vz) through the pivot; a null axis does nothing.
  void RotateAtomGroup(const MolAtom& pivot, float vx, float vy, float vz,
                       const std::set<unsigned long>& atoms, float angle);

  // ---- flip groups, conformation search (MoleculeMoves.cpp)
  void BuildFlipGroup();
  void FlipAtomGroup(const FlipGroup& group);
  void OptimizeConformation(long nbTrial, float stopCost);

  // ---- optimisation moves (MoleculeMoves.cpp)
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  void RandomizeConfiguration() override;
  void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) override;

  // ---- 3D drawing (MoleculeDraw.cpp)
  void GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                         float yMax, float zMin, float zMax, bool displayEnantiomer,
                         bool displayNames) const override;

 protected:
  // Creates the eight parameters of position, occupancy and orientation, the
  // saved set and the option (shared by the constructors).
  void InitMolecule();
  // Renames the three coordinate parameters of an atom after its name.
  void RenameAtomPars(MolAtom& atom);
  // Makes a restraint R(args...) (its constructor may refuse it: nothing is
  // added then) and puts it in its list and in the object's restraints.
  template <class R, class... Args>
  void PutInRestraint(std::vector<R*>& list, RefinableObjClock& listClock, const char* where,
                      Args&&... args);
  // Takes a restraint out of its list and of the object's restraints; kept
  // for deletion with the molecule. Not in the list: VarnexException.
  template <class R>
  typename std::vector<R*>::iterator TakeOutRestraint(std::vector<R*>& list, R& restraint,
                                                      RefinableObjClock& listClock,
                                                      const char* where);
  // Runs the conformation search (to a cost of one per restraint) when the
  // restraint cost is above costPerRestraint per restraint.
  void OptimizeConformationIfStrained(float costPerRestraint);
  // Notes every fixed parameter of this kind as displaced by a move that
  // changes values directly (RefinablePar::NoteDisplaced).
  void NoteFixedParsDisplaced(const RefParType* type);

  mutable ScatteringComponentList mComponentList;
  std::vector<MolAtom*> mAtomList;
  std::vector<MolBond*> mBondList;
  std::vector<MolBondAngle*> mBondAngleList;
  std::vector<MolDihedralAngle*> mDihedralAngleList;
  Quaternion mOrientation;
  // Clicked when an atom is removed (adding one clicks the position and
  // power clocks).
  RefinableObjClock mAtomListClock;
  RefinableObjClock mBondListClock;
  RefinableObjClock mBondAngleListClock;
  RefinableObjClock mDihedralAngleListClock;
  // Attached to every atom coordinate parameter; clicked by group rotations.
  RefinableObjClock mAtomPositionClock;
  RefinableObjClock mAtomPowerClock;
  RefinableObjClock mOrientationClock;
  mutable RefinableObjClock mRestraintCostClock;
  RefinableObjClock mConnectivityClock;
  RefinableObjClock mRotorGroupClock;
  RefinableObjClock mFlipGroupClock;
  // Id of "saved parameters for local minimization".
  unsigned long mConformParamSet = 0;
  unsigned int mConformTrialCount = 0;
  unsigned int mConformMoveCount = 0;
  float mRandomConformChangeTemp = 1.f;
  bool mConformSearchRunning = false;
  RefObjOpt mFlexModel;
  MolConnectivityTable mConnectivityTable;
  std::list<RotorGroup> mBondRotorGroups;
  std::list<RotorGroup> mChainRotorGroups;
  std::list<RotorGroup> mInternalRotorGroups;
  std::list<FlipGroup> mFlipGroups;
  mutable float mRestraintCost = 0.f;
  // What the Remove operations took out: atoms, restraints and coordinate
  // parameters stay valid for their callers (the panel drops their rows
  // after the removal) and are deleted with the molecule.
  std::vector<MolAtom*> mRemovedAtomList;
  std::vector<Restraint*> mRemovedRestraintList;
};

}  // namespace Varnex

#endif
