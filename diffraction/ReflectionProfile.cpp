/*
 * Turns a peak width and a grid step into sampled profile values. ProfileFwhm gives the width at
 * an angle, ProfileHalfWidth uses it to fix one row length for the grid, and
 * FillReflectionProfileRow lays out the offsets and evaluates the kernels on them. The caller's
 * row must have room for 2 halfWidth + 1 values.
 */
#include "diffraction/ReflectionProfile.h"

#include <cmath>
#include <vector>

#include "core/VarnexException.h"

namespace Varnex {

namespace {
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kPi = 3.14159265358979323846;

// The offsets x' of one row: (k - h) step - delta.
void RowOffsets(long halfWidth, float step, float delta, float* x) {
  // With halfWidth 2, step 0.01 and delta 0.003 the offsets run from -0.023 to 0.017, and the
  // middle one is -delta.
  for (long k = 0; k <= 2 * halfWidth; ++k) x[k] = static_cast<float>(k - halfWidth) * step - delta;
}

void GaussianInPlace(const float* x, long n, float fwhm, float* out) {
  // At x = fwhm / 2 the exponent is -ln 2, which gives half the peak height.
  const float a = static_cast<float>(-4.0 * kLn2) / (fwhm * fwhm);
  const float norm = static_cast<float>(2.0 / fwhm * std::sqrt(kLn2 / kPi));
  for (long i = 0; i < n; ++i) out[i] = norm * std::exp(a * x[i] * x[i]);
}

void LorentzianInPlace(const float* x, long n, float fwhm, float* out) {
  const float a = 4.0f / (fwhm * fwhm);
  const float norm = static_cast<float>(2.0 / (kPi * fwhm));
  for (long i = 0; i < n; ++i) out[i] = norm / (1.0f + a * x[i] * x[i]);
}
}  // namespace

VeskVector<float> GaussianPeak(const VeskVector<float>& x, float fwhm) {
  VeskVector<float> out(x.size());
  GaussianInPlace(x.data(), x.size(), fwhm, out.data());
  return out;
}

VeskVector<float> LorentzianPeak(const VeskVector<float>& x, float fwhm) {
  VeskVector<float> out(x.size());
  LorentzianInPlace(x.data(), x.size(), fwhm, out.data());
  return out;
}

float ProfileFwhm(float theta, float u, float v, float w) {
  float sq = u * theta * theta + v * theta + w;
  if (!(sq >= 1e-10f)) sq = 1e-10f;
  return std::sqrt(sq);
}

long ProfileHalfWidth(float twoThetaMin, float step, unsigned long nbPoint, float u, float v, float w,
                      float extent, bool fast) {
  const float thetaMax = (static_cast<float>(nbPoint) * step + twoThetaMin) / 2.0f;
  // Extent 5, FWHM 0.002 and step 0.0003 give 33.3, so h is 33 and a row has 67 points; fast gives
  // 16 and 33 points.
  float h = extent * ProfileFwhm(thetaMax, u, v, w) / step;
  if (fast) h *= 0.5f;
  // Catches NaN as well as negative values before the cast to long, which is undefined for them
  // when out of range; the row is then a single point.
  if (!(h >= 0.0f)) return 0;
  // A row never needs to reach past the whole grid.
  if (h >= static_cast<float>(nbPoint)) return static_cast<long>(nbPoint);
  return static_cast<long>(h);
}

void FillReflectionProfileRow(int type, float fwhm, float eta, float delta, long halfWidth,
                              float step, float* row) {
  const long n = 2 * halfWidth + 1;
  // Scratch buffers kept per thread: repeated calls reuse their memory, and threads do not
  // overwrite each other's offsets.
  thread_local std::vector<float> x, lorentz;
  x.resize(n);
  RowOffsets(halfWidth, step, delta, x.data());
  switch (type) {
    case PROFILE_GAUSSIAN:
      GaussianInPlace(x.data(), n, fwhm, row);
      return;
    case PROFILE_LORENTZIAN:
      LorentzianInPlace(x.data(), n, fwhm, row);
      return;
    case PROFILE_PSEUDO_VOIGT:
      lorentz.resize(n);
      GaussianInPlace(x.data(), n, fwhm, row);
      LorentzianInPlace(x.data(), n, fwhm, lorentz.data());
      // The weights add up to 1, so the mixture keeps the unit area of its two kernels for any
      // eta.
      for (long k = 0; k < n; ++k) row[k] = (1.0f - eta) * row[k] + eta * lorentz[k];
      return;
    case PROFILE_PSEUDO_VOIGT_FINGER_COX_JEPHCOAT:
      ThrowVarnexMessage("PROFILE_PSEUDO_VOIGT_FINGER_COX_JEPHCOAT Not implemented");
    case PROFILE_PEARSON_VII:
      ThrowVarnexMessage("PEARSON_VII Not implemented yet");
    default:
      ThrowVarnexException("PowderPatternDiffraction: unknown profile type ", type,
                           " (0 Gaussian, 1 Lorentzian, 2 Pseudo-Voigt)");
  }
}

}  // namespace Varnex
