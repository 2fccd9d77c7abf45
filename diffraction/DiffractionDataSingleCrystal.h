#ifndef VARNEX_DIFFRACTION_DIFFRACTIONDATASINGLECRYSTAL_H
#define VARNEX_DIFFRACTION_DIFFRACTIONDATASINGLECRYSTAL_H
// A single-crystal data set: reflections h k l with observed intensities,
// their standard deviations and weights, compared with the intensities
// calculated from one crystal.
//
// Icalc = scale * |F(hkl)|^2. The scale factor is a plain value, refitted by
// least squares (FitScaleFactorForRw before every optimisation trial). The
// agreement factors, over the used reflections (or, with the twinning
// correction, over groups of metrically equivalent reflections, those that
// share one sin(theta)/lambda within 1e-4 of the group's first):
//   Rw   = sqrt(sum w (calc - obs)^2 / sum w obs^2)
//   R    = sqrt(sum (calc - obs)^2 / sum obs^2)   (0 when a denominator is 0)
//   Chi2 = sum w (calc - obs)^2, also the log-likelihood the optimiser
//          minimises.
// Rw, R and Chi2 bring Icalc up to date first; the scale fits use the Icalc
// last computed (computed first only when there is none for the current
// list).
//
// Observed data come from the two plain-text imports (h k l Iobs, and
// h k l Iobs sigma; the caller gives the number of rows), from SetHklIobs
// or from a simulation (GenHKLFullSpace, after which Iobs = 100, sigma = 1,
// weight = 1). An import that fails leaves the data set as it was.
//
// Every instance enters the registry of all single-crystal data sets and
// the registry of top-level objects, and leaves both when destroyed.
#include <iosfwd>
#include <string>

#include "core/ObjRegistry.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "diffraction/Radiation.h"
#include "diffraction/ScatteringData.h"

namespace Varnex {

class Crystal;

class DiffractionDataSingleCrystal : public ScatteringData {
 public:
  // Empty: no observed data, scale 1, twinning "None", X-ray 1 A.
  DiffractionDataSingleCrystal();
  // The same, computing from this crystal.
  explicit DiffractionDataSingleCrystal(Crystal& crystal);
  // The reflection list, observed data, weights, Icalc, scale factor and
  // radiation of old, and its twinning choice; registered like the others.
  DiffractionDataSingleCrystal(const DiffractionDataSingleCrystal& old);
  DiffractionDataSingleCrystal& operator=(const DiffractionDataSingleCrystal&) = delete;
  ~DiffractionDataSingleCrystal() override;

  DiffractionDataSingleCrystal* CreateCopy() const override;
  const std::string& GetClassName() const override;  // "DiffractionDataSingleCrystal"

  // ---- radiation (owned)
  const Radiation& GetRadiation() const override;
  Radiation& GetRadiation();
  void SetRadiationType(int type);
  void SetWavelength(float lambda);
  void SetWavelength(const std::string& tubeName, float alpha2Alpha1Ratio = 0.5f);

  // ---- data in and out
  // The list becomes these reflections (in this order) with these Iobs and
  // sigma; every weight is 0 and every multiplicity 1 (the caller sets the
  // weights afterwards). The five vectors must have one length.
  void SetHklIobs(const VeskVector<long>& h, const VeskVector<long>& k, const VeskVector<long>& l,
                  const VeskVector<float>& iobs, const VeskVector<float>& sigma);
  // One weight per reflection.
  void SetWeight(const VeskVector<float>& weight);
  const VeskVector<float>& GetIobs() const { return mIobs; }
  const VeskVector<float>& GetSigma() const { return mSigma; }
  const VeskVector<float>& GetWeight() const { return mWeight; }
  // Brought up to date first.
  const VeskVector<float>& GetIcalc() const;
  float GetScaleFactor() const { return mScaleFactor; }
  bool HasObservedData() const { return mHasObservedData; }

  // nbRefl rows of "h k l Iobs" (whitespace-separated numbers) from the
  // start of the file; sigma = sqrt(|Iobs|); weight = 1/Iobs, or 1/t below
  // the threshold t = 1e-6 max(Iobs). The header count is not used. Then
  // the list is sorted by sin(theta)/lambda. A file that ends early gives
  // the complete rows it holds (with a message). VarnexException, and
  // nothing changed, for a file that cannot be opened, holds no complete
  // row, holds anything but numbers where a row is expected, or whose
  // every Iobs is 0 or negative; and when no crystal is set.
  void ImportHklIobs(const std::string& fileName, long nbRefl, int skipLines = 0);
  // The same with "h k l Iobs sigma" rows after skipLines header lines;
  // weight = 1/sigma^2, or 1/t^2 below t = 1e-3 max(sigma); refused when
  // every sigma is 0 or negative.
  void ImportHklIobsSigma(const std::string& fileName, long nbRefl, int skipLines = 0);
  // A text table of the reflections (with Iobs when there are observed
  // data) and Icalc, theta, sin(theta)/lambda and F. The previous file is
  // replaced only once the new one is complete; false, with a message, if
  // it could not be written.
  bool SaveHKLIobsIcalc(const std::string& fileName) const;
  // Console tables.
  void PrintObsData() const;
  void PrintObsCalcData() const;

