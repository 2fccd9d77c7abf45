/*
 * Builds, sorts and reduces the reflection list of a data set, computes its geometry and ties it
 * to one crystal. GenHKLFullSpace runs the whole chain: SetHKL loads a box of indices,
 * SortReflectionByTheta orders and cuts it, equivalents are merged on request, and
 * EliminateExtinctReflections drops absences. Each change of the list is followed by
 * PrepareHKLarrays, which resizes the dependent arrays and clicks mClockHKL. The geometry is lazy:
 * the getters call CalcSinThetaLambda, which needs a crystal and recomputes only when mClockTheta
 * is not newer than its inputs.
 */
#include "diffraction/ScatteringData.h"

#include <cmath>
#include <iostream>
#include <string>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {
// 2 pi in single precision, as the phases use it.
constexpr float kTwoPi = 6.2831855f;

// Integer copies of float indices (truncation toward zero).
VeskVector<int> Truncated(const VeskVector<float>& v) {
  VeskVector<int> out;
  out = v;
  return out;
}
}  // namespace

ScatteringData::ScatteringData()
    : mNbRefl(0), mpCrystal(nullptr), mGlobalBiso(0.0f), mUseFastFunctions(false), mpScattCompList(nullptr),
      mNbScatteringPower(0), mAnomalousNeedRecalc(true), mThermicNeedRecalc(true), mScattFactNeedRecalc(true),
      mGeomFhklCalcNeedRecalc(true), mFhklCalcNeedRecalc(true), mIgnoreImagScattFact(false),
      mMaxSinThetaOvLambda(10.0f), mNbReflUsed(0) {
  InitGlobalBiso();
}

// The base is default-constructed, so the copy registers its own "Global Biso" on its own
// mGlobalBiso. mpCrystal starts null and is set through SetCrystal at the end, which also
// recomputes the expected intensity factors for the list loaded just before.
ScatteringData::ScatteringData(const ScatteringData& old)
    : RefinableObj(), mNbRefl(old.mNbRefl), mpCrystal(nullptr), mGlobalBiso(old.mGlobalBiso),
      mUseFastFunctions(old.mUseFastFunctions), mClockHKL(old.mClockHKL), mpScattCompList(nullptr),
      mNbScatteringPower(0), mAnomalousNeedRecalc(true), mThermicNeedRecalc(true), mScattFactNeedRecalc(true),
      mGeomFhklCalcNeedRecalc(true), mFhklCalcNeedRecalc(true), mIgnoreImagScattFact(old.mIgnoreImagScattFact),
      mMaxSinThetaOvLambda(old.mMaxSinThetaOvLambda), mNbReflUsed(0) {
  InitGlobalBiso();
  // The copy computes as the original: same reflections, multiplicities and
  // global B.
  ScatteringData::SetHKL(old.mH, old.mK, old.mL);
  // SetHKL leaves the multiplicities alone, so a list replaced by one of another length can leave
  // them out of step; they are taken over only when the lengths agree.
  if (old.mMultiplicity.size() == mNbRefl) mMultiplicity = old.mMultiplicity;
  // A client of the crystal like the original, so that it learns when the
  // crystal goes.
  if (old.mpCrystal != nullptr) ScatteringData::SetCrystal(*old.mpCrystal);
}

ScatteringData::~ScatteringData() {}

void ScatteringData::InitGlobalBiso() {
  // The parameter refers to the member itself, hence one registration per object. Limits are -1 to
  // 1, and its own clock lets a change of B be told apart from a change of the structure.
  RefinablePar par("Global Biso", &mGlobalBiso, -1.0f, 1.0f, gRefParTypeIsotropic, REFPAR_DERIV_STEP_ABSOLUTE,
                   true, true, true, false, 1.0f);
  par.SetDerivativeStep(1e-4f);
  par.AssignClock(mClockGlobalBiso);
  AddPar(par);
}

// ===========================================================================
// Radiation, crystal, options

int ScatteringData::GetRadiationType() const { return GetRadiation().GetRadiationType(); }

VeskVector<float> ScatteringData::GetWavelength() const { return GetRadiation().GetWavelength(); }

