// The "Par" and "Option" elements and a whole object's write -> read -> write.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "core/XMLVeskTag.h"
#include "fuzz/small_object.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::SmallObj;

namespace {

RefinablePar MakePar(float* value, float min, float max, bool limited, bool fixed = false,
                     float humanScale = 1.f) {
  return RefinablePar("x", value, min, max, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE,
                      limited, fixed, true, false, humanScale, 1.f);
}

std::string ParText(const RefinablePar& par, int indent = 0) {
  std::ostringstream os;
  par.XMLOutput(os, indent);
  return os.str();
}

// Reads one "Par" element into par, as an object's reader would.
void ReadPar(RefinablePar& par, const std::string& text) {
  std::istringstream is(text);
  XMLVeskTag tag(is);
  par.XMLInput(is, tag);
}

const std::string* YesNoAuto() {
  static const std::string names[3] = {"No", "Yes", "Auto"};
  return names;
}

}  // namespace

TEST(ParElement, ExactText) {
  float v = 0.25f;
  RefinablePar par = MakePar(&v, 0.f, 1.f, true);
  EXPECT_EQ(ParText(par, 2),
            "    <Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"x\">0.25</Par>");

  float f = 3.f;
  RefinablePar fixedPar = MakePar(&f, -1.f, 5.f, false, true);
  EXPECT_EQ(ParText(fixedPar),
            "<Par Refined=\"0\" Limited=\"0\" Min=\"-1\" Max=\"5\" Name=\"x\">3</Par>");

  // The caller's name, escaped where it must be.
  std::ostringstream os;
  par.XMLOutput(os, "Occ \"A&B\"", 1);
  EXPECT_EQ(os.str(),
            "  <Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"Occ &quot;A&amp;B&quot;\">"
            "0.25</Par>");
}

// A value is written with the fewest digits (6 to 9) that read back to the
// same float: a saved configuration reloads to the one that was scored.
TEST(ParElement, DisplayValuesWithTheFewestDigitsThatReadBackExactly) {
  struct Case {
    float value, scale;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.123456789f, 1.f, "0.12345679"},
      {123456789.f, 1.f, "1.2345679e+08"},
      {0.25f, 1.f, "0.25"},
      {8.4804f, 1.f, "8.4804"},
      {static_cast<float>(M_PI / 2), static_cast<float>(180.0 / M_PI), "90"},
      {0.00001f, 1.f, "1e-05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float v = c.value;
    RefinablePar par = MakePar(&v, 0.f, 1.f, false, false, c.scale);
    // A column writer left its settings on the stream: they must not matter.
    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << std::setw(15) << std::setfill('#');
    par.XMLOutput(os, 1);
    const std::string text = os.str();
    EXPECT_EQ(text.substr(0, 7), "  <Par ");
    EXPECT_NE(text.find(std::string(">") + c.text + "</Par>"), std::string::npos) << text;

    // Back: the nearest float of the text.
    float back = 0;
    RefinablePar parBack = MakePar(&back, 0.f, 1.f, false, false, c.scale);
    ReadPar(parBack, text);
    EXPECT_EQ(back, std::stof(c.text) / c.scale);
  }
}

// Values in degrees (or any display scale) read back to the value that was
// written whenever a text can give it; either way a file saved after a load
// is the same file.
TEST(ParElement, DisplayScaledValuesReadBackAndWriteTheSameText) {
  const float scale = static_cast<float>(180.0 / M_PI);
  int exact = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    float v = static_cast<float>(2.0 * M_PI * (i + 0.5) / n);
    RefinablePar par = MakePar(&v, 0.f, 7.f, false, false, scale);
    const std::string first = ParText(par);
    float back = 0.f;
    RefinablePar parBack = MakePar(&back, 0.f, 7.f, false, false, scale);
    ReadPar(parBack, first);
    exact += back == v;
    ASSERT_EQ(ParText(parBack), first) << v;
    ASSERT_LE(std::fabs(back - v), 2 * std::nextafter(v, 8.f) - 2 * v) << v;
  }
  EXPECT_GT(exact, n * 85 / 100);
}

