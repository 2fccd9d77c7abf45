// The sphere scattering power: defaults, its closed-form factor, and its XML.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/Hooks.h"
#include "core/XMLVeskTag.h"
#include "fake_data.h"
#include "model/ScatteringPowerSphere.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::FakeData;

namespace {

class NoDump : public ::testing::Environment {
 public:
  void SetUp() override { SetSaveAllObjectsHook(nullptr); }
};
::testing::Environment* const kNoDump = ::testing::AddGlobalTestEnvironment(new NoDump);

// Reads one sphere element from text, as the crystal's reader does.
void ReadSphere(ScatteringPowerSphere& sphere, const std::string& text) {
  std::istringstream in(text);
  XMLVeskTag start;
  in >> start;
  ASSERT_EQ(start.GetName(), "ScatteringPowerSphere");
  DrelTest::CoutCapture quiet;  // the reader echoes each "Par" tag
  sphere.XMLInput(in, start);
}

}  // namespace

TEST(ScatteringPowerSphere, Defaults) {
  DrelTest::CoutCapture out;
  ScatteringPowerSphere s;
  EXPECT_EQ(out.str(), "Creating scattering power for fullerene\n");
  EXPECT_EQ(s.GetName(), "C60");
  EXPECT_EQ(s.GetClassName(), "ScatteringPowerSphere");
  EXPECT_FLOAT_EQ(s.GetRadius(), 3.56f);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s.GetColourRGB()[i], 0.2f);
  EXPECT_GE(gScatteringPowerRegistry.Find(s), 0);
  ASSERT_EQ(s.GetNbPar(), 2);
  const RefinablePar* r = s.GetPar("Radius");
  const RefinablePar* b = s.GetPar("Biso");
  ASSERT_TRUE(r && b);
  EXPECT_TRUE(r->IsFixed() && r->IsLimited() && b->IsFixed() && b->IsLimited());
  EXPECT_FLOAT_EQ(r->GetValue(), 3.56f);
  EXPECT_FLOAT_EQ(r->GetMin(), 3.0f);
  EXPECT_FLOAT_EQ(r->GetMax(), 5.0f);
  EXPECT_EQ(r->GetType(), static_cast<const RefParType*>(gRefParTypeScatteringPower));
  EXPECT_FLOAT_EQ(b->GetValue(), 1.0f);
  EXPECT_EQ(b->GetType(), static_cast<const RefParType*>(gRefParTypeIsotropic));

  // Parameter changes click the power's clock.
  RefinableObjClock before = s.GetClockScatteringPower();
  s.GetPar("Radius")->SetValue(4.0f);
  EXPECT_TRUE(s.GetClockScatteringPower() > before);
  EXPECT_FLOAT_EQ(s.GetRadius(), 4.0f);
  before = s.GetClockScatteringPower();
  s.GetPar("Biso")->SetValue(2.0f);
  EXPECT_TRUE(s.GetClockScatteringPower() > before);
}

TEST(ScatteringPowerSphere, FormFactorIsTheShellsClosedForm) {
  DrelTest::CoutCapture quiet;
  ScatteringPowerSphere s;
  const double R = 3.56;
  // A shell of radius R: sin(QR)/(QR) with Q = 4 pi s, first zero at QR = pi.
  const float zero = static_cast<float>(1.0 / (4.0 * R));
  const std::vector<float> stol = {0.01f, 0.05f, zero, zero * 1.01f, 0.3f, 0.6f, 1.2f};
  for (int radiation : {0, 1}) {
    FakeData data(radiation, stol);
    const VeskVector<float> f = s.GetScatteringFactor(data);
    ASSERT_EQ(f.size(), static_cast<long>(stol.size()));
    for (std::size_t i = 0; i < stol.size(); ++i) {
      const double x = 4.0 * M_PI * R * stol[i];
      EXPECT_NEAR(f(i), std::sin(x) / x, 1e-6) << "s=" << stol[i];
    }
    EXPECT_NEAR(f(2), 0.0f, 1e-6f);
    EXPECT_LT(f(3), 0.0f);
    EXPECT_EQ(s.GetForwardScatteringFactor(radiation), 1.0f);
    EXPECT_EQ(s.GetResonantScattFactReal(data)(0, 0), 0.0f);
    EXPECT_EQ(s.GetResonantScattFactImag(data)(0, 0), 0.0f);
  }
  // Reflections past the used limit are not computed (they keep QR).
  FakeData limited(1, {0.1f, 0.2f, 0.5f}, 1.5406f, 0.25f);
  const VeskVector<float> f = s.GetScatteringFactor(limited);
  EXPECT_NEAR(f(1), std::sin(4 * M_PI * R * 0.2) / (4 * M_PI * R * 0.2), 1e-6);
  EXPECT_NEAR(f(2), 4 * M_PI * R * 0.5, 1e-4);
  // s = 0 gives the limit 1.
  FakeData origin(1, {0.0f, 0.1f});
  EXPECT_EQ(s.GetScatteringFactor(origin)(0), 1.0f);
}

