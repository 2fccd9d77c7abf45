#ifndef VARNEX_DIFFRACTION_POWDERPATTERN_H
#define VARNEX_DIFFRACTION_POWDERPATTERN_H
// A powder diffraction data set: observed intensities on a regular 2theta
// grid with their sigmas and weights, its radiation, and an ordered list of
// components (crystal phases, which the pattern scales, and backgrounds,
// which it adds as they are) whose sum is the calculated pattern. The
// pattern gives the optimiser its cost: the chi-square of the best scale
// factors plus the normalisation term -1/2 sum ln w.
//
// Angles are radians everywhere (2theta of the grid, corrections, excluded
// regions). Every result is kept behind a change clock and recomputed only
// when one of its inputs is newer. Only the points up to the sin(theta)/
// lambda cut-off (the "used" points) are computed, weighted and scored.
#include <array>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/ObjRegistry.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "diffraction/Radiation.h"

namespace Varnex {

class PowderPattern;
enum class PowderDataFormat : int;  // diffraction/PowderDataReaders.h

// ---------------------------------------------------------------------------
// The interface of the parts of a powder pattern. Every component enters
// gPowderPatternComponentRegistry when built and leaves it when destroyed;
// the pattern that holds a component deletes it.
class PowderPatternComponent : virtual public RefinableObj {
 public:
  PowderPatternComponent();
  ~PowderPatternComponent() override;

  const std::string& GetClassName() const override;  // "PowderPatternComponent"
  // Called once, by PowderPattern::AddPowderPatternComponent.
  virtual void SetParentPowderPattern(PowderPattern& pattern) = 0;
  // CalcPowderPattern, then the pattern: one value per point of the parent.
  virtual const VeskVector<float>& GetPowderPatternCalc() = 0;
  // The per-point variance of the calculated pattern (may be empty).
  virtual const VeskVector<float>& GetPowderPatternCalcVariance() = 0;
  virtual bool HasPowderPatternCalcVariance() const = 0;
  // Brings the calculated pattern up to date; its clock is stamped whenever
  // it was recomputed.
  virtual void CalcPowderPattern() = 0;
  virtual void SetMaxSinThetaOvLambda(float max) = 0;
  // Makes the component ready for calculation.
  void Prepare() override = 0;

  // ---- sums over the parent's integration intervals
  // A value per interval and the clock of the last change.
  using IntegratedResult = std::pair<const VeskVector<float>*, const RefinableObjClock*>;
  // CalcPowderPatternIntegrated, then the calculated pattern summed over
  // each interval.
  virtual IntegratedResult GetPowderPatternIntegratedCalc() = 0;
  // CalcPowderPatternIntegrated, then the variance summed over each
  // interval (empty when the component has none).
  virtual IntegratedResult GetPowderPatternIntegratedCalcVariance() = 0;
  // Brings the sums up to date against the parent's current intervals.
  virtual void CalcPowderPatternIntegrated() = 0;
  // Points first and last at the first and last point (both included) of
  // each reflection's integration range, or both at null when the component
  // has no reflections; mClockBraggLimits is stamped when they are rebuilt.
  virtual void GetBraggLimits(const VeskVector<long>*& first, const VeskVector<long>*& last) = 0;

  bool IsScalable() const { return mIsScalable; }
  const RefinableObjClock& GetClockPowderPatternCalc() const { return mClockPowderPatternCalc; }
  // Stamped whenever the content of the variance changes (so a pattern
  // keeps its weights while every component's variance stays zero).
  const RefinableObjClock& GetClockPowderPatternCalcVariance() const { return mClockPowderPatternCalcVariance; }
  const RefinableObjClock& GetClockBraggLimits() const { return mClockBraggLimits; }
  // Null until the component is added to a pattern.
  const PowderPattern* GetParentPowderPattern() const { return mpParentPowderPattern; }

