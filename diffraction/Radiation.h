#ifndef VARNEX_DIFFRACTION_RADIATION_H
#define VARNEX_DIFFRACTION_RADIATION_H
// The probe of one diffraction data set: neutrons or X-rays, one
// monochromatic line or the Kalpha1/Kalpha2 doublet of a laboratory tube,
// the wavelength, the tube's line separation and intensity ratio, and the
// beam's linear polarisation rate.
//
// Every data set owns one Radiation. The wavelength vector always holds
// exactly one element, the wavelength every diffraction formula uses (a
// tube's is the intensity-weighted mean of its doublet); the refinable
// parameter "Wavelength" points at it and clicks the wavelength clock.
#include <iosfwd>
#include <string>

#include "core/RefinableObj.h"
#include "core/VeskVector.h"

namespace Varnex {

class Radiation : public RefinableObj {
 public:
  // X-Ray, monochromatic, 1 A, no polarisation; the tube ratio 0.5.
  Radiation();
  // A new object with its own options, parameter and clocks, holding the
  // other's choices and values; its wavelength clock is clicked.
  Radiation(const Radiation& old);
  Radiation& operator=(const Radiation&) = delete;
  ~Radiation() override;

  const std::string& GetClassName() const override;  // "Radiation"
  // "Radiation: X-Ray,Wavelength= monochromatic: 1" and the like, one line
  // on standard output.
  void Print() const override;

  // 0 neutron, 1 X-ray. Setting neutrons also sets the polarisation rate to 0.
  int GetRadiationType() const { return mRadiationType.GetChoice(); }
  void SetRadiationType(int type);
  // 0 monochromatic, 1 X-ray tube.
  int GetSpectrumType() const { return mSpectrumType.GetChoice(); }

  const VeskVector<float>& GetWavelength() const { return mWavelength; }
  // Only the wavelength changes (the spectrum, tube name and ratio stay);
  // the wavelength clock is clicked.
  void SetWavelength(float lambda);
  // An X-ray tube ("Cu": the doublet, spectrum "X-Ray Tube", the mean
  // wavelength weighted by the ratio) or one of its lines ("CuA1":
  // monochromatic). Case does not matter. The name is looked up before
  // anything changes: an unknown one throws VarnexException.
  void SetWavelength(const std::string& tubeName, float alpha2Alpha1Ratio = 0.5f);

  const std::string& GetXRayTubeName() const { return mXRayTubeName; }
  float GetXRayTubeDeltaLambda() const { return mXRayTubeDeltaLambda; }
  float GetXRayTubeAlpha2Alpha1Ratio() const { return mXRayTubeAlpha2Alpha1Ratio; }
  float GetLinearPolarRate() const { return mLinearPolarRate; }
  // The panel row edits these three in place; no clock is clicked.
  float& XRayTubeDeltaLambda() { return mXRayTubeDeltaLambda; }
  float& XRayTubeAlpha2Alpha1Ratio() { return mXRayTubeAlpha2Alpha1Ratio; }
  float& LinearPolarRate() { return mLinearPolarRate; }

  // The "Radiation" element (RadiationXML.cpp). The writer leaves the line
  // of the end tag open: its caller ends it. The tube's line separation and
  // intensity ratio are written after the polarisation rate and win over
  // the values the "XRayTube" attribute takes from the line table. A failed
  // read (XMLInputError) leaves the radiation as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // Everything the reader may change, as it was when this was made: the
  // readers of the data sets that hold a radiation put it back with Restore
  // when their own element turns out malformed. Restore clicks the
  // wavelength clock.
  class Undo {
   public:
    explicit Undo(Radiation& radiation);
    void Restore();

   private:
    Radiation& mRadiation;
    int mType, mSpectrum;
    std::string mTube;
    float mDelta, mRatio, mRate;
    RefinableParUndo mWavelength;
  };

  const RefinableObjClock& GetClockWavelength() const { return mClockWavelength; }
  // The clock of the "Radiation" option: newer whenever the type changed.
  const RefinableObjClock& GetClockRadiation() const { return mRadiationType.GetClock(); }

 private:
  // Options and the "Wavelength" parameter, shared by both constructors.
  void InitRadiation();

  RefObjOpt mRadiationType;
  RefObjOpt mSpectrumType;
  VeskVector<float> mWavelength;
  std::string mXRayTubeName;
  float mXRayTubeDeltaLambda;
  float mXRayTubeAlpha2Alpha1Ratio;
  RefinableObjClock mClockWavelength;
  float mLinearPolarRate;
};

}  // namespace Varnex

#endif