// Only clears this side of the link. Leaving the crystal's client list is up to SetCrystal,
// because this also runs while the crystal is being destroyed.
void ScatteringData::ReleaseCrystal() {
  mpCrystal = nullptr;
  mpScattCompList = nullptr;
  // Nothing of the old crystal may be read again: its powers may go with it.
  mLastScattCompList.Reset();
  mvpScatteringPower.clear();
  mScatteringPowerIndex.resize(0);
  mScatteringPowerIndex2.resize(0);
  mNbScatteringPower = 0;
  mClockGeomStructFact.Reset();
  mClockStructFactor.Reset();
  mClockTheta.Reset();
  mAnomalousNeedRecalc = mThermicNeedRecalc = mScattFactNeedRecalc = true;
  mGeomFhklCalcNeedRecalc = mFhklCalcNeedRecalc = true;
}

void ScatteringData::SetCrystal(Crystal& crystal) {
  DebugMessage(5, "ScatteringData::SetCrystal():" << crystal.GetName());
  if (mpCrystal != nullptr && mpCrystal != &crystal) {
    // The old crystal no longer belongs to this data set: it must not be
    // refined or scored through it.
    RemoveSubRefObj(*mpCrystal);
    mpCrystal->DeregisterClient(*this);
  }
  // Must come before the assignment below, since it sets mpCrystal to null. It also runs when the
  // same crystal is set again, so the caches restart in that case too.
  ReleaseCrystal();
  mpCrystal = &crystal;
  AddSubRefObj(crystal);
  crystal.RegisterClient(*this);
  // The expected intensity factors need the crystal's space group.
  if (mNbRefl > 0) PrepareHKLarrays();
}

void ScatteringData::SubObjectDestroyed(RefinableObj& obj) {
  RefinableObj::SubObjectDestroyed(obj);
  // Other sub-objects may be destroyed without touching the crystal link, so the address is
  // compared first, through the common base type.
  if (mpCrystal != nullptr && static_cast<RefinableObj*>(mpCrystal) == &obj) ReleaseCrystal();
}

// The reflection list is not regrouped: multiplicities made by GenHKLFullSpace keep the Friedel
// handling in force at that time until it is called again.
void ScatteringData::SetIgnoreImagScattFact(bool ignore) {
  mIgnoreImagScattFact = ignore;
  mClockGeomStructFact.Reset();
  mClockStructFactor.Reset();
}

void ScatteringData::SetMaxSinThetaOvLambda(float max) { mMaxSinThetaOvLambda = max; }

void ScatteringData::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  // Compared before the flag is overwritten; entering again in the same mode keeps the cached
  // factors.
  if (allowApproximations != mUseFastFunctions) {
    mClockGeomStructFact.Reset();
    mClockStructFactor.Reset();
  }
  mUseFastFunctions = allowApproximations;
  RefinableObj::EnterOptimization(allowApproximations, enableRestraints);
}

void ScatteringData::LeaveOptimization() {
  // Factors computed with the tabulated sine and cosine must not survive into exact mode; after an
  // exact run there is nothing to discard.
  if (mUseFastFunctions) {
    mClockGeomStructFact.Reset();
    mClockStructFactor.Reset();
  }
  mUseFastFunctions = false;
  RefinableObj::LeaveOptimization();
}

// ===========================================================================
// Reflection list

void ScatteringData::SetHKL(const VeskVector<float>& h, const VeskVector<float>& k, const VeskVector<float>& l) {
  DebugMessage(5, "ScatteringData::SetHKL()");
  // Checked before any member is written, so a throw leaves the former list intact.
  if (k.size() != h.size() || l.size() != h.size())
    throw VarnexException("ScatteringData::SetHKL(): the h, k and l lists differ in length (" +
                          std::to_string(h.size()) + ", " + std::to_string(k.size()) + ", " +
                          std::to_string(l.size()) + ")");
  mNbRefl = h.size();
  mH = h;
  mK = k;
  mL = l;
  mClockHKL.Click();
  PrepareHKLarrays();
}

