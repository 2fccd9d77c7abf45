/*
 * Sums the contributions of a pattern's components on an even 2theta grid and compares the result
 * with observed intensities. CalcPowderPattern is the centre: it refreshes the components, finds
 * how many points the cut-off leaves, adds the scaled contributions and then updates the weights.
 * The statistics and the scale fit start from that result and walk the points outside the excluded
 * regions through ForEachScoredRun. Clocks decide what is recomputed, so a value must be stored
 * before its clock is clicked. The grid has to be set before the observed data, which must match
 * it in length.
 */
#include "diffraction/PowderPattern.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/Trace.h"
#include "diffraction/DiffractionParTypes.h"

namespace Varnex {

// Built on the first call, so static objects elsewhere can use the registry during their own
// start-up.
ObjRegistry<PowderPattern>& GlobalPowderPatternRegistry() {
  static ObjRegistry<PowderPattern> registry("List of all PowderPattern objects");
  return registry;
}

namespace {
// Made at start-up (the parameter kinds first), whatever the link order.
const bool sPowderModuleReady =
    (GetRefParTypeScaleFactor(), GlobalPowderPatternRegistry(), GlobalPowderPatternComponentRegistry(), true);

// Angles are held in radians throughout; this factor serves the texts and parameter scaling that
// show degrees.
constexpr double kRadToDeg = 57.29577951308232;

const std::string& IntegratedOptionName() {
  // Static, so the pointer handed to the option in InitOptions stays valid after the call.
  static const std::string name("Use Integrated Profiles");
  return name;
}
const std::string* IntegratedChoiceNames() {
  // The order is part of the logic: GetChi2 and EnterOptimization test for choice 0, the first
  // name here.
  static const std::string names[2] = {"Yes (recommended)", "No"};
  return names;
}

// x truncated toward zero, clamped to [lo, hi]; not a number gives lo.
long ClampToIndex(double x, long lo, long hi) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also ends up
  // here and never reaches the conversion below.
  if (!(x > static_cast<double>(lo))) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<long>(x);
}

// Sum of term(i) for i in [begin, end), in double precision on four
// independent lanes (the sums are the inner cost of every trial).
template <class Term>
double SumOnLanes(long begin, long end, Term term) {
  // With ten terms, lane 0 takes terms 0, 4, 8 and 9 and lanes 1 to 3 take two each. The AVX2
  // routines repeat this distribution and the pairing of the final sum; changing either on one
  // side only would make results depend on the processor.
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  long i = begin;
  for (; i + 4 <= end; i += 4) {
    a0 += term(i);
    a1 += term(i + 1);
    a2 += term(i + 2);
    a3 += term(i + 3);
  }
  for (; i < end; ++i) a0 += term(i);
  return (a0 + a1) + (a2 + a3);
}

// m += sum w c^2 and b += sum w c (obs - bg) over [begin, end), in double
// precision on four lanes each.
template <bool kUnitWeight, bool kBackground>
void NormalSumsOnePhase(const float* c, const float* w, const float* obs, const float* bg, long begin, long end,
                        double& m, double& b) {
  double m4[4] = {0, 0, 0, 0}, b4[4] = {0, 0, 0, 0};
  auto add = [&](int lane, long i) {
    // The template flags are compile-time constants, so w is not read with unit weights and bg is
    // not read without a background. FitScaleFactor relies on this when it passes a null bg.
    const double wc = kUnitWeight ? c[i] : static_cast<double>(w[i]) * c[i];
    m4[lane] += wc * c[i];
    b4[lane] += wc * (kBackground ? static_cast<double>(obs[i]) - bg[i] : static_cast<double>(obs[i]));
  };
  long i = begin;
  for (; i + 4 <= end; i += 4)
    for (int lane = 0; lane < 4; ++lane) add(lane, i + lane);
  for (; i < end; ++i) add(0, i);
  // Added to m and b rather than assigned, because the caller gathers several runs of points into
  // the same sums.
  m += (m4[0] + m4[1]) + (m4[2] + m4[3]);
  b += (b4[0] + b4[1]) + (b4[2] + b4[3]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sums with the four lanes in one AVX register: each lane does the
// scalar lane's operations in the same order (no fused multiply-add), so
// the sums are the same to the last bit on every processor.
template <bool kUnitWeight, bool kBackground>
__attribute__((target("avx2"))) void NormalSumsOnePhaseAvx2(const float* c, const float* w, const float* obs,
                                                            const float* bg, long begin, long end, double& m,
                                                            double& b) {
  __m256d m4 = _mm256_setzero_pd(), b4 = _mm256_setzero_pd();
  long i = begin;
  for (; i + 4 <= end; i += 4) {
    const __m256d ci = _mm256_cvtps_pd(_mm_loadu_ps(c + i));
    // Only the chosen operand is evaluated, so a w that is not needed is never loaded; the same
    // holds for bg below.
    const __m256d wc = kUnitWeight ? ci : _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(w + i)), ci);
    m4 = _mm256_add_pd(m4, _mm256_mul_pd(wc, ci));
    const __m256d o = _mm256_cvtps_pd(_mm_loadu_ps(obs + i));
    b4 = _mm256_add_pd(b4, _mm256_mul_pd(wc, kBackground ? _mm256_sub_pd(o, _mm256_cvtps_pd(_mm_loadu_ps(bg + i))) : o));
  }
  // The aligned store needs 32-byte alignment. The lanes are spilled here so that the leftover
  // points can join lane 0, as in the scalar version.
  alignas(32) double mm[4], bb[4];
  _mm256_store_pd(mm, m4);
  _mm256_store_pd(bb, b4);
  for (; i < end; ++i) {
    const double wc = kUnitWeight ? c[i] : static_cast<double>(w[i]) * c[i];
    mm[0] += wc * c[i];
    bb[0] += wc * (kBackground ? static_cast<double>(obs[i]) - bg[i] : static_cast<double>(obs[i]));
  }
  m += (mm[0] + mm[1]) + (mm[2] + mm[3]);
  b += (bb[0] + bb[1]) + (bb[2] + bb[3]);
}

// SumOnLanes of the chi-square terms w (calc - obs)^2, the difference taken
// in single precision as the scalar term does.
__attribute__((target("avx2"))) double Chi2OnLanesAvx2(const float* calc, const float* obs, const float* w, long begin,
                                                       long end) {
  __m256d a = _mm256_setzero_pd();
  long i = begin;
  for (; i + 4 <= end; i += 4) {
    // Subtracting before widening keeps the single-precision rounding of the scalar term; widening
    // first would give slightly different sums.
    const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(calc + i), _mm_loadu_ps(obs + i)));
    a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(w + i)), d), d));
  }
  alignas(32) double lane[4];
  _mm256_store_pd(lane, a);
  for (; i < end; ++i) {
    const double d = calc[i] - obs[i];
    lane[0] += w[i] * d * d;
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

bool UseAvx2() {
  // The processor is asked once and the answer kept, since this is called for each run of points.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
bool UseAvx2() { return false; }
#endif

// NormalSumsOnePhase, on AVX2 where the processor has it.
template <bool kUnitWeight, bool kBackground>
void NormalSumsOnePhaseFast(const float* c, const float* w, const float* obs, const float* bg, long begin, long end,
                            double& m, double& b) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseAvx2()) return NormalSumsOnePhaseAvx2<kUnitWeight, kBackground>(c, w, obs, bg, begin, end, m, b);
#endif
  NormalSumsOnePhase<kUnitWeight, kBackground>(c, w, obs, bg, begin, end, m, b);
}

