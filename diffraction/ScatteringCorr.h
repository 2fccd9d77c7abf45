#ifndef VARNEX_DIFFRACTION_SCATTERINGCORR_H
#define VARNEX_DIFFRACTION_SCATTERINGCORR_H
// Intensity corrections: one multiplicative factor per reflection of one
// reflection list, recomputed only when its inputs changed. The powder
// crystal phase owns one of each and multiplies them into the intensity of
// every reflection; the texture correction derives from the same base.
#include <string>

#include "core/RefParType.h"
#include "core/VeskVector.h"

namespace Varnex {

class ScatteringData;

class ScatteringCorr {
 public:
  // The data set is not owned and must outlive the correction.
  explicit ScatteringCorr(const ScatteringData& data);
  virtual ~ScatteringCorr();
  ScatteringCorr(const ScatteringCorr&) = delete;
  ScatteringCorr& operator=(const ScatteringCorr&) = delete;

  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetClassName() const = 0;
  // Brought up to date first; one factor per reflection (all of them, not
  // only those below the maximum sin(theta)/lambda).
  const VeskVector<float>& GetCorr() const;
  // Clicked at the end of every computation of the factors.
  const RefinableObjClock& GetClockCorr() const { return mClockCorr; }

 protected:
  virtual void CalcCorr() const = 0;

  const ScatteringData* mpData;
  mutable VeskVector<float> mCorr;
  mutable RefinableObjClock mClockCorr;
};

// 1 / sin(2 theta).
class LorentzCorr : public ScatteringCorr {
 public:
  explicit LorentzCorr(const ScatteringData& data);
  ~LorentzCorr() override;
  const std::string& GetName() const override;       // "LorentzCorr"
  const std::string& GetClassName() const override;  // "LorentzCorr"

 protected:
  void CalcCorr() const override;
};

// (1 + A cos^2(2 theta)) / (1 + A), A = (1 - f) / (1 + f) with f the
// radiation's linear polarisation rate: (1 + cos^2 2theta) / 2 for an
// unpolarised beam, 1 for a fully polarised one. Kept while theta is
// unchanged and A moves by less than one part in 10^4.
class PolarizationCorr : public ScatteringCorr {
 public:
  explicit PolarizationCorr(const ScatteringData& data);
  ~PolarizationCorr() override;
  const std::string& GetName() const override;       // "PolarizationCorr"
  const std::string& GetClassName() const override;  // "PolarizationCorr"

 protected:
  void CalcCorr() const override;
  mutable float mLastA;
};

// 1 / sin(theta), the slit aperture of powder diffraction.
class PowderSlitApertureCorr : public ScatteringCorr {
 public:
  explicit PowderSlitApertureCorr(const ScatteringData& data);
  ~PowderSlitApertureCorr() override;
  const std::string& GetName() const override;       // "PowderSlitApertureCorr"
  const std::string& GetClassName() const override;  // "PowderSlitApertureCorr"

 protected:
  void CalcCorr() const override;
};

}  // namespace Varnex

#endif
