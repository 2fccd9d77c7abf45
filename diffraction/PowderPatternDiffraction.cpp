/*
 * Turns one crystal's reflections into a calculated powder pattern on the parent's 2theta grid.
 * CalcPowderPattern drives the chain: CalcIhkl combines the structure factors with the product
 * from CalcIntensityCorr, CalcPowderReflProfile samples the peak rows, and PlaceLine adds the
 * scaled rows to the grid. The steps hand their results over in member arrays and compare clocks
 * to decide whether to rerun, so a step clicks its clock only once its arrays are complete. A
 * parent pattern and a crystal must be set before Prepare or CalcPowderPattern runs.
 */
#include "diffraction/PowderPatternDiffraction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>
#include <sstream>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/ReflectionProfile.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {
// RefObjOpt::Init receives the address of this string, so it has to outlive the call; a
// function-local static also exists by the first use, whatever the initialisation order of other
// files.
const std::string& ProfileOptionName() {
  static const std::string name("Profile Type");
  return name;
}
// The count 3 passed to Init with this pointer has to stay equal to the array's length.
const std::string* ProfileChoiceNames() {
  static const std::string names[3] = {"Gaussian", "Lorentzian", "Pseudo-Voigt"};
  return names;
}

// A default-constructed clock stands for "never clicked", so a clock counts as set once it is
// later than that.
bool IsSet(const RefinableObjClock& clock) { return RefinableObjClock() < clock; }
}  // namespace

// ---------------------------------------------------------------------------
// Construction

PowderPatternDiffraction::PowderPatternDiffraction()
    : RefinableObj(), ScatteringData(), PowderPatternComponent() {
  mIsScalable = true;
  // A virtual call inside a constructor runs this class's version, even when a derived object is
  // being built. It has to precede SetChoice, which needs an option that already knows its
  // choices.
  InitOptions();
  mProfileTypeOpt.SetChoice(PROFILE_PSEUDO_VOIGT);
  SetIgnoreImagScattFact(true);
  AddSubRefObj(mTexture);
}

// The clocks of the profile and intensity steps, the rows and the line centres are not copied:
// they start at their defaults, so the copy builds its own on first use. The correction members
// are bound to the copy through their {*this} initialisers, not to the object copied from.
PowderPatternDiffraction::PowderPatternDiffraction(const PowderPatternDiffraction& old)
    : RefinableObj(true),
      ScatteringData(old),
      PowderPatternComponent(true),
      mProfileExtentFactor(old.mProfileExtentFactor),
      mU(old.mU),
      mV(old.mV),
      mW(old.mW),
      mEta0(old.mEta0),
      mEta1(old.mEta1) {
  mIsScalable = true;
  // The pointer is shared and not owned; the pattern has to outlive both objects.
  mpParentPowderPattern = old.mpParentPowderPattern;
  // The option is not listed on the copy; it only carries the choice.
  mProfileTypeOpt.Init(3, &ProfileOptionName(), ProfileChoiceNames());
  mProfileTypeOpt.SetChoice(old.mProfileTypeOpt.GetChoice());
}

PowderPatternDiffraction::~PowderPatternDiffraction() {}

PowderPatternDiffraction* PowderPatternDiffraction::CreateCopy() const {
  return new PowderPatternDiffraction(*this);
}

const std::string& PowderPatternDiffraction::GetClassName() const {
  static const std::string className("PowderPatternDiffraction");
  return className;
}