 protected:
  // Outside the component registry: for copies made only for a computation.
  explicit PowderPatternComponent(bool internalUseOnly);
  // Every own parameter found in list gets one common group number, taken
  // from first (which then advances) when the first of them is met.
  void OwnParametersInOneGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                   unsigned int& first) const;
  // The parent, or VarnexException naming the operation when there is none.
  const PowderPattern& ParentOrThrow(const char* operation) const;
  PowderPattern& ParentOrThrow(const char* operation);
  // mPowderPatternIntegratedCalc = mPowderPatternCalc summed over each of the
  // parent's intervals, when the pattern or the intervals are newer.
  void IntegratePowderPatternCalc();

  VeskVector<float> mPowderPatternCalc;
  VeskVector<float> mPowderPatternIntegratedCalc;
  VeskVector<float> mPowderPatternCalcVariance;
  VeskVector<float> mPowderPatternIntegratedCalcVariance;
  bool mIsScalable;
  RefinableObjClock mClockPowderPatternCalc;
  RefinableObjClock mClockPowderPatternCalcVariance;
  RefinableObjClock mClockPowderPatternIntegratedCalc;
  RefinableObjClock mClockPowderPatternIntegratedVariance;
  RefinableObjClock mClockBraggLimits;
  PowderPattern* mpParentPowderPattern;

 private:
  // The pattern takes a component off again when the pattern's element,
  // which attached it, turns out malformed.
  friend class PowderPattern;
  bool mIsRegistered;
};

// ---------------------------------------------------------------------------
// A background: (2theta, intensity) points interpolated onto the grid
// (linearly or by a natural cubic spline), each intensity a refinable parameter "Background_Point_<i>" (fixed
// at creation). Not scaled by the pattern.
class PowderPatternBackground : public PowderPatternComponent {
 public:
  // An empty linear background (no points, no parameters).
  PowderPatternBackground();
  ~PowderPatternBackground() override;

  const std::string& GetClassName() const override;  // "PowderPatternBackground"
  void SetParentPowderPattern(PowderPattern& pattern) override;
  const VeskVector<float>& GetPowderPatternCalc() override;
  // Always empty: a background carries no variance.
  const VeskVector<float>& GetPowderPatternCalcVariance() override;
  bool HasPowderPatternCalcVariance() const override;  // false
  // Linear type: straight segments between the points, the end segments
  // extended beyond the first and last point. Spline type: a natural cubic
  // spline through three or more points, continued straight along its end
  // slopes (two points, or points at one angle, fall back to the linear
  // form). No point gives 0 everywhere, a single point its value
  // everywhere. Recomputed when a point, the type or the grid changed.
  void CalcPowderPattern() override;
  void SetMaxSinThetaOvLambda(float max) override;  // stored only
  void Prepare() override;                          // nothing to prepare
  IntegratedResult GetPowderPatternIntegratedCalc() override;
  IntegratedResult GetPowderPatternIntegratedCalcVariance() override;  // empty
  // The calculated background summed over each interval.
  void CalcPowderPatternIntegrated() override;
  // Both null: a background has no reflections.
  void GetBraggLimits(const VeskVector<long>*& first, const VeskVector<long>*& last) override;
  void GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                    unsigned int& first) const override;
  void TagNewBestConfig() override;  // nothing

  // Reads a text file of whitespace-separated pairs "2theta(degrees)
  // intensity", no header. Reading stops quietly at the first pair that is
  // not two numbers (a word of text, the end of the file). The points are
  // put in ascending 2theta (the interpolation needs that order) and
  // replace the old ones; "Imported <n> background points" goes to the user.
  // A file that cannot be opened or holds a NUL byte throws VarnexException
  // and leaves the background as it was.
  void ImportUserBackground(const std::string& fileName);
  // Replaces the points (2theta in radians) and rebuilds their parameters;
  // the two vectors must have the same size. The readers call it.
  void SetInterpPoints(const VeskVector<float>& twoTheta, const VeskVector<float>& intensity);
  // Rebuilds the point parameters from the current points, all fixed.
  void InitRefParList();

  long GetNbInterpPoint() const { return mBackgroundNbPoint; }
  const VeskVector<float>& GetInterpPoint2Theta() const { return mBackgroundInterpPoint2Theta; }
  const VeskVector<float>& GetInterpPointIntensity() const { return mBackgroundInterpPointIntensity; }
  // 0 linear, 1 spline.
  int GetInterpolationType() const { return mBackgroundInterpolationType; }
  void SetInterpolationType(int type);

  // The "PowderPatternBackground" element (PowderPatternXML.cpp): the
  // points in degrees with their refined flags. A failed read (XMLInputError)
  // leaves the background as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

 private:
  int mBackgroundInterpolationType;
  long mBackgroundNbPoint;
  VeskVector<float> mBackgroundInterpPoint2Theta;
  VeskVector<float> mBackgroundInterpPointIntensity;
  RefinableObjClock mClockBackgroundPoint;
  float mMaxSinThetaOvLambda;
  // Fills mSplineCurvature for the points; false when two share an angle.
  bool SplineThroughPoints(const float* x, const float* y, long n) const;
  mutable std::vector<double> mSplineCurvature;
};

