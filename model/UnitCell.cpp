#include "model/UnitCell.h"

#include <cmath>
#include <iostream>

#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"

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
UnitCell::UnitCell()
    : mCellDim(6), mBMatrix(3, 3), mOrthMatrix(3, 3), mOrthMatrixInvert(3, 3),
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
  static std::string constrainName;
  static std::string constrainChoices[2];
  static bool needInitNames = true;
  if (needInitNames) {
    constrainName = "Constrain Lattice to SpaceGroup Symmetry";
    constrainChoices[0] = "Yes (Default)";
    constrainChoices[1] = "No (Allow Crystallographic Pseudo-Symmetry)";
    needInitNames = false;
  }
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
  bool valid = a > 0 && b > 0 && c > 0 && std::isfinite(a * b * c) && v2 > 0 && sa > 0 &&
               sb > 0 && sg > 0;
  VeskMatrix<float> bm(3, 3), om(3, 3), omInv, bmInv;
  if (valid) {
    const double v = std::sqrt(v2);
    const double aa = sa / (a * v), bb = sb / (b * v), cc = sg / (c * v);
    const double alphaR = std::acos((cb * cg - ca) / (sb * sg));
    const double betaR = std::acos((ca * cg - cb) / (sa * sg));
    const double gammaR = std::acos((ca * cb - cg) / (sa * sb));
    bm = static_cast<float>(aa), static_cast<float>(bb * std::cos(gammaR)),
    static_cast<float>(cc * std::cos(betaR)), 0.f, static_cast<float>(bb * std::sin(gammaR)),
    static_cast<float>(-cc * std::sin(betaR) * ca), 0.f, 0.f, static_cast<float>(1 / c);
    om = static_cast<float>(a), static_cast<float>(b * cg), static_cast<float>(c * cb), 0.f,
    static_cast<float>(b * sg), static_cast<float>(-c * sb * std::cos(alphaR)), 0.f, 0.f,
    static_cast<float>(1 / cc);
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
  mOrthMatrixInvert = omInv;
  mBMatrixInvert = bmInv;
  mIsCellValid = true;
  mClockMetricMatrix.Click();
  DebugMessage(5, "UnitCell::InitMatrices():End.");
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

namespace {
inline void Apply(const VeskMatrix<float>& m, float& x, float& y, float& z) {
  const float* p = m.data();
  const float x0 = x, y0 = y, z0 = z;
  x = p[0] * x0 + p[1] * y0 + p[2] * z0;
  y = p[3] * x0 + p[4] * y0 + p[5] * z0;
  z = p[6] * x0 + p[7] * y0 + p[8] * z0;
}
}  // namespace

void UnitCell::FractionalToOrthonormalCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Apply(mOrthMatrix, x, y, z);
}

void UnitCell::OrthonormalToFractionalCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Apply(mOrthMatrixInvert, x, y, z);
}

void UnitCell::MillerToOrthonormalCoords(float& h, float& k, float& l) const {
  InitMatrices();
  Apply(mBMatrix, h, k, l);
}

void UnitCell::OrthonormalToMillerCoords(float& x, float& y, float& z) const {
  InitMatrices();
  Apply(mBMatrixInvert, x, y, z);
}

}  // namespace Varnex