void PowderPatternDiffraction::InitOptions() {
  mProfileTypeOpt.Init(3, &ProfileOptionName(), ProfileChoiceNames());
  AddOption(&mProfileTypeOpt);
  // U, V and W are held in rad^2, and the scale 3282.8064 is (180/pi)^2, which shows them in
  // degrees squared. The limit 3.0461742e-4 thus reads as 1, and the default W of 3e-5 as about
  // 0.098. W alone has a lower limit of 0.
  const struct {
    const char* name;
    float* value;
    float min, max;
    const RefParType* type;
    float scale, step;
  } pars[5] = {
      {"U", &mU, -3.0461742e-4f, 3.0461742e-4f, gRefParTypeProfileWidth, 3282.8064f, 1e-7f},
      {"V", &mV, -3.0461742e-4f, 3.0461742e-4f, gRefParTypeProfileWidth, 3282.8064f, 1e-7f},
      {"W", &mW, 0.0f, 3.0461742e-4f, gRefParTypeProfileWidth, 3282.8064f, 1e-7f},
      {"Eta0", &mEta0, 0.0f, 1.0f, gRefParTypeProfileType, 1.0f, 1e-4f},
      {"Eta1", &mEta1, -1.0f, 1.0f, gRefParTypeProfileType, 1.0f, 1e-4f},
  };
  for (const auto& p : pars) {
    RefinablePar par(p.name, p.value, p.min, p.max, p.type, REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false,
                     p.scale, 1.0f);
    // Ties the parameter to the clock that CalcPowderReflProfile tests. Without this a refined
    // width or mixing value would leave the old rows in use.
    par.AssignClock(mClockProfilePar);
    par.SetDerivativeStep(p.step);
    AddPar(par);
  }
}

// ---------------------------------------------------------------------------
// Parent, crystal and reflections

const PowderPattern& PowderPatternDiffraction::Parent(const char* operation) const {
  return ParentOrThrow(operation);
}

// Returns a reference so that callers need no null test of their own; the operation name serves
// only the error text.
const Crystal& PowderPatternDiffraction::CrystalOrThrow(const char* operation) const {
  if (GetCrystal() == nullptr)
    ThrowVarnexException("PowderPatternDiffraction::", operation, ": the crystal phase \"", GetName(),
                         "\" has no crystal yet (choose its crystal first)");
  return *GetCrystal();
}

void PowderPatternDiffraction::SetParentPowderPattern(PowderPattern& pattern) {
  mpParentPowderPattern = &pattern;
}

const Radiation& PowderPatternDiffraction::GetRadiation() const {
  return Parent("GetRadiation()").GetRadiation();
}

void PowderPatternDiffraction::GenHKLFullSpace() {
  // The base class takes a limit in theta, hence the half: a grid ending at 2theta = 2.0 rad asks
  // for reflections up to theta = 1.0 rad.
  ScatteringData::GenHKLFullSpace(Parent("GenHKLFullSpace()").Get2ThetaMax() / 2.0f, true);
}

void PowderPatternDiffraction::Prepare() {
  const PowderPattern& parent = Parent("Prepare()");
  const Crystal& crystal = CrystalOrThrow("Prepare()");
  // The list depends on the space group, the cell, the wavelength and the extent of the grid; one
  // later clock among these is enough to regenerate it. Atom positions are not tested, since they
  // change intensities and not which reflections exist.
  if (mClockHKL < crystal.GetSpaceGroup().GetClockSpaceGroup() || mClockHKL < crystal.GetClockLatticePar() ||
      mClockHKL < parent.GetRadiation().GetClockWavelength() || mClockHKL < parent.GetClock2ThetaGrid()) {
    GenHKLFullSpace();
    if (mNbRefl == 0) {
      std::ostringstream text;
      // The classic locale keeps the decimal point in the message whatever the global locale is.
      text.imbue(std::locale::classic());
      // The first and last point of the grid, in degrees.
      const double last =
          parent.Get2ThetaMin() + (static_cast<double>(parent.GetNbPoints()) - 1) * parent.Get2ThetaStep();
      text << "phase " << GetName() << " has no reflection between " << parent.Get2ThetaMin() * 57.29577951308232
           << " and " << last * 57.29577951308232 << " degrees";
      (*InformUserHook)(text.str());
    }
  }
}

// The clock test separates an empty list that was generated from one that was never asked for.
bool PowderPatternDiffraction::HasNoReflectionInRange() const { return IsSet(mClockHKL) && mNbRefl == 0; }

void PowderPatternDiffraction::SetMaxSinThetaOvLambda(float max) { ScatteringData::SetMaxSinThetaOvLambda(max); }

// ---------------------------------------------------------------------------
// Corrections, intensities, profiles

