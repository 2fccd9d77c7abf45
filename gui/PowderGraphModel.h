#ifndef VARNEX_GUI_POWDERGRAPHMODEL_H
#define VARNEX_GUI_POWDERGRAPHMODEL_H
// What the powder profile graph shows, without the toolkit: its copy of the
// pattern (observed, calculated, sigma, 2theta in degrees), the ranges on
// screen, the numbered ticks of an axis, the mappings between data and
// pixels, and the zoom. The graph window holds one under its data lock.
//
// Degenerate input never divides by zero or loops without end: an empty
// pattern has no ranges, a zero, non-finite or float-degenerate range (or a
// tick step that rounds to 0) has no ticks, and curves are drawn only while
// both ranges are usable.
#include <string>
#include <vector>

namespace Varnex {

// The tick values of [lo, hi]: step = floor(0.1 (hi - lo) / base) x base
// with base = 10^floor(log10(0.1 (hi - lo))), from the largest multiple of
// the step not above lo while below hi; single precision throughout. Empty
// for a degenerate range.
std::vector<float> GraphTicks(float lo, float hi);
// A tick's label: C "%g".
std::string GraphTickLabel(float value);

class PowderGraphModel {
 public:
  // Drawing frame: plot area from x = margin to width, y = margin (top) to
  // height - margin (bottom).
  static constexpr long kMargin = 50;
  // Zoom thresholds: the 2theta extent (degrees) and the fraction of the
  // largest intensity shown that a dragged rectangle must reach.
  static constexpr float kMinZoom2Theta = 0.1f;
  static constexpr float kMinZoomIntensityFraction = 0.02f;

  // Copies the data; 2theta origin and step in radians. The full view is
  // set when no range was ever set or when resetView is true; otherwise the
  // zoom stays.
  void SetData(const std::vector<float>& obs, const std::vector<float>& calc, float tthetaMin, float tthetaStep,
               const std::vector<float>& sigma, bool resetView);
  // Full view: intensities from the smaller minimum (raised to 0) to the
  // larger maximum of calculated and observed, 2theta over all points.
  void ResetAxisLimits();
  // True once a range was set (a reset or a zoom).
  bool HasRanges() const { return mMax2Theta >= 0; }

  // A dragged rectangle from (t0, i0) to (t1, i1) in data units. Applied
  // when both extents reach the thresholds and are not 0, the larger
  // intensity is not below 0 and the 2theta span meets the data; true then.
  bool ApplyZoom(float t0, float i0, float t1, float i1);

  // Usable for curves: points, finite non-empty ranges, first <= last.
  bool CanDrawCurves() const;
  bool IntensityRangeUsable() const;
  bool TwoThetaRangeUsable() const;

  // Data to pixels (truncated toward zero, held within +-1e6 so that a far
  // value still converts); only meaningful while the range is usable.
  long XOfIndex(long i, long width) const;
  long XOf2Theta(float t, long width) const;
  long YOfIntensity(float v, long height) const;
  // Pixels to data; the range's minimum where the plot area has no extent.
  float TwoThetaAt(long x, long width) const;
  float IntensityAt(long y, long height) const;
  // The point under a 2theta (degrees) on the grid copy, without the
  // pattern's corrections; 0 without data.
  long IndexAt(float twoThetaDeg) const;

  long NbPoint() const { return static_cast<long>(mObs.size()); }
  const std::vector<float>& Obs() const { return mObs; }
  const std::vector<float>& Calc() const { return mCalc; }
  const std::vector<float>& Sigma() const { return mSigma; }
  const std::vector<float>& TwoTheta() const { return m2Theta; }
  float MinIntensity() const { return mMinIntensity; }
  float MaxIntensity() const { return mMaxIntensity; }
  float Min2Theta() const { return mMin2Theta; }
  float Max2Theta() const { return mMax2Theta; }
  long FirstPoint() const { return mFirstPoint; }
  long LastPoint() const { return mLastPoint; }
  float GridMin() const { return mGridMin; }
  float GridStep() const { return mGridStep; }

 private:
  std::vector<float> mObs, mCalc, m2Theta, mSigma;
  float mGridMin = 0, mGridStep = 0;
  float mMaxIntensity = -1, mMinIntensity = -1;
  float mMin2Theta = -1, mMax2Theta = -1;
  long mFirstPoint = 0, mLastPoint = 0;
};

}  // namespace Varnex

#endif