// "<n> points, 2theta=  a ->   b, step= s" in degrees, for the user.
std::string GridText(const char* what, unsigned long n, float min, float step) {
  char text[160];
  // The last angle is min + (n - 1) step: 1000 points from 10 degrees in steps of 0.02 end at
  // 29.98. The count becomes a double before 1 is taken off, as an unsigned 0 would wrap round to
  // a huge number.
  std::snprintf(text, sizeof text, "%s powder pattern: %lu points, 2theta=%7.3f -> %7.3f, step=%6.3f", what, n,
                min * kRadToDeg, (min + (static_cast<double>(n) - 1.0) * step) * kRadToDeg,
                step * kRadToDeg);
  return text;
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction

PowderPattern::PowderPattern()
    : m2ThetaMin(0.0f),
      m2ThetaStep(0.0f),
      mNbPoint(0),
      m2ThetaZero(0.0f),
      m2ThetaDisplacement(0.0f),
      m2ThetaTransparency(0.0f),
      mPowderPatternComponentRegistry("Powder Pattern Components"),
      mScaleFactor(kMaxNbComponent),
      mChi2(0.0f),
      mChi2LogNorm(0.0f),
      mMaxSinThetaOvLambda(10.0f),
      mNbPointUsed(0) {
  // The array has its full size from the start because scale parameters are given addresses inside
  // it; a later resize could leave them pointing at freed memory.
  mScaleFactor = 1.0f;
  mSubObjRegistry.SetName("SubObjRegistry for a PowderPattern object");
  AddSubRefObj(mRadiation);
  Init();
  // Registration comes last, when the radiation, the corrections and the option are already in
  // place.
  gPowderPatternRegistry.Register(*this);
  gGlobalTopRefinableObjRegistry.Register(*this);
}

// The pattern owns its components and deletes them here, so a component must have been created
// with new and must not be deleted by its creator as well.
PowderPattern::~PowderPattern() {
  std::vector<PowderPatternComponent*> components;
  for (int i = 0; i < mPowderPatternComponentRegistry.GetNb(); ++i)
    components.push_back(&mPowderPatternComponentRegistry.GetObj(i));
  // The pointers were copied out first because this call empties the registry they came from. Each
  // component is then detached while it still exists, and only afterwards deleted.
  mPowderPatternComponentRegistry.DeRegisterAll();
  for (PowderPatternComponent* c : components) {
    c->DeregisterClient(*this);
    RemoveSubRefObj(*c);
    delete c;
  }
  gPowderPatternRegistry.Deregister(*this);
  gGlobalTopRefinableObjRegistry.Deregister(*this);
}

const std::string& PowderPattern::GetClassName() const {
  static const std::string className("PowderPattern");
  return className;
}

void PowderPattern::Init() {
  InitOptions();
  static const char* const names[3] = {"2Theta0", "2ThetaDispl", "2ThetaTransp"};
  float* values[3] = {&m2ThetaZero, &m2ThetaDisplacement, &m2ThetaTransparency};
  for (int i = 0; i < 3; ++i) {
    // Each parameter works directly on the member, so Get2ThetaCorr sees a refined value at once.
    // The limits of 0.05 radian are about 2.9 degrees either way.
    RefinablePar par(names[i], values[i], -0.05f, 0.05f, gRefParTypeReflectionsPositions,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, static_cast<float>(kRadToDeg), 1.0f);
    par.AssignClock(mClock2ThetaCorr);
    par.SetDerivativeStep(1e-6f);
    AddPar(par);
  }
}

void PowderPattern::InitOptions() {
  mOptUseIntegratedProfiles.Init(2, &IntegratedOptionName(), IntegratedChoiceNames());
  AddOption(&mOptUseIntegratedProfiles);
}

// ---------------------------------------------------------------------------
// Components

void PowderPattern::AddPowderPatternComponent(PowderPatternComponent& component) {
  DebugEnter(5, "PowderPattern::AddPowderPatternComponent():" << component.GetName());
  // Both checks come before any change, so a refused component leaves the pattern as it was. A
  // component entered twice would also be deleted twice by the destructor.
  if (mPowderPatternComponentRegistry.Find(component) >= 0)
    ThrowVarnexException("PowderPattern::AddPowderPatternComponent(): \"", component.GetName(),
                         "\" is already a component of \"", GetName(), "\"");
  if (mPowderPatternComponentRegistry.GetNb() >= kMaxNbComponent)
    ThrowVarnexException("PowderPattern::AddPowderPatternComponent(): \"", GetName(),
                         "\" already holds ", kMaxNbComponent,
                         " components, the most a powder pattern can hold; \"", component.GetName(),
                         "\" was not added");
  component.SetParentPowderPattern(*this);
  AddSubRefObj(component);
  component.RegisterClient(*this);
  // The stored sum lacks the new component; resetting its clock makes the next CalcPowderPattern
  // form it again.
  mClockPowderPatternCalc.Reset();
  mPowderPatternComponentRegistry.Register(component);
  const int n = mPowderPatternComponentRegistry.GetNb();
  // Scale factors share the registry's index: the component just registered as the n-th uses
  // element n - 1. CalcPowderPattern and the scale fit depend on this match.
  mScaleFactor(n - 1) = 1.0f;
  mClockScaleFactor.Click();
  // A component that is not scalable gets no parameter; it enters the sum with factor 1 and counts
  // as background in the fit.
  if (component.IsScalable()) {
    RefinablePar par("Scale_" + component.GetName(), mScaleFactor.data() + (n - 1), 1e-10f, 1e10f,
                     gRefParTypeScaleFactor, REFPAR_DERIV_STEP_RELATIVE, false, true, true, false, 1.0f,
                     1.0f);
    // The step for global optimisation is zero because the factor is found by the linear fit in
    // FitScaleFactor, not by trial moves.
    par.SetGlobalOptStep(0.0f);
    par.AssignClock(mClockScaleFactor);
    par.SetDerivativeStep(1e-4f);
    AddPar(par);
  }
  UpdateDisplay();
  DebugExit(5, "PowderPattern::AddPowderPatternComponent()");
}

int PowderPattern::GetNbPowderPatternComponent() const { return mPowderPatternComponentRegistry.GetNb(); }

const PowderPatternComponent& PowderPattern::GetPowderPatternComponent(int i) const {
  if (i < 0 || i >= GetNbPowderPatternComponent())
    ThrowVarnexException("PowderPattern::GetPowderPatternComponent(", i, "): \"", GetName(), "\" has ",
                         GetNbPowderPatternComponent(), " components");
  return mPowderPatternComponentRegistry.GetObj(i);
}

PowderPatternComponent& PowderPattern::GetPowderPatternComponent(int i) {
  // The cast is sound because this overload runs on a pattern that is not const; going through the
  // const version keeps the range check in one place.
  return const_cast<PowderPatternComponent&>(static_cast<const PowderPattern&>(*this).GetPowderPatternComponent(i));
}

// All components receive the cut-off before the first one prepares, so none prepares while another
// still holds an old limit.
void PowderPattern::Prepare() {
  for (int i = 0; i < GetNbPowderPatternComponent(); ++i)
    mPowderPatternComponentRegistry.GetObj(i).SetMaxSinThetaOvLambda(mMaxSinThetaOvLambda);
  for (int i = 0; i < GetNbPowderPatternComponent(); ++i) mPowderPatternComponentRegistry.GetObj(i).Prepare();
}

// Only stored here: the components receive it at the next Prepare, while CalcNbPointUsed reads it
// directly when it next runs.
void PowderPattern::SetMaxSinThetaOvLambda(float max) { mMaxSinThetaOvLambda = max; }

// ---------------------------------------------------------------------------
// Grid, radiation and the 2theta corrections

void PowderPattern::Set2ThetaGrid(float min, float step, unsigned long nbPoint) {
  // Min and step are in radians. The observed data are not resized, so they may differ in length
  // from the new grid until SetPowderPatternObs is called; ForEachScoredRun allows for that.
  m2ThetaMin = min;
  m2ThetaStep = step;
  mNbPoint = nbPoint;
  mClock2ThetaGrid.Click();
}

float PowderPattern::Get2ThetaMax() const { return m2ThetaMin + static_cast<float>(mNbPoint) * m2ThetaStep; }

void PowderPattern::SetRadiationType(int type) { mRadiation.SetRadiationType(type); }
void PowderPattern::SetWavelength(float lambda) { mRadiation.SetWavelength(lambda); }
void PowderPattern::SetWavelength(const std::string& tubeName, float alpha2Alpha1Ratio) {
  mRadiation.SetWavelength(tubeName, alpha2Alpha1Ratio);
}
// Returns the first of the radiation's wavelengths; the cut-off in CalcNbPointUsed is worked out
// from this one.
float PowderPattern::GetWavelength() const { return mRadiation.GetWavelength()(0); }

float PowderPattern::Get2ThetaCorr(float twoTheta) const {
  // A flat specimen off the diffractometer axis shifts the peaks by D cos(theta)
  // (Bragg-Brentano), its transparency by T sin(2theta).
  const double x = twoTheta;
  // The zero shift is added unchanged at each angle. A displacement of 0.001 radian moves a peak
  // at 60 degrees by 0.001 cos(30 degrees), about 0.00087 radian or 0.05 degree.
  return static_cast<float>(x + (m2ThetaDisplacement * std::cos(x / 2.0) + m2ThetaZero) +
                            m2ThetaTransparency * std::sin(x));
}

// A position in steps from the first point, neither rounded nor limited to the grid: on a grid
// from 10 degrees in steps of 0.02, a corrected angle of 10.05 gives 2.5.
float PowderPattern::Get2ThetaCorrPosition(float twoTheta) const {
  return (Get2ThetaCorr(twoTheta) - m2ThetaMin) / m2ThetaStep;
}

// Truncates toward zero, so 2.5 gives 2, but -0.5 gives 0 as well. The index can lie outside the
// grid, and callers have to clamp or test it.
long PowderPattern::Get2ThetaCorrIndex(float twoTheta) const {
  // Saturate rather than convert an out-of-range float (undefined).
  constexpr long kLimit = LONG_MAX / 4;
  const float p = Get2ThetaCorrPosition(twoTheta);
  // True only for NaN, which a grid with step 0 can produce through 0/0.
  if (p != p) return 0;
  if (p >= static_cast<float>(kLimit)) return kLimit;
  if (p <= -static_cast<float>(kLimit)) return -kLimit;
  return static_cast<long>(p);
}

// ---------------------------------------------------------------------------
// Calculated pattern

void PowderPattern::CalcNbPointUsed() {
  const float lambda = GetWavelength();
  const std::array<float, 7> inputs{lambda,         mMaxSinThetaOvLambda, m2ThetaZero, m2ThetaDisplacement,
                                    m2ThetaTransparency, m2ThetaMin,       m2ThetaStep};
  // The inputs are compared by value, not by clock, so setting a parameter to the value it already
  // has costs nothing here.
  if (mNbPointUsedKnown && inputs == mNbPointUsedInputs && mNbPoint == mNbPointUsedGrid) return;
  mNbPointUsedInputs = inputs;
  mNbPointUsedGrid = mNbPoint;
  mNbPointUsedKnown = true;
  const float s = lambda * mMaxSinThetaOvLambda;
  long n;
  // The arcsine exists only up to 1; from there on the cut-off excludes no angle and the whole
  // grid is used. With a wavelength of 1 and a limit of 0.5, s is 0.5 and the cut-off is 2
  // asin(0.5), or 60 degrees before correction.
  if (std::abs(std::trunc(s)) >= 1.0f)
    n = static_cast<long>(mNbPoint);
  else
    n = Get2ThetaCorrIndex(static_cast<float>(2.0 * std::asin(s)));
  // A cut-off below the first point uses no point.
  n = std::clamp(n, 0L, static_cast<long>(mNbPoint));
  // The clock is clicked only when the count really changes, because a click makes the weights and
  // the logarithmic term be computed again.
  if (static_cast<unsigned long>(n) != mNbPointUsed) {
    mNbPointUsed = static_cast<unsigned long>(n);
    mClockNbPointUsed.Click();
  }
}

// The reference is to the stored array, so its contents change with the next computation; copy it
// to keep a particular state.
const VeskVector<float>& PowderPattern::GetPowderPatternCalc() {
  CalcPowderPattern();
  return mPowderPatternCalc;
}

void PowderPattern::CalcPowderPattern() {
  const int nbComp = GetNbPowderPatternComponent();
  const long nb = static_cast<long>(mNbPoint);
  // Without components the calculated pattern is all zeros, and no background, variance or weight
  // is touched.
  if (nbComp == 0) {
    mPowderPatternCalc.resize(nb);
    mPowderPatternCalc = 0.0f;
    return;
  }
  bool stale = mClockPowderPatternCalc < mClockScaleFactor;
  for (int k = 0; k < nbComp; ++k) {
    PowderPatternComponent& c = mPowderPatternComponentRegistry.GetObj(k);
    // Each component is brought up to date before its clock is read; read earlier, the clock would
    // not yet show a pending change. The loop does not stop at the first stale one, so all are
    // current afterwards.
    c.CalcPowderPattern();
    if (mClockPowderPatternCalc < c.GetClockPowderPatternCalc()) stale = true;
  }
  if (!stale) return;
  DebugEnter(3, "PowderPattern::CalcPowderPattern()");
  // The count must be settled before the sums and the weights, which both run over the used
  // points.
  CalcNbPointUsed();
  const long used = static_cast<long>(mNbPointUsed);
  // Beyond the cut-off nothing is computed; outside an optimisation those
  // points are cleared so that nothing stale is shown there.
  const bool clearTail = !IsInOptimization();
  mPowderPatternCalc.resize(nb);
  float* calc = mPowderPatternCalc.data();
  bool calcSet = false, backgroundSet = false;
  for (int k = 0; k < nbComp; ++k) {
    PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    const VeskVector<float>& cv = comp.GetPowderPatternCalc();
    // A component may supply more points than are used but not fewer, since the loops below read
    // the first `used` values unchecked.
    if (cv.size() < used)
      ThrowVarnexException("PowderPattern::CalcPowderPattern(): component \"", comp.GetName(), "\" gives ",
                           cv.size(), " points for ", used);
    const float* c = cv.data();
    const float s = comp.IsScalable() ? mScaleFactor(k) : 1.0f;
    // The first component assigns and the later ones add, so the array needs no clearing
    // beforehand.
    if (!calcSet) {
      for (long i = 0; i < used; ++i) calc[i] = s * c[i];
      if (clearTail) std::fill(calc + used, calc + nb, 0.0f);
      calcSet = true;
    } else {
      for (long i = 0; i < used; ++i) calc[i] += s * c[i];
    }
    // Contributions without a scale are also summed apart, because FitScaleFactor subtracts them
    // from the observations. A phase value of 3 at scale 2 over a background of 5 gives 11 in the
    // pattern and 5 here.
    if (!comp.IsScalable()) {
      float* bg;
      if (!backgroundSet) {
        mPowderPatternBackgroundCalc.resize(nb);
        bg = mPowderPatternBackgroundCalc.data();
        for (long i = 0; i < used; ++i) bg[i] = c[i];
        if (clearTail) std::fill(bg + used, bg + nb, 0.0f);
        backgroundSet = true;
      } else {
        bg = mPowderPatternBackgroundCalc.data();
        for (long i = 0; i < used; ++i) bg[i] += c[i];
      }
    }
  }
  // An empty array is the sign for no background; FitScaleFactor tests the size.
  if (!backgroundSet) mPowderPatternBackgroundCalc.resize(0);
  CalcVarianceAndWeight();
  mClockPowderPatternCalc.Click();
  DebugExit(3, "PowderPattern::CalcPowderPattern()");
}

void PowderPattern::CalcVarianceAndWeight() {
  const long nb = static_cast<long>(mNbPoint);
  const long used = static_cast<long>(mNbPointUsed);
  // While no component adds a variance other than zero, the variance is the
  // sigmas' and the weights stay as they are until a sigma, the grid or the
  // used points change.
  bool stale = mVarianceHasModelPart || mClockVariance < mClockSigma || mClockVariance < mClock2ThetaGrid ||
               mClockVariance < mClockNbPointUsed || mPowderPatternVariance.size() != nb ||
               mPowderPatternWeight.size() != nb;
  // A model variance that is not zero varies with the scale factors, so mVarianceHasModelPart
  // already forces a new computation; this loop catches a component whose variance has changed
  // since.
  for (int k = 0; k < GetNbPowderPatternComponent() && !stale; ++k) {
    const PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    stale = comp.HasPowderPatternCalcVariance() && mClockVariance < comp.GetClockPowderPatternCalcVariance();
  }
  if (!stale) return;
  // There may be fewer sigmas than grid points. Points beyond them start from variance 0 and get
  // their weight from the floor below.
  const long nbSigma = std::min(nb, mPowderPatternObsSigma.size());
  const float* sigma = mPowderPatternObsSigma.data();
  mPowderPatternVariance.resize(nb);
  float* var = mPowderPatternVariance.data();
  float maxSigma = 0.0f;
  for (long i = 0; i < nbSigma; ++i) {
    var[i] = sigma[i] * sigma[i];
    maxSigma = std::max(maxSigma, std::abs(sigma[i]));
  }
  std::fill(var + nbSigma, var + nb, 0.0f);
  bool modelPart = false;
  for (int k = 0; k < GetNbPowderPatternComponent(); ++k) {
    PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    if (!comp.HasPowderPatternCalcVariance()) continue;
    const VeskVector<float>& v = comp.GetPowderPatternCalcVariance();
    if (v.size() == 0) break;
    // A variance scales with the square of the factor: scale 3 turns a component variance of 2
    // into 18.
    const float s2 = comp.IsScalable() ? mScaleFactor(k) * mScaleFactor(k) : 1.0f;
    const long n = std::min(used, v.size());
    const float* pv = v.data();
    for (long i = 0; i < n; ++i) {
      var[i] += s2 * pv[i];
      // Set only by a value other than zero, so components that report nothing but zeros do not
      // cause the weights to be formed on each call.
      modelPart |= pv[i] != 0.0f;
    }
  }
  mVarianceHasModelPart = modelPart;
  // A total variance below t^2 (t = 0.001 x the largest sigma) counts as
  // t^2, as SetWeightToInvSigmaSq does for the sigmas: a point observed as
  // 0 would otherwise get an infinite weight. Without any sigma the weights
  // are 1.
  const float t = 0.001f * maxSigma;
  // With a largest sigma of 100, t is 0.1, the floor 0.01 and the largest possible weight 100.
  const float floor = t * t;
  if (mPowderPatternWeight.size() != nb) {
    // The old weights are kept for the comparison below, which decides whether the weight clock
    // moves.
    mPowderPatternWeight.resizeKeep(nb);
    mClockWeight.Click();
  }
  float* w = mPowderPatternWeight.data();
  bool changed = false;
  for (long i = 0; i < used; ++i) {
    const float v = std::max(var[i], floor);
    const float wi = v > 0.0f ? 1.0f / v : 1.0f;
    changed |= wi != w[i];
    w[i] = wi;
  }
  // Weights that come out identical leave the clock alone, so chi-square and its logarithmic term
  // can stay cached. The variance clock moves regardless, marking the check as done.
  if (changed) mClockWeight.Click();
  mClockVariance.Click();
}

// ---------------------------------------------------------------------------
// Observed data, sigmas, weights, excluded regions

void PowderPattern::SetPowderPatternObs(const VeskVector<float>& obs) {
  // The grid must already describe these data. On a mismatch the exception leaves the earlier
  // observations and weights in place.
  if (obs.size() != static_cast<long>(mNbPoint)) {
    std::cout << obs.size() << " " << mNbPoint << " " << static_cast<const void*>(this) << std::endl;
    ThrowVarnexMessage(
        "PowderPattern::SetPowderPatternObs(vect): The supplied vector of observed intensities does not have "
        "the expected number of points!");
  }
  mPowderPatternObs = obs;
  mPowderPatternObsSigma.resize(obs.size());
  mPowderPatternWeight.resize(static_cast<long>(mNbPoint));
  // Sigmas set earlier are replaced here. The weights are derived from the sigmas, so the two
  // calls cannot be exchanged.
  SetSigmaToSqrtIobs();
  SetWeightToInvSigmaSq(0.001f);
  mClockIntegrationIntervals.Reset();
  (*InformUserHook)(GridText("Changed", mNbPoint, m2ThetaMin, m2ThetaStep));
}

// An intensity of 400 gets sigma 20 and one of -9 gets 3. An intensity of 0 gets sigma 0, which
// SetWeightToInvSigmaSq then raises to its floor.
void PowderPattern::SetSigmaToSqrtIobs() {
  mPowderPatternObsSigma.resize(mPowderPatternObs.size());
  for (long i = 0; i < mPowderPatternObs.size(); ++i)
    mPowderPatternObsSigma(i) = std::sqrt(std::abs(mPowderPatternObs(i)));
  mClockSigma.Click();
}

void PowderPattern::SetWeightToInvSigmaSq(float minRelatSigma) {
  const long n = mPowderPatternObsSigma.size();
  float maxSigma = 0.0f;
  for (long i = 0; i < n; ++i) maxSigma = std::max(maxSigma, std::abs(mPowderPatternObsSigma(i)));
  const float t = minRelatSigma * maxSigma;
  mPowderPatternWeight.resize(n);
  for (long i = 0; i < n; ++i) {
    const float s = mPowderPatternObsSigma(i);
    // A sigma below the floor, a negative one or NaN takes the floor t. With minRelatSigma 0.001
    // and a largest sigma of 100, sigma 0 gets weight 1/0.1^2 = 100 and sigma 2 gets 0.25; if all
    // sigmas are 0, the weights are 1.
    const float m = s >= t ? s : t;
    mPowderPatternWeight(i) = m != 0.0f ? 1.0f / (m * m) : 1.0f;
  }
  mClockSigma.Click();
  mClockWeight.Click();
}

// Bounds are in radians, like the grid. Regions may overlap, but their starts must stay sorted
// because ForEachScoredRun passes over them once: adding 20 to starts 10 and 30 takes one swap and
// gives 10, 20, 30.
void PowderPattern::Add2ThetaExcludedRegion(float min2Theta, float max2Theta) {
  const long n = mExcludedRegionMin2Theta.size();
  mExcludedRegionMin2Theta.resizeKeep(n + 1);
  mExcludedRegionMax2Theta.resizeKeep(n + 1);
  mExcludedRegionMin2Theta(n) = min2Theta;
  mExcludedRegionMax2Theta(n) = max2Theta;
  // Keep the starts ascending; each end moves with its start.
  for (long i = n; i > 0 && mExcludedRegionMin2Theta(i) < mExcludedRegionMin2Theta(i - 1); --i) {
    std::swap(mExcludedRegionMin2Theta(i), mExcludedRegionMin2Theta(i - 1));
    std::swap(mExcludedRegionMax2Theta(i), mExcludedRegionMax2Theta(i - 1));
  }
  mClockExcludedRegion.Click();
  // The intervals are cut by the regions: a region added after the last
  // preparation must not leave a stale integrated chi-square.
  mClockIntegrationIntervals.Reset();
}

// ---------------------------------------------------------------------------
// Statistics

template <class F>
void PowderPattern::ForEachScoredRun(F f) const {
  // A grid set after the observed data may be longer than they are: only
  // points that have an observation are scored.
  const long used = std::min({static_cast<long>(mNbPointUsed), mPowderPatternObs.size(),
                              mPowderPatternWeight.size(), mPowderPatternCalc.size()});
  long next = 0;  // first point not yet handed out or excluded
  // A region bound that falls on a grid point up to rounding (both typed in
  // degrees, stored as radians in single precision) counts as on it.
  constexpr double kOnPoint = 1e-4;
  for (long r = 0; r < mExcludedRegionMin2Theta.size(); ++r) {
    // The start is rounded down and the end up. Bounds at positions 100.5 and 200.3 exclude points
    // 100 to 200; bounds exactly on 100 and 200 exclude 100 to 199, and point 200 is scored.
    const double a =
        std::floor((static_cast<double>(mExcludedRegionMin2Theta(r)) - m2ThetaMin) / m2ThetaStep + kOnPoint);
    const double b =
        std::ceil((static_cast<double>(mExcludedRegionMax2Theta(r)) - m2ThetaMin) / m2ThetaStep - kOnPoint);
    const long first = ClampToIndex(a, 0, used);
    const long end = ClampToIndex(b, 0, used);
    // Empty runs are not handed out, so f can count on begin < end. For regions [10, 20) and [15,
    // 30) in 50 points, the runs are [0, 10) and [30, 50).
    if (first > next) f(next, first);
    // The maximum matters when a region lies inside an earlier one: its smaller end must not bring
    // excluded points back.
    next = std::max(next, end);
  }
  if (used > next) f(next, used);
}

// The square root of the summed squared differences over the summed squared observations, as a
// fraction: observed 3 and 4 against calculated 3 and 5 gives sqrt(1/25) = 0.2. The present scale
// factors are used without a fit, and the result is 0 when no point is scored.
float PowderPattern::GetR() {
  if (mPowderPatternObs.size() == 0 || GetNbPowderPatternComponent() == 0) return 0.0f;
  CalcPowderPattern();
  // Pointers are taken after CalcPowderPattern, which may resize the arrays and move their
  // storage.
  const float* calc = mPowderPatternCalc.data();
  const float* obs = mPowderPatternObs.data();
  double num = 0.0, den = 0.0;
  ForEachScoredRun([&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      const double d = calc[i] - obs[i];
      num += d * d;
      den += static_cast<double>(obs[i]) * obs[i];
    }
  });
  return den > 0.0 ? static_cast<float>(std::sqrt(num / den)) : 0.0f;
}

