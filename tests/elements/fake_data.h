// A data set with given reflections and radiation, for the scattering powers
// to compute their factors from. Its sin(theta)/lambda is given, not
// computed from a crystal, and its radiation type may be 2 (electrons).
#ifndef DREL_TESTS_ELEMENTS_FAKE_DATA_H
#define DREL_TESTS_ELEMENTS_FAKE_DATA_H
#include <vector>

#include "diffraction/ScatteringData.h"

namespace DrelTest {

class FakeData : public Varnex::ScatteringData {
 public:
  // radiation: 0 neutron, 1 X-ray, 2 electron; s: sin(theta)/lambda, ascending.
  FakeData(int radiation, const std::vector<float>& s, float wavelength = 1.5406f,
           float maxSinThetaOvLambda = 10.0f)
      : mRadiation(radiation), mWavelength(wavelength) {
    SetReflections(s);
    mMaxSinThetaOvLambda = maxSinThetaOvLambda;
  }
  void SetReflections(const std::vector<float>& s) {
    mNbRefl = static_cast<long>(s.size());
    mSinThetaLambda.resize(mNbRefl);
    for (long i = 0; i < mNbRefl; ++i) mSinThetaLambda(i) = s[i];
  }
  FakeData* CreateCopy() const override {
    return new FakeData(mRadiation, std::vector<float>(mSinThetaLambda.data(), mSinThetaLambda.data() + mNbRefl),
                        mWavelength, mMaxSinThetaOvLambda);
  }
  const Varnex::Radiation& GetRadiation() const override { return mRadiationObj; }
  int GetRadiationType() const override { return mRadiation; }
  Varnex::VeskVector<float> GetWavelength() const override {
    Varnex::VeskVector<float> w(1);
    w(0) = mWavelength;
    return w;
  }
  int mRadiation;
  float mWavelength;
  Varnex::Radiation mRadiationObj;

 protected:
  void CalcSinThetaLambda() const override {}
};

}  // namespace DrelTest

#endif