void PowderPatternDiffraction::CalcIntensityCorr() {
  // Theta and the corrections are fetched before the clocks are compared, so that the test sees
  // the clocks of the very values that would be multiplied. Polarisation and texture are requested
  // only when they apply, and their clocks are skipped otherwise.
  GetTheta();
  const bool xray = GetRadiation().GetRadiationType() == 1;
  const bool texture = mTexture.GetNbPhase() > 0;
  const VeskVector<float>& lorentz = mLorentzCorr.GetCorr();
  const VeskVector<float>& slit = mSlitApertureCorr.GetCorr();
  const VeskVector<float>* polar = xray ? &mPolarizationCorr.GetCorr() : nullptr;
  const VeskVector<float>* tex = texture ? &mTexture.GetCorr() : nullptr;
  // The radiation type decides whether the polarisation factor enters, so
  // a change of it rebuilds the product.
  if (mClockIntensityCorr > mClockTheta && mClockIntensityCorr > mLorentzCorr.GetClockCorr() &&
      mClockIntensityCorr > mSlitApertureCorr.GetClockCorr() &&
      mClockIntensityCorr > GetRadiation().GetClockRadiation() &&
      (!xray || mClockIntensityCorr > mPolarizationCorr.GetClockCorr()) &&
      (!texture || mClockIntensityCorr > mTexture.GetClockCorr()) && mIntensityCorr.size() == mNbRefl)
    return;
  // Starts from a copy of the Lorentz factors, so the products below change only this vector and
  // leave the correction's own array intact.
  mIntensityCorr = lorentz;
  mIntensityCorr *= slit;
  if (polar != nullptr) mIntensityCorr *= *polar;
  if (tex != nullptr) mIntensityCorr *= *tex;
  mClockIntensityCorr.Click();
}

void PowderPatternDiffraction::CalcIhkl() {
  CalcStructFactor();
  CalcIntensityCorr();
  // The count is asked for before the test because mClockNbReflUsed is compared there: a changed
  // sin(theta)/lambda limit needs new intensities even if no structure factor changed.
  const long used = GetNbReflBelowMaxSinThetaOvLambda();
  if (mClockIhkl > mClockIntensityCorr && mClockIhkl > mClockStructFactor && mClockIhkl > mClockNbReflUsed)
    return;
  DebugEnter(3, "PowderPatternDiffraction::CalcIhkl()");
  // Sized for the whole list, but the loops fill only the first "used" entries; readers must not
  // go past that count.
  mIhkl.resize(mNbRefl);
  const float* re = mFhklCalcReal.data();
  const float* im = mFhklCalcImag.data();
  const float* corr = mIntensityCorr.data();
  const int* mult = mMultiplicity.data();
  float* intensity = mIhkl.data();
  const bool withVariance = mFhklCalcVariance.size() > 0;
  if (!withVariance) {
    for (long i = 0; i < used; ++i) intensity[i] = (re[i] * re[i] + im[i] * im[i]) * mult[i] * corr[i];
    // An empty variance vector is the signal by which CalcPowderPattern and
    // CalcPowderPatternIntegrated know that there is no variance to spread.
    mIhklVariance.resize(0);
  } else {
    const float* var = mFhklCalcVariance.data();
    mIhklVariance.resize(mNbRefl);
    float* iv = mIhklVariance.data();
    for (long i = 0; i < used; ++i) {
      const float mc = mult[i] * corr[i];
      intensity[i] = (re[i] * re[i] + im[i] * im[i] + 2 * var[i]) * mc;
      // With F2 = re^2 + im^2 this equals 4 mc^2 var (F2 + var), the variance of an intensity
      // whose real and imaginary parts each have variance var. For F2 = 100, var = 1 and mc = 2,
      // the intensity is 204 and its variance (204 - 2) * 4 * 2 * 1 = 1616.
      iv[i] = (intensity[i] - mc * var[i]) * 4 * mc * var[i];
    }
  }
  mClockIhkl.Click();
  DebugExit(3, "PowderPatternDiffraction::CalcIhkl()");
}

