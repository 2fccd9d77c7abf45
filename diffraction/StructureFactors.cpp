// The structure-factor engine of ScatteringData: which factors a request
// must recompute, the geometric sums over the space group (the hot path of
// every optimisation trial), the scattering, resonant, temperature, global
// and Luzzati factors, their product, the variance, and the printouts.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/ScatteringData.h"
#include "model/Crystal.h"

namespace Varnex {

// ===========================================================================
// Tabulated sine and cosine

TabulCosSin gTabulCosSin[kTabulCosSinSize];

namespace {
std::once_flag sTabulOnce;
std::atomic<bool> sTabulReady{false};
}  // namespace

bool TabulCosineReady() { return sTabulReady.load(std::memory_order_acquire); }

void InitHalvexTabulCosine() {
  std::call_once(sTabulOnce, [] {
    std::cout << "Init tabulated sin and cosine functions." << std::endl;
    // Entry i covers the phases [i, i + 1) / size of a turn and holds the
    // value at the middle: a lookup errs by at most half an entry.
    for (int i = 0; i < kTabulCosSinSize; ++i) {
      const double phase = 2 * M_PI * (i + 0.5) / kTabulCosSinSize;
      gTabulCosSin[i] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
    }
    sTabulReady.store(true, std::memory_order_release);
  });
}

// ===========================================================================
// What must be recomputed

void ScatteringData::RebuildPowerIndex(const ScatteringComponentList& list) const {
  const long nbComp = list.GetNbComponent();
  // The compact index of the powers in use, in ascending id order.
  int maxId = -1;
  for (long i = 0; i < nbComp; ++i)
    if (list(i).mpScattPow != nullptr && list(i).mpScattPow->GetScatteringPowerId() > maxId)
      maxId = list(i).mpScattPow->GetScatteringPowerId();
  // Kept buffers.
  std::vector<const ScatteringPower*>& byId = mvIndexById;
  byId.assign(static_cast<size_t>(maxId + 1), nullptr);
  for (long i = 0; i < nbComp; ++i)
    if (list(i).mpScattPow != nullptr) byId[list(i).mpScattPow->GetScatteringPowerId()] = list(i).mpScattPow;
  VeskVector<int>& index = mIndexScratch;
  index.resize(maxId + 1);
  index = 0;
  std::vector<const ScatteringPower*>& powers = mvIndexPowers;
  powers.clear();
  for (int id = 0; id <= maxId; ++id)
    if (byId[id] != nullptr) {
      index(id) = static_cast<int>(powers.size());
      powers.push_back(byId[id]);
    }
  VeskVector<int>& index2 = mIndex2Scratch;
  index2.resize(static_cast<long>(powers.size()));
  for (size_t p = 0; p < powers.size(); ++p) index2(static_cast<long>(p)) = powers[p]->GetScatteringPowerId();
  // Compared by compact index -> id, which differs whenever the set of
  // powers does (the id -> index map can stay the same when a power is
  // swapped for another of lower id).
  bool changed = false;
  if (index2.size() != mScatteringPowerIndex2.size() || powers.size() != mvpScatteringPower.size()) {
    changed = true;
  } else if (index2.size() > 0 && MaxAbsDifference(index2, mScatteringPowerIndex2) > 0) {
    std::cout << "->Contents of index has changed!" << std::endl;
    changed = true;
  } else {
    for (size_t p = 0; p < powers.size(); ++p) changed = changed || powers[p] != mvpScatteringPower[p];
  }
  if (!changed) return;
  mAnomalousNeedRecalc = mThermicNeedRecalc = mScattFactNeedRecalc = true;
  mGeomFhklCalcNeedRecalc = true;
  mScatteringPowerIndex = index;
  mScatteringPowerIndex2 = index2;
  mvpScatteringPower = powers;
  mNbScatteringPower = static_cast<int>(powers.size());
  mvRealGeomSF.assign(static_cast<size_t>(mNbScatteringPower), VeskVector<float>());
  mvImagGeomSF.assign(static_cast<size_t>(mNbScatteringPower), VeskVector<float>());
}

void ScatteringData::PrepareCalcStructFactor() const {
  DebugEnter(3, "ScatteringData::PrepareCalcStructFactor()");
  // Without a crystal this throws the geometry's "no crystal" error.
  if (mpCrystal == nullptr) CalcSinThetaLambda();
  const Crystal& crystal = *mpCrystal;
  const ScatteringComponentList& list = crystal.GetScatteringComponentList();
  mpScattCompList = &list;
  const long nbComp = list.GetNbComponent();

  if (mClockStructFactor < crystal.GetClockScattCompList()) {
    // A changed position, occupancy, occupancy correction, power or count
    // changes the geometric sums; only a changed power or count can change
    // the set of powers. The list is copied only when it differs.
    bool listChanged = nbComp != mLastScattCompList.GetNbComponent();
    bool powersChanged = listChanged;
    for (long i = 0; i < nbComp && !powersChanged; ++i) {
      const ScatteringComponent& a = list(i);
      const ScatteringComponent& b = mLastScattCompList(i);
      powersChanged = a.mpScattPow != b.mpScattPow;
      listChanged = listChanged || powersChanged || a.mX != b.mX || a.mY != b.mY || a.mZ != b.mZ ||
                    a.mOccupancy != b.mOccupancy || a.mDynPopCorr != b.mDynPopCorr;
    }
    // A power destroyed and another made at its address: same pointer,
    // another id.
    for (size_t p = 0; p < mvpScatteringPower.size() && !powersChanged; ++p)
      powersChanged = mvpScatteringPower[p]->GetScatteringPowerId() != mScatteringPowerIndex2(static_cast<long>(p));
    if (listChanged) {
      mGeomFhklCalcNeedRecalc = true;
      mLastScattCompList = list;
    }
    if (powersChanged) RebuildPowerIndex(list);
  }
  // A power's B or coefficients changed, also in a trial that moved
  // components too.
  for (const ScatteringPower* pow : mvpScatteringPower)
    if (pow->GetClockScatteringPower() > mClockScattFactor) {
      mAnomalousNeedRecalc = mThermicNeedRecalc = mScattFactNeedRecalc = true;
      break;
    }
  const Radiation& radiation = GetRadiation();
  const RefinableObjClock& lattice = crystal.GetClockLatticePar();
  const RefinableObjClock& wavelength = radiation.GetClockWavelength();
  if (mClockScattFactor < wavelength || mClockScattFactor < mClockHKL || mClockScattFactor < lattice)
    mScattFactNeedRecalc = true;
  if (mClockThermicFact < wavelength || mClockThermicFact < mClockHKL || mClockThermicFact < lattice)
    mThermicNeedRecalc = true;
  // f' and f'' are looked up at the wavelength: a new one renews them too.
  if (mClockScattFactor < radiation.GetClockRadiation() || mClockScattFactorResonant < radiation.GetClockRadiation() ||
      mClockScattFactorResonant < wavelength)
    mAnomalousNeedRecalc = mScattFactNeedRecalc = true;
  if (mClockStructFactor < mClockHKL) mGeomFhklCalcNeedRecalc = true;
  GetNbReflBelowMaxSinThetaOvLambda();
  if (mClockGeomStructFact < mClockNbReflUsed) mGeomFhklCalcNeedRecalc = true;
  // A power may fill its factors for the used reflections only (a sphere).
  if (mClockScattFactor < mClockNbReflUsed) mScattFactNeedRecalc = true;
  if (mClockThermicFact < mClockNbReflUsed) mThermicNeedRecalc = true;
  DebugExit(3, "ScatteringData::PrepareCalcStructFactor()");
}

// ===========================================================================
// The product

void ScatteringData::CalcStructFactor() const {
  DebugEnter(3, "ScatteringData::CalcStructFactor()");
  PrepareCalcStructFactor();
  CalcSinThetaLambda();
  const long nbUsed = mNbReflUsed;
  if (mGeomFhklCalcNeedRecalc) {
    const ScatteringComponentList& list = *mpScattCompList;
    mComponentPowerIndex.resize(list.GetNbComponent());
    for (long i = 0; i < list.GetNbComponent(); ++i)
      mComponentPowerIndex(i) =
          list(i).mpScattPow == nullptr ? -1 : mScatteringPowerIndex(list(i).mpScattPow->GetScatteringPowerId());
    GeomStructFactor(list, mpCrystal->GetSpaceGroup(), mComponentPowerIndex, mvRealGeomSF, mvImagGeomSF,
                     mUseFastFunctions);
    mFhklCalcNeedRecalc = true;
  }
  CalcScattFactor();
  GetResonantScattFactor();
  CalcTemperatureFactor();
  CalcGlobalTemperatureFactor();
  if (mClockGlobalTemperatureFact > mClockStructFactor) mFhklCalcNeedRecalc = true;
  CalcLuzzatiFactor();
  if (mClockLuzzatiFactor > mClockStructFactor) mFhklCalcNeedRecalc = true;

  if (mFhklCalcNeedRecalc) {
    DebugMessage(3, "ScatteringData::CalcStructFactor(): summing F");
    mFhklCalcReal.resize(mNbRefl);
    mFhklCalcImag.resize(mNbRefl);
    mFhklCalcReal = 0.0f;
    mFhklCalcImag = 0.0f;
    float* re = mFhklCalcReal.data();
    float* im = mFhklCalcImag.data();
    for (int p = 0; p < mNbScatteringPower; ++p) {
      const float* rg = mvRealGeomSF[p].data();
      const float* ig = mvImagGeomSF[p].data();
      const float* f = mvScatteringFactor[p].data();
      const float* t = mvTemperatureFactor[p].data();
      const float* d = mLuzzatiFactor[p].size() > 0 ? mLuzzatiFactor[p].data() : nullptr;
      if (mvRealGeomSF[p].size() < nbUsed) continue;  // a power no component uses
      if (mIgnoreImagScattFact) {
        for (long i = 0; i < nbUsed; ++i) {
          const float a = t[i] * f[i] * (d != nullptr ? d[i] : 1.0f);
          re[i] += rg[i] * a;
          im[i] += ig[i] * a;
        }
      } else {
        const float fs = mFsecond(p);
        for (long i = 0; i < nbUsed; ++i) {
          const float a = t[i] * (d != nullptr ? d[i] : 1.0f);
          re[i] += (rg[i] * f[i] - ig[i] * fs) * a;
          im[i] += (ig[i] * f[i] + rg[i] * fs) * a;
        }
      }
    }
    mFhklCalcNeedRecalc = false;
    mGeomFhklCalcNeedRecalc = false;
    CalcGlobalTemperatureFactor();
    if (mGlobalTemperatureFactor.size() > 0) {
      const float* g = mGlobalTemperatureFactor.data();
      for (long i = 0; i < nbUsed; ++i) {
        re[i] *= g[i];
        im[i] *= g[i];
      }
    }
    mClockStructFactor.Click();
  }
  CalcStructFactVariance();
  DebugExit(3, "ScatteringData::CalcStructFactor()");
}

const VeskVector<float>& ScatteringData::GetFhklCalcReal() const {
  CalcStructFactor();
  return mFhklCalcReal;
}

const VeskVector<float>& ScatteringData::GetFhklCalcImag() const {
  CalcStructFactor();
  return mFhklCalcImag;
}

const VeskVector<float>& ScatteringData::GetFhklCalcSq() const {
  CalcStructFactor();
  if (!(mClockStructFactorSq > mClockStructFactor)) {
    // Past the used reflections F is 0, and so is |F|^2.
    mFhklCalcSq.resize(mNbRefl);
    const float* re = mFhklCalcReal.data();
    const float* im = mFhklCalcImag.data();
    float* sq = mFhklCalcSq.data();
    for (long i = 0; i < mNbRefl; ++i) sq[i] = re[i] * re[i] + im[i] * im[i];
    mClockStructFactorSq.Click();
  }
  return mFhklCalcSq;
}

const VeskVector<float>& ScatteringData::GetFhklCalcVariance() const {
  CalcStructFactor();
  return mFhklCalcVariance;
}

// ===========================================================================
// Factors per power

void ScatteringData::GetResonantScattFactor() const {
  if (!mAnomalousNeedRecalc) return;
  DebugMessage(3, "ScatteringData::GetResonantScattFactor(): recomputing");
  mFprime.resize(mNbScatteringPower);
  mFsecond.resize(mNbScatteringPower);
  if (GetWavelength()(0) == 0.0f) {
    mFprime = 0.0f;
    mFsecond = 0.0f;
    return;
  }
  for (int p = 0; p < mNbScatteringPower; ++p) {
    mFprime(p) = mvpScatteringPower[p]->GetResonantScattFactReal(*this, -1)(0);
    mFsecond(p) = mvpScatteringPower[p]->GetResonantScattFactImag(*this, -1)(0);
  }
  mAnomalousNeedRecalc = false;
  mFhklCalcNeedRecalc = true;
  mClockScattFactorResonant.Click();
}

void ScatteringData::CalcScattFactor() const {
  if (!mScattFactNeedRecalc) return;
  DebugMessage(3, "ScatteringData::CalcScattFactor(): recomputing");
  GetResonantScattFactor();
  mvScatteringFactor.resize(static_cast<size_t>(mNbScatteringPower));
  for (int p = 0; p < mNbScatteringPower; ++p) {
    mvScatteringFactor[p] = mvpScatteringPower[p]->GetScatteringFactor(*this, -1);
    mvScatteringFactor[p] += mFprime(p);
  }
  mScattFactNeedRecalc = false;
  mFhklCalcNeedRecalc = true;
  mClockScattFactor.Click();
}

void ScatteringData::CalcTemperatureFactor() const {
  if (!mThermicNeedRecalc) return;
  DebugMessage(3, "ScatteringData::CalcTemperatureFactor(): recomputing");
  mvTemperatureFactor.resize(static_cast<size_t>(mNbScatteringPower));
  for (int p = 0; p < mNbScatteringPower; ++p)
    mvTemperatureFactor[p] = mvpScatteringPower[p]->GetTemperatureFactor(*this, -1);
  mThermicNeedRecalc = false;
  mFhklCalcNeedRecalc = true;
  mClockThermicFact.Click();
}

void ScatteringData::CalcGlobalTemperatureFactor() const {
  CalcSinThetaLambda();
  if (mClockGlobalTemperatureFact > mClockGlobalBiso && mClockGlobalTemperatureFact > mClockTheta &&
      mClockGlobalTemperatureFact > mClockNbReflUsed && mGlobalTemperatureFactor.size() == mNbRefl)
    return;
  mGlobalTemperatureFactor.resize(mNbRefl);
  const long nbUsed = GetNbReflBelowMaxSinThetaOvLambda();
  const float* s = mSinThetaLambda.data();
  float* g = mGlobalTemperatureFactor.data();
  for (long i = 0; i < nbUsed; ++i) g[i] = std::exp(-mGlobalBiso * s[i] * s[i]);
  for (long i = nbUsed; i < mNbRefl; ++i) g[i] = 1.0f;
  mClockGlobalTemperatureFact.Click();
}

void ScatteringData::CalcLuzzatiFactor() const {
  bool recompute = mClockTheta > mClockLuzzatiFactor || mClockGeomStructFact > mClockLuzzatiFactor ||
                   mClockNbReflUsed > mClockLuzzatiFactor ||
                   mLuzzatiFactor.size() != static_cast<size_t>(mNbScatteringPower);
  for (int p = 0; p < mNbScatteringPower && !recompute; ++p)
    recompute = mvpScatteringPower[p]->GetMaximumLikelihoodParClock() > mClockLuzzatiFactor;
  if (!recompute) return;
  mLuzzatiFactor.resize(static_cast<size_t>(mNbScatteringPower));
  const long nbUsed = mNbReflUsed;
  const float* s = mSinThetaLambda.data();
  for (int p = 0; p < mNbScatteringPower; ++p) {
    const float e = mvpScatteringPower[p]->GetMaximumLikelihoodPositionError();
    if (e == 0.0f) {
      mLuzzatiFactor[p].resize(0);
      continue;
    }
    mLuzzatiFactor[p].resize(mNbRefl);
    float* d = mLuzzatiFactor[p].data();
    const float a = -78.95683520871486f * e * e;
    for (long i = 0; i < nbUsed; ++i) d[i] = std::exp(a * s[i] * s[i]);
    for (long i = nbUsed; i < mNbRefl; ++i) d[i] = 1.0f;
  }
  mClockLuzzatiFactor.Click();
}

void ScatteringData::CalcStructFactVariance() const {
  if (mClockFhklCalcVariance > mClockLuzzatiFactor && mClockFhklCalcVariance > mClockStructFactor) return;
  const ScatteringComponentList& list = *mpScattCompList;
  const long nbUsed = mNbReflUsed;
  const float nbOps = static_cast<float>(mpCrystal->GetSpaceGroup().GetNbSymmetrics(false, false));
  std::vector<float> occupancy(static_cast<size_t>(mNbScatteringPower), 0.0f);
  for (long i = 0; i < list.GetNbComponent(); ++i)
    if (list(i).mpScattPow != nullptr)
      occupancy[mScatteringPowerIndex(list(i).mpScattPow->GetScatteringPowerId())] +=
          list(i).mOccupancy * list(i).mDynPopCorr;
  bool any = false;
  for (int p = 0; p < mNbScatteringPower; ++p) {
    if (mLuzzatiFactor[p].size() == 0) continue;
    if (!any) {
      mFhklCalcVariance.resize(mNbRefl);
      mFhklCalcVariance = 0.0f;
      any = true;
    }
    const float pp = occupancy[p] * nbOps;
    const float* f = mvScatteringFactor[p].data();
    const float* d = mLuzzatiFactor[p].data();
    const int* eps = mExpectedIntensityFactor.data();
    float* v = mFhklCalcVariance.data();
    for (long i = 0; i < nbUsed; ++i) v[i] += f[i] * static_cast<float>(eps[i]) * pp * f[i] * (1.0f - d[i] * d[i]);
  }
  if (!any) mFhklCalcVariance.resize(0);
  mClockFhklCalcVariance.Click();
}

// ===========================================================================
// Geometric structure factors: the hot path

namespace {

// One component's terms of the fast mode over the used reflections: per
// reflection the sum over the operations of the tabulated cos (and sin) of
// h x + k y + l z, x y z as fractions of 2^32 of a turn (3 per operation),
// times the weight, added to rg (and ig). NbSym > 0 fixes the operation
// count at compile time, so that the inner loop unrolls; 0 takes nbSym.
template <int NbSym, bool Centric>
void FastSum(long nbUsed, const int* ih, const int* ik, const int* il, const std::uint32_t* xyz, int nbSym,
             float w, float* rg, float* ig) {
  const int n = NbSym > 0 ? NbSym : nbSym;
  constexpr int shift = 32 - kTabulCosSinBits;
  const TabulCosSin* table = gTabulCosSin;
  for (long i = 0; i < nbUsed; ++i) {
    const auto h = static_cast<std::uint32_t>(ih[i]), k = static_cast<std::uint32_t>(ik[i]),
               l = static_cast<std::uint32_t>(il[i]);
    float sc = 0.0f, ss = 0.0f;
    for (int s = 0; s < n; ++s) {
      const std::uint32_t phase = h * xyz[3 * s] + k * xyz[3 * s + 1] + l * xyz[3 * s + 2];
      const TabulCosSin& t = table[phase >> shift];
      sc += t.c;
      if (!Centric) ss += t.s;
    }
    rg[i] += w * sc;
    if (!Centric) ig[i] += w * ss;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sums eight reflections at a time (AVX2: 32-bit products and
// table gathers). Each lane does the scalar loop's operations in the same
// order (no fused multiply-add), so that F is the same to the last bit on
// every processor.
// One block of eight reflections from i; with Masked, only the first
// `count` lanes are read and written (the others see h = k = l = 0).
template <int NbSym, bool Centric, bool Masked>
__attribute__((target("avx2"), always_inline)) inline void FastBlockAvx2(long i, int count, const int* ih,
                                                                         const int* ik, const int* il,
                                                                         const std::uint32_t* xyz, int n, float w,
                                                                         float* rg, float* ig) {
  constexpr int shift = 32 - kTabulCosSinBits;
  const float* cosines = &gTabulCosSin[0].c;
  const float* sines = &gTabulCosSin[0].s;
  const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i h, k, l;
  if constexpr (Masked) {
    h = _mm256_maskload_epi32(ih + i, mask);
    k = _mm256_maskload_epi32(ik + i, mask);
    l = _mm256_maskload_epi32(il + i, mask);
  } else {
    h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ih + i));
    k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ik + i));
    l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(il + i));
  }
  __m256 sc = _mm256_setzero_ps(), ss = _mm256_setzero_ps();
  for (int s = 0; s < (NbSym > 0 ? NbSym : n); ++s) {
    const __m256i phase = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(xyz[3 * s]))),
                         _mm256_mullo_epi32(k, _mm256_set1_epi32(static_cast<int>(xyz[3 * s + 1])))),
        _mm256_mullo_epi32(l, _mm256_set1_epi32(static_cast<int>(xyz[3 * s + 2]))));
    // Entry e holds its cosine at float 2 e, its sine at 2 e + 1.
    static_assert(sizeof(TabulCosSin) == 2 * sizeof(float), "the gathers index the table by floats");
    const __m256i at = _mm256_slli_epi32(_mm256_srli_epi32(phase, shift), 1);
    sc = _mm256_add_ps(sc, _mm256_i32gather_ps(cosines, at, 4));
    if (!Centric) ss = _mm256_add_ps(ss, _mm256_i32gather_ps(sines, at, 4));
  }
  const __m256 weight = _mm256_set1_ps(w);
  if constexpr (Masked) {
    _mm256_maskstore_ps(rg + i, mask, _mm256_add_ps(_mm256_maskload_ps(rg + i, mask), _mm256_mul_ps(weight, sc)));
    if (!Centric)
      _mm256_maskstore_ps(ig + i, mask, _mm256_add_ps(_mm256_maskload_ps(ig + i, mask), _mm256_mul_ps(weight, ss)));
  } else {
    _mm256_storeu_ps(rg + i, _mm256_add_ps(_mm256_loadu_ps(rg + i), _mm256_mul_ps(weight, sc)));
    if (!Centric) _mm256_storeu_ps(ig + i, _mm256_add_ps(_mm256_loadu_ps(ig + i), _mm256_mul_ps(weight, ss)));
  }
}

