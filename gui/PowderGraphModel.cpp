/*
 * Turns a copied powder pattern into a drawable view. SetData fills the arrays, ResetAxisLimits or
 * ApplyZoom chooses the visible ranges and the window of point indices, and the mapping methods
 * convert between that view and pixels. The index window has to stay inside the data, so it is
 * clamped after each load.
 */
#include "gui/PowderGraphModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Varnex {

namespace {

bool Finite(float v) { return std::isfinite(v); }

// A usable range: both ends finite, hi above lo and the extent finite.
bool Usable(float lo, float hi) { return Finite(lo) && Finite(hi) && hi > lo && Finite(hi - lo); }

// NaN fails v == v and becomes 0. The clamp comes before the cast because converting a double that
// long cannot hold is undefined.
long ClampPixel(double v) {
  if (!(v == v)) return 0;
  return static_cast<long>(std::clamp(v, -1e6, 1e6));
}

}  // namespace

// For 10 to 90, a tenth of the extent is 8, the base 1 and the step 8, so the ticks run 8, 16, ...
// 88. The first tick can lie below lo.
std::vector<float> GraphTicks(float lo, float hi) {
  std::vector<float> ticks;
  if (!Usable(lo, hi)) return ticks;
  const float tenth = 0.1f * (hi - lo);
  const float base = std::pow(10.0f, std::floor(std::log10(tenth)));
  if (!(base > 0) || !Finite(base)) return ticks;
  const float step = std::floor(tenth / base) * base;
  if (!(step > 0) || !Finite(step)) return ticks;
  float t = std::floor(lo / step) * step;
  // A step below the float spacing at t would push the same value again and again: at 1e8, adding
  // 0.8 changes nothing.
  if (!Finite(t) || t + step == t) return ticks;
  // The range spans 10 to 20 steps; rounding may add one or two.
  for (int n = 0; t < hi && n < 64; ++n, t += step) ticks.push_back(t);
  return ticks;
}

