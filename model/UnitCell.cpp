#include "model/UnitCell.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Mat3.h"

namespace Varnex {

// Kinds are never destroyed: they live until the process ends.
RefParType* GetRefParTypeUnitCell() {
  static RefParType* const type = new RefParType(GetRefParTypeCrystal(), "Unit Cell");
  return type;
}
RefParType* GetRefParTypeUnitCellLength() {
  static RefParType* const type = new RefParType(GetRefParTypeUnitCell(), "Length");
  return type;
}
RefParType* GetRefParTypeUnitCellAngle() {
  static RefParType* const type = new RefParType(GetRefParTypeUnitCell(), "Angle");
  return type;
}

namespace {

// Make the module's kinds at start-up as well, after "Crystal".
struct InitUnitCellModule {
  InitUnitCellModule() {
    GetRefParTypeUnitCell();
    GetRefParTypeUnitCellLength();
    GetRefParTypeUnitCellAngle();
  }
} gInitUnitCellModule;

const float kRightAngle = 1.5707964f;   // pi/2
const float kHexagonalGamma = 2.0943952f;  // 2 pi/3
const double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

// The kind of lattice constraint of a space group.
enum class LatticeKind { Triclinic, MonoclinicA, MonoclinicB, MonoclinicC, Orthorhombic,
                         Tetragonal, Hexagonal, Rhombohedral, Cubic };

LatticeKind KindOf(const SpaceGroup& spg) {
  const int n = spg.GetSpaceGroupNumber();
  if (n < 3) return LatticeKind::Triclinic;
  if (n <= 15) {
    switch (spg.GetMonoclinicUniqueAxis()) {
      case 0: return LatticeKind::MonoclinicA;
      case 1: return LatticeKind::MonoclinicB;
      default: return LatticeKind::MonoclinicC;
    }
  }
  if (n <= 74) return LatticeKind::Orthorhombic;
  if (n <= 142) return LatticeKind::Tetragonal;
  // Rhombohedral groups on rhombohedral axes: a hexagonal metric would be
  // a different lattice altogether.
  if (n <= 167 && spg.GetSpaceGroupSetting().extension == 'R') return LatticeKind::Rhombohedral;
  if (n <= 194) return LatticeKind::Hexagonal;
  return LatticeKind::Cubic;
}

}  // namespace

// ---------------------------------------------------------------------------
UnitCell::UnitCell() : UnitCell(false) {}

UnitCell::UnitCell(bool internalUseOnly)
    : RefinableObj(internalUseOnly), mCellDim(6), mBMatrix(3, 3), mOrthMatrix(3, 3), mOrthMatrixInvert(3, 3),
      mIsCellValid(true) {
  DebugMessage(10, "UnitCell::UnitCell()");
  InitOptions();
  Init(10, 11, 12, 1.6707963f, 1.7707963f, 1.8707963f, "P1", "");
}

UnitCell::~UnitCell() {
  DebugEnter(5, "UnitCell::~UnitCell()");
  DebugExit(5, "UnitCell::~UnitCell()");
}

const std::string& UnitCell::GetClassName() const {
  static const std::string className = "UnitCell";
  return className;
}

void UnitCell::Print(std::ostream& os) const {
  DebugMessage(5, "UnitCell::Print()");
  InitMatrices();
  os << "UnitCell : " << GetName() << "(" << mSpaceGroup.GetName() << ")" << std::endl;
  os << "    Cell dimensions : " << FormatFloat(mCellDim(0), 8, 5) << "  "
     << FormatFloat(mCellDim(1), 8, 5) << "  " << FormatFloat(mCellDim(2), 8, 5) << "  "
     << FormatFloat(static_cast<float>(mCellDim(3) * kRadToDeg), 8, 5) << "  "
     << FormatFloat(static_cast<float>(mCellDim(4) * kRadToDeg), 8, 5) << "  "
     << FormatFloat(static_cast<float>(mCellDim(5) * kRadToDeg), 8, 5) << std::endl;
}

void UnitCell::Init(float a, float b, float c, float alpha, float beta, float gamma,
                    const std::string& spaceGroup, const std::string& name) {
  DebugEnter(10, "UnitCell::Init(a,b,c,alpha,beta,gamma,Sg,name)");
  // Checked before anything changes: a NaN or an infinity would only mark
  // the cell impossible later, after it had replaced the stored lattice.
  const float values[6] = {a, b, c, alpha, beta, gamma};
  static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(values[i]))
      throw VarnexException(std::string("UnitCell::Init(): lattice parameter ") + names[i] +
                            " is not a finite number; the cell is unchanged");
  mSpaceGroup.ChangeSpaceGroup(spaceGroup);
  mCellDim(0) = a;
  mCellDim(1) = b;
  mCellDim(2) = c;
  mCellDim(3) = alpha;
  mCellDim(4) = beta;
  mCellDim(5) = gamma;
  // The stored lattice changed behind the parameters' backs: tell whatever
  // caches positions computed with the old metric.
  mClockLatticePar.Click();
  mClockMetricMatrix.Reset();
  mClockLatticeParUpdate.Reset();
  InitRefParList();
  InitMatrices();
  UpdateLatticePar();
  SetName(name);
  DebugExit(10, "UnitCell::Init(a,b,c,alpha,beta,gamma,Sg,name):End");
}

