// Lorentz, polarisation and slit-aperture factors against their closed
// forms, and their clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "diffraction/ScatteringCorr.h"
#include "diffraction_support.h"
#include "model/Crystal.h"

using namespace Varnex;
using DrelTest::TestData;

namespace {
struct CorrFixture {
  // The four reflections 1 0 0, 0 2 1, 3 1 2 and 4 4 4 all lie within reach of this wavelength.
  // The farthest, 4 4 4, has 1/2d = 0.505, so sin(theta) = 0.778 and no closed form below divides
  // by zero.
  CorrFixture() : cryst(new Crystal(6, 7, 8, "P 1")), data(1.5406f) {
    data.SetCrystal(*cryst);
    data.SetHKL({1, 0, 0, 0, 2, 1, 3, 1, 2, 4, 4, 4});
  }
  // Declared before data, so it is built first and destroyed last: the crystal outlives the data
  // set that refers to it.
  std::unique_ptr<Crystal> cryst;
  TestData data;
};
}  // namespace

TEST(Corrections, ClosedForms) {
  CorrFixture f;
  LorentzCorr lorentz(f.data);
  PowderSlitApertureCorr slit(f.data);
  PolarizationCorr polar(f.data);
  EXPECT_EQ(lorentz.GetName(), "LorentzCorr");
  EXPECT_EQ(slit.GetClassName(), "PowderSlitApertureCorr");
  EXPECT_EQ(polar.GetName(), "PolarizationCorr");
  const VeskVector<float>& theta = f.data.GetTheta();
  for (float rate : {0.0f, 0.4f, 1.0f}) {
    f.data.Radiation().LinearPolarRate() = rate;
    // A runs from 1 (rate 0) through 0.6 / 1.4 = 0.429 (rate 0.4) to 0 (rate 1), where the
    // polarisation factor becomes 1 at every angle.
    const double a = (1.0 - rate) / (1.0 + rate);
    for (long i = 0; i < f.data.GetNbRefl(); ++i) {
      const double t = theta(i);
      EXPECT_NEAR(lorentz.GetCorr()(i), 1 / std::sin(2 * t), 1e-5 / std::sin(2 * t));
      EXPECT_NEAR(slit.GetCorr()(i), 1 / std::sin(t), 1e-5 / std::sin(t));
      EXPECT_NEAR(polar.GetCorr()(i), (1 + a * std::pow(std::cos(2 * t), 2)) / (1 + a), 1e-6) << rate;
      // Each factor may be off by a relative 1e-5, so their product is allowed twice that.
      EXPECT_NEAR(lorentz.GetCorr()(i) * slit.GetCorr()(i), 1 / (std::sin(t) * std::sin(2 * t)),
                  2e-5 / (std::sin(t) * std::sin(2 * t)));
    }
  }
}

TEST(Corrections, Clocks) {
  CorrFixture f;
  LorentzCorr lorentz(f.data);
  PolarizationCorr polar(f.data);
  lorentz.GetCorr();
  polar.GetCorr();
  RefinableObjClock l = lorentz.GetClockCorr(), p = polar.GetClockCorr();
  lorentz.GetCorr();
  polar.GetCorr();
  EXPECT_FALSE(lorentz.GetClockCorr() > l);
  EXPECT_FALSE(polar.GetClockCorr() > p);
  // A change of A below one part in 10^4 keeps the factors.
  f.data.Radiation().LinearPolarRate() = 0.00001f;
  // The rate 0.00001 gives A = 0.99998, a change of 2e-5 from 1, so the clock must stay.
  polar.GetCorr();
  EXPECT_FALSE(polar.GetClockCorr() > p);
  // A new cell refills everything.
  f.cryst->GetPar("a")->SetValue(6.5f);
  lorentz.GetCorr();
  polar.GetCorr();
  EXPECT_TRUE(lorentz.GetClockCorr() > f.data.GetClockTheta());
  EXPECT_TRUE(polar.GetClockCorr() > f.data.GetClockTheta());
  // A fully polarised beam (A = 0) refills at every call, with factors 1.
  f.data.Radiation().LinearPolarRate() = 1.0f;
  polar.GetCorr();
  // The clock is read after the refill for the new rate, so the later tick can come only from the
  // repeated call.
  p = polar.GetClockCorr();
  EXPECT_FLOAT_EQ(polar.GetCorr()(2), 1.0f);
  EXPECT_TRUE(polar.GetClockCorr() > p);
}