// The same sums eight reflections at a time (AVX2: 32-bit products and
// table gathers), the last block masked. Each lane does the scalar loop's
// operations in the same order (no fused multiply-add), so that F is the
// same to the last bit on every processor.
template <int NbSym, bool Centric>
__attribute__((target("avx2"))) void FastSumAvx2(long nbUsed, const int* ih, const int* ik, const int* il,
                                                 const std::uint32_t* xyz, int nbSym, float w, float* rg,
                                                 float* ig) {
  long i = 0;
  for (; i + 8 <= nbUsed; i += 8) FastBlockAvx2<NbSym, Centric, false>(i, 8, ih, ik, il, xyz, nbSym, w, rg, ig);
  if (i < nbUsed)
    FastBlockAvx2<NbSym, Centric, true>(i, static_cast<int>(nbUsed - i), ih, ik, il, xyz, nbSym, w, rg, ig);
}
#define DREL_FAST_SUM_AVX2 1
#endif

using FastSumFunction = void (*)(long, const int*, const int*, const int*, const std::uint32_t*, int, float, float*,
                                 float*);

template <int NbSym, bool Centric>
FastSumFunction FastSumFor(bool simd) {
#ifdef DREL_FAST_SUM_AVX2
  if (simd) return &FastSumAvx2<NbSym, Centric>;
#else
  (void)simd;
#endif
  return &FastSum<NbSym, Centric>;
}

