#ifndef VARNEX_DIFFRACTION_POWDERPATTERNDIFFRACTION_H
#define VARNEX_DIFFRACTION_POWDERPATTERNDIFFRACTION_H
// The crystalline phase of a powder pattern: the contribution of one
// crystal. As a reflection list it generates the crystal's reflections up
// to the end of the pattern and computes their structure factors; it turns
// them into integrated intensities with the Lorentz, polarisation (X-rays),
// slit-aperture and texture corrections, and spreads each intensity over
// the 2theta grid with a peak profile, for a monochromatic beam or for the
// Kalpha1/Kalpha2 lines of an X-ray tube. The parent pattern scales it.
//
// Clocked steps, each run on request and only when an input changed:
// intensity corrections, intensities, profile rows, calculated pattern.
// During a run with a fixed cell a move of the atoms redoes only the
// structure factors, the intensities and the accumulation of stored rows.
//
// A profile row is sampled about the corrected position of the line it
// places (zero shift, displacement, transparency and, for a tube, the
// Kalpha2 shift included), so a refined zero shift moves peaks smoothly.
// Lines whose corrected position lies beyond the grid are skipped.
#include <climits>
#include <string>
#include <vector>

#include "core/VeskVector.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/ScatteringCorr.h"
#include "diffraction/ScatteringData.h"
#include "diffraction/TextureMarchDollase.h"

namespace Varnex {

class PowderPatternDiffraction : public ScatteringData, public PowderPatternComponent {
 public:
  // No crystal, no parent, no reflections; pseudo-Voigt profile, U = V = 0,
  // W = 3e-5 rad^2, Eta0 = 0.5, Eta1 = 0 (all fixed); f'' ignored; scaled
  // by the pattern; its texture (no phase) is a sub-object.
  PowderPatternDiffraction();
  ~PowderPatternDiffraction() override;

  // A copy for a computation on the same reflections and radiation: same
  // crystal, reflections, parent and profile values; no parameters,
  // options or texture phases of its own, and it enters no registry.
  PowderPatternDiffraction* CreateCopy() const override;
  const std::string& GetClassName() const override;  // "PowderPatternDiffraction"

  void SetParentPowderPattern(PowderPattern& pattern) override;
  // The parent's radiation; VarnexException without a parent.
  const Radiation& GetRadiation() const override;
  using ScatteringData::GenHKLFullSpace;
  // Every reflection up to the end of the parent's grid, with multiplicities.
  virtual void GenHKLFullSpace();
  // Regenerates the reflections after a change of space group, lattice,
  // wavelength or grid. A phase without crystal or parent is refused with
  // VarnexException.
  // A phase whose reflections all lie beyond the pattern's range keeps
  // none: that is a state, not an error. The phase then contributes zeros,
  // and Prepare tells the user once per regeneration: "phase <name> has no
  // reflection between <first> and <last> degrees".
  void Prepare() override;
  // True once the reflections are generated and none lies in the range.
  bool HasNoReflectionInRange() const;
  void SetMaxSinThetaOvLambda(float max) override;

  const VeskVector<float>& GetPowderPatternCalc() override;
  // As the last CalcPowderPattern left it.
  const VeskVector<float>& GetPowderPatternCalcVariance() override;
  bool HasPowderPatternCalcVariance() const override;  // true
  void CalcPowderPattern() override;

  // ---- integrated profiles
  // First and last point of each reflection (all of the list): its
  // corrected 2theta -/+ 2 FWHM, as grid indices (truncated).
  void GetBraggLimits(const VeskVector<long>*& first, const VeskVector<long>*& last) override;
  // For each used reflection, the sum of its profile (both lines of a tube,
  // weighted by their share of the intensity) inside each integration
  // interval it overlaps in at least two points. Rebuilt after a change of
  // the profiles, the intervals or the used reflections, not after a move
  // of the atoms.
  void PrepareIntegratedProfile();
  // The intensities summed over the intervals by those weights (coincident
  // reflections with the first one's), and their variance.
  void CalcPowderPatternIntegrated() override;
  IntegratedResult GetPowderPatternIntegratedCalc() override;
  IntegratedResult GetPowderPatternIntegratedCalcVariance() override;
  // The weight of a used reflection in an interval (0 when it has none).
  float GetIntervalWeight(long reflection, long interval) const;

