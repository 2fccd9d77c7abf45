#ifndef VARNEX_MODEL_UNITCELL_H
#define VARNEX_MODEL_UNITCELL_H
// Unit cell: the lattice of a crystal.
//
// The six lattice parameters a, b, c (Angstrom) and alpha, beta, gamma
// (radians, shown in degrees) are refinable parameters; the space group
// constrains them (option "Constrain Lattice to SpaceGroup Symmetry"):
//   1-2 triclinic     all six free
//   3-15 monoclinic   the two angles beside the unique axis fixed at 90
//   16-74             all angles 90
//   75-142            b = a, all angles 90
//   143-194           b = a, alpha = beta = 90, gamma = 120
//   143-167 on rhombohedral axes (":R")   b = c = a, beta = gamma = alpha
//   195-230           b = c = a, all angles 90
// Tied and fixed parameters are marked unused. LatticePar() always returns
// the constrained values; the stored values of tied parameters are brought
// in line only by Init().
//
// Orthonormal frame: x along a, y in the (a, b) plane, z along c*. The
// matrices between fractional, orthonormal and reciprocal coordinates are
// recomputed lazily whenever a lattice parameter changed.
//
// Impossible cells: angles that admit no cell (a random move can produce
// them) keep the last valid matrices and mark the cell invalid
// (IsCellValid() false) until the parameters give a real cell again; a
// crystal then reports a very large cost so that the move is rejected.
//
// Threads: nothing is locked. The first conversion after a lattice change
// recomputes the matrices, so while an optimisation moves the lattice only
// its thread should use the cell (the GUI redraws while the worker waits).
#include <iosfwd>
#include <string>

#include "core/RefParType.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "model/ParTypes.h"
#include "model/SpaceGroup.h"

namespace Varnex {

// Kinds of the lattice parameters: "Unit Cell" under "Crystal", and
// "Length" and "Angle" under "Unit Cell".
RefParType* GetRefParTypeUnitCell();
RefParType* GetRefParTypeUnitCellLength();
RefParType* GetRefParTypeUnitCellAngle();
inline constexpr RefParTypeRef<&GetRefParTypeUnitCell> gRefParTypeUnitCell{};
inline constexpr RefParTypeRef<&GetRefParTypeUnitCellLength> gRefParTypeUnitCellLength{};
inline constexpr RefParTypeRef<&GetRefParTypeUnitCellAngle> gRefParTypeUnitCellAngle{};

class UnitCell : public RefinableObj {
 public:
  // a = 10, b = 11, c = 12 A, angles 95.73, 101.46, 107.19 degrees, "P1".
  UnitCell();
  ~UnitCell() override;
  const std::string& GetClassName() const override;  // "UnitCell"

  using RefinableObj::Print;
  // "UnitCell : <name>(<space group>)" and the stored cell dimensions.
  virtual void Print(std::ostream& os) const;
  // Angles in radians. Rebuilds the space group from the symbol (a symbol
  // that cannot be understood keeps the previous group), stores the six
  // values, applies the constraints and sets the name.
  virtual void Init(float a, float b, float c, float alpha, float beta, float gamma,
                    const std::string& spaceGroup, const std::string& name);
  virtual void InitOptions();

  // Parameter i (0 a, 1 b, 2 c, 3 alpha, 4 beta, 5 gamma) with the space
  // group's constraints applied. Any other i throws VarnexException.
  float LatticePar(int i) const;

  const VeskMatrix<float>& GetBMatrix() const;     // Miller -> orthonormal reciprocal
  const VeskMatrix<float>& GetOrthMatrix() const;  // fractional -> orthonormal
  // In-place conversions of one triple.
  void FractionalToOrthonormalCoords(float& x, float& y, float& z) const;
  void OrthonormalToFractionalCoords(float& x, float& y, float& z) const;
  void MillerToOrthonormalCoords(float& h, float& k, float& l) const;
  void OrthonormalToMillerCoords(float& x, float& y, float& z) const;

  // False while the lattice parameters admit no cell; the matrices are then
  // those of the last valid lattice.
  bool IsCellValid() const;

  SpaceGroup& GetSpaceGroup() { return mSpaceGroup; }
  const SpaceGroup& GetSpaceGroup() const { return mSpaceGroup; }
  // Clicked by every change of one of the six parameters.
  const RefinableObjClock& GetClockLatticePar() const { return mClockLatticePar; }
  // Clicked each time the matrices are recomputed.
  const RefinableObjClock& GetClockMetricMatrix() const { return mClockMetricMatrix; }

  // Makes the six parameters, or on later calls updates which are used.
  void InitRefParList();
  // Recomputes the matrices if a lattice parameter changed.
  void InitMatrices() const;
  // Writes the constraints into the stored lattice.
  void UpdateLatticePar();

 protected:
  // a, b, c, alpha, beta, gamma as stored (the parameters point here).
  VeskVector<float> mCellDim;
  SpaceGroup mSpaceGroup;
  mutable VeskMatrix<float> mBMatrix;
  mutable VeskMatrix<float> mBMatrixInvert;
  mutable VeskMatrix<float> mOrthMatrix;
  mutable VeskMatrix<float> mOrthMatrixInvert;
  RefinableObjClock mClockLatticePar;
  mutable RefinableObjClock mClockMetricMatrix;
  RefinableObjClock mClockLatticeParUpdate;
  RefObjOpt mConstrainLatticeToSpaceGroup;

 private:
  // Applies the constraint table to a copy of the lattice.
  void Constrain(float* par) const;
  // Set by InitMatrices when it met an impossible lattice; the clock marks
  // which lattice it judged, so it is not judged again until it changes.
  mutable bool mIsCellValid;
  mutable RefinableObjClock mClockInvalidChecked;
};

}  // namespace Varnex

#endif