// ---------------------------------------------------------------------------
class PowderPattern : public RefinableObj {
 public:
  // The most components a pattern holds (one scale factor each).
  static constexpr int kMaxNbComponent = 20;

  // 0 points, no component, a default radiation (a sub-object), the option
  // "Use Integrated Profiles" and the fixed parameters "2Theta0",
  // "2ThetaDispl", "2ThetaTransp"; registered in gPowderPatternRegistry and
  // the global top-level registry.
  PowderPattern();
  // Deletes the components.
  ~PowderPattern() override;

  const std::string& GetClassName() const override;  // "PowderPattern"

  // ---- components
  // Attaches a component (the pattern then owns it); a scalable one gets
  // the parameter "Scale_" + its name. A 21st component is refused with
  // VarnexException and stays the caller's.
  void AddPowderPatternComponent(PowderPatternComponent& component);
  int GetNbPowderPatternComponent() const;
  const PowderPatternComponent& GetPowderPatternComponent(int i) const;
  PowderPatternComponent& GetPowderPatternComponent(int i);
  // The components in order; the pattern's panel mirrors this registry.
  ObjRegistry<PowderPatternComponent>& GetPowderPatternComponentRegistry() { return mPowderPatternComponentRegistry; }
  // Passes the cut-off to every component, then runs their Prepare.
  void Prepare() override;
  // Stored; reaches the components at the next Prepare.
  virtual void SetMaxSinThetaOvLambda(float max);
  float GetMaxSinThetaOvLambda() const { return mMaxSinThetaOvLambda; }

  // ---- grid and radiation (radians)
  // Stores the grid and stamps its clock; resizes nothing.
  void Set2ThetaGrid(float min, float step, unsigned long nbPoint);
  unsigned long GetNbPoints() const { return mNbPoint; }
  // Number of leading points at or below the cut-off, as last computed.
  unsigned long GetNbPointUsed() const { return mNbPointUsed; }
  float Get2ThetaMin() const { return m2ThetaMin; }
  float Get2ThetaStep() const { return m2ThetaStep; }
  // One step beyond the last point.
  float Get2ThetaMax() const;
  const RefinableObjClock& GetClock2ThetaGrid() const { return mClock2ThetaGrid; }
  const RefinableObjClock& GetClock2ThetaCorr() const { return mClock2ThetaCorr; }
  const RefinableObjClock& GetClockNbPointUsed() const { return mClockNbPointUsed; }

  const Radiation& GetRadiation() const { return mRadiation; }
  Radiation& GetRadiation() { return mRadiation; }
  void SetRadiationType(int type);
  void SetWavelength(float lambda);
  void SetWavelength(const std::string& tubeName, float alpha2Alpha1Ratio = 0.5f);
  float GetWavelength() const;

  // 2theta after the zero shift, specimen displacement and transparency:
  // 2theta + zero + D cos(theta) + T sin(2theta).
  float Get2ThetaCorr(float twoTheta) const;
  // Index of the grid point at or before the corrected position, truncated
  // toward zero; positions beyond the range of long saturate.
  long Get2ThetaCorrIndex(float twoTheta) const;
  // The corrected position in grid steps from the first point, before
  // truncation (what Get2ThetaCorrIndex truncates).
  float Get2ThetaCorrPosition(float twoTheta) const;