TEST(ParElement, ReadingSetsFlagsLimitsAndValue) {
  float v = 0.f;
  RefinablePar par = MakePar(&v, 0.f, 1.f, false);
  ReadPar(par, "<Par Refined=\"0\" Limited=\"1\" Min=\"-2\" Max=\"3\" Name=\"x\">\n  2.5\n</Par>");
  EXPECT_TRUE(par.IsFixed());
  EXPECT_TRUE(par.IsLimited());
  EXPECT_FLOAT_EQ(par.GetMin(), -2.f);
  EXPECT_FLOAT_EQ(par.GetMax(), 3.f);
  EXPECT_FLOAT_EQ(v, 2.5f);

  // A value above the max just read is stored as the max.
  ReadPar(par, "<Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"x\">7</Par>");
  EXPECT_FALSE(par.IsFixed());
  EXPECT_FLOAT_EQ(v, 1.f);

  // Human units: limits and value are divided by the display scale.
  float a = 0.f;
  RefinablePar angle = MakePar(&a, 0.f, 1.f, true, false, static_cast<float>(180.0 / M_PI));
  ReadPar(angle, "<Par Limited=\"1\" Min=\"0\" Max=\"180\" Name=\"a\">90</Par>");
  EXPECT_FLOAT_EQ(angle.GetMax(), static_cast<float>(M_PI));
  EXPECT_FLOAT_EQ(a, static_cast<float>(M_PI / 2));

  // "Periodic" is read (never written) and sets the flag only: an angle
  // keeps its period of 2 pi, so 90 degrees stays 90 (a period of 1 would
  // fold it to 32.7) and 400 folds to 40.
  float p = 0.f;
  const float twoPi = static_cast<float>(2 * M_PI), deg = static_cast<float>(180 / M_PI);
  RefinablePar periodic("p", &p, 0.f, twoPi, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE, false,
                        false, true, false, deg, twoPi);
  ReadPar(periodic, "<Par Limited=\"0\" Periodic=\"1\" Name=\"p\">90</Par>");
  EXPECT_TRUE(periodic.IsPeriodic());
  EXPECT_FLOAT_EQ(periodic.GetPeriod(), twoPi);
  EXPECT_FLOAT_EQ(periodic.GetHumanValue(), 90.f);
  ReadPar(periodic, "<Par Limited=\"0\" Periodic=\"1\" Name=\"p\">400</Par>");
  EXPECT_NEAR(periodic.GetHumanValue(), 40.f, 1e-3);
  ReadPar(periodic, "<Par Periodic=\"0\" Name=\"p\">400</Par>");
  EXPECT_FALSE(periodic.IsPeriodic());
  EXPECT_FLOAT_EQ(periodic.GetPeriod(), twoPi);
  EXPECT_EQ(ParText(periodic).find("Periodic"), std::string::npos);

  // The stream ends right behind the element's end tag.
  std::istringstream is("<Par Name=\"x\">0.5</Par><Next/>");
  XMLVeskTag tag(is);
  par.XMLInput(is, tag);
  is >> tag;
  EXPECT_EQ(tag.GetName(), "Next");
}

TEST(ParElement, MalformedElementsAreErrorsAndChangeNothing) {
  const std::vector<std::string> inputs = {
      "<Par Refined=\"2\" Name=\"x\">0.5</Par>",
      "<Par Refined=\"yes\" Name=\"x\">0.5</Par>",
      "<Par Limited=\"\" Name=\"x\">0.5</Par>",
      "<Par Periodic=\"-1\" Name=\"x\">0.5</Par>",
      "<Par Min=\"abc\" Name=\"x\">0.5</Par>",
      "<Par Max=\"1e39\" Name=\"x\">0.5</Par>",
      "<Par Min=\"nan\" Name=\"x\">0.5</Par>",
      "<Par Name=\"x\">0.5x</Par>",
      "<Par Name=\"x\">1,5</Par>",
      "<Par Name=\"x\"></Par>",
      "<Par Name=\"x\">inf</Par>",
      "<Par Name=\"x\"/>",                         // no value at all
      "<Par Name=\"x\">0.5<Par Name=\"y\">1</Par>",  // the end tag is missing
      "<Par Name=\"x\">0.5</Crystal>",
      "<Par Name=\"x\">0.5",  // truncated
      "<Par Name=\"x\">0.5</Pa",
      "<Par Name=\"x\">",
  };
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text);
    float v = 0.75f;
    RefinablePar par = MakePar(&v, 0.f, 1.f, true);
    const std::string before = ParText(par);
    EXPECT_THROW(ReadPar(par, text), XMLInputError);
    EXPECT_EQ(ParText(par), before);
  }
  // A display value whose internal value overflows would be saved as "inf".
  float h = 0.5f;
  RefinablePar halfScale = MakePar(&h, 0.f, 1.f, false, false, 0.5f);
  EXPECT_THROW(ReadPar(halfScale, "<Par Max=\"3e38\" Name=\"x\">0.25</Par>"), XMLInputError);
  EXPECT_THROW(ReadPar(halfScale, "<Par Name=\"x\">-3e38</Par>"), XMLInputError);
  EXPECT_FLOAT_EQ(halfScale.GetMax(), 1.f);
  EXPECT_FLOAT_EQ(h, 0.5f);
}

