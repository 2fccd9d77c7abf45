#ifndef DREL_TESTS_POWDER_SUPPORT_H
#define DREL_TESTS_POWDER_SUPPORT_H
// Pieces the powder tests share: a component whose pattern the test sets,
// and a pattern that lets a test write its observed data and sigmas.
#include <memory>
#include <string>

#include "diffraction/PowderPattern.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace DrelTest {

constexpr double kDeg = 0.017453292519943295;

// Degrees as the float radians the pattern takes.
inline float Rad(double deg) { return static_cast<float>(deg * kDeg); }

// A component with a pattern and a variance given by the test; scalable
// like a crystal phase unless told otherwise.
class FixedComponent : public Varnex::PowderPatternComponent {
 public:
  explicit FixedComponent(const std::string& name, bool scalable = true) {
    SetName(name);
    mIsScalable = scalable;
  }
  void SetParentPowderPattern(Varnex::PowderPattern& p) override { mpParentPowderPattern = &p; }
  const Varnex::VeskVector<float>& GetPowderPatternCalc() override { return mPowderPatternCalc; }
  const Varnex::VeskVector<float>& GetPowderPatternCalcVariance() override { return mPowderPatternCalcVariance; }
  bool HasPowderPatternCalcVariance() const override { return mHasVariance; }
  void CalcPowderPattern() override {}
  void SetMaxSinThetaOvLambda(float) override {}
  void Prepare() override {}
  // The pattern summed over the parent's intervals; no variance there.
  IntegratedResult GetPowderPatternIntegratedCalc() override {
    CalcPowderPatternIntegrated();
    return {&mPowderPatternIntegratedCalc, &mClockPowderPatternIntegratedCalc};
  }
  IntegratedResult GetPowderPatternIntegratedCalcVariance() override {
    CalcPowderPatternIntegrated();
    return {&mPowderPatternIntegratedCalcVariance, &mClockPowderPatternIntegratedVariance};
  }
  void CalcPowderPatternIntegrated() override { IntegratePowderPatternCalc(); }
  // The reflections' point ranges given by SetBraggLimits, none before.
  void GetBraggLimits(const Varnex::VeskVector<long>*& first, const Varnex::VeskVector<long>*& last) override {
    first = mHasLimits ? &mFirst : nullptr;
    last = mHasLimits ? &mLast : nullptr;
  }
  void SetBraggLimits(const Varnex::VeskVector<long>& first, const Varnex::VeskVector<long>& last) {
    mFirst = first;
    mLast = last;
    mHasLimits = true;
    mClockBraggLimits.Click();
  }
  // A new pattern: stamps the pattern clock.
  void Set(const Varnex::VeskVector<float>& calc) {
    mPowderPatternCalc = calc;
    mClockPowderPatternCalc.Click();
  }
  void SetVariance(const Varnex::VeskVector<float>& v) {
    mPowderPatternCalcVariance = v;
    mHasVariance = true;
    mClockPowderPatternCalcVariance.Click();
    mClockPowderPatternCalc.Click();
  }

 private:
  bool mHasVariance = false;
  bool mHasLimits = false;
  Varnex::VeskVector<long> mFirst, mLast;
};

// A pattern whose observed data and sigmas a test may write directly.
class OpenPattern : public Varnex::PowderPattern {
 public:
  void SetObsAndSigma(const Varnex::VeskVector<float>& obs, const Varnex::VeskVector<float>& sigma) {
    mPowderPatternObs = obs;
    mPowderPatternObsSigma = sigma;
    SetWeightToInvSigmaSq(0.001f);
  }
  Varnex::VeskVector<float>& Obs() { return mPowderPatternObs; }
  float ScaleFactor(int i) const { return mScaleFactor(i); }
};

// An orthorhombic crystal (4.1 x b x 6.7 A) of two atoms, Fe at the origin
// and O at (0.31, 0.22, 0.13).
inline std::unique_ptr<Varnex::Crystal> TwoAtomCrystal(float b = 5.3f, const char* symbol = "P 1") {
  auto crystal = std::make_unique<Varnex::Crystal>(4.1f, b, 6.7f, symbol);
  auto* fe = new Varnex::ScatteringPowerAtom("Fe", "Fe", 0.5f);
  auto* o = new Varnex::ScatteringPowerAtom("O", "O", 1.0f);
  crystal->AddScatteringPower(fe);
  crystal->AddScatteringPower(o);
  crystal->AddScatterer(new Varnex::Atom(0.0f, 0.0f, 0.0f, "Fe1", fe));
  crystal->AddScatterer(new Varnex::Atom(0.31f, 0.22f, 0.13f, "O1", o));
  return crystal;
}

// A background through (deg0, i0) and (deg1, i1), 2theta in degrees.
inline Varnex::PowderPatternBackground* TwoPointBackground(double deg0, float i0, double deg1, float i1) {
  auto* bg = new Varnex::PowderPatternBackground;
  Varnex::VeskVector<float> t(2), y(2);
  t(0) = static_cast<float>(deg0 * kDeg);
  t(1) = static_cast<float>(deg1 * kDeg);
  y(0) = i0;
  y(1) = i1;
  bg->SetInterpPoints(t, y);
  return bg;
}

// n values a + b i.
inline Varnex::VeskVector<float> Ramp(long n, float a, float b) {
  Varnex::VeskVector<float> v(n);
  for (long i = 0; i < n; ++i) v(i) = a + b * static_cast<float>(i);
  return v;
}

}  // namespace DrelTest

#endif