  // ---- data and results
  const VeskVector<float>& GetPowderPatternCalc();
  const VeskVector<float>& GetPowderPatternObs() const { return mPowderPatternObs; }
  const VeskVector<float>& GetPowderPatternObsSigma() const { return mPowderPatternObsSigma; }
  const VeskVector<float>& GetPowderPatternVariance() const { return mPowderPatternVariance; }
  const VeskVector<float>& GetPowderPatternWeight() const { return mPowderPatternWeight; }
  // The sum of the backgrounds, empty without background.
  const VeskVector<float>& GetPowderPatternBackgroundCalc() const { return mPowderPatternBackgroundCalc; }
  // The scaled sum of the components, its variance and the weights.
  void CalcPowderPattern();

  // Observed intensities on the grid already set: sigma = sqrt|Iobs| and
  // weights 1/sigma^2 (floored, see SetWeightToInvSigmaSq). A vector of
  // another size throws VarnexException and changes nothing.
  void SetPowderPatternObs(const VeskVector<float>& obs);
  void SetSigmaToSqrtIobs();
  // weight = 1/max(sigma, t)^2 with t = minRelatSigma x the largest |sigma|.
  void SetWeightToInvSigmaSq(float minRelatSigma = 0.001f);

  // ---- observed data from text files (PowderPatternImport.cpp)
  // Each reads the whole file before it changes anything: a file that
  // cannot be opened, or is malformed, throws VarnexException naming the
  // file (and line) and leaves the pattern as it was. Otherwise the grid,
  // the intensities, the sigmas (read, or sqrt|Iobs|) and the weights
  // (SetWeightToInvSigmaSq(0.001)) are new, the grid clock is stamped, the
  // panel refreshed and the grid told to the user. See
  // diffraction/PowderDataReaders.h for the formats.
  void ImportPowderPatternFullprof(const std::string& fileName);
  void ImportPowderPatternPSI_DMC(const std::string& fileName);
  void ImportPowderPatternILL_D1AD2B(const std::string& fileName);
  void ImportPowderPatternXdd(const std::string& fileName);
  void ImportPowderPatternSietronicsCPI(const std::string& fileName);
  // Lists of points after nbSkip leading lines.
  void ImportPowderPattern2ThetaObsSigma(const std::string& fileName, int nbSkip);
  void ImportPowderPattern2ThetaObs(const std::string& fileName, int nbSkip);
  void ImportPowderPatternMultiDetectorLLBG42(const std::string& fileName);
  void ImportPowderPatternFullprof4(const std::string& fileName);
  // The text table of "Save spectrum (text)": 2theta (degrees), Obs,
  // Sigma, Calc (as last computed) and Weight, one row per point; a value a
  // vector does not hold for the current grid is written as 0.
  void PrintObsCalcData(std::ostream& os) const;

  // Appends (min, max), keeping the regions in ascending start; the
  // integration intervals are rebuilt at their next use.
  void Add2ThetaExcludedRegion(float min2Theta, float max2Theta);
  const VeskVector<float>& GetExcludedRegionMin2Theta() const { return mExcludedRegionMin2Theta; }
  const VeskVector<float>& GetExcludedRegionMax2Theta() const { return mExcludedRegionMax2Theta; }

  // ---- statistics over the used points outside the excluded regions
  // sqrt(sum (calc - obs)^2 / sum obs^2); 0 without data or components.
  float GetR();
  // sqrt(sum w (calc - obs)^2 / sum w obs^2).
  float GetRw();
  // sum w (calc - obs)^2 after a fit of the scale factors for Rw; cached
  // until the pattern, a factor, the grid or the weights (new observed data
  // or sigmas) change.
  // With "Use Integrated Profiles" at "Yes (recommended)" (the default) the
  // same sum over the integration intervals, after the integrated fit.
  float GetChi2();
  // -1/2 sum ln w over the same points or intervals, computed with the last
  // chi-square.
  float GetChi2LogNorm() const { return mChi2LogNorm; }
  // Least-squares scale factors of the scalable components, minimising R
  // (unit weights) or Rw. A singular normal matrix (a pivot below 1e-30 x
  // its trace: proportional or empty phases) leaves the factors unchanged.
  void FitScaleFactorForR();
  void FitScaleFactorForRw();

