// The data sets in the whole file: a single-crystal set with a tube
// radiation, a set without crystal, powder patterns with a background, two
// phases (one textured, one without crystal), excluded regions and empty
// lists; malformed data elements.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "io_support.h"
#include "model/Crystal.h"

using namespace Varnex;
using namespace DrelTest;

namespace {

// The cell sets the resolution order the tests expect: with a, b, c = 5, 6, 7 and right angles, d
// is 5 for 1 0 0, about 4.56 for 0 1 1 and 3.5 for 0 0 2.
const char* const kCrystal = R"(
  <Crystal Name="Test" SpaceGroup="P m m m">
    <Par Name="a">5</Par><Par Name="b">6</Par><Par Name="c">7</Par>
    <ScatteringPowerAtom Name="O" Symbol="O"/>
    <Atom Name="O1" ScattPow="O"><Par Name="x">0.1</Par><Par Name="y">0.2</Par><Par Name="z">0.3</Par></Atom>
  </Crystal>)";

// The last column is 1/sigma^2: a sigma of 4 gives 0.0625. The rows of "HKL" and "Loose" both
// stand out of resolution order, which lets a test tell a sorted set from one kept as read.
const char* const kSingleCrystal = R"(
  <DiffractionDataSingleCrystal Name="HKL" Crystal="Test">
    <Radiation XRayTube="Cu">
      <Option Name="Spectrum" Choice="1"/>
      <XRayTubeAlpha2Alpha1Ratio>0.4</XRayTubeAlpha2Alpha1Ratio>
    </Radiation>
    <Par Name="globalBiso">0.25</Par>
    <Option Name="Twinning correction" Choice="0"/>
    <MaxSinThetaOvLambda>0.6</MaxSinThetaOvLambda>
    <HKLIobsSigmaWeightList>
      0 0 2 80 4 0.0625
      1 0 0 250 5 0.04
      0 1 1 120 3 0.111111
    </HKLIobsSigmaWeightList>
  </DiffractionDataSingleCrystal>
  <DiffractionDataSingleCrystal Name="Empty" Crystal="Test">
    <HKLIobsSigmaWeightList>
    </HKLIobsSigmaWeightList>
  </DiffractionDataSingleCrystal>
  <DiffractionDataSingleCrystal Name="Loose">
    <HKLIobsSigmaWeightList>
      2 0 0 10 1 1
      1 0 0 20 2 0.25
    </HKLIobsSigmaWeightList>
  </DiffractionDataSingleCrystal>)";