// Like GetR with each term multiplied by its weight. CalcPowderPattern also refreshes the weights,
// so it has to run before they are read.
float PowderPattern::GetRw() {
  if (mPowderPatternObs.size() == 0 || GetNbPowderPatternComponent() == 0) return 0.0f;
  CalcPowderPattern();
  const float* calc = mPowderPatternCalc.data();
  const float* obs = mPowderPatternObs.data();
  const float* w = mPowderPatternWeight.data();
  double num = 0.0, den = 0.0;
  ForEachScoredRun([&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      const double d = calc[i] - obs[i];
      num += w[i] * d * d;
      den += static_cast<double>(w[i]) * obs[i] * obs[i];
    }
  });
  return den > 0.0 ? static_cast<float>(std::sqrt(num / den)) : 0.0f;
}

// Has a side effect: unless the cached value holds, the scale factors are fitted again before the
// sum is formed. With integrated profiles chosen, the work passes to GetIntegratedChi2.
float PowderPattern::GetChi2() {
  if (mPowderPatternObs.size() == 0 || GetNbPowderPatternComponent() == 0) {
    mChi2 = 0.0f;
    return 0.0f;
  }
  if (mOptUseIntegratedProfiles.GetChoice() == 0) return GetIntegratedChi2();
  CalcPowderPattern();
  // New observed data or sigmas click the weights.
  if (mClockChi2 > mClock2ThetaGrid && mClockChi2 > mClockScaleFactor && mClockChi2 > mClockPowderPatternCalc &&
      mClockChi2 > mClockWeight)
    return mChi2;
  // The fit rewrites the calculated values in place, so the sum must come after it. A calculated
  // 12 against an observed 10 with weight 0.25 adds 0.25 x 2^2 = 1.
  FitScaleFactorForRw();
  const float* calc = mPowderPatternCalc.data();
  const float* obs = mPowderPatternObs.data();
  const float* w = mPowderPatternWeight.data();
  double chi2 = 0.0;
  ForEachScoredRun([&](long begin, long end) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (UseAvx2()) {
      chi2 += Chi2OnLanesAvx2(calc, obs, w, begin, end);
      return;
    }
#endif
    chi2 += SumOnLanes(begin, end, [&](long i) {
      const double d = calc[i] - obs[i];
      return w[i] * d * d;
    });
  });
  mChi2 = static_cast<float>(chi2);
  mChi2LogNorm = ChiSquareLogNorm();
  // Clicked last, after the fit may have moved the scale and pattern clocks; otherwise the cached
  // value would look outdated at the next call.
  mClockChi2.Click();
  return mChi2;
}

