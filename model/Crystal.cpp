#include "model/Crystal.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "core/Random.h"
#include "core/Trace.h"
#include "core/VarnexException.h"

namespace Varnex {

ObjRegistry<Crystal>& GlobalCrystalRegistry() {
  static ObjRegistry<Crystal> registry("List of all Crystals");
  return registry;
}

namespace {
// Made at start-up, after the root kind (which is made on first use).
const bool sCrystalModuleReady = (GetRefParTypeCrystal(), GlobalCrystalRegistry(), true);

constexpr double kPi = 3.14159265358979323846;
constexpr int kFixedOne = 16384;  // one cell edge in fixed point
constexpr int kFixedMask = kFixedOne - 1;
constexpr float kFixedToFraction = 1.f / kFixedOne;

// A coordinate modulo 1 in units of 1/16384; anything not finite reads 0.
inline int ToFixed(float v) {
  if (!std::isfinite(v)) return 0;
  // floor(v) without the library call where an int holds it: truncation,
  // one less for a negative fraction (the same value, exactly).
  float below;
  if (std::fabs(v) < 1e9f) {
    below = static_cast<float>(static_cast<int>(v));
    if (below > v) below -= 1.f;
  } else {
    below = std::floor(v);
  }
  const float f = v - below;
  return static_cast<int>(f * kFixedOne) & kFixedMask;
}

// A limit in fixed point, truncated toward zero.
inline int LimitToFixed(float v) {
  if (!(v < 4.f)) return 4 * kFixedOne;  // wide enough to keep everything
  return static_cast<int>(v * kFixedOne);
}

// Difference of two fixed-point coordinates as the nearest signed fraction
// of a cell edge, in [-0.5, 0.5).
inline float FoldedDifference(int a, int b) {
  int d = (a - b) & kFixedMask;
  if (d >= kFixedOne / 2) d -= kFixedOne;
  return d * kFixedToFraction;
}

const std::string& OptionUseDynPopCorrName() {
  static const std::string name = "Use Dynamical Occupancy Correction";
  return name;
}
const std::string& OptionDisplayEnantiomerName() {
  static const std::string name = "Display Enantiomer";
  return name;
}
const std::string* NoYesChoices() {
  static const std::string choices[2] = {"No", "Yes"};
  return choices;
}
}  // namespace

// ---------------------------------------------------------------------------
Crystal::Crystal()
    : mScattererRegistry("List of Crystal Scatterers"),
      mBumpMergeCost(0.f),
      mDistTableMargin(0.f),
      mDistTableExactRadius(0.f),
      mScatteringPowerRegistry("List of Crystal ScatteringPowers") {
  DebugEnter(10, "Crystal::Crystal()");
  InitOptions();
  Init(10, 11, 12, static_cast<float>(kPi / 2 + .1), static_cast<float>(kPi / 2 + .2),
       static_cast<float>(kPi / 2 + .3), "P1", "");
  InitCrystal();
  DebugExit(10, "Crystal::Crystal()");
}

Crystal::Crystal(float a, float b, float c, const std::string& spaceGroup)
    : mScattererRegistry("List of Crystal Scatterers"),
      mBumpMergeCost(0.f),
      mDistTableMargin(0.f),
      mDistTableExactRadius(0.f),
      mScatteringPowerRegistry("List of Crystal ScatteringPowers") {
  DebugEnter(10, "Crystal::Crystal(a,b,c,Sg)");
  const float right = static_cast<float>(kPi / 2);
  Init(a, b, c, right, right, right, spaceGroup, "");
  InitOptions();
  InitCrystal();
  DebugExit(10, "Crystal::Crystal(a,b,c,Sg)");
}

Crystal::Crystal(float a, float b, float c, float alpha, float beta, float gamma,
                 const std::string& spaceGroup)
    : Crystal(false, a, b, c, alpha, beta, gamma, spaceGroup) {}

Crystal::Crystal(float a, float b, float c, float alpha, float beta, float gamma,
                 const std::string& spaceGroup, InternalUse)
    : Crystal(true, a, b, c, alpha, beta, gamma, spaceGroup) {}

Crystal::Crystal(bool internalUseOnly, float a, float b, float c, float alpha, float beta,
                 float gamma, const std::string& spaceGroup)
    : UnitCell(internalUseOnly),
      mScattererRegistry("List of Crystal Scatterers"),
      mBumpMergeCost(0.f),
      mDistTableMargin(0.f),
      mDistTableExactRadius(0.f),
      mScatteringPowerRegistry("List of Crystal ScatteringPowers") {
  DebugEnter(10, "Crystal::Crystal(a,b,c,alpha,beta,gamma,Sg)");
  Init(a, b, c, alpha, beta, gamma, spaceGroup, "");
  InitOptions();
  if (!internalUseOnly) InitCrystal();
  DebugExit(10, "Crystal::Crystal(a,b,c,alpha,beta,gamma,Sg)");
}

void Crystal::InitCrystal() {
  gCrystalRegistry.Register(*this);
  gGlobalTopRefinableObjRegistry.Register(*this);
  mIsRegistered = true;
}

Crystal::~Crystal() {
  DebugEnter(5, "Crystal::~Crystal():" << mName);
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i) {
    Scatterer& scatt = mScattererRegistry.GetObj(i);
    RemoveSubRefObj(scatt);
    scatt.DeregisterClient(*this);
  }
  mScattererRegistry.DeleteAll();
  for (int i = 0; i < mScatteringPowerRegistry.GetNb(); ++i) {
    ScatteringPower& pow = mScatteringPowerRegistry.GetObj(i);
    RemoveSubRefObj(pow);
    pow.DeregisterClient(*this);
  }
  mScatteringPowerRegistry.DeleteAll();
  if (mIsRegistered) {
    gCrystalRegistry.Deregister(*this);
    gGlobalTopRefinableObjRegistry.Deregister(*this);
  }
  DebugExit(5, "Crystal::~Crystal()");
}