void UnitCell::InitOptions() {
  DebugEnter(10, "UnitCell::InitOptions");
  // Made once, on first use; the option keeps pointers to them.
  static const std::string constrainName = "Constrain Lattice to SpaceGroup Symmetry";
  static const std::string constrainChoices[2] = {"Yes (Default)",
                                                  "No (Allow Crystallographic Pseudo-Symmetry)"};
  DebugMessage(5, "UnitCell::Init(a,b,c,alpha,beta,gamma,Sg,name):Init options");
  mConstrainLatticeToSpaceGroup.Init(2, &constrainName, constrainChoices);
  mConstrainLatticeToSpaceGroup.SetChoice(0);
  AddOption(&mConstrainLatticeToSpaceGroup);
  DebugExit(10, "UnitCell::InitOptions");
}

namespace {
// What the group's lattice makes of each of a, b, c, alpha, beta, gamma:
// free, a copy of an earlier parameter, a right angle or 120 degrees. Both
// the constrained values and the parameters in use follow from it.
enum : int { kFree = -1, kRight = -2, kHexagonal = -3 };
const int* LatticeRules(LatticeKind kind) {
  static const int rules[][6] = {
      {kFree, kFree, kFree, kFree, kFree, kFree},        // triclinic
      {kFree, kFree, kFree, kFree, kRight, kRight},      // monoclinic, unique axis a
      {kFree, kFree, kFree, kRight, kFree, kRight},      // monoclinic, unique axis b
      {kFree, kFree, kFree, kRight, kRight, kFree},      // monoclinic, unique axis c
      {kFree, kFree, kFree, kRight, kRight, kRight},     // orthorhombic
      {kFree, 0, kFree, kRight, kRight, kRight},         // tetragonal
      {kFree, 0, kFree, kRight, kRight, kHexagonal},     // hexagonal
      {kFree, 0, 0, kFree, 3, 3},                        // rhombohedral axes
      {kFree, 0, 0, kRight, kRight, kRight}};            // cubic
  return rules[static_cast<int>(kind)];
}
}  // namespace

void UnitCell::Constrain(float* par) const {
  if (mConstrainLatticeToSpaceGroup.GetChoice() != 0) return;
  const int* rule = LatticeRules(KindOf(mSpaceGroup));
  for (int i = 0; i < 6; ++i) {
    if (rule[i] == kRight)
      par[i] = kRightAngle;
    else if (rule[i] == kHexagonal)
      par[i] = kHexagonalGamma;
    else if (rule[i] >= 0)
      par[i] = par[rule[i]];
  }
}