// Values stand out of order here: the background points run 40, 10, 25 degrees, and the region
// 30-32 comes before 12-14. Each component is defined first and then attached by a
// PowderPatternComponent that names it. The malformed cases search for exact pieces of this text,
// so a change of spacing or numbers can break them.
const char* const kPowder = R"(
  <PowderPattern Name="P">
    <Par Name="2ThetaZero">0.01</Par>
    <Option Name="Use Integrated Profiles" Choice="0"/>
    <Radiation><Par Name="Wavelength">1.5</Par></Radiation>
    <MaxSinThetaOvLambda>0.4</MaxSinThetaOvLambda>
    <PowderPatternBackground Name="Bkg" Interpolation="Spline">
      <TThetaIntensityList>
        40 90 0
        10 120 1
        25 100 0
      </TThetaIntensityList>
    </PowderPatternBackground>
    <PowderPatternComponent Scale="1" Name="Bkg"/>
    <PowderPatternCrystal Name="Phase" Crystal="Test" IgnoreImagScattFact="0" NeedLorentzCorr="0">
      <Option Name="Profile Type" Choice="0"/>
      <Par Name="W">0.01</Par><Par Name="Eta0">0.3</Par><Par Name="globalBiso">0.5</Par>
      <TextureMarchDollase>
        <TexturePhaseMarchDollase>
          <Par Name="Fraction">0.3</Par><Par Name="MarchCoeff">0.8</Par>
          <Par Name="H">1</Par><Par Name="K">0</Par><Par Name="L">0</Par>
        </TexturePhaseMarchDollase>
        <TexturePhaseMarchDollase>
          <Par Name="Fraction">0.2</Par><Par Name="MarchCoeff">1.5</Par>
          <Par Name="H">0</Par><Par Name="K">0</Par><Par Name="L">1</Par>
        </TexturePhaseMarchDollase>
      </TextureMarchDollase>
    </PowderPatternCrystal>
    <PowderPatternComponent Scale="2.5" Name="Phase"/>
    <PowderPatternCrystal Name="NoCrystal"/>
    <PowderPatternComponent Name="NoCrystal"/>
    <IobsSigmaWeightList TThetaMin="10" TThetaStep="0.05">
      100 10 0.01
      120 11 0.008
      90 9.5 0.011
      80 9 0.0125
      70 8 0.015
    </IobsSigmaWeightList>
    <Exclude2Theta>30 32</Exclude2Theta>
    <Exclude2Theta>12 14</Exclude2Theta>
  </PowderPattern>
  <PowderPattern Name="Empty">
    <PowderPatternBackground Name="Bkg"><TThetaIntensityList></TThetaIntensityList></PowderPatternBackground>
    <PowderPatternComponent Name="Bkg"/>
    <IobsSigmaWeightList TThetaMin="5" TThetaStep="0.1">
    </IobsSigmaWeightList>
  </PowderPattern>)";

// The crystal goes ahead of the data, whose elements refer to it by the name "Test".
std::string Work(const std::string& data) {
  return "<Varnex Date=\"x\">" + std::string(kCrystal) + data + "\n</Varnex>";
}

class DataXmlTest : public IoTest {};

TEST_F(DataXmlTest, SingleCrystalDataReadBackSortedWithTheTubeRatio) {
  LoadText(Work(kSingleCrystal));
  // Fatal, because the GetObj calls below need all three sets to exist.
  ASSERT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), 3);
  const DiffractionDataSingleCrystal& d = gDiffractionDataSingleCrystalRegistry.GetObj(0);
  // Compares addresses: the set must refer to the loaded crystal itself, not to an equal one.
  EXPECT_EQ(d.GetCrystal(), &gCrystalRegistry.GetObj(0));
  EXPECT_EQ(d.GetRadiation().GetXRayTubeName(), "Cu");
  EXPECT_FLOAT_EQ(d.GetRadiation().GetXRayTubeAlpha2Alpha1Ratio(), 0.4f);
  EXPECT_FLOAT_EQ(d.GetMaxSinThetaOvLambda(), 0.6f);
  ASSERT_EQ(d.GetNbRefl(), 3);
  // Sorted by sin(theta)/lambda: 1 0 0 (d = 5), 0 1 1, 0 0 2 (d = 3.5).
  EXPECT_FLOAT_EQ(d.GetH()(0), 1.f);
  EXPECT_FLOAT_EQ(d.GetL()(2), 2.f);
  // The other columns must move together with their indices: 250 belongs to 1 0 0, which was read
  // second, and the weight 0.0625 to 0 0 2, which was read first.
  EXPECT_FLOAT_EQ(d.GetIobs()(0), 250.f);
  EXPECT_FLOAT_EQ(d.GetWeight()(2), 0.0625f);
  EXPECT_GT(d.GetScaleFactor(), 0.f);
  EXPECT_NE(d.GetScaleFactor(), 1.f);  // refitted to the crystal
  // The set without crystal keeps its rows as read and is written without one.
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetObj(1).GetNbRefl(), 0);  // an empty list
  const DiffractionDataSingleCrystal& loose = gDiffractionDataSingleCrystalRegistry.GetObj(2);
  EXPECT_EQ(loose.GetCrystal(), nullptr);
  EXPECT_FLOAT_EQ(loose.GetH()(0), 2.f);
  // RoundTrip deletes every object and loads new ones, so the references d and loose must not be
  // used from here on; only the returned text is checked.
  const std::string text = RoundTrip();
  // The pattern closes the tag straight after the name, so a written Crystal attribute would make
  // the search fail.
  EXPECT_NE(text.find("<DiffractionDataSingleCrystal Name=\"Loose\">\n"), std::string::npos);
  EXPECT_NE(text.find("      1 0 0 250 5 0.04 \n"), std::string::npos) << text;
}