const std::string& Crystal::GetClassName() const {
  static const std::string name = "Crystal";
  return name;
}

void Crystal::Init(float a, float b, float c, float alpha, float beta, float gamma,
                   const std::string& spaceGroup, const std::string& name) {
  DebugEnter(10, "Crystal::Init(a,b,c,alpha,beta,gamma,Sg,name)");
  UnitCell::Init(a, b, c, alpha, beta, gamma, spaceGroup, name);
  mClockScattCompList.Reset();
  mClockDynPopCorr.Reset();
  DebugExit(10, "Crystal::Init(a,b,c,alpha,beta,gamma,Sg,name):End");
}

void Crystal::InitOptions() {
  DebugMessage(10, "Crystal::InitOptions()");
  mUseDynPopCorr.Init(2, &OptionUseDynPopCorrName(), NoYesChoices());
  mUseDynPopCorr.SetChoice(kChoiceYes);
  AddOption(&mUseDynPopCorr);
  mDisplayEnantiomer.Init(2, &OptionDisplayEnantiomerName(), NoYesChoices());
  mDisplayEnantiomer.SetChoice(kChoiceNo);
  AddOption(&mDisplayEnantiomer);
}

// ---------------------------------------------------------------------------
// Contents

void Crystal::AddScatterer(Scatterer* scatt) {
  if (scatt == nullptr) throw VarnexException("Crystal::AddScatterer(): no scatterer given");
  DebugEnter(5, "Crystal::AddScatterer():" << scatt->GetName());
  mScattererRegistry.Register(*scatt);
  scatt->RegisterClient(*this);
  AddSubRefObj(*scatt);
  scatt->SetCrystal(*this);
  mClockScattererList.Click();
  DebugExit(5, "Crystal::AddScatterer():" << scatt->GetName());
}

bool Crystal::RemoveScatterer(Scatterer* scatt) {
  if (!DetachScatterer(scatt)) return false;
  delete scatt;
  return true;
}

bool Crystal::DetachScatterer(Scatterer* scatt) {
  if (scatt == nullptr || mScattererRegistry.Find(*scatt) < 0) {
    (*InformUserHook)("Crystal::RemoveScatterer(): " +
                      (scatt ? "the scatterer " + scatt->GetName() : std::string("a scatterer")) +
                      " is not in the crystal " + mName + ": not removed");
    return false;
  }
  DebugEnter(5, "Crystal::DetachScatterer():" << scatt->GetName());
  mScattererRegistry.Deregister(*scatt);
  scatt->DeregisterClient(*this);
  RemoveSubRefObj(*scatt);
  mClockScattererList.Click();
  DebugExit(5, "Crystal::DetachScatterer()");
  return true;
}

void Crystal::AddScatteringPower(ScatteringPower* pow) {
  if (pow == nullptr)
    throw VarnexException("Crystal::AddScatteringPower(): no scattering power given");
  DebugMessage(5, "Crystal::AddScatteringPower():" << pow->GetName());
  mScatteringPowerRegistry.Register(*pow);
  pow->RegisterClient(*this);
  AddSubRefObj(*pow);
}

