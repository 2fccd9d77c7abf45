#ifndef VARNEX_DIFFRACTION_SCATTERINGDATA_H
#define VARNEX_DIFFRACTION_SCATTERINGDATA_H
// A data set computed from one crystal: its reflections, their sin(theta)/
// lambda and the radiation they are measured with. Scattering powers compute
// their per-reflection factors from these accessors.
//
// This holds the accessors the scattering powers read; the reflection list,
// its geometry and the structure factors are added with the diffraction
// calculation.
#include "core/RefinableObj.h"
#include "core/VeskVector.h"

namespace Varnex {

class ScatteringData : virtual public RefinableObj {
 public:
  ScatteringData();
  ~ScatteringData() override;

  // Number n of reflections; every per-reflection vector has n elements.
  long GetNbRefl() const { return mNbRefl; }
  // sin(theta)/lambda (1/Angstrom) of the reflections, in reflection order
  // (ascending once sorted).
  const VeskVector<float>& GetSinThetaOverLambda() const { return mSinThetaLambda; }
  // Number of leading reflections whose sin(theta)/lambda is not above the
  // maximum; only these enter the structure factors. Brought up to date on
  // each call (its clock is clicked when the number changes).
  long GetNbReflBelowMaxSinThetaOvLambda() const;
  const RefinableObjClock& GetClockNbReflBelowMaxSinThetaOvLambda() const { return mClockNbReflUsed; }
  // The radiation: 0 neutron, 1 X-ray, 2 electron.
  virtual int GetRadiationType() const = 0;
  // Wavelengths in Angstrom; element 0 is the one resonant terms use, and 0
  // there means no resonant terms are wanted.
  virtual VeskVector<float> GetWavelength() const = 0;

  // The first flag switches the faster, less precise structure factors; a
  // change of it makes the cached structure factors stale.
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  void LeaveOptimization() override;

 protected:
  long mNbRefl;
  bool mUseFastFunctions;
  VeskVector<float> mSinThetaLambda;
  RefinableObjClock mClockStructFactor;
  RefinableObjClock mClockGeomStructFact;
  float mMaxSinThetaOvLambda;
  mutable long mNbReflUsed;
  mutable RefinableObjClock mClockNbReflUsed;
};

}  // namespace Varnex

#endif