TEST_F(DataXmlTest, PowderPatternsWithComponentsTexturesAndEmptyListsReadBack) {
  LoadText(Work(kPowder));
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 2);
  PowderPattern& p = gPowderPatternRegistry.GetObj(0);
  EXPECT_EQ(p.GetName(), "P");
  EXPECT_EQ(p.GetOption(0).GetChoice(), 0);
  // The file's element is called "2ThetaZero" and is in degrees; the parameter in memory is
  // "2Theta0" and in radians, here about 1.745e-4.
  EXPECT_NEAR(p.GetPar("2Theta0")->GetValue(), 0.01 * kDeg, 1e-8);
  EXPECT_FLOAT_EQ(p.GetWavelength(), 1.5f);
  // One component for each link, in the order of the links: "Bkg", "Phase", "NoCrystal". The
  // indices below rely on it.
  ASSERT_EQ(p.GetNbPowderPatternComponent(), 3);
  // A cast to a reference throws std::bad_cast when the component has another type, which fails
  // the test instead of going on with a null pointer.
  const auto& bkg = dynamic_cast<const PowderPatternBackground&>(p.GetPowderPatternComponent(0));
  ASSERT_EQ(bkg.GetNbInterpPoint(), 3);
  EXPECT_EQ(bkg.GetInterpolationType(), 1);
  // Points in ascending 2theta; the refined flag follows its point.
  EXPECT_NEAR(bkg.GetInterpPoint2Theta()(0), 10 * kDeg, 1e-7);
  EXPECT_FLOAT_EQ(bkg.GetInterpPointIntensity()(0), 120.f);
  // The 10 degree point was written second with flag 1 and is now index 0, free to refine. Index 1
  // is the 25 degree point, written last with flag 0.
  EXPECT_FALSE(bkg.GetParByIndex(0).IsFixed());
  EXPECT_TRUE(bkg.GetParByIndex(1).IsFixed());
  auto& phase = dynamic_cast<PowderPatternDiffraction&>(p.GetPowderPatternComponent(1));
  EXPECT_EQ(phase.GetCrystal(), &gCrystalRegistry.GetObj(0));
  EXPECT_FALSE(phase.GetIgnoreImagScattFact());
  EXPECT_EQ(phase.GetTexture().GetNbPhase(), 2);
  EXPECT_FLOAT_EQ(phase.GetTexture().GetMarchCoeff(1), 1.5f);
  EXPECT_FLOAT_EQ(phase.GetPar("Eta0")->GetValue(), 0.3f);
  // The Scale attribute of the link ends up as a parameter of the pattern, not of the component,
  // under the name "Scale_" followed by the component's name.
  EXPECT_FLOAT_EQ(p.GetPar("Scale_Phase")->GetValue(), 2.5f);
  EXPECT_EQ(dynamic_cast<const PowderPatternDiffraction&>(p.GetPowderPatternComponent(2)).GetCrystal(), nullptr);
  ASSERT_EQ(p.GetNbPoints(), 5u);
  EXPECT_NEAR(p.Get2ThetaStep(), 0.05 * kDeg, 1e-8);
  // Sigma is 11 in this row, so a recomputed 1/sigma^2 would be about 0.00826 and fail the
  // comparison.
  EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(1), 0.008f);  // as stored
  ASSERT_EQ(p.GetExcludedRegionMin2Theta().size(), 2);
  EXPECT_NEAR(p.GetExcludedRegionMin2Theta()(0), 12 * kDeg, 1e-7);  // sorted
  const PowderPattern& empty = gPowderPatternRegistry.GetObj(1);
  EXPECT_EQ(empty.GetNbPoints(), 0u);
  EXPECT_EQ(dynamic_cast<const PowderPatternBackground&>(empty.GetPowderPatternComponent(0)).GetNbInterpPoint(), 0);

  // The references taken above (p, bkg, phase, empty) end their use here, since RoundTrip replaces
  // the objects behind them.
  const std::string text = RoundTrip();
  // The input element had no IgnoreImagScattFact, so the 1 written here is the default; "Phase"
  // above shows that an explicit 0 is kept.
  EXPECT_NE(text.find("<PowderPatternCrystal Name=\"NoCrystal\" IgnoreImagScattFact=\"1\">"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<PowderPatternComponent Scale=\"2.5\" Name=\"Phase\"/>"), std::string::npos);
  EXPECT_NE(text.find("<Exclude2Theta>12 14</Exclude2Theta>"), std::string::npos);
}