// Builds rows for the whole list, not just the used reflections, so a changed sin(theta)/lambda
// limit does not force new rows. The beam values are compared directly, beside the clocks. The
// fast flag is not compared here; EnterOptimization and LeaveOptimization reset mClockProfile for
// it.
void PowderPatternDiffraction::CalcPowderReflProfile() {
  const PowderPattern& parent = Parent("CalcPowderReflProfile()");
  const VeskVector<float>& theta = GetTheta();
  const Radiation& radiation = parent.GetRadiation();
  const int spectrum = radiation.GetSpectrumType();
  const float ratio = radiation.GetXRayTubeAlpha2Alpha1Ratio();
  const float deltaLambda = radiation.GetXRayTubeDeltaLambda();
  const bool sameBeam = spectrum == mProfileSpectrum &&
                        (spectrum != 1 || (ratio == mProfileTubeRatio && deltaLambda == mProfileTubeDeltaLambda));
  // The grid is an input too: a new grid needs rows sampled on it.
  if (sameBeam && mClockProfile > mClockProfilePar && mClockProfile > mProfileTypeOpt.GetClock() &&
      mClockProfile > mClockTheta && mClockProfile > radiation.GetClockWavelength() &&
      mClockProfile > parent.GetClock2ThetaCorr() && mClockProfile > mClockHKL &&
      mClockProfile > parent.GetClock2ThetaGrid())
    return;
  // A cached return cannot bypass this check, because mProfileSpectrum is stored only after a
  // build with an accepted beam.
  if (spectrum != 0 && spectrum != 1)
    ThrowVarnexMessage(
        "PowderPatternDiffraction::CalcPowderPattern():Beam must either be monochromatic or from an XRay Tube !!");
  DebugEnter(3, "PowderPatternDiffraction::CalcPowderReflProfile()");
  const float min = parent.Get2ThetaMin(), step = parent.Get2ThetaStep();
  const long nbPoint = static_cast<long>(parent.GetNbPoints());
  // One half width serves all rows, which lets them lie in one matrix where row j starts at j *
  // (2h + 1).
  const long h = ProfileHalfWidth(min, step, parent.GetNbPoints(), mU, mV, mW, mProfileExtentFactor,
                                  mUseFastFunctions);
  mProfileHalfWidth = h;
  const long width = 2 * h + 1;
  const int kind = mProfileTypeOpt.GetChoice();
  const bool tube = spectrum == 1;
  mReflProfile.resize(mNbRefl, width);
  mReflProfileKa2.resize(tube ? mNbRefl : 0, tube ? width : 0);
  mLineCentre1.resize(mNbRefl);
  mLineCentre2.resize(tube ? mNbRefl : 0);
  const float lambda = radiation.GetWavelength()(0);
  for (long i = 0; i < mNbRefl; ++i) {
    const float t = theta(i);
    const float fwhm = ProfileFwhm(t, mU, mV, mW);
    // The mixing value is linear in 2theta: Eta0 = 0.5 and Eta1 = 0.1 give 0.6 at 2theta = 1 rad.
    const float eta = mEta0 + mEta1 * 2 * t;
    for (int line = 0; line < (tube ? 2 : 1); ++line) {
      float lineTheta = t;
      if (tube) {
        // Differentiating Bragg's law gives d(theta) = tan(theta) * d(lambda) / lambda. The two
        // lines end up that far apart, while their mean weighted by intensity stays at t. With a
        // ratio of 0.5 the first line moves down by half a shift and the second up by a whole one.
        const float shift = std::tan(t) * deltaLambda / ((1 + ratio) * lambda);
        lineTheta = line == 0 ? t - shift * ratio : t + shift;
      }
      long& centre = line == 0 ? mLineCentre1(i) : mLineCentre2(i);
      float* row = line == 0 ? &mReflProfile(i, 0) : &mReflProfileKa2(i, 0);
      // Position in steps after the 2theta corrections; a line off the
      // grid is skipped before any conversion to an integer.
      const double pos = (static_cast<double>(parent.Get2ThetaCorr(2 * lineTheta)) - min) / step;
      // Keeps a line whose centre is outside but whose row still reaches the grid: with h = 10 and
      // 1000 points, position 1009.9 is kept and 1010 is not. Written as a negated "inside" test,
      // it also rejects a NaN position, which must never reach the integer cast.
      if (!(pos - h < nbPoint && pos + h + 1 > 0)) {
        centre = kLineOffGrid;
        std::fill(row, row + width, 0.0f);
        continue;
      }
      centre = static_cast<long>(pos);
      // The row is sampled around the true position, not the truncated point: position 120.25
      // gives centre 120 and delta 0.25 * step. Dropping delta would make peaks jump by whole
      // steps during a refinement.
      const float delta = static_cast<float>((pos - centre) * step);
      FillReflectionProfileRow(kind, fwhm, eta, delta, h, step, row);
    }
  }
  // Remembered for the sameBeam test of the next call.
  mProfileSpectrum = spectrum;
  mProfileTubeRatio = ratio;
  mProfileTubeDeltaLambda = deltaLambda;
  mClockProfile.Click();
  DebugExit(3, "PowderPatternDiffraction::CalcPowderReflProfile()");
}