bool Crystal::RemoveScatteringPower(ScatteringPower* pow) {
  if (pow == nullptr || mScatteringPowerRegistry.Find(*pow) < 0) {
    (*InformUserHook)(
        "Crystal::RemoveScatteringPower(): " +
        (pow ? "the scattering power " + pow->GetName() : std::string("a scattering power")) +
        " is not in the crystal " + mName + ": not removed");
    return false;
  }
  // A scatterer must never be left pointing to a deleted power.
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i) {
    const Scatterer& scatt = mScattererRegistry.GetObj(i);
    if (pow->IsUsedIn(scatt.GetScatteringComponentList())) {
      (*InformUserHook)("The scattering power " + pow->GetName() + " is used by " +
                        scatt.GetName() + ": it cannot be removed");
      return false;
    }
  }
  DebugEnter(5, "Crystal::RemoveScatteringPower():" << pow->GetName());
  // Anti-bump distances declared for the power go with it.
  const std::size_t nbPair = mBumpMergePar.size();
  mBumpMergePar.erase(std::remove_if(mBumpMergePar.begin(), mBumpMergePar.end(),
                                     [pow](const BumpMergeList::value_type& e) {
                                       return e.first.first == pow || e.first.second == pow;
                                     }),
                      mBumpMergePar.end());
  if (mBumpMergePar.size() != nbPair) mClockBumpMergePar.Click();
  mScatteringPowerRegistry.Deregister(*pow);
  pow->DeregisterClient(*this);
  RemoveSubRefObj(*pow);
  delete pow;
  DebugExit(5, "Crystal::RemoveScatteringPower()");
  return true;
}

ScatteringPower& Crystal::GetScatteringPower(const std::string& name) {
  return mScatteringPowerRegistry.GetObj(name);
}

const ScatteringPower& Crystal::GetScatteringPower(const std::string& name) const {
  return mScatteringPowerRegistry.GetObj(name);
}

// ---------------------------------------------------------------------------
// Component list

bool Crystal::ScattCompListIsStale() const {
  if (mClockScattCompList < mClockScattererList) return true;
  // Fractional positions of rigid groups and every distance follow the
  // lattice and the symmetry.
  if (mClockScattCompList < GetClockLatticePar()) return true;
  if (mClockScattCompList < GetSpaceGroup().GetClockSpaceGroup()) return true;
  if (mClockScattCompList < mUseDynPopCorr.GetClock()) return true;
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
    if (mClockScattCompList < mScattererRegistry.GetObj(i).GetClockScatterer()) return true;
  return false;
}

const ScatteringComponentList& Crystal::GetScatteringComponentList() const {
  if (ScattCompListIsStale()) {
    DebugEnter(3, "Crystal::GetScatteringComponentList():rebuilding:" << mName);
    mScattCompList.Reset();
    for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
      mScattCompList += mScattererRegistry.GetObj(i).GetScatteringComponentList();
    mClockScattCompList.Click();
    if (mUseDynPopCorr.GetChoice() == kChoiceYes) {
      CalcDynPopCorr(1.f, .1f);
    } else {
      mClockDynPopCorr.Reset();
      for (long i = 0; i < mScattCompList.GetNbComponent(); ++i) mScattCompList(i).mDynPopCorr = 1.f;
    }
    DebugExit(3, "Crystal::GetScatteringComponentList():rebuilt:" << mName);
  }
  if (DebugLevelOn(1)) mScattCompList.Print();
  return mScattCompList;
}

void Crystal::SetUseDynPopCorr(int choice) {
  mUseDynPopCorr.SetChoice(choice);
  mClockDynPopCorr.Reset();
}

// ---------------------------------------------------------------------------
// Distance table

void Crystal::CalcDistTable(bool /*fast*/, float asymUnitMargin) const {
  BuildDistTable(asymUnitMargin, asymUnitMargin);
}

