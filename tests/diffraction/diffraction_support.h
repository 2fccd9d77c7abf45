/*
 * Lets tests choose the inputs of a structure factor calculation directly and look at its
 * intermediate results. TestData supplies its own radiation through GetRadiation(), takes
 * reflections as a flat list of integers and exposes inherited clocks and cached arrays for
 * reading. FixedResonancePower answers requests for resonant terms with constants, whatever
 * reflections are asked for.
 */
#ifndef DREL_TESTS_DIFFRACTION_SUPPORT_H
#define DREL_TESTS_DIFFRACTION_SUPPORT_H
// A concrete data set with its own radiation, opened for the tests, and a
// power whose resonant terms are given.
#include <cmath>
#include <string>
#include <vector>

#include "diffraction/ScatteringData.h"
#include "model/ScatteringPower.h"

namespace DrelTest {

class TestData : public Varnex::ScatteringData {
 public:
  explicit TestData(float lambda = 1.5406f) { mRadiation.SetWavelength(lambda); }
  // RefinableObj is a virtual base, so this most derived class has to construct it; it is
  // default-constructed here, not copied from old. The rest comes from the ScatteringData copy and
  // the radiation.
  TestData(const TestData& old) : Varnex::RefinableObj(), Varnex::ScatteringData(old), mRadiation(old.mRadiation) {}
  TestData* CreateCopy() const override { return new TestData(*this); }
  const Varnex::Radiation& GetRadiation() const override { return mRadiation; }
  Varnex::Radiation& Radiation() { return mRadiation; }

  // Takes the indices as consecutive triplets: {1,0,0, 0,2,0} gives n = 2, h = (1, 0), k = (0, 2)
  // and l = (0, 0). One or two numbers left over at the end are dropped by the integer division.
  void SetHKL(const std::vector<int>& hkl) {
    const long n = static_cast<long>(hkl.size() / 3);
    Varnex::VeskVector<float> h(n), k(n), l(n);
    for (long i = 0; i < n; ++i) {
      h(i) = static_cast<float>(hkl[3 * i]);
      k(i) = static_cast<float>(hkl[3 * i + 1]);
      l(i) = static_cast<float>(hkl[3 * i + 2]);
    }
    ScatteringData::SetHKL(h, k, l);
  }
  using ScatteringData::SetHKL;
  using ScatteringData::SortReflectionByTheta;

  // The clocks and caches the tests look at.
  const Varnex::RefinableObjClock& ClockGeom() const { return mClockGeomStructFact; }
  // These accessors return references to the live members, so a test comparing before and after a
  // calculation must keep its own copy.
  const Varnex::RefinableObjClock& ClockScatt() const { return mClockScattFactor; }
  const Varnex::RefinableObjClock& ClockThermic() const { return mClockThermicFact; }
  const Varnex::RefinableObjClock& ClockF() const { return mClockStructFactor; }
  const Varnex::VeskVector<float>& RealGeom(int p) const { return mvRealGeomSF[p]; }
  const Varnex::VeskVector<float>& ImagGeom(int p) const { return mvImagGeomSF[p]; }
  const Varnex::VeskVector<int>& ExpectedIntensityFactor() const { return mExpectedIntensityFactor; }
  int NbPower() const { return mNbScatteringPower; }

 private:
  Varnex::Radiation mRadiation;
};

// An atomic power whose f' and f'' are the given numbers.
class FixedResonancePower : public Varnex::ScatteringPowerAtom {
 public:
  FixedResonancePower(const std::string& name, const std::string& symbol, float biso, float fprime, float fsecond)
      : Varnex::ScatteringPowerAtom(name, symbol, biso), mFprime(fprime), mFsecond(fsecond) {}
  Varnex::VeskMatrix<float> GetResonantScattFactReal(const Varnex::ReflectionView&, int) const override {
    return One(mFprime);
  }
  Varnex::VeskMatrix<float> GetResonantScattFactImag(const Varnex::ReflectionView&, int) const override {
    return One(mFsecond);
  }

 private:
  // The 1 x 1 size does not depend on the number of reflections: one value stands for all of them.
  static Varnex::VeskMatrix<float> One(float v) {
    Varnex::VeskMatrix<float> m(1, 1);
    m(0, 0) = v;
    return m;
  }
  float mFprime, mFsecond;
};

inline float Radians(double degrees) { return static_cast<float>(degrees * M_PI / 180.0); }

}  // namespace DrelTest

#endif