template <bool Centric>
FastSumFunction SelectFastSumOf(int nbSym, bool simd) {
  switch (nbSym) {
    case 1: return FastSumFor<1, Centric>(simd);
    case 2: return FastSumFor<2, Centric>(simd);
    case 3: return FastSumFor<3, Centric>(simd);
    case 4: return FastSumFor<4, Centric>(simd);
    case 6: return FastSumFor<6, Centric>(simd);
    case 8: return FastSumFor<8, Centric>(simd);
    case 12: return FastSumFor<12, Centric>(simd);
    case 16: return FastSumFor<16, Centric>(simd);
    case 24: return FastSumFor<24, Centric>(simd);
    default: return FastSumFor<0, Centric>(simd);
  }
}

// The common operation counts (centring and inversion left out) have their
// own unrolled loop, any other the general one; eight reflections at a
// time where the processor has AVX2.
FastSumFunction SelectFastSum(int nbSym, bool centric) {
#ifdef DREL_FAST_SUM_AVX2
  static const bool simd = __builtin_cpu_supports("avx2");
#else
  const bool simd = false;
#endif
  return centric ? SelectFastSumOf<true>(nbSym, simd) : SelectFastSumOf<false>(nbSym, simd);
}

}  // namespace

void ScatteringData::GeomStructFactor(const ScatteringComponentList& components, const SpaceGroup& spg,
                                      const VeskVector<int>& powerIndex, std::vector<VeskVector<float>>& realGeomSF,
                                      std::vector<VeskVector<float>>& imagGeomSF, bool fast) const {
  DebugEnter(3, "ScatteringData::GeomStructFactor()");
  const int nbSym = spg.GetNbSymmetrics(true, true);
  const int nbTrans = spg.GetNbTranslationVectors();
  const bool centric = spg.HasInversionCenter();
  const long nbUsed = GetNbReflBelowMaxSinThetaOvLambda();
  if (fast && !TabulCosineReady()) InitHalvexTabulCosine();

  // Minus half the inversion translation, for a centre off the origin.
  const int* invT = spg.GetSgOps().inversionTranslation;
  const bool offOrigin = centric && !spg.IsInversionCenterAtOrigin();
  const float shift[3] = {offOrigin ? -invT[0] / 24.0f : 0.0f, offOrigin ? -invT[1] / 24.0f : 0.0f,
                          offOrigin ? -invT[2] / 24.0f : 0.0f};

  // The components as plain records, dummies left out.
  const long nbComp = components.GetNbComponent();
  mvGeomComponent.clear();
  int nbPow = 0;
  for (long j = 0; j < nbComp; ++j) {
    const int p = powerIndex(j);
    if (p < 0) continue;
    const ScatteringComponent& c = components(j);
    mvGeomComponent.push_back({c.mX, c.mY, c.mZ, c.mOccupancy * c.mDynPopCorr, p});
    if (p + 1 > nbPow) nbPow = p + 1;
  }
  if (realGeomSF.size() < static_cast<size_t>(nbPow)) realGeomSF.resize(static_cast<size_t>(nbPow));
  if (imagGeomSF.size() < static_cast<size_t>(nbPow)) imagGeomSF.resize(static_cast<size_t>(nbPow));
  for (int p = 0; p < nbPow; ++p) {
    realGeomSF[p].resize(mNbRefl);
    imagGeomSF[p].resize(mNbRefl);
    realGeomSF[p] = 0.0f;
    imagGeomSF[p] = 0.0f;
  }

  mvGeomSymmetrics.resize(3 * static_cast<size_t>(nbSym));
  mvGeomFixedSymmetrics.resize(3 * static_cast<size_t>(nbSym));
  float* sym = mvGeomSymmetrics.data();
  std::uint32_t* fixedSym = mvGeomFixedSymmetrics.data();
  const float* h2pi = mH2Pi.data();
  const float* k2pi = mK2Pi.data();
  const float* l2pi = mL2Pi.data();
  const FastSumFunction fastSum = fast ? SelectFastSum(nbSym, centric) : nullptr;
  for (const GeomComponent& c : mvGeomComponent) {
    spg.WriteAllSymmetrics(c.x, c.y, c.z, sym, true, true);
    float* rg = realGeomSF[c.power].data();
    float* ig = imagGeomSF[c.power].data();
    const float w = c.weight;
    if (fast) {
      // Shifted, as fractions of 2^32 of a turn: whole cells fall away in
      // the conversion, and h x + k y + l z wraps by unsigned overflow.
      for (int s = 0; s < 3 * nbSym; ++s)
        fixedSym[s] = static_cast<std::uint32_t>(
            static_cast<std::int64_t>((static_cast<double>(sym[s]) + shift[s % 3]) * 4294967296.0));
      fastSum(nbUsed, mIntH.data(), mIntK.data(), mIntL.data(), fixedSym, nbSym, w, rg, ig);
      continue;
    }
    // Shifted, then wrapped into [0, 1): small coordinates keep the
    // single-precision phase accurate.
    for (int s = 0; s < 3 * nbSym; ++s) {
      float v = sym[s] + shift[s % 3];
      v -= std::floor(v);
      sym[s] = v;
    }
    if (centric) {
      for (long i = 0; i < nbUsed; ++i) {
        float sc = 0.0f;
        for (int s = 0; s < nbSym; ++s) sc += std::cos(h2pi[i] * sym[3 * s] + k2pi[i] * sym[3 * s + 1] + l2pi[i] * sym[3 * s + 2]);
        rg[i] += w * sc;
      }
    } else {
      for (long i = 0; i < nbUsed; ++i) {
        float sc = 0.0f, ss = 0.0f;
        for (int s = 0; s < nbSym; ++s) {
          const float phase = h2pi[i] * sym[3 * s] + k2pi[i] * sym[3 * s + 1] + l2pi[i] * sym[3 * s + 2];
          sc += std::cos(phase);
          ss += std::sin(phase);
        }
        rg[i] += w * sc;
        ig[i] += w * ss;
      }
    }
  }

  // Lattice centring: one factor per reflection, exact cosines.
  if (nbTrans > 1) {
    mCentringFactor.resize(mNbRefl);
    mCentringFactor = 1.0f;
    float* cf = mCentringFactor.data();
    const SgOps& ops = spg.GetSgOps();
    const int number = spg.GetSpaceGroupNumber();
    // Rhombohedral lattice on hexagonal axes, obverse setting: (2/3,1/3,1/3)
    // and (1/3,2/3,2/3). Any other centring takes the general sum.
    const bool obverse = number >= 143 && number <= 167 && nbTrans == 3 && ops.latticeTranslations[1][0] == 8 &&
                         ops.latticeTranslations[1][1] == 4 && ops.latticeTranslations[1][2] == 4;
    if (obverse) {
      for (long i = 0; i < nbUsed; ++i) cf[i] += 2.0f * std::cos((h2pi[i] - k2pi[i] - l2pi[i]) / 3.0f);
    } else {
      const VeskMatrix<float> t = spg.GetTranslationVectors();
      for (int j = 1; j < nbTrans; ++j)
        for (long i = 0; i < nbUsed; ++i)
          cf[i] += std::cos(h2pi[i] * t(j, 0) + k2pi[i] * t(j, 1) + l2pi[i] * t(j, 2));
    }
    for (int p = 0; p < nbPow; ++p) {
      float* rg = realGeomSF[p].data();
      float* ig = imagGeomSF[p].data();
      for (long i = 0; i < nbUsed; ++i) rg[i] *= cf[i];
      if (!centric)
        for (long i = 0; i < nbUsed; ++i) ig[i] *= cf[i];
    }
  }

  // Inversion centre: only the cosines were summed; a centre off the origin
  // turns the sum by the phase of half the inversion translation.
  if (centric) {
    const float tx = invT[0] / 24.0f, ty = invT[1] / 24.0f, tz = invT[2] / 24.0f;
    for (int p = 0; p < nbPow; ++p) {
      float* rg = realGeomSF[p].data();
      float* ig = imagGeomSF[p].data();
      for (long i = 0; i < nbUsed; ++i) rg[i] *= 2.0f;
      if (offOrigin)
        for (long i = 0; i < nbUsed; ++i) {
          const float psi = h2pi[i] * tx + k2pi[i] * ty + l2pi[i] * tz;
          ig[i] = rg[i] * std::sin(psi);
          rg[i] *= std::cos(psi);
        }
    }
  }
  mClockGeomStructFact.Click();
  DebugExit(3, "ScatteringData::GeomStructFactor()");
}