TEST(ScatteringPowerSphere, TemperatureFactorUsesTheSpheresOwnB) {
  DrelTest::CoutCapture quiet;
  ScatteringPowerSphere s;
  FakeData data(1, {0.1f, 0.4f});
  s.GetPar("Biso")->SetValue(2.0f);
  s.SetBiso(4.0f);  // the base's B: not the sphere's
  const VeskVector<float> t = s.GetTemperatureFactor(data);
  EXPECT_FLOAT_EQ(t(0), std::exp(-2.0f * 0.01f));
  EXPECT_FLOAT_EQ(t(1), std::exp(-2.0f * 0.16f));
  EXPECT_FLOAT_EQ(s.GetBiso(), 4.0f);
}

TEST(ScatteringPowerSphere, XMLRoundTrip) {
  DrelTest::CoutCapture quiet;
  ScatteringPowerSphere a;
  a.SetName("Ball \"big\" & round");
  a.GetPar("Radius")->SetValue(4.25f);
  a.GetPar("Radius")->SetIsFixed(false);
  a.GetPar("Biso")->SetValue(1.75f);
  a.GetPar("Biso")->SetHumanMax(4.0f);
  a.SetColour(0.1f, 0.5f, 0.9f);
  std::ostringstream out;
  a.XMLOutput(out, 1);
  const std::string text = out.str();
  // Layout: start tag at the given level, children one level deeper.
  EXPECT_EQ(text.rfind("  <ScatteringPowerSphere Name=\"Ball &quot;big&quot; &amp; round\">\n    <Par ", 0), 0u)
      << text;
  EXPECT_NE(text.find("\n    <RGBColour>0.1 0.5 0.9</RGBColour>\n  </ScatteringPowerSphere>\n"), std::string::npos)
      << text;

  ScatteringPowerSphere b;
  ReadSphere(b, text);
  EXPECT_EQ(b.GetName(), a.GetName());
  EXPECT_FLOAT_EQ(b.GetRadius(), 4.25f);
  EXPECT_FALSE(b.GetPar("Radius")->IsFixed());
  EXPECT_TRUE(b.GetPar("Biso")->IsFixed());
  EXPECT_FLOAT_EQ(b.GetPar("Biso")->GetValue(), 1.75f);
  EXPECT_FLOAT_EQ(b.GetPar("Biso")->GetMax(), 4.0f);
  EXPECT_FLOAT_EQ(b.GetPar("Radius")->GetMin(), 3.0f);
  EXPECT_FLOAT_EQ(b.GetColourRGB()[0], 0.1f);
  EXPECT_FLOAT_EQ(b.GetColourRGB()[2], 0.9f);
  std::ostringstream again;
  b.XMLOutput(again, 1);
  EXPECT_EQ(again.str(), text);
}

TEST(ScatteringPowerSphere, XMLReadingDefaultsAndErrors) {
  DrelTest::CoutCapture quiet;
  {
    // A radius given; other tags are skipped; no colour keeps the default.
    ScatteringPowerSphere s;
    s.GetPar("Radius")->SetValue(4.5f);
    ReadSphere(s,
               "<ScatteringPowerSphere Name=\"S1\" Symbol=\"ignored\">\n"
               "  <Par Refined=\"0\" Limited=\"1\" Min=\"3\" Max=\"5\" Name=\"Radius\">4</Par>\n"
               "  <Unknown a=\"1\"/>\n"
               "  <Par Refined=\"0\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"Other\">0.5</Par>\n"
               "</ScatteringPowerSphere>\n");
    EXPECT_EQ(s.GetName(), "S1");
    EXPECT_FLOAT_EQ(s.GetRadius(), 4.0f);
    EXPECT_FLOAT_EQ(s.GetColourRGB()[1], 0.2f);
  }
  {
    // Without a radius the reader's reset to 3.56 stands.
    ScatteringPowerSphere s;
    s.GetPar("Radius")->SetValue(4.5f);
    ReadSphere(s, "<ScatteringPowerSphere Name=\"S2\">\n</ScatteringPowerSphere>\n");
    EXPECT_FLOAT_EQ(s.GetRadius(), 3.56f);
    EXPECT_EQ(s.GetNbPar(), 2);
  }
  const char* bad[] = {
      // the input ends inside the element
      "<ScatteringPowerSphere Name=\"S3\">\n  <RGBColour>0.1 0.2 0.3</RGBColour>\n",
      // colour: too few, too many, not numbers, out of range
      "<ScatteringPowerSphere Name=\"S4\"><RGBColour>0.1 0.2</RGBColour></ScatteringPowerSphere>",
      "<ScatteringPowerSphere Name=\"S5\"><RGBColour>0.1 0.2 0.3 0.4</RGBColour></ScatteringPowerSphere>",
      "<ScatteringPowerSphere Name=\"S6\"><RGBColour>0.1 x 0.3</RGBColour></ScatteringPowerSphere>",
      "<ScatteringPowerSphere Name=\"S7\"><RGBColour>0.1 0.2 1.5</RGBColour></ScatteringPowerSphere>",
  };
  for (const char* text : bad) {
    ScatteringPowerSphere s;
    EXPECT_THROW(ReadSphere(s, text), XMLInputError) << text;
  }
}

