/*
 * Computes correction factors per reflection from the theta values of a ScatteringData and caches
 * them in mCorr. GetCorr runs CalcCorr on every call, and CalcCorr refills the cache only when its
 * inputs have changed. The data are held by pointer, so they must outlive the correction, and the
 * reference GetCorr returns shows new values after a later refill.
 */
#include "diffraction/ScatteringCorr.h"

#include <cmath>

#include "core/Trace.h"
#include "diffraction/ScatteringData.h"

namespace Varnex {

ScatteringCorr::ScatteringCorr(const ScatteringData& data) : mpData(&data) {}

ScatteringCorr::~ScatteringCorr() {}

const VeskVector<float>& ScatteringCorr::GetCorr() const {
  CalcCorr();
  return mCorr;
}

namespace {
// Fills corr with factor(theta) for every reflection of data, unless theta
// is older than the factors; true when it refilled them.
template <class F>
bool FillFromTheta(const ScatteringData& data, VeskVector<float>& corr, RefinableObjClock& clock, F factor) {
  const VeskVector<float>& theta = data.GetTheta();
  const long n = data.GetNbRefl();
  // The size test catches a changed number of reflections even when theta's clock is older than
  // the factors.
  if (data.GetClockTheta() < clock && corr.size() == n) return false;
  corr.resize(n);
  const float* t = theta.data();
  float* c = corr.data();
  for (long i = 0; i < n; ++i) c[i] = factor(t[i]);
  clock.Click();
  return true;
}
}  // namespace

// ---- Lorentz
LorentzCorr::LorentzCorr(const ScatteringData& data) : ScatteringCorr(data) {}
LorentzCorr::~LorentzCorr() {}
const std::string& LorentzCorr::GetName() const {
  static const std::string name("LorentzCorr");
  return name;
}
const std::string& LorentzCorr::GetClassName() const { return GetName(); }
void LorentzCorr::CalcCorr() const {
  DebugMessage(2, "LorentzCorr::CalcCorr()");
  // Theta is in radians: pi/12 gives 1 / sin(pi/6) = 2. The further 1 / sin(theta) used for
  // powders is kept apart, in PowderSlitApertureCorr.
  FillFromTheta(*mpData, mCorr, mClockCorr, [](float theta) { return 1.0f / std::sin(2.0f * theta); });
}

// ---- Polarisation
PolarizationCorr::PolarizationCorr(const ScatteringData& data) : ScatteringCorr(data), mLastA(1.0f) {}
PolarizationCorr::~PolarizationCorr() {}
const std::string& PolarizationCorr::GetName() const {
  static const std::string name("PolarizationCorr");
  return name;
}
const std::string& PolarizationCorr::GetClassName() const { return GetName(); }
void PolarizationCorr::CalcCorr() const {
  DebugMessage(2, "PolarizationCorr::CalcCorr()");
  const VeskVector<float>& theta = mpData->GetTheta();
  const float f = mpData->GetRadiation().GetLinearPolarRate();
  // A rate of 0 gives a = 1, the unpolarised beam; a rate of 1 gives a = 0, which makes every
  // factor 1.
  const float a = (1.0f - f) / (1.0f + f);
  // The polarisation rate can be edited in place without clicking a clock, so a is compared by
  // value with the one last used; a relative change below 0.0001 keeps the old factors.
  if (mpData->GetClockTheta() < mClockCorr && std::fabs(mLastA - a) < 0.0001f * mLastA &&
      mCorr.size() == mpData->GetNbRefl())
    return;
  mLastA = a;
  const long n = mpData->GetNbRefl();
  mCorr.resize(n);
  const float* t = theta.data();
  float* c = mCorr.data();
  for (long i = 0; i < n; ++i) {
    const float c2 = std::cos(2.0f * t[i]);
    // Dividing by 1 + a makes the factor 1 at 2theta = 0; with a = 1 it falls to 0.5 at 90
    // degrees.
    c[i] = (1.0f + a * c2 * c2) / (1.0f + a);
  }
  mClockCorr.Click();
}

// ---- Slit aperture
PowderSlitApertureCorr::PowderSlitApertureCorr(const ScatteringData& data) : ScatteringCorr(data) {}
PowderSlitApertureCorr::~PowderSlitApertureCorr() {}
const std::string& PowderSlitApertureCorr::GetName() const {
  static const std::string name("PowderSlitApertureCorr");
  return name;
}
const std::string& PowderSlitApertureCorr::GetClassName() const { return GetName(); }
void PowderSlitApertureCorr::CalcCorr() const {
  DebugMessage(2, "PowderSlitApertureCorr::CalcCorr()");
  // Grows towards low angles: theta = pi/6 gives 2, theta = pi/2 gives 1.
  FillFromTheta(*mpData, mCorr, mClockCorr, [](float theta) { return 1.0f / std::sin(theta); });
}

}  // namespace Varnex
