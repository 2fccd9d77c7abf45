// The crystal phase's part in the integrated statistics of its pattern:
// the point range of each reflection (from which the pattern builds its
// integration intervals), the share of each reflection's profile inside
// each interval, and the intensities summed over the intervals.
#include <algorithm>
#include <iostream>

#include "core/Trace.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "diffraction/ReflectionProfile.h"

namespace Varnex {

namespace {
// The limits lie this many FWHM on each side of a reflection.
constexpr float kBraggLimitSpan = 2.0f;
}  // namespace

void PowderPatternDiffraction::GetBraggLimits(const VeskVector<long>*& first, const VeskVector<long>*& last) {
  const PowderPattern& parent = Parent("GetBraggLimits()");
  // The caller gets pointers to member vectors, not copies; later calls refill the same vectors.
  // They are set before any return, so an empty reflection list yields two valid, empty vectors.
  first = &mBraggLimitMin;
  last = &mBraggLimitMax;
  if (!(RefinableObjClock() < mClockHKL)) Prepare();
  if (mNbRefl == 0) {
    // Nothing to integrate until the list has reflections.
    if (mBraggLimitMin.size() != 0 || !(RefinableObjClock() < mClockBraggLimits)) {
      // Clicked once when the limits become empty, then left alone, so repeated calls do not look
      // like changes to whoever compares this clock.
      mBraggLimitMin.resize(0);
      mBraggLimitMax.resize(0);
      mClockBraggLimits.Click();
    }
    return;
  }
  // Refreshes theta as well as the rows, which makes mTheta current for the loop below. It also
  // lets mClockProfile stand for changes of width, grid and 2theta corrections.
  CalcPowderReflProfile();
  if (mClockBraggLimits > mClockProfile && mBraggLimitMin.size() == mNbRefl) return;
  // The member starts at 0, so the span is printed at the first build and not at each rebuild.
  if (mBraggLimitSpanShown != kBraggLimitSpan) {
    std::cout << " Integrated R/Rw-factors up to +/- " << kBraggLimitSpan << "*FWHM" << std::endl;
    mBraggLimitSpanShown = kBraggLimitSpan;
  }
  mBraggLimitMin.resize(mNbRefl);
  mBraggLimitMax.resize(mNbRefl);
  for (long i = 0; i < mNbRefl; ++i) {
    const float twoTheta = 2 * mTheta(i);
    // The range is symmetric before the 2theta corrections are applied: a peak at 2theta = 0.500
    // rad with a FWHM of 0.002 runs from 0.496 to 0.504. For a tube it is centred on the mean
    // position, not on either line.
    const float span = kBraggLimitSpan * ProfileFwhm(mTheta(i), mU, mV, mW);
    mBraggLimitMin(i) = parent.Get2ThetaCorrIndex(twoTheta - span);
    mBraggLimitMax(i) = parent.Get2ThetaCorrIndex(twoTheta + span);
  }
  mClockBraggLimits.Click();
}

void PowderPatternDiffraction::PrepareIntegratedProfile() {
  PowderPattern& parent = ParentOrThrow("PrepareIntegratedProfile()");
  // The rows come first so that mClockProfile is current when it is compared below; the weights
  // are sums over those rows.
  CalcPowderReflProfile();
  const VeskVector<long>& first = parent.GetIntegrationIntervalFirst();
  const VeskVector<long>& last = parent.GetIntegrationIntervalLast();
  const long used = GetNbReflBelowMaxSinThetaOvLambda();
  if (mClockIntervalWeights > mClockProfile && mClockIntervalWeights > parent.GetClockIntegrationIntervals() &&
      mClockIntervalWeights > mClockNbReflUsed)
    return;
  const Radiation& radiation = parent.GetRadiation();
  const int spectrum = radiation.GetSpectrumType();
  if (spectrum != 0 && spectrum != 1)
    ThrowVarnexMessage(
        "PowderPatternDiffraction::PrepareIntegratedProfile():Radiation must be either monochromatic or from an "
        "X-Ray Tube !!");
  DebugEnter(3, "PowderPatternDiffraction::PrepareIntegratedProfile()");
  const bool tube = spectrum == 1;
  const float ratio = radiation.GetXRayTubeAlpha2Alpha1Ratio();
  const long h = mProfileHalfWidth, width = 2 * h + 1, m = first.size();
  // One entry more than there are reflections, so that the end of the last one can be read as
  // Begin[j + 1]. A reflection without weights has equal begin and end.
  mIntervalWeightBegin.assign(used + 1, 0);
  mIntervalWeightInterval.clear();
  mIntervalWeightValue.clear();
  for (long j = 0; j < used; ++j) {
    const size_t begin = mIntervalWeightInterval.size();
    for (int line = 0; line < (tube ? 2 : 1); ++line) {
      const long c = line == 0 ? mLineCentre1(j) : mLineCentre2(j);
      if (c == kLineOffGrid) continue;
      // The same shares as in CalcPowderPattern; a single line carries the full weight.
      const float q = !tube ? 1.0f : line == 0 ? 1 / (1 + ratio) : ratio / (1 + ratio);
      const float* row = (line == 0 ? mReflProfile.data() : mReflProfileKa2.data()) + j * width;
      const long lo = c - h, hi = c + h;
      // The intervals ascend and do not overlap (but for a shared end):
      // only those that meet the row's extent are visited.
      long k = std::partition_point(last.data(), last.data() + m, [lo](long l) { return l < lo; }) - last.data();
      // Starts at the first interval that ends at or after the row's left edge and stops at the
      // first that begins beyond its right edge.
      for (; k < m && first(k) <= hi; ++k) {
        // The overlap in grid points. A row from 90 to 110 and an interval from 105 to 130 share
        // 105 to 110, which are columns 15 to 20 of the row.
        const long a = std::max(lo, first(k)), b = std::min(hi, last(k));
        // A single point in common contributes nothing.
        if (a >= b) continue;
        float sum = 0.0f;
        for (long col = a - lo; col <= b - lo; ++col) sum += row[col];
        // The search begins at this reflection's own entries, so the second line of a tube adds to
        // the weight the first one left for the same interval, and no interval is listed twice for
        // a reflection.
        size_t e = begin;
        while (e < mIntervalWeightInterval.size() && mIntervalWeightInterval[e] != k) ++e;
        if (e == mIntervalWeightInterval.size()) {
          mIntervalWeightInterval.push_back(k);
          mIntervalWeightValue.push_back(0.0f);
        }
        mIntervalWeightValue[e] += q * sum;
      }
    }
    // Closes the range of reflection j and opens that of j + 1. It has to run even if both lines
    // were skipped, or the ranges that follow would be wrong.
    mIntervalWeightBegin[j + 1] = static_cast<long>(mIntervalWeightInterval.size());
  }
  mClockIntervalWeights.Click();
  DebugExit(3, "PowderPatternDiffraction::PrepareIntegratedProfile()");
}

float PowderPatternDiffraction::GetIntervalWeight(long reflection, long interval) const {
  // Covers negative indices, reflections past the used ones and a table not built yet, whose
  // vector is empty.
  if (reflection < 0 || reflection + 1 >= static_cast<long>(mIntervalWeightBegin.size())) return 0.0f;
  for (long e = mIntervalWeightBegin[reflection]; e < mIntervalWeightBegin[reflection + 1]; ++e)
    if (mIntervalWeightInterval[e] == interval) return mIntervalWeightValue[e];
  return 0.0f;
}

void PowderPatternDiffraction::CalcPowderPatternIntegrated() {
  PowderPattern& parent = ParentOrThrow("CalcPowderPatternIntegrated()");
  CrystalOrThrow("CalcPowderPatternIntegrated()");
  if (!(RefinableObjClock() < mClockHKL)) Prepare();
  const long m = parent.GetIntegrationIntervalFirst().size();
  if (mNbRefl == 0) {
    if (mPowderPatternIntegratedCalc.size() != m ||
        !(mClockPowderPatternIntegratedCalc > parent.GetClockIntegrationIntervals())) {
      mPowderPatternIntegratedCalc.resize(m);
      mPowderPatternIntegratedCalc = 0.0f;
      mPowderPatternIntegratedCalcVariance.resize(m);
      mPowderPatternIntegratedCalcVariance = 0.0f;
      mClockPowderPatternIntegratedCalc.Click();
    }
    return;
  }
  // Both run before the test so that the clocks of the intensities and weights are current. After
  // a move of the atoms only the intensities are newer, and the stored weights are reused.
  CalcIhkl();
  PrepareIntegratedProfile();
  if (mClockPowderPatternIntegratedCalc > mClockIhkl && mClockPowderPatternIntegratedCalc > mClockIntervalWeights &&
      mClockPowderPatternIntegratedCalc > parent.GetClockIntegrationIntervals())
    return;
  mPowderPatternIntegratedCalc.resize(m);
  // The loop below adds to these entries, and intervals that no reflection touches have to end at
  // zero.
  mPowderPatternIntegratedCalc = 0.0f;
  mPowderPatternIntegratedCalcVariance.resize(m);
  mPowderPatternIntegratedCalcVariance = 0.0f;
  float* calc = mPowderPatternIntegratedCalc.data();
  float* var = mPowderPatternIntegratedCalcVariance.data();
  const bool withVariance = mIhklVariance.size() > 0;
  // Taken from the weight table itself, so the loop cannot index beyond the ranges it holds.
  const long used = static_cast<long>(mIntervalWeightBegin.size()) - 1;
  const float* theta = mTheta.data();
  const float* intensity = mIhkl.data();
  const float* iv = withVariance ? mIhklVariance.data() : nullptr;
  const long* index = mIntervalWeightInterval.data();
  const float* weight = mIntervalWeightValue.data();
  for (long j = 0; j < used;) {
    // A group: j and the following reflections within 1e-4 rad in theta,
    // summed under the weights of j.
    float sum = 0.0f, v = 0.0f;
    long t = j;
    // Groups by the same rule as CalcPowderPattern, which draws a group with its first
    // reflection's row. The two have to change together, or the integrated sums would no longer
    // describe the same peaks as the pattern.
    for (; t < used && theta[t] <= theta[j] + kCoincidentTheta; ++t) {
      sum += intensity[t];
      if (withVariance) v += iv[t];
    }
    for (long e = mIntervalWeightBegin[j]; e < mIntervalWeightBegin[j + 1]; ++e) {
      // Several groups may add to one interval. A group of intensity 300 with weight 0.4 in an
      // interval adds 120 there.
      calc[index[e]] += sum * weight[e];
      if (withVariance) var[index[e]] += v * weight[e];
    }
    j = t;
  }
  mClockPowderPatternIntegratedCalc.Click();
}

// Runs the calculation first, then hands out pointers to the member vector and its clock; nothing
// is copied, so a later recalculation changes what the caller sees.
PowderPatternComponent::IntegratedResult PowderPatternDiffraction::GetPowderPatternIntegratedCalc() {
  CalcPowderPatternIntegrated();
  return {&mPowderPatternIntegratedCalc, &mClockPowderPatternIntegratedCalc};
}

PowderPatternComponent::IntegratedResult PowderPatternDiffraction::GetPowderPatternIntegratedCalcVariance() {
  CalcPowderPatternIntegrated();
  return {&mPowderPatternIntegratedCalcVariance, &mClockPowderPatternIntegratedVariance};
}

}  // namespace Varnex