void Crystal::BuildDistTable(float asymUnitMargin, float exactRadius) const {
  const ScatteringComponentList& list = GetScatteringComponentList();
  const SpaceGroup& spg = GetSpaceGroup();
  InitMatrices();
  if (mClockDistTable > mClockScattCompList && mClockDistTable > GetClockLatticePar() &&
      mClockDistTable > GetClockMetricMatrix() && mClockDistTable > spg.GetClockSpaceGroup() &&
      asymUnitMargin <= mDistTableMargin && exactRadius <= mDistTableExactRadius)
    return;
  DebugEnter(4, "Crystal::CalcDistTable():" << mName);

  const long nbComp = list.GetNbComponent();
  mDistTable.resize(nbComp);
  for (NeighbourHood& row : mDistTable) row.mvNeighbour.clear();

  const float margin = std::max(asymUnitMargin, 0.f);
  // The optimisation reads only distances within the margin: longer ones
  // need not be searched for their shortest image.
  const float exact = std::max(exactRadius, margin);
  const MinimumImage image = GetMinimumImage(exact);
  const AsymmetricUnit& au = spg.GetAsymmetricUnit();
  const bool restrict = au.UpperX() * au.UpperY() * au.UpperZ() < 0.6f;
  // The asymmetric unit widened by the margin on both sides. A point within
  // the margin (A) of the box differs from it by at most margin times the
  // reciprocal length along each axis (margin / a in a cell with right
  // angles), so every copy within the margin of a reference is kept.
  const int maxX = LimitToFixed(au.UpperX()), maxY = LimitToFixed(au.UpperY()),
            maxZ = LimitToFixed(au.UpperZ());
  const int highX = LimitToFixed(au.UpperX() + margin * image.Recip(0));
  const int highY = LimitToFixed(au.UpperY() + margin * image.Recip(1));
  const int highZ = LimitToFixed(au.UpperZ() + margin * image.Recip(2));
  const int lowX = LimitToFixed(1.f - margin * image.Recip(0));
  const int lowY = LimitToFixed(1.f - margin * image.Recip(1));
  const int lowZ = LimitToFixed(1.f - margin * image.Recip(2));

  std::vector<DistTableInternalPosition>& kept = mvDistTablePosition;
  kept.clear();
  std::vector<std::size_t>& reference = mvDistTableReference;
  reference.resize(static_cast<std::size_t>(nbComp));
  const long nbSym = spg.GetNbSymmetrics();
  std::vector<float>& symBuffer = mvDistTableSymmetrics;
  symBuffer.resize(static_cast<std::size_t>(3 * nbSym));
  float* const sym = symBuffer.data();
  for (long i = 0; i < nbComp; ++i) {
    const ScatteringComponent& comp = list(i);
    spg.WriteAllSymmetrics(comp.mX, comp.mY, comp.mZ, sym);
    const std::size_t first = kept.size();
    long ref = -1;
    for (long s = 0; s < nbSym; ++s) {
      const DistTableInternalPosition pos{static_cast<int>(i), static_cast<int>(s),
                                          ToFixed(sym[3 * s]), ToFixed(sym[3 * s + 1]),
                                          ToFixed(sym[3 * s + 2])};
      if (!restrict) {
        kept.push_back(pos);
        ref = static_cast<long>(kept.size()) - 1;
        continue;
      }
      if ((pos.mX > lowX || pos.mX < highX) && (pos.mY > lowY || pos.mY < highY) &&
          (pos.mZ > lowZ || pos.mZ < highZ)) {
        kept.push_back(pos);
        if (pos.mX <= maxX && pos.mY <= maxY && pos.mZ <= maxZ)
          ref = static_cast<long>(kept.size()) - 1;
      }
    }
    if (ref < 0) {
      // Only rounding at the faces of the box can leave a component without
      // a copy inside it: take its last kept copy, or its last copy.
      if (kept.size() == first && nbSym > 0)
        kept.push_back({static_cast<int>(i), static_cast<int>(nbSym - 1),
                        ToFixed(sym[3 * (nbSym - 1)]), ToFixed(sym[3 * (nbSym - 1) + 1]),
                        ToFixed(sym[3 * (nbSym - 1) + 2])});
      ref = static_cast<long>(kept.size()) - 1;
    }
    reference[i] = static_cast<std::size_t>(ref);
    mDistTable[i].mIndex = static_cast<int>(i);
    mDistTable[i].mUniquePosSymmetryIndex = kept[ref].mSymmetryIndex;
  }

  const std::size_t nbKept = kept.size();
  if (std::isfinite(exact))
    FillRowsWithinRadius(image, exact);
  else
    FillAllRows(image);
  mDistTableMargin = margin;
  mDistTableExactRadius = exact;
  mClockDistTable.Click();
  DebugExit(4, "Crystal::CalcDistTable():" << nbKept << " positions kept");
}

namespace {
// Squared length of the shortest image of kept copy p seen from reference r,
// as every row has always computed it.
inline float RowDist2(const MinimumImage& image, bool search, const DistTableInternalPosition& p,
                      const DistTableInternalPosition& r) {
  const float dx = FoldedDifference(p.mX, r.mX), dy = FoldedDifference(p.mY, r.mY),
              dz = FoldedDifference(p.mZ, r.mZ);
  return search ? image.Dist2(dx, dy, dz) : image.FoldedDist2(dx, dy, dz);
}

// FoldedDist2 of copies 0..n-1 seen from r, into d2: the expressions of
// FoldedDifference and MinimumImage::FoldedDist2, written without branches.
void FoldedDist2Row(const MinimumImage& image, const int* x, const int* y, const int* z,
                    std::size_t n, const DistTableInternalPosition& r, float* d2) {
  const float m00 = image.OrthElement(0, 0), m01 = image.OrthElement(0, 1),
              m02 = image.OrthElement(0, 2), m10 = image.OrthElement(1, 0),
              m11 = image.OrthElement(1, 1), m12 = image.OrthElement(1, 2),
              m20 = image.OrthElement(2, 0), m21 = image.OrthElement(2, 1),
              m22 = image.OrthElement(2, 2);
  const int rx = r.mX, ry = r.mY, rz = r.mZ;
  const auto fold = [](int a, int b) {
    int d = (a - b) & kFixedMask;
    d -= (d >= kFixedOne / 2) ? kFixedOne : 0;
    return d * kFixedToFraction;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const float dx = fold(x[k], rx), dy = fold(y[k], ry), dz = fold(z[k], rz);
    const float vx = m00 * dx + m01 * dy + m02 * dz;
    const float vy = m10 * dx + m11 * dy + m12 * dz;
    const float vz = m20 * dx + m21 * dy + m22 * dz;
    d2[k] = vx * vx + vy * vy + vz * vz;
  }
}

// Length of a fixed-point difference folded to the nearest image, in units.
inline int FoldedUnits(int a, int b) {
  const int d = (a - b) & kFixedMask;
  return d < kFixedOne / 2 ? d : kFixedOne - d;
}
}  // namespace

