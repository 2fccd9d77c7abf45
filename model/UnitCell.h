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
// them; an angle outside the open interval 0-180 degrees is one) keep the
// last valid matrices and mark the cell invalid (IsCellValid() false) until
// the parameters give a real cell again; a crystal then reports a very
// large cost so that the move is rejected, and writes no CIF.
//
// Threads: nothing is locked. The first conversion after a lattice change
// recomputes the matrices (and the shortest-image data), and the first
// search that needs the reduced edges adds them: const calls write these
// mutable caches, so while an optimisation moves the lattice only its
// thread should use the cell (the GUI redraws while the worker waits).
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

// The shortest lattice image of a fractional difference, for one lattice
// and one exact radius (A); made by UnitCell::GetMinimumImage, valid until
// the lattice changes. Differences are given folded into [-0.5, 0.5) per
// axis (any other image of the same difference gives the same answer from
// Dist2, only slower).
//
// Folding each coordinate gives the shortest image only in a cell with
// orthogonal axes; in an oblique cell (hexagonal, monoclinic, triclinic)
// another image can be shorter. The folded image is kept when it is within
// half the shortest lattice vector (no other image can then be shorter);
// otherwise the images that can still be shorter (and shorter than the
// exact radius) are searched along reduced edges of the lattice, only along
// edges that are not orthogonal to the others.
class MinimumImage {
 public:
  // Squared length (A^2) of the folded image alone.
  float FoldedDist2(float dx, float dy, float dz) const {
    const float vx = mM[0][0] * dx + mM[0][1] * dy + mM[0][2] * dz;
    const float vy = mM[1][0] * dx + mM[1][1] * dy + mM[1][2] * dz;
    const float vz = mM[2][0] * dx + mM[2][1] * dy + mM[2][2] * dz;
    return vx * vx + vy * vy + vz * vz;
  }
  // Squared length of the shortest image, exact whenever that length is
  // below the exact radius; a longer one is the length of some image, never
  // less than the shortest.
  float Dist2(float dx, float dy, float dz) const {
    const float vx = mM[0][0] * dx + mM[0][1] * dy + mM[0][2] * dz;
    const float vy = mM[1][0] * dx + mM[1][1] * dy + mM[1][2] * dz;
    const float vz = mM[2][0] * dx + mM[2][1] * dy + mM[2][2] * dz;
    const float best = vx * vx + vy * vy + vz * vz;
    if (mOrthogonal || best <= mSafe2) return best;
    return Search(best, vx, vy, vz, dx, dy, dz);
  }
  // False when the folded image is always right within the exact radius:
  // in a cell with right angles, or when every other image moves a coupled
  // coordinate by at least half an edge, which is longer than the radius.
  bool NeedsSearch() const { return mNeedsSearch; }
  // Reciprocal length of axis i: a difference of r A moves fractional
  // coordinate i by at most r * Recip(i).
  float Recip(int i) const { return mRecip[i]; }
  float ExactRadius() const { return mExactRadius; }
  // Element (i, j) of the orthogonalisation matrix the distances use.
  float OrthElement(int i, int j) const { return mM[i][j]; }

 private:
  friend class UnitCell;
  // The images other than the folded one (vx, vy, vz in A).
  float Search(float best, float vx, float vy, float vz, float dx, float dy, float dz) const;

  float mM[3][3] = {};  // the orthogonalisation matrix
  float mRecip[3] = {};
  bool mCoupled[3] = {};
  bool mOrthogonal = true;
  // The reduced edges (columns, A), cell fractions to reduced fractions,
  // and the reciprocal lengths and coupling of the reduced edges.
  float mR[3][3] = {};
  float mToReduced[3][3] = {};
  float mReducedRecip[3] = {};
  bool mReducedCoupled[3] = {};
  // A quarter of the squared shortest lattice vector, a little less.
  float mSafe2 = 0.f;
  float mExactRadius = 0.f;
  bool mNeedsSearch = false;
};

class UnitCell : public RefinableObj {
 public:
  // a = 10, b = 11, c = 12 A, angles 95.73, 101.46, 107.19 degrees, "P1".
  UnitCell();
  // The same, entered in the global object registry only when
  // internalUseOnly is false (a cell made for one computation is not).
  explicit UnitCell(bool internalUseOnly);
  ~UnitCell() override;
  const std::string& GetClassName() const override;  // "UnitCell"

  using RefinableObj::Print;
  // "UnitCell : <name>(<space group>)" and the stored cell dimensions.
  virtual void Print(std::ostream& os) const;
  // Angles in radians. Rebuilds the space group from the symbol (a symbol
  // that cannot be understood keeps the previous group), stores the six
  // values, applies the constraints and sets the name. A value that is not
  // finite throws VarnexException and changes nothing.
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

  // Shortest lattice images: the one geometry entry point for distances in
  // this cell (distance table, CIF overlap check, and what later needs
  // interatomic distances). Exact for every distance below exactRadius (A;
  // infinity for all). The lattice-dependent part (reduced edges, shortest
  // lattice vector) is kept on the cell and recomputed only when the lattice
  // changes; it follows the matrices, so an impossible cell uses the last
  // valid one.
  MinimumImage GetMinimumImage(float exactRadius) const;
  // Shortest distance (A) between two points given in fractional
  // coordinates, over all lattice images.
  float MinimumImageDistance(float x1, float y1, float z1, float x2, float y2, float z2) const;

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
  // The lattice part of the shortest-image search, from the orthogonalisation
  // matrix just computed; and its reduced edges, added when first needed.
  void SetImageLattice() const;
  void ReduceImageLattice() const;
  // Set by InitMatrices when it met an impossible lattice; the clock marks
  // which lattice it judged, so it is not judged again until it changes.
  mutable bool mIsCellValid;
  mutable RefinableObjClock mClockInvalidChecked;
  // The lattice part of the shortest-image search, set with the matrices
  // (no search radius, no reduced edges yet); the reduced edges are added
  // at the first request that needs them.
  mutable MinimumImage mImage;
  mutable bool mImageReduced = false;
};

}  // namespace Varnex

#endif
