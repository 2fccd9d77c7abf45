#ifndef VARNEX_MODEL_ZSCATTERER_H
#define VARNEX_MODEL_ZSCATTERER_H
// Z-matrix scatterers: a group of atoms placed in a crystal as one scatterer
// and described row by row in internal coordinates. Row n names its
// scattering power (none for a dummy row that only serves as a reference),
// the earlier row it is bonded to with the bond length, the row closing the
// bond angle, the row closing the dihedral angle, and an occupancy. The
// group as a whole has the fractional position of its pivot row, three
// orientation angles Phi, Chi, Psi and an overall occupancy. All of these are
// refinable parameters on the scatterer clock.
//
// Coordinates (orthonormal Angstrom, crystal frame) and the component list
// are caches: they are recomputed when the scatterer clock or the cell's
// lattice clock is newer than they are.
//
// Row references must point to earlier rows: row 1 is bonded to row 0; row 2
// has bond and angle rows 0 and 1 (distinct); every later row three distinct
// earlier rows. AddAtom refuses anything else.
//
// Dihedral convention (shared with the molecule): the standard signed
// torsion of the sequence row, bond row, angle row, dihedral row; positive
// when, looking from the bond row towards the angle row, the bond to the row
// must turn clockwise to cover the bond to the dihedral row.
//
// The Fenske-Hall import and export are compiled in FenskeHall.cpp.
#include <iosfwd>
#include <string>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/ObjRegistry.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"

class wxWindow;

namespace Varnex {

class Crystal;
class XMLVeskTag;
class ZScatterer;
class ZMoveMinimizer;
class WXZAtom;

// ---------------------------------------------------------------------------
// One Z-matrix row. Owned by its scatterer; its values are edited in place
// through the writable references (the scatterer's parameters point at them).
class ZAtom {
 public:
  ZAtom(ZScatterer& owner, const ScatteringPower* power, int bondAtom, float bondLength,
        int angleAtom, float angle, int dihedAtom, float dihedral, float occupancy,
        const std::string& name);
  ZAtom(const ZAtom&) = delete;
  ZAtom& operator=(const ZAtom&) = delete;
  ~ZAtom();

  const std::string& GetClassName() const;  // "ZAtom"
  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  const ZScatterer& GetZScatterer() const { return *mpScatt; }
  ZScatterer& GetZScatterer() { return *mpScatt; }

  int GetZBondAtom() const { return mAtomBond; }
  int GetZAngleAtom() const { return mAtomAngle; }
  int GetZDihedralAngleAtom() const { return mAtomDihed; }
  float& GetZBondLength() { return mBondLength; }
  float& GetZAngle() { return mAngle; }
  float& GetZDihedralAngle() { return mDihed; }
  float& GetOccupancy() { return mOccupancy; }
  const float& GetZBondLength() const { return mBondLength; }
  const float& GetZAngle() const { return mAngle; }
  const float& GetZDihedralAngle() const { return mDihed; }
  const float& GetOccupancy() const { return mOccupancy; }

  const ScatteringPower* GetScatteringPower() const { return mpScattPow; }
  // Clicks the owner's scatterer clock. Turning a dummy row into an atom (or
  // back) also resizes the owner's component list.
  void SetScatteringPower(const ScatteringPower* power);

  // The "ZAtom" element of the row (ZScattererXML.cpp). The scatterer's
  // reader resolves the attributes (name, power, references) before it
  // appends the row; the row's reader then reads its "Par" children.
  void XMLOutput(std::ostream& os, int indent = 0) const;
  void XMLInput(std::istream& is, const XMLVeskTag& tag);

  // The row's panel (through PanelHooks<ZAtom, WXZAtom>; null without GUI).
  WXZAtom* WXCreate(wxWindow* parent);
  WXZAtom* GetWXObj() const { return mpWXZAtom; }

 private:
  const ScatteringPower* mpScattPow;
  int mAtomBond;
  int mAtomAngle;
  int mAtomDihed;
  float mBondLength;
  float mAngle;
  float mDihed;
  float mOccupancy;
  std::string mName;
  ZScatterer* mpScatt;
  WXZAtom* mpWXZAtom;
};

// ---------------------------------------------------------------------------
class ZScatterer : public Scatterer {
 public:
  // Makes the orientation-averaged power of a scatterer switched to global
  // mode (installed by the diffraction module); the scatterer owns it.
  using GlobalScatteringPowerFactory = ScatteringPower* (*)(const ZScatterer& scatterer);
  static void SetGlobalScatteringPowerFactory(GlobalScatteringPowerFactory factory);
  static GlobalScatteringPowerFactory GetGlobalScatteringPowerFactory();

  // What the cost reports while a run has produced a Z-matrix whose
  // coordinates cannot be computed, so that the move is rejected.
  static constexpr float kDegenerateCost = 1e30f;