// For w = 1/sigma^2, -0.5 log w is log sigma, so this is the sum of log sigma over the scored
// points: two points of weight 0.25 give 2 ln 2, about 1.386. The caller must store the result in
// mChi2LogNorm, since the cached path returns that member.
float PowderPattern::ChiSquareLogNorm() {
  // Weights change only with the sigmas or a model variance; the sum of
  // logarithms is kept until they, the used points or the regions change.
  if (mClockChi2LogNorm > mClockWeight && mClockChi2LogNorm > mClockNbPointUsed &&
      mClockChi2LogNorm > mClockExcludedRegion && mClockChi2LogNorm > mClock2ThetaGrid)
    return mChi2LogNorm;
  const float* w = mPowderPatternWeight.data();
  double sum = 0.0;
  ForEachScoredRun([&](long begin, long end) {
    for (long i = begin; i < end; ++i) sum += std::log(static_cast<double>(w[i]));
  });
  mClockChi2LogNorm.Click();
  return static_cast<float>(-0.5 * sum);
}

void PowderPattern::FitScaleFactorForR() { FitScaleFactor(true); }
void PowderPattern::FitScaleFactorForRw() { FitScaleFactor(false); }

// The calculated pattern is linear in the scales, so the best ones solve M x = b, with M(j,k) =
// sum w c_j c_k and b(j) = sum w c_j (obs - bg). For one phase with c = 1, 2 and obs - bg = 3, 6,
// M is 5, b is 15 and the scale is 3. Unit weights serve R, the stored weights Rw.
void PowderPattern::FitScaleFactor(bool forR) {
  if (mPowderPatternObs.size() == 0 || GetNbPowderPatternComponent() == 0) return;
  CalcPowderPattern();
  const int n = ListScalableComponents();
  if (n == 0) return;
  const long used = static_cast<long>(mNbPointUsed);
  // These pointers into the components' arrays are used until ApplyScaleFit returns, so nothing in
  // between may make a component compute again.
  std::vector<const float*> c(n);
  for (int j = 0; j < n; ++j)
    c[j] = mPowderPatternComponentRegistry.GetObj(mScalableComponentIndex(j)).GetPowderPatternCalc().data();
  const float* obs = mPowderPatternObs.data();
  const float* w = mPowderPatternWeight.data();
  const float* bg =
      mPowderPatternBackgroundCalc.size() >= used && used > 0 ? mPowderPatternBackgroundCalc.data() : nullptr;
  // Normal equations, accumulated in double precision so that a pattern
  // simulated from the model gives back its scale to single precision.
  std::vector<double> m(n * n, 0.0), b(n, 0.0);
  ForEachScoredRun([&](long begin, long end) {
    if (n == 1) {
      // The common case of one phase.
      const int kind = (forR ? 1 : 0) + (bg != nullptr ? 2 : 0);
      switch (kind) {
        case 0: NormalSumsOnePhaseFast<false, false>(c[0], w, obs, bg, begin, end, m[0], b[0]); break;
        case 1: NormalSumsOnePhaseFast<true, false>(c[0], w, obs, bg, begin, end, m[0], b[0]); break;
        case 2: NormalSumsOnePhaseFast<false, true>(c[0], w, obs, bg, begin, end, m[0], b[0]); break;
        default: NormalSumsOnePhaseFast<true, true>(c[0], w, obs, bg, begin, end, m[0], b[0]); break;
      }
      return;
    }
    for (long i = begin; i < end; ++i) {
      const double wi = forR ? 1.0 : w[i];
      const double o = bg != nullptr ? static_cast<double>(obs[i]) - bg[i] : obs[i];
      for (int j = 0; j < n; ++j) {
        const double wc = wi * c[j][i];
        b[j] += wc * o;
        // Only the upper triangle is summed; SolveScaleFit mirrors it.
        for (int k = j; k < n; ++k) m[j * n + k] += wc * c[k][i];
      }
    }
  });
  std::vector<double> x;
  // On a singular system the old factors and the pattern computed with them both stay, so they
  // still agree.
  if (!SolveScaleFit(m, b, n, x)) return;
  // Must follow the click of the scale clock inside ApplyScaleFit; in the other order the new
  // pattern would count as stale and be summed again.
  if (ApplyScaleFit(x, c, bg, mPowderPatternCalc.data(), used)) mClockPowderPatternCalc.Click();
}