  // ---- agreement factors and fits (0, or nothing done, without observed data)
  float Rw() const;
  float R() const;
  float Chi2() const;
  // scale *= s with s = sum w calc obs / sum w calc^2 (w = 1 for R); a fit
  // whose s is not finite and positive (no calculated intensity) changes
  // nothing.
  void FitScaleFactorForRw();
  void FitScaleFactorForR();
  // FitScaleFactorForR, then R.
  float GetBestRFactor();
  // sigma = sqrt(|Iobs|).
  void SetSigmaToSqrtIobs();
  // weight = 1/sigma^2 where sigma >= minRelatSigma * max|sigma|, else 0.
  void SetWeightToInvSigmaSq(float minRelatSigma = 1e-3f);
  // Not available for single-crystal data: always VarnexException.
  void SetUseOnlyLowAngleData(bool useOnlyLowAngle, float angle = 0.f);

  // Simulation: the base list, then Iobs = 100, sigma = 1, weight = 1 for
  // every reflection kept.
  void GenHKLFullSpace(float maxTheta, bool useMultiplicity = false) override;

  // ---- optimisation interface
  // The base move, then FitScaleFactorForRw.
  void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) override;
  float GetLogLikelihood() const override;  // Chi2
  unsigned int GetNbLSQFunction() const override;  // 1
  const VeskVector<float>& GetLSQCalc(int function) const override;    // Icalc
  const VeskVector<float>& GetLSQObs(int function) const override;     // Iobs
  const VeskVector<float>& GetLSQWeight(int function) const override;  // weight

  // ---- XML (DiffractionDataSingleCrystalXML.cpp): the
  // "DiffractionDataSingleCrystal" element. The reader finds its "Crystal"
  // in the registry of crystals (a name that none carries is an
  // XMLInputError); without the attribute the data set has no crystal and
  // keeps the reflections in file order. With a crystal the reflections are
  // sorted by sin(theta)/lambda and the scale factor is refitted. A failed
  // read leaves the data set as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // The data set owns no parameter of its own; says so on standard output.
  virtual void InitRefParList();

 protected:
  // The base sort, and Iobs, sigma and weight follow their reflections.
  VeskVector<long> SortReflectionByTheta(float maxTheta = -1.0f) override;

 private:
  // Members and registrations shared by the constructors.
  void InitSingleCrystal(int twinningChoice);
  void CalcIcalc() const;
  void PrepareTwinningCalc() const;
  // The vectors the agreement factors compare, and their length.
  long ComparedVectors(const float*& calc, const float*& obs, const float*& weight) const;
  void FitScaleFactor(bool weighted);
  // sqrt(sum w (calc - obs)^2 / sum w obs^2), w = 1 unless weighted; 0 for
  // a zero denominator.
  float AgreementFactor(bool weighted) const;
  // Reads the rows of a file into temporaries and commits them.
  void ImportHkl(const std::string& fileName, long nbRefl, int skipLines, bool withSigma);
  // Iobs = 100, sigma = 1, weight = 1 for every reflection.
  void SetDefaultObservedValues();
  // Icalc and the twinning groups changed by the factor s.
  void ApplyScale(float s);

  bool mHasObservedData = false;
  VeskVector<float> mIobs;
  VeskVector<float> mSigma;
  VeskVector<float> mWeight;
  mutable VeskVector<float> mIcalc;
  float mScaleFactor = 1.f;
  mutable float mChi2 = 0.f;
  mutable RefinableObjClock mClockIcalc;
  RefinableObjClock mClockScaleFactor;
  mutable RefinableObjClock mClockChi2;
  // Clicked when the weights change, so that Chi2 follows them too.
  RefinableObjClock mClockWeight;
  RefObjOpt mTwinningOption;
  mutable VeskVector<float> mTwinnedIobsSum;
  mutable VeskVector<float> mTwinnedIcalcSum;
  mutable VeskVector<float> mTwinnedWeight;
  mutable VeskVector<long> mTwinnedGroupEnd;
  mutable RefinableObjClock mClockTwinnedGroup;
  Radiation mRadiation;
};

// "Global DiffractionDataSingleCrystal Registry": every single-crystal data
// set, in creation order (made on first use; never owns them).
ObjRegistry<DiffractionDataSingleCrystal>& GlobalDiffractionDataSingleCrystalRegistry();

}  // namespace Varnex

// The registry under the name the rest of the code base uses.
#define gDiffractionDataSingleCrystalRegistry (::Varnex::GlobalDiffractionDataSingleCrystalRegistry())

#endif