// The link always finds the component made last of its name: two patterns
// whose backgrounds share a name each attach their own.
TEST_F(DataXmlTest, LinksFindTheNewestComponentOfTheirName) {
  // Component 0 is named "Bkg" in both patterns of this text, and the second is read while the
  // first is already in memory.
  LoadText(Work(kPowder));
  const PowderPattern& p = gPowderPatternRegistry.GetObj(0);
  const PowderPattern& e = gPowderPatternRegistry.GetObj(1);
  EXPECT_NE(&p.GetPowderPatternComponent(0), &e.GetPowderPatternComponent(0));
  EXPECT_EQ(p.GetPowderPatternComponent(0).GetParentPowderPattern(), &p);
  EXPECT_EQ(e.GetPowderPatternComponent(0).GetParentPowderPattern(), &e);
}

TEST_F(DataXmlTest, MalformedDataElementsLeaveMemoryAsItWas) {
  // The unedited text must load, or the refusals below would prove nothing about the single edit
  // each case makes. It also fills memory, so that a refused load has something it could damage.
  LoadText(Work(std::string(kSingleCrystal) + kPowder));
  const std::vector<const void*> before = TopLevelObjects();
  const std::string savedBefore = SavedText();
  const std::string work = Work(std::string(kSingleCrystal) + kPowder);
  std::string many;
  // Makes B0 to B20, each defined and linked at once. Placed at the start of the pattern "Empty",
  // the first twenty fill it and B20 is the one too many.
  for (int i = 0; i < 21; ++i)
    many += "<PowderPatternBackground Name=\"B" + std::to_string(i) + "\"/><PowderPatternComponent Name=\"B" +
            std::to_string(i) + "\"/>";
  // Each case changes one spot of the good text, and Replace touches only the first match. Where a
  // string occurs more than once, the search text therefore carries enough context to pick the
  // place, as the line break before "<Radiation" does. The last case stops after three complete
  // rows, before the fourth.
  const RefusedLoad cases[] = {
      {"a data set naming a missing crystal", Replace(work, "Crystal=\"Test\">\n    <Radiation", "Crystal=\"Nope\">\n    <Radiation"),
       "no crystal named \"Nope\""},
      {"a phase naming a missing crystal", Replace(work, "Name=\"Phase\" Crystal=\"Test\"", "Name=\"Phase\" Crystal=\"Nope\""),
       "no crystal named \"Nope\""},
      {"a link naming no component", Replace(work, "Scale=\"2.5\" Name=\"Phase\"", "Scale=\"2.5\" Name=\"Nope\""),
       "no component named \"Nope\""},
      {"a component linked twice", Replace(work, "<PowderPatternComponent Name=\"NoCrystal\"/>",
                                           "<PowderPatternComponent Name=\"NoCrystal\"/><PowderPatternComponent Name=\"NoCrystal\"/>"),
       "belongs to the powder pattern \"P\" already"},
      {"a 21st component", Replace(work, "<PowderPattern Name=\"Empty\">", "<PowderPattern Name=\"Empty\">" + many),
       "more than 20 components"},
      {"a profile type out of range", Replace(work, "\"Profile Type\" Choice=\"0\"", "\"Profile Type\" Choice=\"3\""),
       "Profile Type"},
      {"a spectrum out of range", Replace(work, "\"Spectrum\" Choice=\"1\"", "\"Spectrum\" Choice=\"2\""), "Spectrum"},
      {"an unknown pattern option", Replace(work, "Use Integrated Profiles", "Use Magic"), "no option \"Use Magic\""},
      {"a texture direction 0 0 0", Replace(work, "<Par Name=\"H\">0</Par><Par Name=\"K\">0</Par><Par Name=\"L\">1</Par>",
                                            "<Par Name=\"H\">0</Par><Par Name=\"K\">0</Par><Par Name=\"L\">0</Par>"),
       "(0, 0, 0)"},
      {"a short HKL row", Replace(work, "0 1 1 120 3 0.111111", "0 1 1 120 3"), "fewer than six"},
      {"an HKL row 0 0 0", Replace(work, "0 1 1 120 3 0.111111", "0 0 0 120 3 0.1"), "0 0 0"},
      {"a short point row", Replace(work, "70 8 0.015", "70 8"), "fewer than 3"},
      {"a bad background flag", Replace(work, "25 100 0", "25 100 2"), "refined flag"},
      {"one excluded angle", Replace(work, "<Exclude2Theta>12 14<", "<Exclude2Theta>12<"), "Exclude2Theta"},
      {"a list cut short", work.substr(0, work.find("80 9 0.0125")), "ends inside the list"},
  };
  // Every case is held against the same snapshot, so anything a refused load left behind would
  // also show in the cases after it.
  for (const RefusedLoad& c : cases) ExpectRefused(c, before, savedBefore);
}