// Maps the j-th scalable component to its registry index: for a background followed by two phases
// the list is 1, 2. The fit's matrix, the pointers in c and the solution x all use this numbering.
int PowderPattern::ListScalableComponents() {
  const int nbComp = GetNbPowderPatternComponent();
  int n = 0;
  mScalableComponentIndex.resize(nbComp);
  for (int k = 0; k < nbComp; ++k)
    if (mPowderPatternComponentRegistry.GetObj(k).IsScalable()) mScalableComponentIndex(n++) = k;
  mScalableComponentIndex.resizeKeep(n);
  return n;
}

bool PowderPattern::ApplyScaleFit(const std::vector<double>& x, const std::vector<const float*>& c, const float* bg,
                                  float* calc, long nbValue) {
  const long n = static_cast<long>(x.size());
  bool changed = false;
  for (long j = 0; j < n; ++j) {
    const int k = mScalableComponentIndex(j);
    const float newScale = static_cast<float>(x[j]);
    // Compared after rounding to single precision, so a difference in x too small to alter the
    // stored factor changes neither the clocks nor the pattern.
    changed |= newScale != mScaleFactor(k);
    mScaleFactor(k) = newScale;
  }
  if (!changed) return false;
  mClockScaleFactor.Click();
  // The values are formed again from the unscaled components, as the full
  // computation forms them: a correction in place by the change of factor
  // would keep the rounding of the old values, large when the fit moves a
  // factor far (the figures that follow would depend on where it started).
  const float s0 = mScaleFactor(mScalableComponentIndex(0));
  const float* c0 = c[0];
  if (bg != nullptr)
    for (long i = 0; i < nbValue; ++i) calc[i] = bg[i] + s0 * c0[i];
  else
    for (long i = 0; i < nbValue; ++i) calc[i] = s0 * c0[i];
  for (long j = 1; j < n; ++j) {
    const float s = mScaleFactor(mScalableComponentIndex(j));
    const float* cj = c[j];
    for (long i = 0; i < nbValue; ++i) calc[i] += s * cj[i];
  }
  return true;
}