// Call after every change of mH, mK, mL or mNbRefl: all the arrays here are sized by mNbRefl,
// which must already hold the new count.
void ScatteringData::PrepareHKLarrays() {
  DebugMessage(5, "ScatteringData::PrepareHKLarrays()");
  mFhklCalcReal.resize(mNbRefl);
  mFhklCalcImag.resize(mNbRefl);
  mFhklCalcSq.resize(mNbRefl);
  mFhklCalcReal = 0.0f;
  mFhklCalcImag = 0.0f;
  mFhklCalcSq = 0.0f;
  mIntH = Truncated(mH);
  mIntK = Truncated(mK);
  mIntL = Truncated(mL);
  mH2Pi = mH;
  mH2Pi *= kTwoPi;
  mK2Pi = mK;
  mK2Pi *= kTwoPi;
  mL2Pi = mL;
  mL2Pi *= kTwoPi;
  // Starts from the whole list; GetNbReflBelowMaxSinThetaOvLambda lowers it at its next call if
  // the tail lies above the maximum.
  mNbReflUsed = mNbRefl;
  mExpectedIntensityFactor.resize(mNbRefl);
  if (mpCrystal == nullptr) {
    // No space group yet: SetCrystal computes them.
    mExpectedIntensityFactor = 1;
  } else {
    const SpaceGroup& spg = mpCrystal->GetSpaceGroup();
    for (long i = 0; i < mNbRefl; ++i)
      mExpectedIntensityFactor(i) = spg.GetExpectedIntensityFactor(mH(i), mK(i), mL(i));
  }
  // Makes mClockTheta older than the list, which forces the next CalcSinThetaLambda to recompute
  // even when the length is unchanged.
  mClockHKL.Click();
}

void ScatteringData::CalcSinThetaLambda() const {
  if (mpCrystal == nullptr)
    throw VarnexException(
        "ScatteringData::CalcSinThetaLambda()       Cannot compute sin(theta)/lambda : there is no crystal "
        "affected to this       ScatteringData object yet.");
  const Radiation& radiation = GetRadiation();
  // No reflection (a phase whose first line lies beyond the pattern's range)
  // is a state, not an error: every array is empty.
  if (mNbRefl == 0) {
    mX.resize(0);
    mY.resize(0);
    mZ.resize(0);
    mSinThetaLambda.resize(0);
    mTheta.resize(0);
    mClockTheta.Click();
    return;
  }
  if (mClockTheta > radiation.GetClockWavelength() && mClockTheta > mClockHKL &&
      mClockTheta > mpCrystal->GetClockLatticePar() && mSinThetaLambda.size() == mNbRefl)
    return;
  DebugMessage(3, "ScatteringData::CalcSinThetaLambda(): recomputing");
  mX.resize(mNbRefl);
  mY.resize(mNbRefl);
  mZ.resize(mNbRefl);
  mSinThetaLambda.resize(mNbRefl);
  mTheta.resize(mNbRefl);
  const VeskMatrix<float>& b = mpCrystal->GetBMatrix();
  const float* m = b.data();
  const float *h = mH.data(), *k = mK.data(), *l = mL.data();
  float *x = mX.data(), *y = mY.data(), *z = mZ.data(), *s = mSinThetaLambda.data();
  for (long i = 0; i < mNbRefl; ++i) {
    // Row-major product of B with (h, k, l). The length of the result is 1/d, and half of it is
    // sin(theta)/lambda by Bragg's law: for a cubic cell of 10 A, (1, 0, 0) gives 0.1 and s =
    // 0.05.
    x[i] = m[0] * h[i] + m[1] * k[i] + m[2] * l[i];
    y[i] = m[3] * h[i] + m[4] * k[i] + m[5] * l[i];
    z[i] = m[6] * h[i] + m[7] * k[i] + m[8] * l[i];
    s[i] = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]) / 2.0f;
  }
  const float lambda = radiation.GetWavelength()(0);
  // Written as a negation so that NaN is refused too. The throw comes before mClockTheta is
  // clicked, so the next call does not take the half-filled geometry for current.
  if (!(lambda > 0.0f))
    throw VarnexException("Wavelength not given in ScatteringData::CalcSinThetaLambda() !");
  float* theta = mTheta.data();
  for (long i = 0; i < mNbRefl; ++i) {
    const float sinTheta = lambda * s[i];
    // A reflection out of reach at this wavelength gets pi instead of the NaN of asin; pi lies
    // above every real result, which ends at pi/2.
    theta[i] = sinTheta <= 1.0f ? std::asin(sinTheta) : 3.1415927f;
  }
  mClockTheta.Click();
}