std::string GraphTickLabel(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

void PowderGraphModel::SetData(const std::vector<float>& obs, const std::vector<float>& calc, float tthetaMin,
                               float tthetaStep, const std::vector<float>& sigma, bool resetView) {
  mCalc = calc;
  mObs = obs;
  mSigma = sigma;
  mGridMin = tthetaMin;
  mGridStep = tthetaStep;
  const size_t n = mObs.size();
  m2Theta.resize(n);
  // Each angle is computed from its index instead of by repeated addition, so rounding errors do
  // not build up along the pattern.
  for (size_t i = 0; i < n; ++i) m2Theta[i] = (tthetaMin + tthetaStep * static_cast<float>(i)) * 57.29578f;
  if (!HasRanges() || resetView) ResetAxisLimits();
  // A zoom kept over a grid of another size must still index the data.
  const long last = std::max(0L, NbPoint() - 1);
  // The last index is clamped first because the first is then held to it: a zoom on points 500 to
  // 900 becomes 500 to 599 over a 600-point grid.
  mLastPoint = std::min(mLastPoint, last);
  mFirstPoint = std::min(mFirstPoint, mLastPoint);
}

void PowderGraphModel::ResetAxisLimits() {
  const long n = NbPoint();
  if (n == 0) {
    // No data, no ranges to show: axes only.
    mMinIntensity = mMaxIntensity = 0;
    mMin2Theta = mMax2Theta = 0;
    mFirstPoint = mLastPoint = 0;
    return;
  }
  float lo = mObs[0], hi = mObs[0];
  // With the running value as first argument, min and max skip a NaN in the data; only a NaN in
  // the first observed point would stay.
  auto widen = [&lo, &hi](const std::vector<float>& v) {
    for (float x : v) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  };
  widen(mObs);
  widen(mCalc);
  mMaxIntensity = hi;
  mMinIntensity = lo < 0 ? 0 : lo;
  mMin2Theta = *std::min_element(m2Theta.begin(), m2Theta.end());
  mMax2Theta = *std::max_element(m2Theta.begin(), m2Theta.end());
  mFirstPoint = 0;
  mLastPoint = n - 1;
}

// All checks come before the first member is written, so a refused zoom leaves the view as it was.
// With data from 10 to 90 degrees and a shown maximum of 1000, the rectangle must span 0.1 degrees
// and 20 in intensity; a drag from 5 to 30 degrees then shows 10 to 30.
bool PowderGraphModel::ApplyZoom(float t0, float i0, float t1, float i1) {
  const long n = NbPoint();
  if (n == 0) return false;
  const float dt = std::fabs(t1 - t0), di = std::fabs(i1 - i0);
  if (!Finite(dt) || !Finite(di)) return false;
  if (dt < kMinZoom2Theta || di < kMinZoomIntensityFraction * std::fabs(mMaxIntensity)) return false;
  // An all-zero calculation makes the intensity threshold 0.
  if (dt == 0 || di == 0) return false;
  const float hiI = std::max(i0, i1), loI = std::min(i0, i1);
  if (hiI < 0) return false;
  const float lo = std::min(t0, t1), hi = std::max(t0, t1);
  const float dataLo = m2Theta.front(), dataHi = m2Theta.back();
  // A span beside the data would leave nothing to show.
  if (lo > dataHi || hi < dataLo) return false;
  // The first point at or above a 2theta, or the given index when none is.
  auto firstAtOrAbove = [this](float t, long none) {
    auto it = std::find_if(m2Theta.begin(), m2Theta.end(), [t](float x) { return x >= t; });
    return it == m2Theta.end() ? none : static_cast<long>(it - m2Theta.begin());
  };
  // The last index is the first point at or above the upper end, so the window reaches that end
  // instead of stopping short of it.
  long first = firstAtOrAbove(lo, mFirstPoint), last = firstAtOrAbove(hi, n - 1);
  float min2 = lo, max2 = hi;
  if (dataLo > min2) min2 = dataLo;
  if (dataHi < max2) {
    last = n - 1;
    max2 = dataHi;
  }
  // A span that only touches one end of the data shrinks to zero width and is refused here.
  if (!(max2 > min2) || first > last) return false;
  mMinIntensity = loI;
  mMaxIntensity = hiI;
  mMin2Theta = min2;
  mMax2Theta = max2;
  mFirstPoint = first;
  mLastPoint = last;
  return true;
}

bool PowderGraphModel::IntensityRangeUsable() const { return Usable(mMinIntensity, mMaxIntensity); }
bool PowderGraphModel::TwoThetaRangeUsable() const { return Usable(mMin2Theta, mMax2Theta); }

bool PowderGraphModel::CanDrawCurves() const {
  return NbPoint() > 0 && IntensityRangeUsable() && TwoThetaRangeUsable() && mFirstPoint >= 0 &&
         mFirstPoint <= mLastPoint && mLastPoint < NbPoint();
}

// Shares the plot width equally among the shown points. With width 850 and points 0 to 99 shown,
// index 50 gives 50 * 800 / 100 + 50 = 450. Multiplying before the integer division keeps the
// precision.
long PowderGraphModel::XOfIndex(long i, long width) const {
  const long nShown = mLastPoint - mFirstPoint + 1;
  if (nShown <= 0) return kMargin;
  return (i - mFirstPoint) * (width - kMargin) / nShown + kMargin;
}

long PowderGraphModel::XOf2Theta(float t, long width) const {
  const double span = static_cast<double>(mMax2Theta) - mMin2Theta;
  if (!(span > 0)) return kMargin;
  return ClampPixel((t - mMin2Theta) * static_cast<double>(width - kMargin) / span + kMargin);
}

// Pixel y grows downward, so intensity is subtracted from the bottom edge: at height 500 the
// minimum lands on 450 and the maximum on 50.
long PowderGraphModel::YOfIntensity(float v, long height) const {
  const double span = static_cast<double>(mMaxIntensity) - mMinIntensity;
  if (!(span > 0)) return height - kMargin;
  return ClampPixel((height - kMargin) - (v - mMinIntensity) * static_cast<double>(height - 2 * kMargin) / span);
}

// Inverse of XOf2Theta up to pixel truncation. An x outside the plot area is extrapolated, not
// clamped.
float PowderGraphModel::TwoThetaAt(long x, long width) const {
  if (width - kMargin <= 0) return mMin2Theta;
  return static_cast<float>((x - kMargin) * (static_cast<double>(mMax2Theta) - mMin2Theta) / (width - kMargin) +
                            mMin2Theta);
}

float PowderGraphModel::IntensityAt(long y, long height) const {
  if (height - 2 * kMargin <= 0) return mMinIntensity;
  return static_cast<float>((height - kMargin - y) * (static_cast<double>(mMaxIntensity) - mMinIntensity) /
                                (height - 2 * kMargin) +
                            mMinIntensity);
}

// The grid is in radians, hence the division. The result is not limited to the pattern: it can be
// negative or past the last point, so check it before indexing.
long PowderGraphModel::IndexAt(float twoThetaDeg) const {
  if (NbPoint() == 0 || !(mGridStep != 0)) return 0;
  const double p = (twoThetaDeg / 57.29577951308232 - mGridMin) / mGridStep;
  if (!(p == p)) return 0;
  return static_cast<long>(std::clamp(p, -1e15, 1e15));
}

}  // namespace Varnex