float UnitCell::LatticePar(int i) const {
  DebugMessage(0, "UnitCell::LatticePar(i)");
  if (i < 0 || i > 5) throw VarnexException("UnitCell::LatticePar(int) :trying to access parameter>5!");
  if (mClockLatticeParUpdate > mClockLatticePar) return mCellDim(i);
  // A copy per call: the stored lattice is only brought in line by Init.
  float par[6];
  for (int j = 0; j < 6; ++j) par[j] = mCellDim(j);
  Constrain(par);
  return par[i];
}

void UnitCell::InitRefParList() {
  DebugEnter(5, "UnitCell::InitRefParList()");
  bool used[6] = {true, true, true, true, true, true};
  if (mConstrainLatticeToSpaceGroup.GetChoice() == 0) {
    const int* rule = LatticeRules(KindOf(mSpaceGroup));
    for (int i = 0; i < 6; ++i) used[i] = rule[i] == kFree;
  }
  float* const value = mCellDim.data();
  if (GetNbPar() != 0) {
    for (int i = 0; i < 6; ++i) {
      RefinablePar* par = GetPar(value + i);
      if (par != nullptr) par->SetIsUsed(used[i]);
    }
  } else {
    static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (int i = 0; i < 6; ++i) {
      const bool isLength = i < 3;
      RefinablePar par(names[i], value + i, isLength ? 1.f : 0.5f, isLength ? 100.f : 3.f,
                       isLength ? static_cast<const RefParType*>(gRefParTypeUnitCellLength)
                                : static_cast<const RefParType*>(gRefParTypeUnitCellAngle),
                       REFPAR_DERIV_STEP_ABSOLUTE, true, true, used[i], false,
                       isLength ? 1.f : 57.29578f, 1.f);
      par.SetDerivativeStep(1e-4f);
      par.AssignClock(mClockLatticePar);
      AddPar(par);
    }
  }
  DebugExit(5, "UnitCell::InitRefParList():Finished");
}

void UnitCell::UpdateLatticePar() {
  if (mClockLatticeParUpdate > mSpaceGroup.GetClockSpaceGroup() &&
      mClockLatticeParUpdate > mClockLatticePar)
    return;
  DebugEnter(3, "UnitCell::UpdateLatticePar().");
  Constrain(mCellDim.data());
  mClockLatticeParUpdate.Click();
  DebugExit(3, "UnitCell::UpdateLatticePar().");
}