const VeskVector<float>& ScatteringData::GetReflX() const {
  CalcSinThetaLambda();
  return mX;
}
const VeskVector<float>& ScatteringData::GetReflY() const {
  CalcSinThetaLambda();
  return mY;
}
const VeskVector<float>& ScatteringData::GetReflZ() const {
  CalcSinThetaLambda();
  return mZ;
}
const VeskVector<float>& ScatteringData::GetSinThetaOverLambda() const {
  CalcSinThetaLambda();
  return mSinThetaLambda;
}
const VeskVector<float>& ScatteringData::GetTheta() const {
  CalcSinThetaLambda();
  return mTheta;
}

// Works in two passes, first ordering the list and dropping 000, then cutting at maxTheta.
// Multiplicities are not reordered, so a caller that holds per-reflection data must permute it
// with the returned positions.
VeskVector<long> ScatteringData::SortReflectionByTheta(float maxTheta) {
  DebugEnter(5, "ScatteringData::SortReflectionByTheta()");
  CalcSinThetaLambda();
  const VeskVector<long> p = SortIndex(mSinThetaLambda);
  // The 000 reflection, if present, sorts first.
  const long first = (mNbRefl > 0 && mSinThetaLambda(p(0)) == 0.0f) ? 1 : 0;
  const long nbKept = mNbRefl - first;
  VeskVector<long> q(nbKept);
  for (long j = 0; j < nbKept; ++j) q(j) = p(j + first);
  {
    // Copies are needed because the lists are overwritten in place in another order. Going through
    // integers also truncates a fractional index: 1.5 comes back as 1.
    const VeskVector<int> h = Truncated(mH), k = Truncated(mK), l = Truncated(mL);
    mNbRefl = nbKept;
    mH.resize(nbKept);
    mK.resize(nbKept);
    mL.resize(nbKept);
    for (long j = 0; j < nbKept; ++j) {
      mH(j) = static_cast<float>(h(q(j)));
      mK(j) = static_cast<float>(k(q(j)));
      mL(j) = static_cast<float>(l(q(j)));
    }
  }
  PrepareHKLarrays();
  // The geometry still has the old order and length; the cut below reads it by new position.
  CalcSinThetaLambda();
  if (maxTheta > 0.0f) {
    // Comparing sines avoids using theta, and is equivalent up to pi/2. With maxTheta = 30 degrees
    // and a wavelength of 1.54 the limit is 0.5 / 1.54 = 0.325.
    const float limit = std::sin(maxTheta) / GetRadiation().GetWavelength()(0);
    long i = 0;
    while (i < mNbRefl && mSinThetaLambda(i) < limit) ++i;
    if (i < mNbRefl) {
      mNbRefl = i;
      mH.resizeKeep(i);
      mK.resizeKeep(i);
      mL.resizeKeep(i);
      q.resizeKeep(i);
      PrepareHKLarrays();
    }
  }
  DebugExit(5, "ScatteringData::SortReflectionByTheta()");
  return q;
}

