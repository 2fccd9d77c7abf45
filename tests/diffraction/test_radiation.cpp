// Radiation: defaults, X-ray tubes and lines with their worked values, the
// clocks, and the diffraction parameter kinds.
#include <gtest/gtest.h>

#include <string>

#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/Radiation.h"
#include "support/capture.h"

using namespace Varnex;

namespace {
// Clears the save-all-objects hook before the first test runs. The registration below happens
// during static initialisation, and googletest takes ownership of the object. The unnamed
// namespace keeps this class apart from the one of the same name in test_structure_factors.cpp.
class NoDump : public ::testing::Environment {
 public:
  void SetUp() override { SetSaveAllObjectsHook(nullptr); }
};
::testing::Environment* const kNoDump = ::testing::AddGlobalTestEnvironment(new NoDump);

// The text is read while the capture is still in place; the capture ends with the function, so
// later output is not collected.
std::string Printed(const Radiation& r) {
  DrelTest::CoutCapture cap;
  r.Print();
  return cap.str();
}
}  // namespace

TEST(Radiation, Defaults) {
  Radiation r;
  EXPECT_EQ(r.GetClassName(), "Radiation");
  // Type 1 is the one printed as X-Ray below, and choice 0 of the same option is Neutron. Spectrum
  // 0 prints as monochromatic.
  EXPECT_EQ(r.GetRadiationType(), 1);
  EXPECT_EQ(r.GetSpectrumType(), 0);
  ASSERT_EQ(r.GetWavelength().size(), 1);
  EXPECT_FLOAT_EQ(r.GetWavelength()(0), 1.0f);
  EXPECT_FLOAT_EQ(r.GetXRayTubeAlpha2Alpha1Ratio(), 0.5f);
  EXPECT_FLOAT_EQ(r.GetLinearPolarRate(), 0.0f);
  EXPECT_EQ(Printed(r), "Radiation: X-Ray,Wavelength= monochromatic: 1\n");
  ASSERT_EQ(r.GetNbOption(), 2);
  EXPECT_EQ(r.GetOption(0).GetName(), "Radiation");
  EXPECT_EQ(r.GetOption(0).GetChoiceName(0), "Neutron");
  EXPECT_EQ(r.GetOption(1).GetName(), "Spectrum");
  EXPECT_EQ(r.GetOption(1).GetChoiceName(1), "X-Ray Tube");
  const RefinablePar* par = r.GetPar("Wavelength");
  ASSERT_NE(par, nullptr);
  // The wavelength starts out fixed, so a refinement leaves it alone until it is freed, and its
  // limits of 0.05 and 20 are already in force.
  EXPECT_TRUE(par->IsFixed());
  EXPECT_TRUE(par->IsLimited());
  EXPECT_FLOAT_EQ(par->GetMin(), 0.05f);
  EXPECT_FLOAT_EQ(par->GetMax(), 20.0f);
  // The cast gives both sides of the comparison the same pointer type.
  EXPECT_EQ(par->GetType(), static_cast<const RefParType*>(gRefParTypeWavelength));
}

TEST(Radiation, TubesGiveTheWorkedValues) {
  struct Case {
    const char* tube;
    float delta, lambda;
  };
  // The wavelength is the mean of the two lines weighted by their ratio, lambda1 + delta x ratio /
  // (1 + ratio). For Cu at ratio 0.5 that is 1.54056 + 0.00383 / 3 = 1.54184. The lower-case "cu"
  // must give the same numbers, and the name is kept as it was typed.
  const Case cases[] = {{"Cr", 0.00391f, 2.29100f}, {"Fe", 0.00394f, 1.93735f}, {"Cu", 0.00383f, 1.54184f},
                        {"Mo", 0.00429f, 0.71073f}, {"Ag", 0.00439f, 0.56087f}, {"cu", 0.00383f, 1.54184f}};
  for (const Case& c : cases) {
    Radiation r;
    // A non-zero rate and type 0 are set first, so that the checks below can tell a real reset
    // from the defaults: choosing a tube must leave type 1 and rate 0.
    r.LinearPolarRate() = 0.3f;
    r.SetRadiationType(0);
    r.SetWavelength(c.tube, 0.5f);
    EXPECT_EQ(r.GetRadiationType(), 1) << c.tube;
    EXPECT_EQ(r.GetSpectrumType(), 1) << c.tube;
    EXPECT_EQ(r.GetXRayTubeName(), c.tube);
    EXPECT_NEAR(r.GetXRayTubeDeltaLambda(), c.delta, 5e-6f) << c.tube;
    EXPECT_NEAR(r.GetWavelength()(0), c.lambda, 5e-6f) << c.tube;
    EXPECT_FLOAT_EQ(r.GetLinearPolarRate(), 0.0f);
  }
  Radiation r;
  r.SetWavelength("Cu", 0.5f);
  EXPECT_EQ(Printed(r), "Radiation: X-Ray,Wavelength= tube: Cu, Alpha1/Alpha2= 0.5\n");
}

TEST(Radiation, LinesAndHandSetWavelengths) {
  Radiation r;
  // The ratios 0.4 and 0.9 differ so that the check below shows which of the two calls set the
  // stored one.
  r.SetWavelength("Mo", 0.4f);
  r.SetWavelength("CuA1", 0.9f);  // a line keeps the tube's ratio
  EXPECT_EQ(r.GetSpectrumType(), 0);
  EXPECT_FLOAT_EQ(r.GetWavelength()(0), 1.54056f);
  EXPECT_FLOAT_EQ(r.GetXRayTubeAlpha2Alpha1Ratio(), 0.4f);

  r.SetWavelength("Mo", 0.5f);
  // A wavelength given as a number replaces the value alone: the spectrum type and the tube name
  // stay those of the last tube, so neither tells by itself where the wavelength came from.
  r.SetWavelength(1.2f);
  EXPECT_FLOAT_EQ(r.GetWavelength()(0), 1.2f);
  EXPECT_EQ(r.GetSpectrumType(), 1);
  EXPECT_EQ(r.GetXRayTubeName(), "Mo");
}