void UnitCell::InitMatrices() const {
  if (mClockMetricMatrix > mClockLatticePar) return;
  // An impossible lattice is judged once, not at every conversion.
  if (mClockInvalidChecked > mClockLatticePar) return;
  DebugMessage(5, "UnitCell::InitMatrices() for crystal : " << GetName());

  const double a = LatticePar(0), b = LatticePar(1), c = LatticePar(2);
  const double alpha = LatticePar(3), beta = LatticePar(4), gamma = LatticePar(5);
  const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma);
  const double sa = std::sin(alpha), sb = std::sin(beta), sg = std::sin(gamma);
  // Volume / (abc); it is not real (or zero) for angles that admit no cell.
  const double v2 = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
  // An angle is between two edges: 0 and 180 degrees are not angles of a
  // cell, and 400 degrees is not 40 (its sine would pass the tests below).
  const double pi = kPi;
  const bool anglesInRange = alpha > 0 && alpha < pi && beta > 0 && beta < pi && gamma > 0 &&
                             gamma < pi;
  bool valid = anglesInRange && a > 0 && b > 0 && c > 0 && std::isfinite(a * b * c) && v2 > 0 &&
               sa > 0 && sb > 0 && sg > 0;
  VeskMatrix<float> bm(3, 3), om(3, 3), omInv, bmInv;
  if (valid) {
    const double v = std::sqrt(v2);
    const double aa = sa / (a * v), bb = sb / (b * v), cc = sg / (c * v);
    const double alphaR = std::acos((cb * cg - ca) / (sb * sg));
    const double betaR = std::acos((ca * cg - cb) / (sa * sg));
    const double gammaR = std::acos((ca * cb - cg) / (sa * sb));
    const Mat3<float> b3 = {{{static_cast<float>(aa), static_cast<float>(bb * std::cos(gammaR)),
                              static_cast<float>(cc * std::cos(betaR))},
                             {0.f, static_cast<float>(bb * std::sin(gammaR)),
                              static_cast<float>(-cc * std::sin(betaR) * ca)},
                             {0.f, 0.f, static_cast<float>(1 / c)}}};
    const Mat3<float> o3 = {{{static_cast<float>(a), static_cast<float>(b * cg),
                              static_cast<float>(c * cb)},
                             {0.f, static_cast<float>(b * sg),
                              static_cast<float>(-c * sb * std::cos(alphaR))},
                             {0.f, 0.f, static_cast<float>(1 / cc)}}};
    b3.WriteTo(bm);
    o3.WriteTo(om);
    for (long i = 0; i < 9 && valid; ++i)
      valid = std::isfinite(bm.data()[i]) && std::isfinite(om.data()[i]);
    if (valid) {
      try {
        omInv = InvertMatrix(om);
        bmInv = InvertMatrix(bm);
      } catch (long) {  // singular
        valid = false;
      }
    }
  }
  if (!valid) {
    // Keep the last valid matrices; the holder sees IsCellValid() false.
    DebugMessage(5, "UnitCell::InitMatrices(): impossible cell, matrices kept: " << GetName());
    mIsCellValid = false;
    mClockInvalidChecked.Click();
    return;
  }
  mBMatrix = bm;
  mOrthMatrix = om;
  mOrthMatrixInvert = std::move(omInv);
  mBMatrixInvert = std::move(bmInv);
  SetImageLattice();
  mIsCellValid = true;
  mClockMetricMatrix.Click();
  DebugMessage(5, "UnitCell::InitMatrices():End.");
}

// ---------------------------------------------------------------------------
// Shortest lattice images

namespace {
double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

void UnitCell::SetImageLattice() const {
  MinimumImage& img = mImage;
  // The search works in double precision from the float matrix, so that
  // its limits are those of the matrix the distances are computed with.
  const Mat3<double> m = Mat3<double>::From(mOrthMatrix);
  const Mat3<double> inv = m.Inverse();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) img.mM[i][j] = mOrthMatrix(i, j);
  for (int i = 0; i < 3; ++i) img.mRecip[i] = static_cast<float>(inv.RowLength(i));
  // Axis i needs no search when its edge is orthogonal to the two others.
  double edge[3];
  for (int j = 0; j < 3; ++j) edge[j] = std::sqrt(m.ColumnDot(j, j));
  img.mOrthogonal = true;
  for (int i = 0; i < 3; ++i) {
    img.mCoupled[i] = false;
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      if (std::fabs(m.ColumnDot(i, j)) > 1e-6 * edge[i] * edge[j]) img.mCoupled[i] = true;
    }
    if (img.mCoupled[i]) img.mOrthogonal = false;
  }
  img.mSafe2 = 0.f;
  mImageReduced = false;
}

