#ifndef VARNEX_MODEL_REFLECTIONVIEW_H
#define VARNEX_MODEL_REFLECTIONVIEW_H
// What a scattering power needs of a data set to compute its per-reflection
// factors: the reflection counts, sin(theta)/lambda, the radiation and its
// wavelength. The data set builds it (diffraction/ScatteringData.h converts
// to it), so the model knows nothing of the diffraction classes.
#include "core/VeskVector.h"

namespace Varnex {

class ScatteringData;

// The values of a data set's and a radiation's radiation type.
enum class RadiationType { Neutron = 0, XRay = 1, Electron = 2 };

struct ReflectionView {
  long nbRefl = 0;
  // The leading reflections whose sin(theta)/lambda is not above the data
  // set's maximum: only these enter the structure factors.
  long nbReflUsed = 0;
  // nbRefl values, ascending once the data set has sorted its reflections;
  // never null.
  const VeskVector<float>* sinThetaOverLambda = nullptr;
  RadiationType radiation = RadiationType::XRay;
  // The wavelength used (Angstrom); 0 when the radiation has none.
  float wavelength = 0.0f;
  // The whole data set, for a power that computes from more than the above
  // (the orientation average of a group); opaque to the model.
  const ScatteringData* data = nullptr;
};

}  // namespace Varnex

#endif