TEST(Radiation, UnknownTubeIsAnErrorAndChangesNothing) {
  Radiation r;
  r.SetWavelength("Cu", 0.5f);
  // An unknown element, an unknown line of a known element, an empty name and an element without a
  // tube entry must all take the same error path.
  for (const char* name : {"Xx", "CuA3", "", "W"}) {
    DrelTest::CoutCapture cap;
    try {
      r.SetWavelength(name, 0.2f);
      ADD_FAILURE() << "accepted " << name;
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find("unknown X-ray tube"), std::string::npos);
    }
  }
  // The failed calls passed the ratio 0.2, so finding 0.5 here shows that the name is rejected
  // before any state is written.
  EXPECT_EQ(r.GetXRayTubeName(), "Cu");
  EXPECT_NEAR(r.GetWavelength()(0), 1.54184f, 5e-6f);
  EXPECT_FLOAT_EQ(r.GetXRayTubeAlpha2Alpha1Ratio(), 0.5f);
}

TEST(Radiation, ClocksAndCopy) {
  Radiation r;
  r.LinearPolarRate() = 0.25f;
  RefinableObjClock before = r.GetClockWavelength();
  r.SetWavelength(1.0f);  // same value: still a click
  EXPECT_TRUE(r.GetClockWavelength() > before);
  before = r.GetClockWavelength();
  // Setting the value through the parameter must tick the same clock as SetWavelength does, or
  // caches that depend on the wavelength would go stale during a refinement.
  r.GetPar("Wavelength")->SetValue(1.3f);
  EXPECT_TRUE(r.GetClockWavelength() > before);
  const RefinableObjClock typeClock = r.GetClockRadiation();
  // Setting the type it already has keeps the polarisation rate; only the change from 1 to 0 below
  // resets it.
  r.SetRadiationType(1);
  EXPECT_FLOAT_EQ(r.GetLinearPolarRate(), 0.25f);
  r.SetRadiationType(0);
  EXPECT_TRUE(r.GetClockRadiation() > typeClock);
  EXPECT_FLOAT_EQ(r.GetLinearPolarRate(), 0.0f);

  r.SetWavelength("Fe", 0.45f);
  // Choosing the Fe tube has set the type to 1, which is also the default. Going back to 0 makes
  // sure the copy is checked with a value it could not have by default.
  r.SetRadiationType(0);
  Radiation copy(r);
  EXPECT_EQ(copy.GetRadiationType(), 0);
  EXPECT_EQ(copy.GetSpectrumType(), 1);
  EXPECT_EQ(copy.GetXRayTubeName(), "Fe");
  EXPECT_FLOAT_EQ(copy.GetWavelength()(0), r.GetWavelength()(0));
  EXPECT_FLOAT_EQ(copy.GetXRayTubeDeltaLambda(), r.GetXRayTubeDeltaLambda());
  EXPECT_FLOAT_EQ(copy.GetXRayTubeAlpha2Alpha1Ratio(), 0.45f);
  // The copy's clock must be later than the source's, so that whatever compares clocks sees the
  // copied wavelength as new.
  EXPECT_TRUE(copy.GetClockWavelength() > r.GetClockWavelength());
  // Its parameter controls its own wavelength.
  copy.GetPar("Wavelength")->SetValue(2.0f);
  EXPECT_FLOAT_EQ(copy.GetWavelength()(0), 2.0f);
  EXPECT_NE(r.GetWavelength()(0), 2.0f);
}

TEST(DiffractionParTypes, Tree) {
  struct Case {
    const RefParType* type;
    const char* name;
    const RefParType* parent;
  };
  // The table is local so that the type pointers are read when the test runs. At namespace scope
  // they could be read before another translation unit has initialised them. Parents are compared
  // by address, so an equal name under another object would not pass.
  const Case cases[] = {
      {gRefParTypeScatteringData, "Scattering Data", gRefParTypeVarnex},
      {gRefParTypeScaleFactor, "Scale Factor", gRefParTypeVarnex},
      {gRefParTypeProfile, "Profile", gRefParTypeScatteringData},
      {gRefParTypeProfileType, "Type", gRefParTypeProfile},
      {gRefParTypeProfileWidth, "Width", gRefParTypeProfile},
      {gRefParTypeProfileAsymmetry, "Asymmetry", gRefParTypeProfile},
      {gRefParTypeCorrection, "Correction", gRefParTypeScatteringData},
      {gRefParTypeIntensities, "Intensities", gRefParTypeCorrection},
      {gRefParTypeAbsorption, "Absorption", gRefParTypeIntensities},
      {gRefParTypePolarization, "Polarization", gRefParTypeIntensities},
      {gRefParTypeExtinction, "Extinction", gRefParTypeIntensities},
      {gRefParTypeReflectionsPositions, "Reflections Positions", gRefParTypeCorrection},
      {gRefParTypeBackground, "Background", gRefParTypeScatteringData},
      {gRefParTypeRadiation, "Radiation", gRefParTypeVarnex},
      {gRefParTypeWavelength, "Wavelength", gRefParTypeRadiation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type->GetName(), c.name);
    EXPECT_EQ(c.type->GetParent(), c.parent) << c.name;
  }
}