VeskVector<long> ScatteringData::EliminateExtinctReflections() {
  DebugEnter(5, "ScatteringData::EliminateExtinctReflections()");
  if (mpCrystal == nullptr)
    throw VarnexException(
        "ScatteringData::EliminateExtinctReflections(): no crystal assigned yet to this ScatteringData object.");
  const SpaceGroup& spg = mpCrystal->GetSpaceGroup();
  // After the call only the first mNbRefl entries are positions; a 0 beyond them does not mean
  // reflection 0.
  VeskVector<long> kept(mNbRefl);
  kept = 0;
  long n = 0;
  for (long i = 0; i < mNbRefl; ++i)
    if (!spg.IsExtinctRefl(mH(i), mK(i), mL(i))) kept(n++) = i;
  const VeskVector<int> h = Truncated(mH), k = Truncated(mK), l = Truncated(mL);
  // Tested before mNbRefl changes. Multiplicities that match the list follow their reflections;
  // others are left as they are.
  const bool hasMultiplicity = mMultiplicity.size() == mNbRefl;
  const VeskVector<int> multiplicity(mMultiplicity);
  mH.resize(n);
  mK.resize(n);
  mL.resize(n);
  if (hasMultiplicity) mMultiplicity.resize(n);
  for (long j = 0; j < n; ++j) {
    mH(j) = static_cast<float>(h(kept(j)));
    mK(j) = static_cast<float>(k(kept(j)));
    mL(j) = static_cast<float>(l(kept(j)));
    if (hasMultiplicity) mMultiplicity(j) = multiplicity(kept(j));
  }
  mNbRefl = n;
  PrepareHKLarrays();
  DebugExit(5, "ScatteringData::EliminateExtinctReflections()");
  return kept;
}

namespace {
// Rank of a reflection as a group's representative: more positive indices
// first, then the lexicographically larger (h, k, l).
bool RanksHigher(float h1, float k1, float l1, float h0, float k0, float l0) {
  auto score = [](double h, double k, double l) {
    // A positive index adds just under 1, a negative one just under -1, and 0.001 keeps a zero
    // index from giving 0/0. Truncation then turns (1, 1, 1), sum 2.997, into 2 and (1, 1, 0), sum
    // 1.998, into 1, while (1, 0, 0) at 0.999 and (1, -1, 0) at -0.002 both score 0 and are
    // separated by the index comparison.
    return static_cast<int>(h / std::fabs(h + 0.001) + k / std::fabs(k + 0.001) + l / std::fabs(l + 0.001));
  };
  const int s1 = score(h1, k1, l1), s0 = score(h0, k0, l0);
  if (s1 != s0) return s1 > s0;
  if (h1 != h0) return h1 > h0;
  if (k1 != k0) return k1 > k0;
  return l1 > l0;
}
}  // namespace