void Crystal::FillAllRows(const MinimumImage& image) const {
  const std::vector<DistTableInternalPosition>& kept = mvDistTablePosition;
  const std::size_t nbKept = kept.size();
  const bool search = image.NeedsSearch();
  for (std::size_t i = 0; i < mDistTable.size(); ++i) {
    const std::size_t refIndex = mvDistTableReference[i];
    const DistTableInternalPosition r = kept[refIndex];
    std::vector<Neighbour>& row = mDistTable[i].mvNeighbour;
    row.reserve(nbKept);
    for (std::size_t k = 0; k < nbKept; ++k) {
      if (k == refIndex) continue;
      const DistTableInternalPosition& p = kept[k];
      row.emplace_back(p.mAtomIndex, p.mSymmetryIndex, RowDist2(image, search, p, r));
    }
  }
}

void Crystal::FillRowsWithinRadius(const MinimumImage& image, float radius) const {
  const std::vector<DistTableInternalPosition>& kept = mvDistTablePosition;
  const std::size_t nbKept = kept.size();
  const bool search = image.NeedsSearch();
  // Kept a little beyond the radius: the readers compare with squared
  // distances that may round above radius^2, and what lies beyond them is
  // skipped by their own tests.
  const float cutoff2 = (radius * 1.0001f) * (radius * 1.0001f);
  // A copy within the radius of a reference differs from it by at most
  // radius * Recip(axis) along each fractional axis (its shortest image
  // does, and that is the folded difference while it is below half an
  // edge). In fixed-point units, with room for rounding:
  int limit[3], nbCell[3];
  for (int a = 0; a < 3; ++a) {
    const double units = static_cast<double>(radius) * 1.001 * image.Recip(a) * kFixedOne + 2;
    limit[a] = units >= kFixedOne / 2 ? kFixedOne / 2 : static_cast<int>(std::ceil(units));
    // Cells at least `limit` wide: such a copy is in the reference's cell
    // or a neighbouring one.
    nbCell[a] = std::max(1, kFixedOne / limit[a]);
  }
  // Wider cells stay correct; keep the grid no larger than the copies need.
  const long maxCells = 4 * static_cast<long>(nbKept) + 64;
  while (static_cast<long>(nbCell[0]) * nbCell[1] * nbCell[2] > maxCells) {
    const int a = nbCell[0] >= nbCell[1] ? (nbCell[0] >= nbCell[2] ? 0 : 2)
                                         : (nbCell[1] >= nbCell[2] ? 1 : 2);
    nbCell[a] = std::max(1, nbCell[a] / 2);
  }
  const auto isCandidate = [&limit](const DistTableInternalPosition& p,
                                    const DistTableInternalPosition& r) {
    return FoldedUnits(p.mX, r.mX) <= limit[0] && FoldedUnits(p.mY, r.mY) <= limit[1] &&
           FoldedUnits(p.mZ, r.mZ) <= limit[2];
  };
  // Few copies, or a grid whose neighbourhood is most of it: the copies in
  // kept order.
  const bool fewCopies =
      nbKept <= 128 || static_cast<long>(nbCell[0]) * nbCell[1] * nbCell[2] < 64;
  if (fewCopies && !search) {
    // Every distance, in a loop without branches (the compiler vectorises
    // it; each lane does the same operations as RowDist2), then the rows.
    std::vector<int>& kx = mvDistKeptX;
    std::vector<int>& ky = mvDistKeptY;
    std::vector<int>& kz = mvDistKeptZ;
    std::vector<float>& d2 = mvDistRowDist2;
    std::vector<std::size_t>& nearBuffer = mvDistGridCandidates;
    nearBuffer.resize(nbKept);
    std::size_t* const near = nearBuffer.data();
    kx.resize(nbKept);
    ky.resize(nbKept);
    kz.resize(nbKept);
    d2.resize(nbKept);
    for (std::size_t k = 0; k < nbKept; ++k) {
      kx[k] = kept[k].mX;
      ky[k] = kept[k].mY;
      kz[k] = kept[k].mZ;
    }
    for (std::size_t i = 0; i < mDistTable.size(); ++i) {
      const std::size_t refIndex = mvDistTableReference[i];
      const DistTableInternalPosition r = kept[refIndex];
      FoldedDist2Row(image, kx.data(), ky.data(), kz.data(), nbKept, r, d2.data());
      // The copies within the radius, picked without a branch per copy
      // (most are beyond it), in kept order.
      std::size_t nbNear = 0;
      for (std::size_t k = 0; k < nbKept; ++k) {
        near[nbNear] = k;
        nbNear += (d2[k] <= cutoff2) & (k != refIndex);
      }
      std::vector<Neighbour>& row = mDistTable[i].mvNeighbour;
      for (std::size_t n = 0; n < nbNear; ++n) {
        const std::size_t k = near[n];
        row.emplace_back(kept[k].mAtomIndex, kept[k].mSymmetryIndex, d2[k]);
      }
    }
    return;
  }
  if (fewCopies) {
    for (std::size_t i = 0; i < mDistTable.size(); ++i) {
      const std::size_t refIndex = mvDistTableReference[i];
      const DistTableInternalPosition r = kept[refIndex];
      std::vector<Neighbour>& row = mDistTable[i].mvNeighbour;
      for (std::size_t k = 0; k < nbKept; ++k) {
        const DistTableInternalPosition& p = kept[k];
        if (k == refIndex || !isCandidate(p, r)) continue;
        const float d2 = RowDist2(image, search, p, r);
        if (d2 <= cutoff2) row.emplace_back(p.mAtomIndex, p.mSymmetryIndex, d2);
      }
    }
    return;
  }
  const auto cellOf = [&nbCell](const DistTableInternalPosition& p, int axis) {
    const int v = axis == 0 ? p.mX : axis == 1 ? p.mY : p.mZ;
    return static_cast<int>((static_cast<long>(v) * nbCell[axis]) >> 14);
  };
  const auto cellIndex = [&nbCell](int cx, int cy, int cz) {
    return (static_cast<std::size_t>(cx) * nbCell[1] + cy) * nbCell[2] + cz;
  };
  // The copies by cell, each cell's in kept order (a counting sort).
  const std::size_t nbCells = static_cast<std::size_t>(nbCell[0]) * nbCell[1] * nbCell[2];
  std::vector<std::size_t>& start = mvDistGridStart;
  std::vector<std::size_t>& items = mvDistGridItems;
  std::vector<std::size_t>& cellOfCopy = mvDistGridCell;
  start.assign(nbCells + 1, 0);
  items.resize(nbKept);
  cellOfCopy.resize(nbKept);
  for (std::size_t k = 0; k < nbKept; ++k) {
    const std::size_t c = cellIndex(cellOf(kept[k], 0), cellOf(kept[k], 1), cellOf(kept[k], 2));
    cellOfCopy[k] = c;
    ++start[c + 1];
  }
  for (std::size_t c = 0; c < nbCells; ++c) start[c + 1] += start[c];
  {
    std::vector<std::size_t>& next = mvDistGridCandidates;  // fill positions
    next.assign(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < nbKept; ++k) items[next[cellOfCopy[k]]++] = k;
  }

  std::vector<std::size_t>& candidates = mvDistGridCandidates;
  for (std::size_t i = 0; i < mDistTable.size(); ++i) {
    const std::size_t refIndex = mvDistTableReference[i];
    const DistTableInternalPosition r = kept[refIndex];
    // The reference's cell and its neighbours, each once (an axis of one or
    // two cells is taken whole).
    int range[3][3], nbRange[3];
    for (int a = 0; a < 3; ++a) {
      if (nbCell[a] < 3) {
        nbRange[a] = nbCell[a];
        for (int c = 0; c < nbCell[a]; ++c) range[a][c] = c;
      } else {
        const int c = cellOf(r, a);
        nbRange[a] = 3;
        range[a][0] = (c + nbCell[a] - 1) % nbCell[a];
        range[a][1] = c;
        range[a][2] = (c + 1) % nbCell[a];
      }
    }
    candidates.clear();
    for (int ix = 0; ix < nbRange[0]; ++ix)
      for (int iy = 0; iy < nbRange[1]; ++iy)
        for (int iz = 0; iz < nbRange[2]; ++iz) {
          const std::size_t c = cellIndex(range[0][ix], range[1][iy], range[2][iz]);
          for (std::size_t n = start[c]; n < start[c + 1]; ++n) {
            const std::size_t k = items[n];
            const DistTableInternalPosition& p = kept[k];
            if (k != refIndex && isCandidate(p, r)) candidates.push_back(k);
          }
        }
    // Today's row order (kept order): the cost and the correction sum in it.
    std::sort(candidates.begin(), candidates.end());
    std::vector<Neighbour>& row = mDistTable[i].mvNeighbour;
    for (const std::size_t k : candidates) {
      const DistTableInternalPosition& p = kept[k];
      const float d2 = RowDist2(image, search, p, r);
      if (d2 <= cutoff2) row.emplace_back(p.mAtomIndex, p.mSymmetryIndex, d2);
    }
  }
}

