#include "diffraction/ScatteringData.h"

namespace Varnex {

ScatteringData::ScatteringData()
    : mNbRefl(0), mUseFastFunctions(false), mMaxSinThetaOvLambda(10.0f), mNbReflUsed(0) {}

ScatteringData::~ScatteringData() {}

long ScatteringData::GetNbReflBelowMaxSinThetaOvLambda() const {
  const long n = mNbRefl < mSinThetaLambda.size() ? mNbRefl : mSinThetaLambda.size();
  const float* s = mSinThetaLambda.data();
  // Quick checks: the stored count still splits the list at the maximum.
  if (mNbReflUsed > 0 && mNbReflUsed < n && s[mNbReflUsed] > mMaxSinThetaOvLambda &&
      !(s[mNbReflUsed - 1] > mMaxSinThetaOvLambda))
    return mNbReflUsed;
  if (mNbReflUsed == n && n > 0 && !(s[n - 1] > mMaxSinThetaOvLambda)) return mNbReflUsed;
  long i = 0;
  while (i < n && !(s[i] > mMaxSinThetaOvLambda)) ++i;
  if (i != mNbReflUsed) {
    mNbReflUsed = i;
    mClockNbReflUsed.Click();
  }
  return mNbReflUsed;
}

void ScatteringData::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  if (allowApproximations != mUseFastFunctions) {
    mClockGeomStructFact.Reset();
    mClockStructFactor.Reset();
  }
  mUseFastFunctions = allowApproximations;
  RefinableObj::EnterOptimization(allowApproximations, enableRestraints);
}

void ScatteringData::LeaveOptimization() {
  if (mUseFastFunctions) {
    mClockGeomStructFact.Reset();
    mClockStructFactor.Reset();
  }
  mUseFastFunctions = false;
  RefinableObj::LeaveOptimization();
}

}  // namespace Varnex