bool PowderPattern::SolveScaleFit(std::vector<double>& m, std::vector<double>& b, int n, std::vector<double>& x) {
  mFitScaleFactorM.resize(n, n);
  mFitScaleFactorB.resize(n, 1);
  mFitScaleFactorX.resize(n, 1);
  double trace = 0.0;
  for (int j = 0; j < n; ++j) {
    trace += m[j * n + j];
    // Fills the lower triangle, which the elimination reads. The single-precision copies are taken
    // in the same pass because the elimination overwrites m.
    for (int k = j; k < n; ++k) m[k * n + j] = m[j * n + k];
    mFitScaleFactorB(j, 0) = static_cast<float>(b[j]);
    for (int k = 0; k < n; ++k) mFitScaleFactorM(j, k) = static_cast<float>(m[j * n + k]);
  }
  // Gaussian elimination with partial pivoting. A pivot below 1e-30 x the
  // trace means the phases are proportional over the scored points, or one
  // is empty there: the factors are kept, and an optimisation goes on.
  const double tiny = 1e-30 * trace;
  x = b;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::abs(m[r * n + col]) > std::abs(m[pivot * n + col])) pivot = r;
    // The negated test also catches a NaN pivot, and a trace of 0, where pivot and limit are both
    // 0. By then x may be partly reduced and must not be used when false is returned.
    if (!(std::abs(m[pivot * n + col]) > tiny)) {
      DebugMessage(5, "PowderPattern::SolveScaleFit(): singular normal matrix, scale factors kept");
      return false;
    }
    if (pivot != col) {
      // Whole rows are exchanged together with their right-hand side, so the order of the unknowns
      // does not change.
      for (int k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
      std::swap(x[col], x[pivot]);
    }
    for (int r = col + 1; r < n; ++r) {
      const double f = m[r * n + col] / m[col * n + col];
      for (int k = col; k < n; ++k) m[r * n + k] -= f * m[col * n + k];
      x[r] -= f * x[col];
    }
  }
  // Back substitution from the last unknown. For rows (2, 1) and (1, 3) with right sides 4 and 7,
  // elimination leaves 2.5 x1 = 5, so x1 = 2 and then x0 = (4 - 2) / 2 = 1.
  for (int r = n - 1; r >= 0; --r) {
    for (int k = r + 1; k < n; ++k) x[r] -= m[r * n + k] * x[k];
    x[r] /= m[r * n + r];
  }
  for (int j = 0; j < n; ++j) mFitScaleFactorX(j, 0) = static_cast<float>(x[j]);
  return true;
}