void UnitCell::ReduceImageLattice() const {
  MinimumImage& img = mImage;
  const Mat3<double> m = Mat3<double>::From(mOrthMatrix);
  double edge[3];
  for (int j = 0; j < 3; ++j) edge[j] = std::sqrt(m.ColumnDot(j, j));
  // The shortest lattice vector, searched within the shortest edge.
  const double l0 = std::min(edge[0], std::min(edge[1], edge[2]));
  int range[3];
  double nbTried = 1;
  for (int i = 0; i < 3; ++i) {
    range[i] = static_cast<int>(std::floor(l0 * img.mRecip[i] + 1e-6));
    nbTried *= 2 * range[i] + 1;
  }
  img.mSafe2 = 0.f;
  if (nbTried < 1e6) {
    double best2 = l0 * l0;
    for (int i = -range[0]; i <= range[0]; ++i)
      for (int j = -range[1]; j <= range[1]; ++j)
        for (int k = -range[2]; k <= range[2]; ++k) {
          if (i == 0 && j == 0 && k == 0) continue;
          double l2 = 0;
          for (int r = 0; r < 3; ++r) {
            const double v = m(r, 0) * i + m(r, 1) * j + m(r, 2) * k;
            l2 += v * v;
          }
          best2 = std::min(best2, l2);
        }
    // A little below a quarter of it, against rounding.
    img.mSafe2 = static_cast<float>(0.25 * best2 * 0.999);
  }

  // Edges of the same lattice made short and nearly orthogonal (each edge
  // less its nearest multiple of another while that shortens it), with the
  // integer matrix that takes cell fractions to fractions of these edges.
  // Any basis of the lattice gives the same shortest image; a reduced one
  // needs only a few images to be tried.
  Mat3<double> e = m.Transpose();  // row i: edge i in A
  long u[3][3];                    // edge i = sum over j of u[i][j] times cell edge j
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) u[i][j] = i == j ? 1 : 0;
  for (int pass = 0; pass < 100; ++pass) {
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
      // Edge i less the lattice point of the other two edges nearest to
      // it: the integers around its projection on their plane.
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      const double gjj = Dot(e.m[j], e.m[j]), gkk = Dot(e.m[k], e.m[k]),
                   gjk = Dot(e.m[j], e.m[k]);
      const double bj = Dot(e.m[i], e.m[j]), bk = Dot(e.m[i], e.m[k]);
      const double det = gjj * gkk - gjk * gjk;
      if (!(det > 0)) continue;
      const double x = (bj * gkk - bk * gjk) / det, y = (gjj * bk - gjk * bj) / det;
      if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) continue;
      double best = Dot(e.m[i], e.m[i]) * (1 - 1e-12);
      long qj = 0, qk = 0;
      for (const double cx : {std::floor(x), std::ceil(x)})
        for (const double cy : {std::floor(y), std::ceil(y)}) {
          double t[3];
          for (int c = 0; c < 3; ++c) t[c] = e.m[i][c] - cx * e.m[j][c] - cy * e.m[k][c];
          if (Dot(t, t) < best) {
            best = Dot(t, t);
            qj = static_cast<long>(cx);
            qk = static_cast<long>(cy);
          }
        }
      if (qj == 0 && qk == 0) continue;
      for (int c = 0; c < 3; ++c) {
        e.m[i][c] -= qj * e.m[j][c] + qk * e.m[k][c];
        u[i][c] -= qj * u[j][c] + qk * u[k][c];
      }
      changed = true;
    }
    if (!changed) break;
  }
  const Mat3<double> r = e.Transpose();
  Mat3<double> uT;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      img.mR[i][j] = static_cast<float>(r.m[i][j]);
      uT.m[i][j] = static_cast<double>(u[j][i]);
    }
  // Cell fractions d = uT * reduced fractions.
  const Mat3<double> uTInv = uT.Inverse();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) img.mToReduced[i][j] = static_cast<float>(std::round(uTInv.m[i][j]));
  const Mat3<double> rInv = r.Inverse();
  for (int i = 0; i < 3; ++i) {
    img.mReducedRecip[i] = static_cast<float>(rInv.RowLength(i));
    img.mReducedCoupled[i] = false;
    for (int j = 0; j < 3; ++j)
      if (i != j && std::fabs(Dot(e.m[i], e.m[j])) >
                        1e-6 * std::sqrt(Dot(e.m[i], e.m[i]) * Dot(e.m[j], e.m[j])))
        img.mReducedCoupled[i] = true;
  }
  mImageReduced = true;
}

