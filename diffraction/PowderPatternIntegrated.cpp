// The integrated statistics of a powder pattern: integration intervals
// around the reflections, the observed and calculated intensities summed
// over them, the scale fit and the chi-square on the intervals. This is the
// default cost of a pattern ("Use Integrated Profiles" = "Yes").
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/Trace.h"
#include "diffraction/PowderPattern.h"

namespace Varnex {

namespace {

// Weight of a total variance: below the floor it counts as the floor (an
// interval whose sigmas are all 0 would otherwise weigh infinitely); with
// neither variance nor floor (no sigma at all) the weight is 1.
inline float WeightOfVariance(float variance, float floor) {
  // With a floor of 0.01, a variance of 4 gives 0.25, while a variance of 0 is raised to the floor
  // and gives 100.
  const float v = std::max(variance, floor);
  return v > 0.0f ? 1.0f / v : 1.0f;
}

// One integration range as point indices, both ends included. An interval that drops out is only
// marked through valid, so indices into the vector stay usable until BuildIntegrationIntervals
// erases the marked ones at its end.
struct Interval {
  long first, last;
  bool valid;
};

// Sorts the reflections' ranges, clips them to the used points, splits
// overlaps and cuts the excluded regions (point ranges [emin, emax], in
// ascending start); keeps the valid intervals in order.
void BuildIntegrationIntervals(std::vector<Interval>& iv, long nbPointUsed,
                               const std::vector<std::pair<long, long>>& excluded) {
  // The overlap pass compares an interval with its successors only and stops at the first one that
  // starts late enough, so it depends on ascending starts. The stable sort keeps the component
  // order among equal starts.
  std::stable_sort(iv.begin(), iv.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
  const long n = static_cast<long>(iv.size());
  // With 100 used points, [-3, 5] becomes [0, 5], [95, 120] becomes [95, 99], and [100, 110] is
  // marked invalid because none of its points is used.
  for (Interval& t : iv) {
    t.valid = true;
    if (t.first < 0) t.first = 0;
    if (t.first >= nbPointUsed) t.valid = false;
    if (t.last < 0) t.valid = false;
    if (t.last >= nbPointUsed) t.last = nbPointUsed - 1;
  }
  // Overlaps: the earlier interval ends at the integer midpoint, the later
  // ones start after it (a shared boundary point stays in both).
  for (long j = 0; j + 1 < n; ++j) {
    if (!iv[j].valid) continue;
    if (iv[j].last >= iv[j + 1].first) {
      // For [10, 20] and [16, 30] the midpoint is 18, which gives [10, 18] and [19, 30]. For [10,
      // 20] and [20, 30] the midpoint equals the later start, so the loop below leaves that start
      // alone and point 20 counts in both sums.
      iv[j].last = (iv[j].last + iv[j + 1].first) / 2;
      // One long interval can reach over several successors. From [10, 40], [20, 25] and [28, 50]
      // the first ends at 30; the second would then start at 31, beyond its own end, and drops
      // out, while the third becomes [31, 50].
      for (long k = j + 1; k < n && iv[k].first < iv[j].last; ++k) {
        iv[k].first = iv[j].last + 1;
        if (iv[k].first > iv[k].last) iv[k].valid = false;
      }
    }
    if (iv[j].first > iv[j].last) iv[j].valid = false;
  }
  // Excluded regions: one index walks through the regions in order.
  if (!excluded.empty() && n > 0) {
    long j = 0;
    for (size_t r = 0; r < excluded.size(); ++r) {
      const long emin = excluded[r].first, emax = excluded[r].second;
      // The previous region may have moved the index past intervals that this one touches as well,
      // so step back before searching forward again.
      if (r > 0)
        while (j > 0 && iv[j].last >= emin) --j;
      bool pastEnd = false;
      // Skip the intervals that end before the region. If none is left, the later regions, which
      // start no earlier, have nothing to cut either, and the outer loop ends before iv[j] is read
      // with j equal to n.
      while (iv[j].last < emin)
        if (++j >= n) {
          pastEnd = true;
          break;
        }
      if (pastEnd) break;
      // For the region [50, 60], an interval [45, 55] is shortened to [45, 50], [52, 58] is
      // dropped, and [55, 70] becomes [60, 70].
      while (iv[j].first < emax) {
        Interval& t = iv[j];
        if (t.first > emin && t.last < emax)
          t.valid = false;
        else if (t.first < emin && t.last < emax)
          t.last = emin;
        else if (t.first > emin && t.last > emax)
          t.first = emax;
        // The index must stay on an existing interval, since the next region starts its search
        // from iv[j].
        if (j == n - 1) break;
        ++j;
      }
    }
  }
  iv.erase(std::remove_if(iv.begin(), iv.end(), [](const Interval& t) { return !t.valid; }), iv.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Components

PowderPattern& PowderPatternComponent::ParentOrThrow(const char* operation) {
  // The const reference selects the const overload, which does the check; an unqualified call
  // would pick this non-const method again and recurse without end.
  const PowderPatternComponent& self = *this;
  self.ParentOrThrow(operation);
  return *mpParentPowderPattern;
}

// Adds up mPowderPatternCalc over each interval of the parent. The caller must bring
// mPowderPatternCalc up to date first, as the background does by calling CalcPowderPattern, and it
// must reach at least to the last point of the last interval, because the sum does not check the
// index.
void PowderPatternComponent::IntegratePowderPatternCalc() {
  PowderPattern& parent = ParentOrThrow("CalcPowderPatternIntegrated()");
  // These getters may rebuild the intervals, so they have to run before the clocks are compared;
  // otherwise sums over the old intervals could pass as current.
  const VeskVector<long>& first = parent.GetIntegrationIntervalFirst();
  const VeskVector<long>& last = parent.GetIntegrationIntervalLast();
  if (mClockPowderPatternIntegratedCalc > mClockPowderPatternCalc &&
      mClockPowderPatternIntegratedCalc > parent.GetClockIntegrationIntervals())
    return;
  const long n = first.size();
  mPowderPatternIntegratedCalc.resize(n);
  const float* calc = mPowderPatternCalc.data();
  for (long k = 0; k < n; ++k) {
    float sum = 0.0f;
    for (long i = first(k); i <= last(k); ++i) sum += calc[i];
    mPowderPatternIntegratedCalc(k) = sum;
  }
  mClockPowderPatternIntegratedCalc.Click();
}

// Hands out pointers to the members, not copies: the sums change in place at the next
// recalculation, and the clock tells a caller whether they are newer than its own result.
PowderPatternComponent::IntegratedResult PowderPatternBackground::GetPowderPatternIntegratedCalc() {
  CalcPowderPatternIntegrated();
  return {&mPowderPatternIntegratedCalc, &mClockPowderPatternIntegratedCalc};
}

PowderPatternComponent::IntegratedResult PowderPatternBackground::GetPowderPatternIntegratedCalcVariance() {
  CalcPowderPatternIntegrated();
  return {&mPowderPatternIntegratedCalcVariance, &mClockPowderPatternIntegratedVariance};
}

void PowderPatternBackground::CalcPowderPatternIntegrated() {
  CalcPowderPattern();
  IntegratePowderPatternCalc();
}

// Null limits mean no reflections. PrepareIntegratedRfactor skips such a component, so a pattern
// made of backgrounds alone has no integration intervals.
void PowderPatternBackground::GetBraggLimits(const VeskVector<long>*& first, const VeskVector<long>*& last) {
  first = nullptr;
  last = nullptr;
}

// ---------------------------------------------------------------------------
// Intervals

float PowderPattern::VarianceFloor() const {
  // The floor is the square of a thousandth of the largest sigma. A largest sigma of 40 gives 0.04
  // squared, 0.0016, which caps an interval's weight at 625. Without sigmas the result is 0, and
  // WeightOfVariance then falls back to 1.
  float maxSigma = 0.0f;
  for (long i = 0; i < mPowderPatternObsSigma.size(); ++i)
    maxSigma = std::max(maxSigma, std::abs(mPowderPatternObsSigma(i)));
  const float t = 0.001f * maxSigma;
  return t * t;
}

// Rebuilds the intervals, their observed sums and their first weights, but only when reflection
// limits, used points or sigmas are newer than the last build. The interval getters and
// CalcPowderPatternIntegrated go through here, so the call must stay cheap when nothing has
// changed.
void PowderPattern::PrepareIntegratedRfactor() {
  const int nbComp = GetNbPowderPatternComponent();
  bool rebuild = false;
  for (int k = 0; k < nbComp && !rebuild; ++k) {
    PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    const VeskVector<long>* first;
    const VeskVector<long>* last;
    // The limits are not used in this loop. The call comes before the clock is read, so that an
    // update it makes already shows in the comparison.
    comp.GetBraggLimits(first, last);
    rebuild = mClockIntegrationIntervals < comp.GetClockBraggLimits();
  }
  CalcNbPointUsed();
  // New observed data or sigmas change the observed sums.
  if (!rebuild && mClockIntegrationIntervals > mClockNbPointUsed && mClockIntegrationIntervals > mClockSigma)
    return;
  DebugEnter(3, "PowderPattern::PrepareIntegratedRfactor()");
  std::vector<Interval> iv;
  for (int k = 0; k < nbComp; ++k) {
    const VeskVector<long>* first;
    const VeskVector<long>* last;
    mPowderPatternComponentRegistry.GetObj(k).GetBraggLimits(first, last);
    if (first == nullptr || last == nullptr) continue;
    const long nb = std::min(first->size(), last->size());
    for (long i = 0; i < nb; ++i) iv.push_back({(*first)(i), (*last)(i), true});
  }
  // The regions go over in their stored order, and BuildIntegrationIntervals relies on that order
  // being ascending.
  std::vector<std::pair<long, long>> excluded;
  for (long r = 0; r < mExcludedRegionMin2Theta.size(); ++r)
    excluded.emplace_back(Get2ThetaCorrIndex(mExcludedRegionMin2Theta(r)),
                          Get2ThetaCorrIndex(mExcludedRegionMax2Theta(r)));
  // The intervals hold observed points only.
  const long used = std::min(static_cast<long>(mNbPointUsed), mPowderPatternObs.size());
  BuildIntegrationIntervals(iv, used, excluded);

  const long m = static_cast<long>(iv.size());
  mNbIntegrationInterval = static_cast<unsigned long>(m);
  mIntegrationIntervalFirst.resize(m);
  mIntegrationIntervalLast.resize(m);
  mIntegratedObs.resize(m);
  mIntegratedObsVariance.resize(m);
  mIntegratedWeight.resize(m);
  const float* obs = mPowderPatternObs.data();
  const float* sigma = mPowderPatternObsSigma.data();
  // With fewer sigmas than used points none is read. Each variance is then 0, and the intervals
  // share one weight: that of the floor, or 1 if the floor is 0 too.
  const bool withSigma = mPowderPatternObsSigma.size() >= used;
  // The sigmas change only with a new preparation: their floor is kept.
  mIntegratedVarianceFloor = VarianceFloor();
  const float floor = mIntegratedVarianceFloor;
  for (long k = 0; k < m; ++k) {
    mIntegrationIntervalFirst(k) = iv[k].first;
    mIntegrationIntervalLast(k) = iv[k].last;
    // The variance of a sum is the sum of the variances: two points with sigmas 3 and 4 give 25, a
    // weight of 0.04 unless the floor is higher.
    float o = 0.0f, v = 0.0f;
    for (long i = iv[k].first; i <= iv[k].last; ++i) {
      o += obs[i];
      if (withSigma) v += sigma[i] * sigma[i];
    }
    mIntegratedObs(k) = o;
    mIntegratedObsVariance(k) = v;
    mIntegratedWeight(k) = WeightOfVariance(v, floor);
  }
  // The weight clock makes GetIntegratedChi2 renew its log norm; the interval clock makes the
  // components and the pattern redo their integrated sums.
  mClockIntegratedWeight.Click();
  mClockIntegrationIntervals.Click();
  DebugExit(3, "PowderPattern::PrepareIntegratedRfactor():" << m << " intervals");
}

const VeskVector<long>& PowderPattern::GetIntegrationIntervalFirst() {
  PrepareIntegratedRfactor();
  return mIntegrationIntervalFirst;
}

const VeskVector<long>& PowderPattern::GetIntegrationIntervalLast() {
  PrepareIntegratedRfactor();
  return mIntegrationIntervalLast;
}

// ---------------------------------------------------------------------------
// Integrated calculated pattern, fit and chi-square

void PowderPattern::CalcPowderPatternIntegrated() {
  const int nbComp = GetNbPowderPatternComponent();
  if (nbComp == 0) {
    mPowderPatternIntegratedCalc.resize(0);
    mPowderPatternIntegratedVariance.resize(0);
    return;
  }
  // The intervals come first, because the components sum over them and their clock takes part in
  // the test below.
  PrepareIntegratedRfactor();
  bool stale = mClockPowderPatternIntegratedCalc < mClockScaleFactor ||
               mClockPowderPatternIntegratedCalc < mClockIntegrationIntervals;
  // The loop does not stop at the first stale component: each getter brings its component's sums
  // up to date before its clock is compared.
  for (int k = 0; k < nbComp; ++k)
    if (mClockPowderPatternIntegratedCalc < *mPowderPatternComponentRegistry.GetObj(k).GetPowderPatternIntegratedCalc().second)
      stale = true;
  if (!stale) return;
  DebugEnter(3, "PowderPattern::CalcPowderPatternIntegrated()");
  const long m = static_cast<long>(mNbIntegrationInterval);
  mPowderPatternIntegratedCalc.resize(m);
  float* calc = mPowderPatternIntegratedCalc.data();
  bool calcSet = false, backgroundSet = false;
  for (int k = 0; k < nbComp; ++k) {
    PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    const VeskVector<float>& cv = *comp.GetPowderPatternIntegratedCalc().first;
    if (cv.size() != m)
      ThrowVarnexException("PowderPattern::CalcPowderPatternIntegrated(): component \"", comp.GetName(),
                           "\" gives ", cv.size(), " intervals for ", m);
    const float* c = cv.data();
    // A component that is not scalable enters with factor 1, whatever its slot in mScaleFactor
    // holds.
    const float s = comp.IsScalable() ? mScaleFactor(k) : 1.0f;
    if (!calcSet)
      for (long i = 0; i < m; ++i) calc[i] = s * c[i];
    else
      for (long i = 0; i < m; ++i) calc[i] += s * c[i];
    calcSet = true;
    // The unscalable part is also summed on its own, because FitScaleFactorForIntegratedRw
    // subtracts it from the observed sums before fitting the others.
    if (!comp.IsScalable()) {
      if (!backgroundSet) {
        mPowderPatternBackgroundIntegratedCalc = cv;
        backgroundSet = true;
      } else {
        mPowderPatternBackgroundIntegratedCalc += cv;
      }
    }
  }
  if (!backgroundSet) mPowderPatternBackgroundIntegratedCalc.resize(0);
  // Variance and weights: the observed sums plus the components' variances.
  mPowderPatternIntegratedVariance = mIntegratedObsVariance;
  // The variance starts afresh from the observed one at each calculation, so the model's share
  // does not pile up over repeated calls.
  float* var = mPowderPatternIntegratedVariance.data();
  for (int k = 0; k < nbComp; ++k) {
    PowderPatternComponent& comp = mPowderPatternComponentRegistry.GetObj(k);
    if (!comp.HasPowderPatternCalcVariance()) continue;
    const VeskVector<float>& v = *comp.GetPowderPatternIntegratedCalcVariance().first;
    if (v.size() == 0) break;
    // A variance scales with the square of the factor: scale 3 turns a variance of 2 into 18.
    const float s2 = comp.IsScalable() ? mScaleFactor(k) * mScaleFactor(k) : 1.0f;
    const long n = std::min(m, v.size());
    const float* pv = v.data();
    for (long i = 0; i < n; ++i) var[i] += s2 * pv[i];
  }
  const float floor = mIntegratedVarianceFloor;
  float* w = mIntegratedWeight.data();
  // The weight clock moves only if a weight really differs, which spares GetIntegratedChi2 the
  // logarithms when the model adds no variance.
  bool changed = false;
  for (long i = 0; i < m; ++i) {
    const float wi = WeightOfVariance(var[i], floor);
    changed |= wi != w[i];
    w[i] = wi;
  }
  if (changed) mClockIntegratedWeight.Click();
  mClockPowderPatternIntegratedCalc.Click();
  DebugExit(3, "PowderPattern::CalcPowderPatternIntegrated()");
}

const VeskVector<float>& PowderPattern::GetPowderPatternIntegratedCalc() {
  CalcPowderPatternIntegrated();
  return mPowderPatternIntegratedCalc;
}

// Weighted linear least squares for the scale factors: builds the normal equations from the
// interval sums and lets SolveScaleFit and ApplyScaleFit do the rest. For one component with sums
// 2 and 4, observed sums 6 and 12 and weights 1, b is 60, the matrix element is 20 and the
// solution is 3.
void PowderPattern::FitScaleFactorForIntegratedRw() {
  if (mPowderPatternObs.size() == 0 || GetNbPowderPatternComponent() == 0) return;
  CalcPowderPatternIntegrated();
  const int n = ListScalableComponents();
  if (n == 0) return;
  const long m = static_cast<long>(mNbIntegrationInterval);
  std::vector<const float*> c(n);
  for (int j = 0; j < n; ++j)
    c[j] = mPowderPatternComponentRegistry.GetObj(mScalableComponentIndex(j)).GetPowderPatternIntegratedCalc().first->data();
  const float* obs = mIntegratedObs.data();
  const float* w = mIntegratedWeight.data();
  const float* bg = mPowderPatternBackgroundIntegratedCalc.size() == m && m > 0
                        ? mPowderPatternBackgroundIntegratedCalc.data()
                        : nullptr;
  std::vector<double> mat(n * n, 0.0), b(n, 0.0);
  for (long i = 0; i < m; ++i) {
    // Converted to double before the subtraction, so a small peak on a high background does not
    // lose digits to float rounding.
    const double o = bg != nullptr ? static_cast<double>(obs[i]) - bg[i] : obs[i];
    for (int j = 0; j < n; ++j) {
      const double wc = static_cast<double>(w[i]) * c[j][i];
      b[j] += wc * o;
      // Only the upper triangle is filled, row j and column k at j * n + k; the elements below the
      // diagonal stay 0.
      for (int k = j; k < n; ++k) mat[j * n + k] += wc * c[k][i];
    }
  }
  std::vector<double> x;
  if (!SolveScaleFit(mat, b, n, x)) return;
  // The click places the integrated pattern after a scale change made during the fit, so the next
  // CalcPowderPatternIntegrated does not take it for stale on that account.
  if (ApplyScaleFit(x, c, bg, mPowderPatternIntegratedCalc.data(), m)) mClockPowderPatternIntegratedCalc.Click();
}

// Returns the cached value while the grid, the scale factors and the integrated pattern are older
// than it. Otherwise the scales are fitted first, and the sum of w * (calc - obs)^2 is taken with
// the fitted pattern.
float PowderPattern::GetIntegratedChi2() {
  CalcPowderPatternIntegrated();
  if (mClockChi2 > mClock2ThetaGrid && mClockChi2 > mClockScaleFactor && mClockChi2 > mClockPowderPatternIntegratedCalc)
    return mChi2;
  FitScaleFactorForIntegratedRw();
  const long m = static_cast<long>(mNbIntegrationInterval);
  const float* calc = mPowderPatternIntegratedCalc.data();
  const float* obs = mIntegratedObs.data();
  const float* w = mIntegratedWeight.data();
  double chi2 = 0.0;
  for (long i = 0; i < m; ++i) {
    const double d = static_cast<double>(calc[i]) - obs[i];
    chi2 += w[i] * d * d;
  }
  mChi2 = static_cast<float>(chi2);
  // The weights change only with the intervals or a model variance.
  if (!(mClockIntegratedLogNorm > mClockIntegratedWeight)) {
    // Half the negative sum of ln(w): weights 0.25 and 1 give about 0.693. WeightOfVariance keeps
    // the weights above 0 for finite variances, so the logarithm is defined.
    double sum = 0.0;
    for (long i = 0; i < m; ++i) sum += std::log(static_cast<double>(w[i]));
    mIntegratedLogNorm = static_cast<float>(-0.5 * sum);
    mClockIntegratedLogNorm.Click();
  }
  mChi2LogNorm = mIntegratedLogNorm;
  // Clicked after the fit, so the value counts as newer than the scale factors the fit may have
  // changed; clicked earlier, the next call would fit again.
  mClockChi2.Click();
  return mChi2;
}

}  // namespace Varnex