// ---------------------------------------------------------------------------
// Refinable-object interface

void PowderPattern::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  // The components must be prepared before the fit asks them for their patterns. The fit chosen
  // matches the chi-square that GetChi2 will report, so the optimisation starts from suitable
  // scales.
  Prepare();
  if (mOptUseIntegratedProfiles.GetChoice() == 0)
    FitScaleFactorForIntegratedRw();
  else
    FitScaleFactorForRw();
  RefinableObj::EnterOptimization(allowApproximations, enableRestraints);
}

float PowderPattern::GetLogLikelihood() const {
  // The cost is computed on demand and cached behind the clocks; the cache
  // lives in the pattern, which is never a true constant.
  PowderPattern& self = const_cast<PowderPattern&>(*this);
  // Called in its own statement because GetChi2 may update mChi2LogNorm; within one sum the order
  // of the two reads would be unspecified.
  const float chi2 = self.GetChi2();
  return chi2 + mChi2LogNorm;
}

unsigned int PowderPattern::GetNbLSQFunction() const { return 1; }

const VeskVector<float>& PowderPattern::GetLSQCalc(int) const {
  // Computing the pattern also refreshes the weights, whereas GetLSQWeight returns them as they
  // stand, so ask for the calculated values first.
  return const_cast<PowderPattern&>(*this).GetPowderPatternCalc();
}
const VeskVector<float>& PowderPattern::GetLSQObs(int) const { return mPowderPatternObs; }
const VeskVector<float>& PowderPattern::GetLSQWeight(int) const { return mPowderPatternWeight; }

void PowderPattern::GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                 unsigned int& first) const {
  // Zero means that no number has been given yet, so `first` must come in as 1 or more. If it is 3
  // and a scale is met before another parameter, scales get 3, the others 4, and `first` leaves as
  // 5.
  unsigned int scaleGroup = 0, otherGroup = 0;
  for (long i = 0; i < list.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j) {
      const RefinablePar& par = GetParByIndex(j);
      // Parameters are matched by address, not by name; entries of the list that belong to other
      // objects keep the group they had.
      if (&list.GetParByIndex(i) != &par) continue;
      unsigned int& group = par.GetType()->IsDescendantFromOrSameAs(gRefParTypeScaleFactor) ? scaleGroup : otherGroup;
      if (group == 0) group = first++;
      groups(i) = group;
    }
}

}  // namespace Varnex