MinimumImage UnitCell::GetMinimumImage(float exactRadius) const {
  InitMatrices();
  bool needsSearch = false;
  for (int i = 0; i < 3; ++i)
    if (mImage.mCoupled[i] && !(exactRadius * mImage.mRecip[i] < 0.5f)) needsSearch = true;
  if (needsSearch && !mImageReduced) ReduceImageLattice();
  MinimumImage img = mImage;
  img.mExactRadius = exactRadius;
  img.mNeedsSearch = needsSearch;
  // Within the radius the folded image is then always the shortest.
  if (!needsSearch) img.mSafe2 = std::numeric_limits<float>::infinity();
  return img;
}

float UnitCell::MinimumImageDistance(float x1, float y1, float z1, float x2, float y2,
                                     float z2) const {
  float d[3] = {x2 - x1, y2 - y1, z2 - z1};
  for (float& v : d) {
    v -= std::round(v);
    if (v >= 0.5f) v -= 1.f;  // [-0.5, 0.5)
  }
  const MinimumImage img = GetMinimumImage(std::numeric_limits<float>::infinity());
  return std::sqrt(img.Dist2(d[0], d[1], d[2]));
}

float MinimumImage::Search(float best, float vx, float vy, float vz, float dx, float dy,
                           float dz) const {
  const float d[3] = {dx, dy, dz};
  // Another image moves some coordinate by a whole edge, to at least
  // 1 - |d| from the origin: most differences can stop here.
  const float r2 = std::min(best, mExactRadius * mExactRadius);
  bool mayBeShorter = false;
  for (int i = 0; i < 3; ++i) {
    const float m = 1.f - std::fabs(d[i]);
    if (mCoupled[i] && m * m <= r2 * mRecip[i] * mRecip[i]) mayBeShorter = true;
  }
  if (!mayBeShorter) return best;
  const float r = std::sqrt(r2);
  // The images within r, counted along the reduced edges: along the cell's
  // own edges a nearly flat cell would need millions of them.
  int lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const float di = mToReduced[i][0] * dx + mToReduced[i][1] * dy + mToReduced[i][2] * dz;
    if (mReducedCoupled[i]) {
      lo[i] = static_cast<int>(std::ceil(-di - r * mReducedRecip[i]));
      hi[i] = static_cast<int>(std::floor(-di + r * mReducedRecip[i]));
    } else {
      // An edge orthogonal to the two others: its nearest image alone.
      lo[i] = hi[i] = static_cast<int>(-std::round(di));
    }
  }
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        const float x = vx + mR[0][0] * i + mR[0][1] * j + mR[0][2] * k;
        const float y = vy + mR[1][0] * i + mR[1][1] * j + mR[1][2] * k;
        const float z = vz + mR[2][0] * i + mR[2][1] * j + mR[2][2] * k;
        best = std::min(best, x * x + y * y + z * z);
      }
  return best;
}

bool UnitCell::IsCellValid() const {
  InitMatrices();
  return mIsCellValid;
}

const VeskMatrix<float>& UnitCell::GetBMatrix() const {
  DebugMessage(0, "UnitCell::GetBMatrix()");
  InitMatrices();
  return mBMatrix;
}

const VeskMatrix<float>& UnitCell::GetOrthMatrix() const {
  DebugMessage(0, "UnitCell::GetOrthMatrix()");
  InitMatrices();
  return mOrthMatrix;
}

void UnitCell::FractionalToOrthonormalCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Mat3<float>::ApplyRowMajor(mOrthMatrix.data(), x, y, z);
}

void UnitCell::OrthonormalToFractionalCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Mat3<float>::ApplyRowMajor(mOrthMatrixInvert.data(), x, y, z);
}

void UnitCell::MillerToOrthonormalCoords(float& h, float& k, float& l) const {
  InitMatrices();
  Mat3<float>::ApplyRowMajor(mBMatrix.data(), h, k, l);
}

void UnitCell::OrthonormalToMillerCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Mat3<float>::ApplyRowMajor(mBMatrixInvert.data(), x, y, z);
}

}  // namespace Varnex