void ScatteringData::GenHKLFullSpace(float maxTheta, bool useMultiplicity) {
  DebugEnter(5, "ScatteringData::GenHKLFullSpace()");
  (*InformUserHook)("Generating Full HKL list...");
  const float lambda = GetRadiation().GetWavelength()(0);
  // Also protects the divisions by lambda below.
  if (lambda <= 0.01f)
    throw VarnexException(
        "ScatteringData::GenHKLFullSpace()       no wavelength assigned yet to this ScatteringData object.");
  if (mpCrystal == nullptr)
    throw VarnexException(
        "ScatteringData::GenHKLFullSpace()       no crystal assigned yet to this ScatteringData object.");
  const float sinMax = std::sin(maxTheta);
  // No reflection within maxTheta has |h| above 2 a sin(maxTheta) / lambda. The added 1 is a
  // margin before truncation: a = 10, sine 0.5 and wavelength 1.54 give 7.49, so h runs from 7 to
  // -7.
  const long maxH = static_cast<long>(2 * mpCrystal->LatticePar(0) * sinMax / lambda + 1);
  const long maxK = static_cast<long>(2 * mpCrystal->LatticePar(1) * sinMax / lambda + 1);
  const long maxL = static_cast<long>(2 * mpCrystal->LatticePar(2) * sinMax / lambda + 1);
  const long nb = (2 * maxH + 1) * (2 * maxK + 1) * (2 * maxL + 1);
  {
    VeskVector<float> h(nb), k(nb), l(nb);
    long i = 0;
    for (long hh = maxH; hh >= -maxH; --hh)
      for (long kk = maxK; kk >= -maxK; --kk)
        for (long ll = maxL; ll >= -maxL; --ll, ++i) {
          h(i) = static_cast<float>(hh);
          k(i) = static_cast<float>(kk);
          l(i) = static_cast<float>(ll);
        }
    SetHKL(h, k, l);
  }
  SortReflectionByTheta(maxTheta);
  if (!useMultiplicity) {
    // Set before the absences go, so that EliminateExtinctReflections shortens it along with the
    // list.
    mMultiplicity.resize(mNbRefl);
    mMultiplicity = 1;
    EliminateExtinctReflections();
  } else {
    const SpaceGroup& spg = mpCrystal->GetSpaceGroup();
    const VeskVector<float> theta(GetTheta());
    VeskVector<bool> treated(mNbRefl);
    treated = false;
    VeskVector<float> h(mNbRefl), k(mNbRefl), l(mNbRefl);
    mMultiplicity.resize(mNbRefl);
    long n = 0;
    for (long i = 0; i < mNbRefl; ++i) {
      if (treated(i)) continue;
      treated(i) = true;
      float rh = mH(i), rk = mK(i), rl = mL(i);
      mMultiplicity(n) = 1;
      // Equivalent reflections share the same theta, and the list is ascending, so the scan can
      // stop at the first one 0.002 rad away. The tolerance only absorbs rounding; AreReflEquiv
      // decides.
      for (long j = i + 1; j < mNbRefl && std::fabs(theta(i) - theta(j)) < 0.002f; ++j) {
        if (treated(j)) continue;
        const int e = spg.AreReflEquiv(rh, rk, rl, mH(j), mK(j), mL(j));
        // Result 1 always joins the group; result 2, the Friedel case, joins only when f'' is
        // ignored.
        if (e == 1 || (e == 2 && mIgnoreImagScattFact)) {
          ++mMultiplicity(n);
          treated(j) = true;
          // The group is named by its highest-ranking member, whatever order the sort gave. The
          // six (1, 0, 0)-type reflections of a centrosymmetric cubic group become (1, 0, 0) with
          // multiplicity 6.
          if (RanksHigher(mH(j), mK(j), mL(j), rh, rk, rl)) {
            rh = mH(j);
            rk = mK(j);
            rl = mL(j);
          }
        }
      }
      h(n) = rh;
      k(n) = rk;
      l(n) = rl;
      ++n;
    }
    // Set before PrepareHKLarrays, which sizes everything by it. Groups were opened in ascending
    // theta, so the representatives need no new sort.
    mNbRefl = n;
    h.resizeKeep(n);
    k.resizeKeep(n);
    l.resizeKeep(n);
    mH = h;
    mK = k;
    mL = l;
    mMultiplicity.resizeKeep(n);
    PrepareHKLarrays();
    EliminateExtinctReflections();
  }
  mClockHKL.Click();
  (*InformUserHook)("Generating Full HKL list...Done (kept " + std::to_string(mNbRefl) + " reflections)");
  DebugExit(5, "ScatteringData::GenHKLFullSpace()");
}

// Relies on a list sorted by sin(theta)/lambda: it counts up to the first reflection above the
// maximum, and later ones are not looked at.
long ScatteringData::GetNbReflBelowMaxSinThetaOvLambda() const {
  CalcSinThetaLambda();
  const long n = mNbRefl;
  const float* s = mSinThetaLambda.data();
  // Quick checks: the stored count still splits the list at the maximum.
  if (mNbReflUsed > 0 && mNbReflUsed < n && s[mNbReflUsed] > mMaxSinThetaOvLambda &&
      !(s[mNbReflUsed - 1] > mMaxSinThetaOvLambda))
    return mNbReflUsed;
  if (mNbReflUsed == n && n > 0 && !(s[n - 1] > mMaxSinThetaOvLambda)) return mNbReflUsed;
  // Reached when the stored count no longer fits. With values 0.2, 0.4, 0.6 and a maximum raised
  // from 0.5 to 0.7, the count 2 fails the checks above, the scan gives 3 and the clock is
  // clicked.
  long i = 0;
  while (i < n && !(s[i] > mMaxSinThetaOvLambda)) ++i;
  if (i != mNbReflUsed) {
    mNbReflUsed = i;
    mClockNbReflUsed.Click();
  }
  return mNbReflUsed;
}

}  // namespace Varnex
