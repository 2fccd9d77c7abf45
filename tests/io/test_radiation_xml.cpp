// The "Radiation" element: the monochromatic and tube forms, the tube's
// saved ratio and separation, files without them, and malformed elements.
#include <gtest/gtest.h>

#include <sstream>

#include "core/XMLVeskTag.h"
#include "diffraction/Radiation.h"
#include "io_support.h"

using namespace Varnex;

namespace {

// Level 1 indents the element by two blanks, which the expected text in the first test includes.
std::string Xml(const Radiation& r) {
  std::ostringstream os;
  r.XMLOutput(os, 1);
  return os.str();
}

// The tag's constructor takes the opening tag from the stream, and XMLInput then goes on from
// there for the children. Both must use the same stream, in this order.
void Read(Radiation& r, const std::string& text) {
  std::istringstream is(text);
  XMLVeskTag tag(is);
  r.XMLInput(is, tag);
}

class RadiationXmlTest : public DrelTest::IoTest {};

TEST_F(RadiationXmlTest, MonochromaticAndTubeElementsReadBack) {
  Radiation mono;
  mono.SetWavelength(0.7f);
  mono.LinearPolarRate() = 0.25f;
  const std::string text = Xml(mono);
  // Compares the whole element, so the order of the children, their defaults and the limits 0.05
  // to 20 of the wavelength are all fixed by this text.
  EXPECT_EQ(text,
            "  <Radiation>\n"
            "    <Option Name=\"Radiation\" Choice=\"1\" ChoiceName=\"X-Ray\"/>\n"
            "    <Option Name=\"Spectrum\" Choice=\"0\" ChoiceName=\"Monochromatic\"/>\n"
            "    <LinearPolarRate>0.25</LinearPolarRate>\n"
            "    <XRayTubeDeltaLambda>0</XRayTubeDeltaLambda>\n"
            "    <XRayTubeAlpha2Alpha1Ratio>0.5</XRayTubeAlpha2Alpha1Ratio>\n"
            "    <Par Refined=\"0\" Limited=\"1\" Min=\"0.05\" Max=\"20\" Name=\"Wavelength\">0.7</Par>\n"
            "  </Radiation>");
  Radiation back;
  Read(back, text);
  EXPECT_EQ(Xml(back), text);

  // The tube's ratio and separation, edited in the panel, survive.
  Radiation tube;
  // Both values differ from those the table gives for Cu, a ratio of 0.5 and a separation of
  // 0.00383. A reader that let the table overwrite the saved children would fail below.
  tube.SetWavelength("Cu", 0.4f);
  tube.XRayTubeDeltaLambda() = 0.005f;
  const std::string tubeText = Xml(tube);
  EXPECT_NE(tubeText.find("<Radiation XRayTube=\"Cu\">"), std::string::npos) << tubeText;
  Radiation tubeBack;
  Read(tubeBack, tubeText);
  EXPECT_EQ(tubeBack.GetSpectrumType(), 1);
  EXPECT_EQ(tubeBack.GetXRayTubeName(), "Cu");
  EXPECT_FLOAT_EQ(tubeBack.GetXRayTubeAlpha2Alpha1Ratio(), 0.4f);
  EXPECT_FLOAT_EQ(tubeBack.GetXRayTubeDeltaLambda(), 0.005f);
  EXPECT_NEAR(tubeBack.GetWavelength()(0), tube.GetWavelength()(0), 1e-5f);
  EXPECT_EQ(Xml(tubeBack), tubeText);
}

TEST_F(RadiationXmlTest, ChildrenWinOverTheTubeTable) {
  // A file of a writer that did not save the ratio: the table's values.
  Radiation old;
  Read(old, "<Radiation XRayTube=\"Cu\"><Option Name=\"Spectrum\" Choice=\"1\"/></Radiation>");
  EXPECT_FLOAT_EQ(old.GetXRayTubeAlpha2Alpha1Ratio(), 0.5f);
  EXPECT_NEAR(old.GetXRayTubeDeltaLambda(), 0.00383f, 1e-6f);
  Radiation mo;
  // The tube attribute alone selects spectrum 1, as there is no Option here. The wavelength child
  // is read over the tube's own value, and the element "Unknown" is passed over without an error.
  Read(mo, "<Radiation XRayTube=\"Mo\"><LinearPolarRate>0.5</LinearPolarRate>"
           "<Par Name=\"Wavelength\">0.71</Par><Unknown/></Radiation>");
  EXPECT_EQ(mo.GetXRayTubeName(), "Mo");
  EXPECT_EQ(mo.GetSpectrumType(), 1);
  EXPECT_FLOAT_EQ(mo.GetLinearPolarRate(), 0.5f);
  EXPECT_FLOAT_EQ(mo.GetWavelength()(0), 0.71f);
  // A tube spectrum chosen by the option alone names no tube: it is written
  // without the attribute and reads back the same.
  Radiation bare;
  Read(bare, "<Radiation><Option Name=\"Spectrum\" Choice=\"1\"/></Radiation>");
  EXPECT_EQ(bare.GetSpectrumType(), 1);
  const std::string text = Xml(bare);
  EXPECT_EQ(text.find("XRayTube="), std::string::npos) << text;
  Radiation bareBack;
  Read(bareBack, text);
  EXPECT_EQ(Xml(bareBack), text);
}

TEST_F(RadiationXmlTest, MalformedElementsLeaveTheRadiationAsItWas) {
  Radiation r;
  // Starts from a tube, a ratio and a polarisation rate that the bad elements do not use, so a
  // value taken over from one of them would show in the text.
  r.SetWavelength("Ag", 0.3f);
  r.LinearPolarRate() = 0.1f;
  const std::string before = Xml(r);
  // Most cases hold something valid ahead of the fault, which a reader could have applied before
  // it failed. 1e40 is a well-formed number but exceeds the largest float, about 3.4e38; the last
  // element lacks its closing tag.
  const char* const bad[] = {
      "<Radiation XRayTube=\"Zz\"></Radiation>",
      "<Radiation XRayTube=\"Cu\"><Option Name=\"Spectrum\" Choice=\"2\"/></Radiation>",
      "<Radiation><Option Name=\"Radiation\" Choice=\"0\"/><LinearPolarRate>half</LinearPolarRate></Radiation>",
      "<Radiation XRayTube=\"Mo\"><XRayTubeAlpha2Alpha1Ratio>0.2</XRayTubeAlpha2Alpha1Ratio>"
      "<Par Name=\"Wavelength\">1e40</Par></Radiation>",
      "<Radiation XRayTube=\"Mo\"><LinearPolarRate>0.5</LinearPolarRate>",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Read(r, text), XMLInputError);
    EXPECT_EQ(Xml(r), before);
  }
}

}  // namespace