// ---------------------------------------------------------------------------
// Calculated pattern

void PowderPatternDiffraction::PlaceLine(const float* row, long centre, float intensity, float variance,
                                         bool withVariance) {
  // Has to come first: subtracting h from the LONG_MIN marker would overflow.
  if (centre == kLineOffGrid) return;
  const long h = mProfileHalfWidth;
  const long n = mPowderPatternCalc.size();
  const long first = std::max(0L, centre - h), last = std::min(n - 1, centre + h);
  float* calc = mPowderPatternCalc.data();
  // Skips the columns cut off at the left edge. With h = 10 and centre 4 the row would begin at
  // point -6, so point 0 takes column 6 and the last point is 14.
  const float* r = row + (first - (centre - h));
  for (long i = first; i <= last; ++i) calc[i] += intensity * r[i - first];
  if (first <= last) {
    // Widens the range of touched points, which the next CalcPowderPattern uses to clear the old
    // peaks. A write to the pattern outside this range would survive into the next one.
    mCalcLineFirst = std::min(mCalcLineFirst, first);
    mCalcLineLast = std::max(mCalcLineLast, last);
  }
  if (withVariance) {
    float* var = mPowderPatternCalcVariance.data();
    for (long i = first; i <= last; ++i) var[i] += variance * r[i - first];
  }
}

const VeskVector<float>& PowderPatternDiffraction::GetPowderPatternCalc() {
  CalcPowderPattern();
  return mPowderPatternCalc;
}

// Does not trigger a calculation, unlike GetPowderPatternCalc; call CalcPowderPattern first for
// current values.
const VeskVector<float>& PowderPatternDiffraction::GetPowderPatternCalcVariance() {
  return mPowderPatternCalcVariance;
}

bool PowderPatternDiffraction::HasPowderPatternCalcVariance() const { return true; }