TEST(OptionElement, WriteAndRead) {
  static const std::string name("Scale");
  RefObjOpt opt;
  opt.Init(3, &name, YesNoAuto());
  opt.SetChoice(2);
  std::ostringstream os;
  opt.XMLOutput(os, 2);
  EXPECT_EQ(os.str(), "    <Option Name=\"Scale\" Choice=\"2\" ChoiceName=\"Auto\"/>");

  auto read = [&](const std::string& text) {
    std::istringstream is(text);
    XMLVeskTag tag(is);
    opt.XMLInput(is, tag);
  };
  // The same choice again: no click.
  RefinableObjClock before = opt.GetClock();
  read("<Option Name=\"Scale\" Choice=\"2\" ChoiceName=\"Auto\"/>");
  EXPECT_EQ(opt.GetChoice(), 2);
  EXPECT_FALSE(before < opt.GetClock());
  // A new choice clicks; "ChoiceName" is not what decides.
  read("<Option Name=\"Scale\" Choice=\"1\" ChoiceName=\"Auto\"/>");
  EXPECT_EQ(opt.GetChoice(), 1);
  EXPECT_TRUE(before < opt.GetClock());

  for (const char* bad : {"<Option Name=\"Scale\" Choice=\"3\"/>",
                          "<Option Name=\"Scale\" Choice=\"-1\"/>",
                          "<Option Name=\"Scale\" Choice=\"Auto\"/>",
                          "<Option Name=\"Scale\" Choice=\"1.0\"/>",
                          "<Option Name=\"Scale\" Choice=\"\"/>",
                          "<Option Name=\"Scale\" Choice=\"0\" Choice=\"9\"/>"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(read(bad), XMLInputError);
    EXPECT_EQ(opt.GetChoice(), 1);
  }
}

TEST(RefinableObjXML, BaseWritesAndReadsNothing) {
  SmallObj obj;
  std::ostringstream os;
  obj.RefinableObj::XMLOutput(os, 1);
  EXPECT_EQ(os.str(), "");
  std::istringstream is("<Par Name=\"x\">0.5</Par>");
  obj.RefinableObj::XMLInput(is, XMLVeskTag("SmallObj"));
  EXPECT_EQ(is.tellg(), 0);
  EXPECT_EQ(obj.mX, 0.25f);
}

TEST(RefinableObjXML, WriteReadWriteGivesIdenticalText) {
  SmallObj a;
  a.SetName("Trial \"1\" & more");
  a.mX = 0.123456789f;
  a.mAngle = 2.5f;
  a.mBig = -98765.4321f;
  a.mOption.SetChoice(2);
  std::ostringstream first;
  a.XMLOutput(first, 1);
  const std::string text = first.str();
  EXPECT_NE(text.find("  <SmallObj Name=\"Trial &quot;1&quot; &amp; more\">\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    <Option Name=\"Mode\" Choice=\"2\" ChoiceName=\"Auto\"/>\n"),
            std::string::npos);

  SmallObj b;
  b.GetPar("x")->SetIsFixed(true);
  b.GetPar("Big")->SetIsLimited(false);
  std::istringstream is(text);
  XMLVeskTag start(is);
  b.XMLInput(is, start);
  std::ostringstream second;
  b.XMLOutput(second, 1);
  EXPECT_EQ(second.str(), text);
  EXPECT_EQ(b.GetName(), a.GetName());
  EXPECT_FALSE(b.GetPar("x")->IsFixed());
  EXPECT_TRUE(b.GetPar("Big")->IsLimited());
  EXPECT_TRUE(b.GetPar("Occ \"A&B\"")->IsFixed());
  EXPECT_EQ(b.mOption.GetChoice(), 2);
  EXPECT_EQ(b.mX, a.mX) << "read back to the same float";
}

TEST(RefinableObjXML, UnknownParIsSkippedWithTheLookupMessage) {
  SmallObj obj;
  std::istringstream is(
      "<SmallObj Name=\"s\">\n"
      "  <Par Refined=\"0\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"nosuch\">0.5</Par>\n"
      "  <Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"x\">0.5</Par>\n"
      "</SmallObj>\n");
  XMLVeskTag start(is);
  DrelTest::CoutCapture out;
  obj.XMLInput(is, start);
  EXPECT_NE(out.str().find("Cannot find parameter"), std::string::npos);
  EXPECT_FLOAT_EQ(obj.mX, 0.5f);
}