  // Position fractional, angles in radians. Not added to the crystal.
  ZScatterer(const std::string& name, Crystal& crystal, float x = 0, float y = 0, float z = 0,
             float phi = 0, float chi = 0, float psi = 0);
  // Own rows with the same content, parameters with the same attributes.
  ZScatterer(const ZScatterer& old);
  ZScatterer& operator=(const ZScatterer&) = delete;
  ~ZScatterer() override;

  ZScatterer* CreateCopy() const override;
  const std::string& GetClassName() const override;  // "ZScatterer"
  // 1 in global mode, else the number of non-dummy rows.
  int GetNbComponent() const override;
  const ScatteringComponentList& GetScatteringComponentList() const override;
  std::string GetComponentName(int i) const override;
  void Print() const override;  // trace only
  std::ostream& POVRayDescription(std::ostream& os, bool onlyIndependentAtoms) const override;
  void GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                         float yMax, float zMin, float zMax, bool displayEnantiomer,
                         bool displayNames) const override;
  // x, y, z, Occupancy, Phi, Chi, Psi, then per row its length (limited to
  // +-10 % of its current value), angle, dihedral and (non-dummy rows) occupancy.
  void InitRefParList() override;
  WXRefinableObj* WXCreate(wxWindow* parent) override;
  // Switching on needs the factory (InstallGlobalScatteringPower, in
  // diffraction/GlobalScatteringPower.h); without one it is refused
  // (VarnexException) and nothing changes. On, the scatterer offers the
  // crystal one component whose power is the orientation average of the
  // group as it is now: Phi, Chi, Psi and the row parameters stay in the
  // parameter list but no longer change what the group scatters. The mode
  // is not saved in the XML file.
  virtual void SetUseGlobalScatteringPower(bool on);
  // Scatterer, orientation and each other parameter in their own groups.
  void GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                    unsigned int& firstGroup) const override;
  // Ordinary moves, with now and then (10 rows or more) a conformation change
  // followed by a local minimisation.
  void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) override;
  // Drops the conformation minimiser.
  void LeaveOptimization() override;
  // The base cost, plus kDegenerateCost while a run holds a degenerate
  // Z-matrix.
  float GetLogLikelihood() const override;

  // ---- rows
  // Angles in radians, indices 0-based. References are checked (see the
  // header comment); refused in global mode. Prints an "Added atom:" line.
  void AddAtom(const std::string& name, const ScatteringPower* power, int bondAtom,
               float bondLength, int angleAtom, float angle, int dihedAtom, float dihedral,
               float occupancy);
  int GetNbZAtom() const { return mNbAtom; }
  ObjRegistry<ZAtom>& GetZAtomRegistry() { return mZAtomRegistry; }
  const ObjRegistry<ZAtom>& GetZAtomRegistry() const { return mZAtomRegistry; }
  // No bound check: 0 <= i < GetNbZAtom().
  int GetZBondAtom(int i) const { return mZAtomRegistry.GetObj(i).GetZBondAtom(); }
  int GetZAngleAtom(int i) const { return mZAtomRegistry.GetObj(i).GetZAngleAtom(); }
  int GetZDihedralAngleAtom(int i) const {
    return mZAtomRegistry.GetObj(i).GetZDihedralAngleAtom();
  }
  float GetZBondLength(int i) const { return mZAtomRegistry.GetObj(i).GetZBondLength(); }
  float GetZAngle(int i) const { return mZAtomRegistry.GetObj(i).GetZAngle(); }
  float GetZDihedralAngle(int i) const { return mZAtomRegistry.GetObj(i).GetZDihedralAngle(); }

  // ---- orientation (radians); the setters click the scatterer clock
  float GetPhi() const { return mPhi; }
  float GetChi() const { return mChi; }
  float GetPsi() const { return mPsi; }
  void SetPhi(float phi);
  void SetChi(float chi);
  void SetPsi(float psi);

  // ---- pivot row (the row at the scatterer's position)
  int GetPivotAtom() const { return mCenterAtomIndex; }
  // Refuses an index outside the rows (VarnexException); clicks the
  // scatterer clock.
  void SetPivotAtom(int index);

  // ---- global mode
  bool IsUsingGlobalScatteringPower() const { return mUseGlobalScattPow; }
  const ScatteringPower* GetGlobalScatteringPower() const { return mpGlobalScattPow; }

  // ---- coordinates (orthonormal Angstrom, crystal frame)
  float GetZAtomX(int i) const;
  float GetZAtomY(int i) const;
  float GetZAtomZ(int i) const;
  const VeskVector<float>& GetAllZAtomX() const;
  const VeskVector<float>& GetAllZAtomY() const;
  const VeskVector<float>& GetAllZAtomZ() const;
  // Brings the coordinates and the orientation matrix up to date. Two rows
  // that must differ but coincide throw VarnexException outside a run; in a
  // run they are reported and the configuration costs kDegenerateCost.
  void UpdateCoordinates() const;
  void UpdateScattCompList() const;
  const VeskMatrix<float>& GetOrientationMatrix() const { return mPhiChiPsiMatrix; }
  // True while the last coordinate computation met a degenerate Z-matrix.
  bool IsDegenerate() const { return mIsDegenerate; }

  // ---- Fenske-Hall Z-matrix text (FenskeHall.cpp)
  // Appends the rows read from the stream and creates the atom powers the
  // crystal lacks. The whole input is checked first: malformed input throws
  // VarnexException and leaves the scatterer and the crystal unchanged.
  void ImportFenskeHallZMatrix(std::istream& is);
  // Writes the rows; a dummy row is written with the symbol "X", which the
  // import reads back as a dummy row. Nothing for a scatterer without rows.
  void ExportFenskeHallZMatrix(std::ostream& os) const;

  // ---- XML (ZScattererXML.cpp): the "ZScatterer" element with its rows.
  // Names of powers and rows are resolved while reading (the power in the
  // crystal, a row among the rows read so far, itself included); a name
  // that resolves to nothing, or references AddAtom would refuse, is an
  // XMLInputError, and a failed read leaves the scatterer as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

  // The conformation minimiser of the current run, or null.
  const ZMoveMinimizer* GetZMoveMinimizer() const { return mpZMoveMinimizer; }

 private:
  friend class ZAtom;
  // Why row n may not use these references; empty when it may.
  static std::string ReferenceError(int n, int bondAtom, int angleAtom, int dihedAtom);
  // Throws VarnexException unless row n may use these references.
  void CheckReferences(int n, int bondAtom, int angleAtom, int dihedAtom) const;
  // Throws VarnexException unless the row's four numbers are finite.
  void CheckRowValues(const std::string& row, float bondLength, float angle, float dihedral,
                      float occupancy) const;
  // Appends the four parameters of a row (lengthMin/Max in Angstrom).
  void AddRowPars(int n, ZAtom& atom, float lengthMin, float lengthMax, bool withOccupancy);
  // Recounts dummy rows and resizes the component list after a row's power
  // changed between none and some.
  void RebuildComponentIndex();
  // Deletes the rows from row n on, with their parameters (undo of a failed
  // read).
  void RemoveRowsFrom(int n);
  // Degenerate geometry: throw outside a run, report once and go on inside.
  void Degenerate(int row, int bondAtom, int angleAtom) const;

  mutable ScatteringComponentList mScattCompList;
  int mNbAtom;
  int mNbDummyAtom;
  // Row of each scattering component; grown one row at a time by AddAtom.
  std::vector<int> mComponentIndex;
  float mPhi, mChi, mPsi;
  ObjRegistry<ZAtom> mZAtomRegistry;
  int mCenterAtomIndex;
  mutable VeskMatrix<float> mPhiChiPsiMatrix;
  bool mUseGlobalScattPow;
  ScatteringPower* mpGlobalScattPow;
  mutable VeskVector<float> mXCoord, mYCoord, mZCoord;
  // Per row, the trigonometric terms of its length, angle and dihedral and
  // the values they came from: all rows share one clock, and most moves
  // (rigid ones, one torsion) leave most rows as they were.
  struct RowTrig {
    float length, angle, dihedral;  // NaN until computed
    float cosAngle, c1, c2, c3;
  };
  mutable std::vector<RowTrig> mvRowTrig;
  mutable RefinableObjClock mClockCoord;
  mutable bool mIsDegenerate;
  ZMoveMinimizer* mpZMoveMinimizer;
};

// ---------------------------------------------------------------------------
// The conformation minimiser: after a large turn of one dihedral (or Psi), a
// short private annealing of copies of the scatterer's parameters brings the
// atoms that should stay put back towards where they were.
class ZMoveMinimizer : public RefinableObj {
 public:
  explicit ZMoveMinimizer(ZScatterer& scatterer);
  ~ZMoveMinimizer() override;
  // Weighted mean squared displacement from the stored coordinates, A^2.
  float GetLogLikelihood() const override;
  void StoreStartingCoordinates();
  void SetAtomWeights(const VeskVector<float>& weights);
  const VeskVector<float>& GetAtomWeights() const { return mAtomWeight; }
  // Nothing when every weight is below 0.001.
  void RunMinimization(long nbTrial);
  // Runs made so far (tests and reports).
  long GetNbMinimization() const { return mNbMinimization; }

 private:
  ZScatterer* mpZScatt;
  MonteCarloObj mOptimObj;
  VeskVector<float> mXCoord0, mYCoord0, mZCoord0;
  VeskVector<float> mAtomWeight;
  long mNbMinimization;
};

}  // namespace Varnex

#endif