void Crystal::CalcDynPopCorr(float overlapDist, float mergeDist) const {
  DebugEnter(4, "Crystal::CalcDynPopCorr():" << mName);
  // Build the table once for both the correction and the anti-bump cost:
  // with the correction's narrower margin the cost would miss contacts near
  // the faces of the asymmetric unit.
  const float margin = mBumpMergePar.empty() ? overlapDist : std::max(overlapDist, BumpMargin());
  CalcDistTable(true, margin);
  if (mClockDynPopCorr > mClockDistTable) {
    DebugExit(4, "Crystal::CalcDynPopCorr():up to date");
    return;
  }
  const long nbComp = mScattCompList.GetNbComponent();
  const float overlap2 = overlapDist * overlapDist;
  const float width = overlapDist - mergeDist;
  for (long i = 0; i < nbComp; ++i) {
    ScatteringComponent& comp = mScattCompList(i);
    if (comp.mpScattPow == nullptr) {
      comp.mDynPopCorr = 1.f;
      continue;
    }
    const int index = comp.mpScattPow->GetDynPopCorrIndex();
    float sum = 0.f;
    for (const Neighbour& n : mDistTable[i].mvNeighbour) {
      if (!(n.mDist2 < overlap2)) continue;
      const ScatteringPower* pow = mScattCompList(n.mNeighbourIndex).mpScattPow;
      if (pow == nullptr || pow->GetDynPopCorrIndex() != index) continue;
      const float e = std::max(std::sqrt(n.mDist2) - mergeDist, 0.f);
      sum += std::fabs((overlapDist - e - mergeDist) / width);
    }
    comp.mDynPopCorr = 1.f / (1.f + sum);
  }
  mClockDynPopCorr.Click();
  DebugExit(4, "Crystal::CalcDynPopCorr()");
}