  // ---- integrated statistics
  // Integration intervals: runs of used points around the components'
  // reflections (their Bragg limits), sorted, clipped to the used points,
  // overlaps split at the integer midpoint, cut by the excluded regions
  // (corrected 2theta); with the observed intensity, variance and weight
  // summed over each. Rebuilt when a component's limits, the used points,
  // the observed data or the excluded regions changed.
  void PrepareIntegratedRfactor();
  const VeskVector<long>& GetIntegrationIntervalFirst();
  const VeskVector<long>& GetIntegrationIntervalLast();
  const RefinableObjClock& GetClockIntegrationIntervals() const { return mClockIntegrationIntervals; }
  unsigned long GetNbIntegrationInterval() const { return mNbIntegrationInterval; }
  const VeskVector<float>& GetIntegratedObs() const { return mIntegratedObs; }
  const VeskVector<float>& GetIntegratedWeight() const { return mIntegratedWeight; }
  // The scaled sum of the components' integrated patterns, its variance
  // (observed plus the components') and the interval weights.
  void CalcPowderPatternIntegrated();
  const VeskVector<float>& GetPowderPatternIntegratedCalc();
  // Least-squares scale factors on the intervals with their weights; a
  // singular normal matrix keeps the factors.
  void FitScaleFactorForIntegratedRw();