void PowderPatternDiffraction::CalcPowderPattern() {
  const PowderPattern& parent = Parent("CalcPowderPattern()");
  CrystalOrThrow("CalcPowderPattern()");
  // A phase asked for its pattern before any preparation makes its
  // reflections first.
  if (!IsSet(mClockHKL)) Prepare();
  const long n = static_cast<long>(parent.GetNbPoints());
  if (mNbRefl == 0) {
    if (mPowderPatternCalc.size() != n || !IsSet(mClockPowderPatternCalc) ||
        mClockPowderPatternCalc < parent.GetClock2ThetaGrid() || mClockPowderPatternCalc < mClockHKL) {
      mPowderPatternCalc.resize(n);
      mPowderPatternCalc = 0.0f;
      // First greater than last marks an empty range, so the next pattern with peaks has nothing
      // to clear here.
      mCalcLineFirst = 0;
      mCalcLineLast = -1;
      mPowderPatternCalcVariance.resize(n);
      mPowderPatternCalcVariance = 0.0f;
      mVarianceIsZero = true;
      mClockPowderPatternCalcVariance.Click();
      mClockPowderPatternCalc.Click();
    }
    return;
  }
  // Both steps must run before the test below, because they bring mClockIhkl and mClockProfile up
  // to date. A change of grid or beam reaches the pattern through mClockProfile.
  CalcIhkl();
  CalcPowderReflProfile();
  if (mClockPowderPatternCalc > mClockIhkl && mClockPowderPatternCalc > mClockProfile &&
      mPowderPatternCalc.size() == n)
    return;
  DebugEnter(3, "PowderPatternDiffraction::CalcPowderPattern()");
  const Radiation& radiation = parent.GetRadiation();
  const bool tube = radiation.GetSpectrumType() == 1;
  const float ratio = radiation.GetXRayTubeAlpha2Alpha1Ratio();
  if (mPowderPatternCalc.size() != n) {
    mPowderPatternCalc.resize(n);
    mPowderPatternCalc = 0.0f;
  } else if (mCalcLineFirst <= mCalcLineLast) {
    // Only the stretch covered by the previous lines can be non-zero; if they spanned points 100
    // to 900, the rest is left alone.
    std::fill(mPowderPatternCalc.data() + mCalcLineFirst, mPowderPatternCalc.data() + mCalcLineLast + 1, 0.0f);
  }
  // Neutral start values for the min and max in PlaceLine; they also read as an empty range if no
  // line is placed.
  mCalcLineFirst = n;
  mCalcLineLast = -1;
  const bool withVariance = mIhklVariance.size() > 0;
  if (mPowderPatternCalcVariance.size() != n) {
    mPowderPatternCalcVariance.resize(n);
    // Forces the fill below, as the contents after a resize are not relied on.
    mVarianceIsZero = false;
  }
  // A variance that is already zero and stays zero is neither refilled nor clicked, so users of
  // its clock see no change.
  if (withVariance || !mVarianceIsZero) {
    mPowderPatternCalcVariance = 0.0f;
    mVarianceIsZero = true;
    mClockPowderPatternCalcVariance.Click();
  }
  const long used = GetNbReflBelowMaxSinThetaOvLambda();
  const float* theta = mTheta.data();
  const float* intensity = mIhkl.data();
  const float* iv = withVariance ? mIhklVariance.data() : nullptr;
  const long width = 2 * mProfileHalfWidth + 1;
  for (long j = 0; j < used;) {
    // A group: j and the following reflections within 1e-4 rad in theta.
    float sum = 0.0f, var = 0.0f;
    long t = j;
    // The distance is measured from the first member, not from the previous one, so a chain of
    // close reflections cannot grow without limit: thetas 0.30000, 0.30008 and 0.30015 give a
    // group of two and then a new one. Stopping at the first miss relies on the list being in
    // ascending theta.
    for (; t < used && theta[t] <= theta[j] + kCoincidentTheta; ++t) {
      sum += intensity[t];
      if (iv != nullptr) var += iv[t];
    }
    // The whole group is drawn with the row and centre of its first reflection.
    const float* row1 = mReflProfile.data() + j * width;
    if (!tube) {
      PlaceLine(row1, mLineCentre1(j), sum, var, withVariance);
    } else {
      // The tube's variance goes with each line unscaled, as the files
      // of this program have always had it.
      PlaceLine(row1, mLineCentre1(j), sum / (1 + ratio), var, withVariance);
      if (mLineCentre1(j) != kLineOffGrid && mLineCentre1(j) - mProfileHalfWidth < n)
        PlaceLine(mReflProfileKa2.data() + j * width, mLineCentre2(j), sum * ratio / (1 + ratio), var,
                  withVariance);
    }
    j = t;
  }
  if (withVariance) mVarianceIsZero = false;
  mClockPowderPatternCalc.Click();
  DebugExit(3, "PowderPatternDiffraction::CalcPowderPattern()");
}

// ---------------------------------------------------------------------------
// Optimisation

void PowderPatternDiffraction::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  // The comparison needs the flag as it was before the run, so it comes ahead of the base class
  // call.
  if (allowApproximations != mUseFastFunctions) mClockProfile.Reset();
  ScatteringData::EnterOptimization(allowApproximations, enableRestraints);
}

void PowderPatternDiffraction::LeaveOptimization() {
  // Rows built in fast mode have another extent, so they must not be reused once the run is over.
  if (mUseFastFunctions) mClockProfile.Reset();
  ScatteringData::LeaveOptimization();
}

void PowderPatternDiffraction::GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                            unsigned int& first) const {
  OwnParametersInOneGeneGroup(list, groups, first);
}

}  // namespace Varnex