// ===========================================================================
// Printouts

namespace {
VeskVector<float> Degrees(const VeskVector<float>& radians) {
  VeskVector<float> d(radians);
  d *= 57.29578f;
  return d;
}
}  // namespace

void ScatteringData::PrintFhklCalc(std::ostream& os) const {
  GetFhklCalcSq();
  const VeskVector<float> theta = Degrees(mTheta);
  os << " Number of reflections:" << mNbRefl << std::endl;
  os << "       H        K        L     F(hkl)^2     Re(F)         Im(F)"
     << "        Theta       1/2d" << std::endl;
  os << FormatVertVectorHKLFloats<float>(mH, mK, mL, mFhklCalcSq, mFhklCalcReal, mFhklCalcImag, theta,
                                         mSinThetaLambda, 12, 4);
}

void ScatteringData::PrintFhklCalcDetail(std::ostream& os) const {
  GetFhklCalcSq();
  const VeskVector<float> theta = Degrees(mTheta);
  os << " Number of reflections:" << mNbRefl << std::endl;
  os << "       H        K        L       1/2d        Theta       F(hkl)^2"
     << "     Re(F)         Im(F)       ";
  std::vector<VeskVector<float>> columns(2 * static_cast<size_t>(mNbScatteringPower));
  for (int p = 0; p < mNbScatteringPower; ++p) {
    const ScatteringPower& pow = *mvpScatteringPower[p];
    os << FormatString("Re(F)_" + pow.GetName(), 14) << FormatString("Im(F)_" + pow.GetName(), 14);
    std::cout << pow.GetName() << ":" << pow.GetForwardScatteringFactor(1) << std::endl;
    VeskVector<float>& re = columns[2 * p];
    VeskVector<float>& im = columns[2 * p + 1];
    re = mvRealGeomSF[p];
    im = mvImagGeomSF[p];
    re *= mvScatteringFactor[p];
    re *= mvTemperatureFactor[p];
    im *= mvScatteringFactor[p];
    im *= mvTemperatureFactor[p];
  }
  os << std::endl;
  std::vector<const VeskVector<float>*> all = {&mH, &mK, &mL, &mSinThetaLambda, &theta,
                                               &mFhklCalcSq, &mFhklCalcReal, &mFhklCalcImag};
  for (const VeskVector<float>& c : columns) all.push_back(&c);
  os << FormatVertVectorHKLFloats<float>(all, 12, 4);
}

}  // namespace Varnex