  // ---- refinable-object interface
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  float GetLogLikelihood() const override;  // GetChi2() + the normalisation term
  unsigned int GetNbLSQFunction() const override;  // 1
  const VeskVector<float>& GetLSQCalc(int function) const override;
  const VeskVector<float>& GetLSQObs(int function) const override;
  const VeskVector<float>& GetLSQWeight(int function) const override;
  // One group for the scale factors, one for the other own parameters.
  void GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                    unsigned int& first) const override;

  virtual void Init();
  virtual void InitOptions();

  // ---- XML (PowderPatternXML.cpp): the "PowderPattern" element with its
  // parameters, options, radiation, components, observed data and excluded
  // regions. Each component element makes a new component (listed in
  // gPowderPatternComponentRegistry); the "PowderPatternComponent" link
  // after it attaches the newest component of its name with its scale
  // factor. A link naming no component, or one that a pattern holds
  // already, a 21st component and any malformed child are an XMLInputError;
  // the pattern is then as it was and the components its element made are
  // deleted again.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

 protected:
  // Brings mNbPointUsed up to date (clamped to [0, mNbPoint]).
  void CalcNbPointUsed();
  // The scale fit with unit weights (forR) or the pattern's weights.
  void FitScaleFactor(bool forR);
  // Calls f(begin, end) for each run of used points outside the excluded
  // regions, in ascending order.
  template <class F>
  void ForEachScoredRun(F f) const;
  // Variance and weights of the used points; clicks mClockWeight when a
  // weight changed.
  void CalcVarianceAndWeight();
  // Up-to-date -1/2 sum ln w over the scored points.
  float ChiSquareLogNorm();
  // The integrated branch of GetChi2.
  float GetIntegratedChi2();
  // Solves the normal equations m x = b of the n scale factors (m is n x n,
  // row by row, both destroyed) into x and records them in the fit
  // matrices; false, with nothing solved, when m is singular.
  bool SolveScaleFit(std::vector<double>& m, std::vector<double>& b, int n, std::vector<double>& x);
  // Lists the scalable components in mScalableComponentIndex; their number.
  int ListScalableComponents();
  // Sets the fitted factors x (one per listed component); when one changed,
  // forms the nbValue calculated values again as bg (the sum of the
  // unscalable components, or null) plus each factor times c[j], and says so.
  bool ApplyScaleFit(const std::vector<double>& x, const std::vector<const float*>& c, const float* bg, float* calc,
                     long nbValue);
  // The smallest total variance that counts for a weight: (0.001 x the
  // largest sigma)^2.
  float VarianceFloor() const;

  VeskVector<float> mPowderPatternCalc;
  VeskVector<float> mPowderPatternBackgroundCalc;
  VeskVector<float> mPowderPatternObs;
  VeskVector<float> mPowderPatternObsSigma;
  VeskVector<float> mPowderPatternWeight;
  VeskVector<float> mPowderPatternVariance;
  float m2ThetaMin;
  float m2ThetaStep;
  unsigned long mNbPoint;
  Radiation mRadiation;
  RefinableObjClock mClock2ThetaGrid;
  RefinableObjClock mClockPowderPatternCalc;
  RefinableObjClock mClock2ThetaCorr;
  RefinableObjClock mClockScaleFactor;
  VeskVector<float> mExcludedRegionMin2Theta;
  VeskVector<float> mExcludedRegionMax2Theta;
  float m2ThetaZero;
  float m2ThetaDisplacement;
  float m2ThetaTransparency;
  ObjRegistry<PowderPatternComponent> mPowderPatternComponentRegistry;
  VeskVector<float> mScaleFactor;
  VeskVector<int> mScalableComponentIndex;
  VeskMatrix<float> mFitScaleFactorM, mFitScaleFactorB, mFitScaleFactorX;
  RefObjOpt mOptUseIntegratedProfiles;
  float mChi2;
  float mChi2LogNorm;
  RefinableObjClock mClockChi2;
  float mMaxSinThetaOvLambda;
  unsigned long mNbPointUsed;
  // What the used count came from (wavelength, limit, 2theta corrections,
  // grid): a trial changes none of them, so the count is not redone.
  std::array<float, 7> mNbPointUsedInputs{};
  unsigned long mNbPointUsedGrid = 0;
  bool mNbPointUsedKnown = false;
  RefinableObjClock mClockNbPointUsed;
  VeskVector<float> mPowderPatternIntegratedCalc;
  VeskVector<float> mPowderPatternBackgroundIntegratedCalc;
  VeskVector<float> mPowderPatternIntegratedVariance;
  RefinableObjClock mClockPowderPatternIntegratedCalc;
  VeskVector<long> mIntegrationIntervalFirst;
  VeskVector<long> mIntegrationIntervalLast;
  unsigned long mNbIntegrationInterval = 0;
  VeskVector<float> mIntegratedObs;
  VeskVector<float> mIntegratedObsVariance;
  VeskVector<float> mIntegratedWeight;
  RefinableObjClock mClockIntegrationIntervals;
  // VarianceFloor() as of the last preparation of the intervals.
  float mIntegratedVarianceFloor = 0.0f;

 private:
  // Takes the last attached component off again (undo of a failed read):
  // it leaves the pattern with its scale factor parameter and has no parent.
  void DetachLastComponent();
  // Reads fileName in the given format and takes its data (the importers).
  void ImportPowderData(PowderDataFormat format, const std::string& fileName, int nbSkip);

  // Caches of the weights and of the normalisation term: the clock of the
  // last change of a sigma, of a weight, of the excluded regions, of the
  // last computation of the term and of the variance; whether a component
  // added a variance other than zero then.
  RefinableObjClock mClockSigma;
  RefinableObjClock mClockWeight;
  RefinableObjClock mClockExcludedRegion;
  RefinableObjClock mClockChi2LogNorm;
  RefinableObjClock mClockVariance;
  bool mVarianceHasModelPart = true;
  // The same for the intervals: last change of an interval weight, last
  // computation of -1/2 sum ln W and its value.
  RefinableObjClock mClockIntegratedWeight;
  RefinableObjClock mClockIntegratedLogNorm;
  float mIntegratedLogNorm = 0.0f;
};

// "List of all PowderPattern objects" and "List of all PowderPattern
// Components", in creation order (construct-on-first-use).
ObjRegistry<PowderPattern>& GlobalPowderPatternRegistry();
ObjRegistry<PowderPatternComponent>& GlobalPowderPatternComponentRegistry();

}  // namespace Varnex

// The registries under the names the rest of the code base uses.
#define gPowderPatternRegistry (::Varnex::GlobalPowderPatternRegistry())
#define gPowderPatternComponentRegistry (::Varnex::GlobalPowderPatternComponentRegistry())

#endif
