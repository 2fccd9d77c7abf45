/*
 * Builds a background curve on a powder pattern's 2theta grid from a list of (angle, intensity)
 * points, by straight segments or a natural cubic spline. Points arrive through a file import or
 * directly, are sorted by angle and stored, and their intensities are then exposed as refinable
 * parameters. Changing the points or the interpolation type only clicks a clock; the curve is
 * recomputed when a getter next asks for it. A parent pattern must be set before that, since it
 * supplies the grid. The base class code handles registration, the parent check and gene grouping.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "core/InputFile.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"

namespace Varnex {

// ---------------------------------------------------------------------------
// PowderPatternComponent

ObjRegistry<PowderPatternComponent>& GlobalPowderPatternComponentRegistry() {
  // Built on the first call, so the registry exists however early in static initialisation it is
  // asked for.
  static ObjRegistry<PowderPatternComponent> registry("List of all PowderPattern Components");
  return registry;
}

PowderPatternComponent::PowderPatternComponent() : PowderPatternComponent(false) {}

// The flag is remembered in mIsRegistered so that the destructor deregisters exactly those
// components that were registered here. The derived part of the object is not built yet when
// Register() runs.
PowderPatternComponent::PowderPatternComponent(bool internalUseOnly)
    : mIsScalable(false), mpParentPowderPattern(nullptr), mIsRegistered(!internalUseOnly) {
  if (mIsRegistered) gPowderPatternComponentRegistry.Register(*this);
}

PowderPatternComponent::~PowderPatternComponent() {
  if (mIsRegistered) gPowderPatternComponentRegistry.Deregister(*this);
}

const std::string& PowderPatternComponent::GetClassName() const {
  static const std::string className("PowderPatternComponent");
  return className;
}

// Matches parameters by address, not by name, so only entries of the list that are this
// component's own objects are tagged. The number is taken from first on the first match: with
// first = 3 and two matches, both get 3 and first becomes 4, while with no match it stays 3. Zero
// means "no number taken yet", so first must come in as 1 or more.
void PowderPatternComponent::OwnParametersInOneGeneGroup(const RefinableObj& list,
                                                         VeskVector<unsigned int>& groups,
                                                         unsigned int& first) const {
  unsigned int group = 0;
  for (long i = 0; i < list.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j)
      if (&list.GetParByIndex(i) == &GetParByIndex(j)) {
        if (group == 0) group = first++;
        groups(i) = group;
      }
}

const PowderPattern& PowderPatternComponent::ParentOrThrow(const char* operation) const {
  if (mpParentPowderPattern == nullptr)
    ThrowVarnexException(GetClassName(), "::", operation, ": \"", GetName(),
                         "\" belongs to no powder pattern yet (add it to a pattern first)");
  return *mpParentPowderPattern;
}

// ---------------------------------------------------------------------------
// PowderPatternBackground

PowderPatternBackground::PowderPatternBackground()
    : mBackgroundInterpolationType(0), mBackgroundNbPoint(0), mMaxSinThetaOvLambda(10.0f) {}

PowderPatternBackground::~PowderPatternBackground() {}

const std::string& PowderPatternBackground::GetClassName() const {
  static const std::string className("PowderPatternBackground");
  return className;
}

void PowderPatternBackground::SetParentPowderPattern(PowderPattern& pattern) {
  // Only the address is kept, so the pattern has to outlive its use by this component.
  mpParentPowderPattern = &pattern;
}

// The reference is to the member itself, so a later recalculation changes what the caller sees
// through it.
const VeskVector<float>& PowderPatternBackground::GetPowderPatternCalc() {
  CalcPowderPattern();
  return mPowderPatternCalc;
}

const VeskVector<float>& PowderPatternBackground::GetPowderPatternCalcVariance() {
  // This refreshes the intensities only; the variance vector is not written there, in line with
  // HasPowderPatternCalcVariance() returning false.
  CalcPowderPattern();
  return mPowderPatternCalcVariance;
}

bool PowderPatternBackground::HasPowderPatternCalcVariance() const { return false; }

void PowderPatternBackground::CalcPowderPattern() {
  const PowderPattern& parent = ParentOrThrow("CalcPowderPattern()");
  // The cached curve is reused only if it is newer than both the points and the grid. The parent
  // is looked up first, so a component without one throws even when a curve is cached.
  if (mClockPowderPatternCalc > mClockBackgroundPoint &&
      mClockPowderPatternCalc > parent.GetClock2ThetaGrid())
    return;
  DebugEnter(3, "PowderPatternBackground::CalcPowderPattern()");
  const long n = static_cast<long>(parent.GetNbPoints());
  mPowderPatternCalc.resize(n);
  float* calc = mPowderPatternCalc.data();
  const float* x = mBackgroundInterpPoint2Theta.data();
  const float* y = mBackgroundInterpPointIntensity.data();
  const long nbPoint = mBackgroundNbPoint;
  if (nbPoint == 0) {
    // The panel adds an empty background before its import.
    std::fill(calc, calc + n, 0.0f);
  } else if (nbPoint == 1) {
    // A single point gives no slope, so the background is flat at its intensity.
    std::fill(calc, calc + n, y[0]);
  } else if (mBackgroundInterpolationType == 1 && nbPoint > 2 && SplineThroughPoints(x, y, nbPoint)) {
    // Natural cubic spline between the first and last point, straight
    // beyond them along the end slopes (zero curvature there, so the curve
    // stays twice differentiable).
    const float step = parent.Get2ThetaStep();
    const double* m = mSplineCurvature.data();
    // j only moves forward, since both grid and points ascend. It stops at nbPoint - 2, so j + 1
    // remains a valid index even for angles past the last point.
    long j = 0;
    for (long i = 0; i < n; ++i) {
      const double t = parent.Get2ThetaMin() + static_cast<double>(i) * step;
      while (j < nbPoint - 2 && t > x[j + 1]) ++j;
      const double h = static_cast<double>(x[j + 1]) - x[j];
      if (t < x[0]) {
        const double slope = (y[1] - y[0]) / h - h * (2.0 * m[0] + m[1]) / 6.0;
        calc[i] = static_cast<float>(y[0] + slope * (t - x[0]));
      } else if (t > x[nbPoint - 1]) {
        const double slope = (y[j + 1] - y[j]) / h + h * (m[j] + 2.0 * m[j + 1]) / 6.0;
        calc[i] = static_cast<float>(y[nbPoint - 1] + slope * (t - x[nbPoint - 1]));
      } else {
        // a and b are the linear weights of the two ends, and the cubic terms vanish at both, so
        // the curve passes through the points. For (0, 0), (1, 1), (2, 0) the curvature at the
        // middle point is -3, and t = 0.5 gives 0.5 + (-0.375)(-3)/6 = 0.6875.
        const double a = (x[j + 1] - t) / h, b = (t - x[j]) / h;
        calc[i] = static_cast<float>(a * y[j] + b * y[j + 1] +
                                     ((a * a * a - a) * m[j] + (b * b * b - b) * m[j + 1]) * h * h / 6.0);
      }
    }
  } else {
    // Also serves a requested spline that has only two points or has points sharing an angle.
    float x0 = x[0], y0 = y[0], x1 = x[1], y1 = y[1];
    long j = 1;
    float t = parent.Get2ThetaMin();
    const float step = parent.Get2ThetaStep();
    for (long i = 0; i < n; ++i) {
      // The segment that brackets the point: points closer than the grid
      // step, or before the first grid point, are passed over.
      while (t >= x1 && j < nbPoint - 1) {
        ++j;
        x0 = x1;
        y0 = y1;
        x1 = x[j];
        y1 = y[j];
      }
      // Outside the points the first or last segment is extended, not clamped: with (10, 100) and
      // (20, 200), t = 15 gives 150 and t = 25 gives 250.
      const float dx = x1 - x0;
      if (dx != 0.0f)
        calc[i] = (y0 * (x1 - t) + y1 * (t - x0)) / dx;
      else
        calc[i] = t < x1 ? y0 : y1;  // two points at one angle: a step
      t += step;
    }
  }
  mClockPowderPatternCalc.Click();
  DebugExit(3, "PowderPatternBackground::CalcPowderPattern()");
}

// Returns false before touching mSplineCurvature if the angles do not strictly ascend, and the
// caller then falls back to linear segments. On success the curvatures are left in
// mSplineCurvature for the caller to read.
bool PowderPatternBackground::SplineThroughPoints(const float* x, const float* y, long n) const {
  // Second derivatives of the natural spline (zero at both ends), by the
  // tridiagonal sweep; points at one angle admit no spline.
  for (long i = 1; i < n; ++i)
    if (!(x[i] > x[i - 1])) return false;
  mSplineCurvature.assign(static_cast<size_t>(n), 0.0);
  std::vector<double> u(static_cast<size_t>(n), 0.0);
  for (long i = 1; i < n - 1; ++i) {
    const double sig = (static_cast<double>(x[i]) - x[i - 1]) / (static_cast<double>(x[i + 1]) - x[i - 1]);
    const double p = sig * mSplineCurvature[i - 1] + 2.0;
    // During the forward sweep this array holds the elimination coefficients, not curvatures; the
    // backward pass turns them into curvatures in place, which is why it must run from the end.
    mSplineCurvature[i] = (sig - 1.0) / p;
    const double d = (static_cast<double>(y[i + 1]) - y[i]) / (static_cast<double>(x[i + 1]) - x[i]) -
                     (static_cast<double>(y[i]) - y[i - 1]) / (static_cast<double>(x[i]) - x[i - 1]);
    u[i] = (6.0 * d / (static_cast<double>(x[i + 1]) - x[i - 1]) - sig * u[i - 1]) / p;
  }
  mSplineCurvature[n - 1] = 0.0;
  for (long i = n - 2; i >= 0; --i) mSplineCurvature[i] = mSplineCurvature[i] * mSplineCurvature[i + 1] + u[i];
  return true;
}

void PowderPatternBackground::SetMaxSinThetaOvLambda(float max) { mMaxSinThetaOvLambda = max; }

void PowderPatternBackground::Prepare() {}

void PowderPatternBackground::GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                           unsigned int& first) const {
  OwnParametersInOneGeneGroup(list, groups, first);
}

void PowderPatternBackground::TagNewBestConfig() {}

// The type is checked before it is stored, so a rejected value leaves the current setting and
// curve untouched.
void PowderPatternBackground::SetInterpolationType(int type) {
  if (type != 0 && type != 1)
    ThrowVarnexException("PowderPatternBackground::SetInterpolationType(): ", type,
                         " is neither 0 (linear) nor 1 (spline)");
  mBackgroundInterpolationType = type;
  mClockBackgroundPoint.Click();
}

void PowderPatternBackground::SetInterpPoints(const VeskVector<float>& twoTheta,
                                              const VeskVector<float>& intensity) {
  if (twoTheta.size() != intensity.size())
    ThrowVarnexException("PowderPatternBackground::SetInterpPoints(): ", twoTheta.size(),
                         " angles for ", intensity.size(), " intensities");
  const long n = twoTheta.size();
  // The interpolation walks the points in ascending 2theta.
  std::vector<long> order(n);
  std::iota(order.begin(), order.end(), 0L);
  // Stability matters for points that share an angle, because their order decides which side of
  // the step each one rules. Angles 20, 10, 10 with intensities 5, 7, 9 become (10, 7), (10, 9),
  // (20, 5), so the linear curve is 7 below 10 and starts from 9 at 10.
  std::stable_sort(order.begin(), order.end(),
                   [&](long a, long b) { return twoTheta(a) < twoTheta(b); });
  VeskVector<float> x(n), y(n);
  for (long i = 0; i < n; ++i) {
    x(i) = twoTheta(order[i]);
    y(i) = intensity(order[i]);
  }
  mBackgroundNbPoint = n;
  mBackgroundInterpPoint2Theta = std::move(x);
  mBackgroundInterpPointIntensity = std::move(y);
  // Must follow the moves above: the parameters point into the intensity buffer, and those made
  // for the previous buffer have to be replaced.
  InitRefParList();
  mClockBackgroundPoint.Click();
}

void PowderPatternBackground::ImportUserBackground(const std::string& fileName) {
  DebugEnter(5, "PowderPatternBackground::ImportUserBackground():" << fileName);
  const char* operation = "PowderPatternBackground::ImportUserBackground()";
  const std::string text =
      ReadDataFile(fileName, "PowderPatternBackground::ImportUserBackground() : Error opening file for input:");
  if (text.find('\0') != std::string::npos)
    ThrowVarnexInputError(std::string(operation) + " : not a text file (it holds a NUL byte):" + fileName);
  // Rows of (2theta, intensity), one a line; a file without one would leave
  // the background without points.
  const TextRows rows = ReadTextRows(text, 2, "2theta, intensity", operation, fileName);
  const long n = rows.NbRow();
  // Checked before any member is changed, so the existing points are still in place when an empty
  // file is refused.
  if (n == 0)
    RefuseDataLine(operation, fileName, 1, "no row of 2 numbers (2theta, intensity), so the background keeps its points");
  VeskVector<float> x(n), v(n);
  for (long i = 0; i < n; ++i) {
    // File angles are in degrees and are stored in radians: 90 becomes about 1.5708.
    x(i) = static_cast<float>(rows(i, 0) * 0.017453292519943295);
    v(i) = rows(i, 1);
  }
  // An import goes back to linear interpolation whatever was selected before. No click is needed
  // here because SetInterpPoints() does it.
  mBackgroundInterpolationType = 0;
  SetInterpPoints(x, v);
  (*InformUserHook)("Imported " + std::to_string(n) + " background points" + rows.Notes());
  UpdateDisplay();
  DebugExit(5, "PowderPatternBackground::ImportUserBackground()");
}

// Makes one parameter per point, for the intensity only; the angles stay fixed. Each parameter is
// bound to the address of its element, so this has to be rerun whenever the intensity vector is
// replaced or resized.
void PowderPatternBackground::InitRefParList() {
  ResetParList();
  for (long i = 0; i < mBackgroundNbPoint; ++i) {
    RefinablePar par("Background_Point_" + std::to_string(i), mBackgroundInterpPointIntensity.data() + i,
                     0.0f, 1000.0f, gRefParTypeBackground, REFPAR_DERIV_STEP_RELATIVE, false, true, true,
                     false, 1.0f, 1.0f);
    // Ties the parameter to the clock that CalcPowderPattern() compares, so that a change made
    // through the parameter can outdate the cached curve.
    par.AssignClock(mClockBackgroundPoint);
    par.SetDerivativeStep(0.001f);
    AddPar(par);
  }
}

}  // namespace Varnex
