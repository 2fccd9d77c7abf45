#ifndef VARNEX_DIFFRACTION_REFLECTIONPROFILE_H
#define VARNEX_DIFFRACTION_REFLECTIONPROFILE_H
// Peak shapes of the powder crystal phase: normalised Gaussian and
// Lorentzian kernels of a given full width at half maximum, their
// pseudo-Voigt mixture, the width law and the sampled rows the phase keeps.
//
// All angles are radians of 2theta; a kernel integrates to 1 over its
// offset in radians, so a profile value is a density per radian and the
// phase adds intensity x value without multiplying by the step.
#include "core/VeskVector.h"

namespace Varnex {

// The choices of the phase's option "Profile Type". Codes 3 and 4 can only
// come from a file and are refused when the profiles are built.
enum ReflectionProfileType {
  PROFILE_GAUSSIAN = 0,
  PROFILE_LORENTZIAN = 1,
  PROFILE_PSEUDO_VOIGT = 2,
  PROFILE_PSEUDO_VOIGT_FINGER_COX_JEPHCOAT = 3,
  PROFILE_PEARSON_VII = 4
};

// (2/H) sqrt(ln2/pi) exp(-4 ln2 x^2/H^2), element by element.
VeskVector<float> GaussianPeak(const VeskVector<float>& x, float fwhm);
// (2/(pi H)) / (1 + 4 x^2/H^2), element by element.
VeskVector<float> LorentzianPeak(const VeskVector<float>& x, float fwhm);

// FWHM (radians of 2theta) at the Bragg angle theta: sqrt(U theta^2 +
// V theta + W), the square floored at 1e-10 (also when it is not a number).
// The law is a polynomial in theta itself, not in tan(theta).
float ProfileFwhm(float theta, float u, float v, float w);

// Half width h of every row (rows hold 2h + 1 points): extent x the FWHM
// one step beyond the last point of the grid, in steps, truncated; halved
// during an optimisation (fast). Never more than the number of points,
// which a row needs at most to cover the grid from any peak.
long ProfileHalfWidth(float twoThetaMin, float step, unsigned long nbPoint, float u, float v, float w,
                      float extent, bool fast);

// Fills row[0 .. 2h] with the profile of kind `type` (0, 1 or 2) and width
// fwhm at the offsets (k - h) * step - delta, delta being the distance of
// the peak beyond the grid point the row is centred on; eta mixes the
// pseudo-Voigt (not clamped to [0, 1]). Kinds 3, 4 and any other throw
// VarnexException with the message of that kind.
void FillReflectionProfileRow(int type, float fwhm, float eta, float delta, long halfWidth,
                              float step, float* row);

}  // namespace Varnex

#endif