// The background's rows are written as every other number of the file
// (six significant digits), refined flags as 1 or 0.
TEST(BackgroundXml, RowsWriteNumbersAsTheFileDoes) {
  // The numbers span small, large and negative values. 1234567 and 98.76543 have seven digits, so
  // they show the rounding to six.
  const float degrees[] = {1e-5f, 0.5f, 10.f, 33.3333f, 119.99f};
  const float values[] = {0.f, 1234567.f, 1e-7f, 98.76543f, -2.5f};
  const long n = 5;
  VeskVector<float> x(n), y(n);
  for (long i = 0; i < n; ++i) {
    x(i) = degrees[i] * static_cast<float>(M_PI / 180);
    y(i) = values[i];
  }
  PowderPatternBackground background;
  background.SetInterpPoints(x, y);
  // Frees the second point alone; the expected text below has its flag 1 in the row with i == 1
  // for this reason.
  background.GetParByIndex(1).SetIsFixed(false);
  std::ostringstream os;
  background.XMLOutput(os, 0);
  std::string expected;
  for (long i = 0; i < n; ++i) {
    // The factor is 180/pi. The expected degrees start from the stored float radians and not from
    // degrees[i], so the rounding of the conversion to float is present on both sides. The
    // widening to double comes before the product, as multiplying in float could change the last
    // written digit.
    expected += "    " + XMLValueString(static_cast<double>(x(i)) * 57.29577951308232) + " " +
                XMLValueString(y(i)) + (i == 1 ? " 1 \n" : " 0 \n");
  }
  const std::string text = os.str();
  // 22 is the length of the opening tag with its line break, which puts begin at the first row.
  const std::size_t begin = text.find("<TThetaIntensityList>\n") + 22;
  // The search text includes the two blanks that indent the closing tag, so the extracted part
  // ends with the line break of the last row.
  EXPECT_EQ(text.substr(begin, text.find("  </TThetaIntensityList>") - begin), expected);
}

}  // namespace