// A failed read leaves the sphere exactly as it was, although the reader
// renames and resets it first and the element set a radius before its
// fault; the colour's end tag is checked.
TEST(ScatteringPowerSphere, FailedReadChangesNothing) {
  DrelTest::CoutCapture quiet;
  const std::string head =
      "<ScatteringPowerSphere Name=\"renamed\">\n"
      "  <Par Refined=\"1\" Limited=\"1\" Min=\"3.5\" Max=\"4.5\" Name=\"Radius\">4</Par>\n"
      "  <Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"3\" Name=\"Biso\">2.5</Par>\n";
  const std::string tails[] = {
      "  <RGBColour>0.1 0.2 red</RGBColour>\n</ScatteringPowerSphere>\n",
      "  <RGBColour>0.1 0.2 0.3</ScatteringPowerSphere>\n",  // end tag of the element
      "  <RGBColour>0.1 0.2 0.3<Par Name=\"Radius\">3</Par></RGBColour>\n</ScatteringPowerSphere>\n",
      "  <Par Name=\"Biso\">9e39</Par>\n</ScatteringPowerSphere>\n",
      "  <Par Name=\"Radius\">4</Other>\n</ScatteringPowerSphere>\n",
      "  <RGBColour>0.1 0.2 0.3</RGBColour>\n",  // truncated
  };
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    ScatteringPowerSphere s;
    s.SetName("kept");
    s.GetPar("Radius")->SetValue(4.75f);
    s.GetPar("Biso")->SetValue(1.5f);
    s.SetColour(0.9f, 0.8f, 0.7f);
    std::ostringstream before;
    s.XMLOutput(before, 0);
    EXPECT_THROW(ReadSphere(s, head + tail), XMLInputError);
    std::ostringstream after;
    s.XMLOutput(after, 0);
    EXPECT_EQ(after.str(), before.str());
  }
  // The sound element changes it all.
  ScatteringPowerSphere s;
  ReadSphere(s, head + "  <RGBColour>0.1 0.2 0.3</RGBColour>\n</ScatteringPowerSphere>\n");
  EXPECT_EQ(s.GetName(), "renamed");
  EXPECT_FLOAT_EQ(s.GetRadius(), 4.f);
  EXPECT_FALSE(s.GetPar("Radius")->IsFixed());
  EXPECT_FLOAT_EQ(s.GetPar("Biso")->GetValue(), 2.5f);
  EXPECT_FLOAT_EQ(s.GetColourRGB()[2], 0.3f);
}

// The reader's reset of the radius is a change the scattering factors must
// see: the power's clock moves with it.
TEST(ScatteringPowerSphere, ResetOfTheRadiusClicksTheClock) {
  DrelTest::CoutCapture quiet;
  ScatteringPowerSphere s;
  s.GetPar("Radius")->SetValue(4.5f);
  RefinableObjClock seen = s.GetClockScatteringPower();
  ReadSphere(s, "<ScatteringPowerSphere Name=\"S\">\n</ScatteringPowerSphere>\n");
  EXPECT_FLOAT_EQ(s.GetRadius(), 3.56f);
  EXPECT_TRUE(s.GetClockScatteringPower() > seen);
  seen = s.GetClockScatteringPower();
  s.Init("S", 3.56f);  // no change, no click
  EXPECT_FALSE(s.GetClockScatteringPower() > seen);
}