  // Product of the corrections, one factor per reflection.
  void CalcIntensityCorr();
  // I = (|F|^2 [+ 2 var F]) x multiplicity x correction, per used reflection.
  virtual void CalcIhkl();
  // The profile rows and their half width h (rows of 2h + 1 points).
  void CalcPowderReflProfile();

  // Entering or leaving a run with another fast flag rebuilds the rows (the
  // fast mode halves their extent).
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  void LeaveOptimization() override;
  // All own parameters (U, V, W, Eta0, Eta1, "Global Biso") share one group.
  void GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                    unsigned int& first) const override;
  virtual void InitOptions();
  // The "PowderPatternCrystal" element (PowderPatternXML.cpp). Its
  // "Crystal" names a crystal of gCrystalRegistry (a name that none carries
  // is an XMLInputError); without it the phase has no crystal. A failed read
  // leaves the phase as it was, its texture phases included.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

  const VeskVector<float>& GetIhkl() const { return mIhkl; }
  const VeskVector<float>& GetIntensityCorr() const { return mIntensityCorr; }
  long GetProfileHalfWidth() const { return mProfileHalfWidth; }
  // Rows of the Kalpha1 (or only) line, one per reflection.
  const VeskMatrix<float>& GetReflProfile() const { return mReflProfile; }
  TextureMarchDollase& GetTexture() { return mTexture; }
  const RefinableObjClock& GetClockProfile() const { return mClockProfile; }
  const RefinableObjClock& GetClockIhkl() const { return mClockIhkl; }

 protected:
  // Centre of a line that misses the grid.
  static constexpr long kLineOffGrid = LONG_MIN;
  // Reflections closer than this in theta (radians) are placed as one peak.
  static constexpr float kCoincidentTheta = 1e-4f;

  // Copy for CreateCopy (internal use only).
  PowderPatternDiffraction(const PowderPatternDiffraction& old);

 private:
  const PowderPattern& Parent(const char* operation) const;
  const Crystal& CrystalOrThrow(const char* operation) const;
  // Adds intensity x row and variance x row at the stored centre, clipped
  // to the grid.
  void PlaceLine(const float* row, long centre, float intensity, float variance, bool withVariance);

  RefinableObjClock mClockProfilePar;
  RefinableObjClock mClockIntensityCorr;
  RefinableObjClock mClockProfile;
  RefinableObjClock mClockIhkl;
  RefObjOpt mProfileTypeOpt;
  float mProfileExtentFactor = 5.0f;
  float mU = 0.0f, mV = 0.0f, mW = 3e-5f;
  float mEta0 = 0.5f, mEta1 = 0.0f;
  VeskVector<float> mIntensityCorr;
  LorentzCorr mLorentzCorr{*this};
  PolarizationCorr mPolarizationCorr{*this};
  PowderSlitApertureCorr mSlitApertureCorr{*this};
  TextureMarchDollase mTexture{*this};
  VeskVector<float> mIhkl;
  VeskVector<float> mIhklVariance;
  VeskMatrix<float> mReflProfile;
  long mProfileHalfWidth = 0;

  // The Kalpha2 rows of a tube, and the centre point of each line
  // (kLineOffGrid when the line misses the grid).
  VeskMatrix<float> mReflProfileKa2;
  VeskVector<long> mLineCentre1, mLineCentre2;
  // The beam the rows were built for: the tube's ratio and line separation
  // are edited in place without a clock.
  int mProfileSpectrum = -1;
  float mProfileTubeRatio = 0.0f, mProfileTubeDeltaLambda = 0.0f;
  // True while the variance vector holds zeros only.
  bool mVarianceIsZero = false;
  // The points the lines of the last pattern covered (first > last: none);
  // every other point of it is 0, so only these are cleared for the next.
  long mCalcLineFirst = 0, mCalcLineLast = -1;

  VeskVector<long> mBraggLimitMin, mBraggLimitMax;
  // The interval weights of used reflection j are the entries
  // mIntervalWeightBegin[j] .. mIntervalWeightBegin[j + 1] - 1 of the
  // (interval, weight) pairs, in ascending interval order.
  std::vector<long> mIntervalWeightBegin;
  std::vector<long> mIntervalWeightInterval;
  std::vector<float> mIntervalWeightValue;
  RefinableObjClock mClockIntervalWeights;
  // The span of the limits (in FWHM) last told to the user.
  float mBraggLimitSpanShown = 0.0f;
};

}  // namespace Varnex

#endif