// ---------------------------------------------------------------------------
// Anti-bump cost

void Crystal::SetBumpMergeDistance(const ScatteringPower& p1, const ScatteringPower& p2,
                                   float dist) {
  SetBumpMergeDistance(p1, p2, dist, &p1 == &p2);
}

void Crystal::SetBumpMergeDistance(const ScatteringPower& p1, const ScatteringPower& p2,
                                   float dist, bool allowMerge) {
  DebugMessage(5, "Crystal::SetBumpMergeDistance():" << p1.GetName() << "," << p2.GetName()
                                                     << ":" << dist << "," << allowMerge);
  mBumpMergePar.emplace_back(BumpMergePair(&p1, &p2), BumpMergePar(dist * dist, allowMerge));
  mClockBumpMergePar.Click();
}

float Crystal::BumpMargin() const {
  // 3 A, or the longest anti-bump distance when that is longer: a contact
  // beyond the margin could be left out near the faces of the asymmetric unit.
  float dist2 = 9.f;
  for (const auto& e : mBumpMergePar) dist2 = std::max(dist2, e.second.mDist2);
  return std::sqrt(dist2);
}

float Crystal::GetBumpMergeCost() const {
  // A random move of the cell may produce angles that admit no cell.
  if (!IsCellValid()) return kImpossibleCellCost;
  if (mBumpMergePar.empty()) return 0.f;
  CalcDistTable(true, BumpMargin());
  if (mClockBumpMergeCost > mClockBumpMergePar && mClockBumpMergeCost > mClockDistTable)
    return mBumpMergeCost;
  DebugEnter(4, "Crystal::GetBumpMergeCost():" << mName);

  // Powers stand in slots by their correction index; where several share an
  // index the last one in registry order stands for all of them.
  const int nbPow = mScatteringPowerRegistry.GetNb();
  int maxIndex = -1;
  for (int i = 0; i < nbPow; ++i)
    maxIndex = std::max(maxIndex, mScatteringPowerRegistry.GetObj(i).GetDynPopCorrIndex());
  std::vector<int>& slotOfIndex = mvBumpSlotOfIndex;
  slotOfIndex.assign(static_cast<std::size_t>(maxIndex + 1), -1);
  for (int i = 0; i < nbPow; ++i) {
    const int index = mScatteringPowerRegistry.GetObj(i).GetDynPopCorrIndex();
    if (index >= 0) slotOfIndex[index] = i;
  }
  auto slotOf = [&slotOfIndex](const ScatteringPower* pow) {
    if (pow == nullptr) return -1;
    const int index = pow->GetDynPopCorrIndex();
    if (index < 0 || index >= static_cast<int>(slotOfIndex.size())) return -1;
    return slotOfIndex[index];
  };
  std::vector<int>& entry = mvBumpEntry;
  entry.assign(static_cast<std::size_t>(nbPow) * nbPow, -1);
  for (std::size_t e = 0; e < mBumpMergePar.size(); ++e) {
    const int s1 = slotOf(mBumpMergePar[e].first.first);
    const int s2 = slotOf(mBumpMergePar[e].first.second);
    if (s1 >= 0 && s2 >= 0) entry[static_cast<std::size_t>(s1) * nbPow + s2] = static_cast<int>(e);
  }
  const long nbComp = mScattCompList.GetNbComponent();
  std::vector<int>& compSlot = mvBumpCompSlot;
  compSlot.resize(static_cast<std::size_t>(nbComp));
  for (long i = 0; i < nbComp; ++i) compSlot[i] = slotOf(mScattCompList(i).mpScattPow);

  float cost = 0.f;
  for (long i = 0; i < nbComp; ++i) {
    const int si = compSlot[i];
    if (si < 0) continue;
    const int* entryRow = entry.data() + static_cast<std::size_t>(si) * nbPow;
    for (const Neighbour& n : mDistTable[i].mvNeighbour) {
      const int sj = compSlot[n.mNeighbourIndex];
      if (sj < 0) continue;
      const int e = entryRow[sj];
      if (e < 0) continue;
      const BumpMergePar& par = mBumpMergePar[e].second;
      if (n.mDist2 > par.mDist2) continue;
      const float r = std::sqrt(n.mDist2 / par.mDist2);
      const float t = par.mCanOverlap ? std::sin(static_cast<float>(kPi) * (1.f - r)) * 0.5f * 10.f
                                      : std::tan(static_cast<float>(kPi / 2) * (1.f - r)) * 10.f;
      cost += t * t;
    }
  }
  cost *= GetSpaceGroup().GetNbSymmetrics();
  mBumpMergeCost = cost;
  mClockBumpMergeCost.Click();
  DebugExit(4, "Crystal::GetBumpMergeCost():" << cost);
  return cost;
}

VeskMatrix<float> Crystal::MinDistanceTable(float minDist) const {
  DebugEnter(4, "Crystal::MinDistanceTable()");
  // Every listed distance is the true shortest one (not only those within
  // the margin, as the optimisation needs).
  BuildDistTable(4.f, std::numeric_limits<float>::infinity());
  const long nb = mScattCompList.GetNbComponent();
  VeskMatrix<float> dist(nb, nb);
  std::fill(dist.data(), dist.data() + dist.size(), 10000.f);
  const float min2 = minDist * minDist;
  for (long i = 0; i < nb; ++i)
    for (const Neighbour& n : mDistTable[i].mvNeighbour) {
      float& d = dist(i, n.mNeighbourIndex);
      if (!(n.mDist2 < d)) continue;
      // Copies of the component itself this close are the same site (a
      // special position); contacts with other components always count,
      // however short (an O-H bond is below 1 A).
      if (n.mDist2 > min2 || n.mNeighbourIndex != i) d = n.mDist2;
    }
  for (long j = 0; j < nb; ++j)
    for (long k = 0; k <= j; ++k) {
      float d = dist(j, k);
      d = d > 9999.f ? 0.f : std::sqrt(d);
      dist(j, k) = d;
      dist(k, j) = d;
    }
  DebugExit(4, "Crystal::MinDistanceTable()");
  return dist;
}

// ---------------------------------------------------------------------------
// Optimisation

void Crystal::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  DebugEnter(5, "Crystal::EnterOptimization():" << mName);
  const RefParType* axis[3] = {gRefParTypeTranslationX, gRefParTypeTranslationY,
                               gRefParTypeTranslationZ};
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
    for (int k = 0; k < 3; ++k)
      mScattererRegistry.GetObj(i).SetGlobalOptStep(axis[k], 0.1f / LatticePar(k));
  UnitCell::EnterOptimization(allowApproximations, enableRestraints);
  DebugExit(5, "Crystal::EnterOptimization()");
}

void Crystal::GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) {
  if (mRandomMoveIsDone) return;
  DebugEnter(2, "Crystal::GlobalOptRandomMove()" << mName);
  const int nb = GetNbScatterer();
  const float r = static_cast<float>(VeskRand()) / VeskRandMax;
  if (r >= 0.02f || nb < 2) {
    UnitCell::GlobalOptRandomMove(mutationAmplitude, type);
  } else {
    // Swap the positions of two different scatterers.
    const int c = VeskRand() % nb;
    const int d = (c + VeskRand() % (nb - 1) + 1) % nb;
    Scatterer& sc = GetScatt(c);
    Scatterer& sd = GetScatt(d);
    const float x = sc.GetX(), y = sc.GetY(), z = sc.GetZ();
    sc.SetX(sd.GetX());
    sc.SetY(sd.GetY());
    sc.SetZ(sd.GetZ());
    sd.SetX(x);
    sd.SetY(y);
    sd.SetZ(z);
  }
  mRandomMoveIsDone = true;
  DebugExit(2, "Crystal::GlobalOptRandomMove():End");
}

float Crystal::GetLogLikelihood() const { return GetBumpMergeCost(); }

void Crystal::GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                           unsigned int& firstGroup) const {
  DebugMessage(4, "Crystal::GetGeneGroup()" << mName);
  unsigned int group = 0;
  bool groupSet = false;
  for (long i = 0; i < obj.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j)
      if (&obj.GetParByIndex(i) == &GetParByIndex(j)) {
        if (!groupSet) {
          group = firstGroup++;
          groupSet = true;
        }
        groupIndex(i) = group;
      }
}

}  // namespace Varnex
