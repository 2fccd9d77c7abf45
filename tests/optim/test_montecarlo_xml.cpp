// The "GlobalOptimObj" element: exact text, round trip, and bad input.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "optim/GlobalOptimObj.h"
#include "optim_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::PlainObj;

namespace {

// Reads the element's start tag, then the element into a fresh object.
void ReadInto(MonteCarloObj& opt, const std::string& text) {
  // The start tag is taken off the stream first, because XMLInput expects it parsed and reads on
  // from the element's content.
  std::istringstream in(text);
  XMLVeskTag start(in);
  // A fatal assertion returns from this helper alone, not from the calling test.
  ASSERT_EQ(start.GetName(), "GlobalOptimObj");
  opt.XMLInput(in, start);
}

std::string Written(const MonteCarloObj& opt, int indent = 0) {
  std::ostringstream out;
  opt.XMLOutput(out, indent);
  return out.str();
}

TEST(GlobalOptimObjXML, NewObjectWritesTheDefaults) {
  MonteCarloObj opt("x");
  EXPECT_EQ(Written(opt),
            "<GlobalOptimObj Name=\"x\">\n"
            "  <Option Name=\"Algorithm\" Choice=\"1\" ChoiceName=\"Parallel Tempering\"/>\n"
            "  <Option Name=\"Temperature Schedule\" Choice=\"4\" ChoiceName=\"Smart\"/>\n"
            "  <Option Name=\"Save Best Config Regularly\" Choice=\"0\" ChoiceName=\"No\"/>\n"
            "  <TempMaxMin>1 1e-06</TempMaxMin>\n"
            "  <Option Name=\"Displacement Amplitude Schedule\" Choice=\"3\" "
            "ChoiceName=\"Exponential\"/>\n"
            "  <MutationMaxMin>8 0.125</MutationMaxMin>\n"
            "</GlobalOptimObj>\n");
  // Print writes the same to standard output; a stream left in fixed
  // notation by an earlier writer does not change the numbers.
  DrelTest::CoutCapture cap;
  // Applied to std::cout itself, since that is the stream Print uses. With these settings leaking
  // through, 1e-06 would come out as 0.00.
  std::cout << std::fixed << std::setprecision(2);
  opt.Print();
  // The stream is shared by the whole process, so the usual format is put back before the
  // comparison.
  std::cout << std::defaultfloat << std::setprecision(6);
  EXPECT_EQ(cap.str(), Written(opt));
}

TEST(GlobalOptimObjXML, RoundTripRestoresOptionsBoundsAndObjects) {
  // Both must exist while the element is read: the reader has to find these very objects by class
  // and name, as the address checks below show.
  PlainObj first("first"), second("second");
  MonteCarloObj opt("written");
  // The choices and bounds differ from those of a new object, so a value the reader dropped would
  // be noticed.
  opt.SetAlgorithmSimulAnnealing(2, 0.5f, 0.0025f, 1, 12, 0.25f, 100, 3, 50);
  opt.GetXMLAutoSaveOption().SetChoice(3);
  opt.GetHistoryOption().SetChoice(2);
  // Added in reverse of their creation, to show that the element keeps the order of adding.
  opt.AddRefinableObj(second);
  opt.AddRefinableObj(first);
  const std::string text = Written(opt, 1);
  EXPECT_NE(text.find("    <RefinedObject ObjectType=\"PlainObj\" ObjectName=\"second\"/>\n"
                      "    <RefinedObject ObjectType=\"PlainObj\" ObjectName=\"first\"/>\n"),
            std::string::npos);
  // The history option was set to 2 but is not written, which is why the object read back has 0
  // for it.
  EXPECT_EQ(text.find("Save evolution"), std::string::npos);

  MonteCarloObj back("fresh");
  ReadInto(back, text);
  EXPECT_EQ(back.GetName(), "written");
  EXPECT_EQ(back.GetAlgorithmOption().GetChoice(), 0);
  EXPECT_EQ(back.GetTemperatureScheduleOption().GetChoice(), 2);
  EXPECT_EQ(back.GetAmplitudeScheduleOption().GetChoice(), 1);
  EXPECT_EQ(back.GetXMLAutoSaveOption().GetChoice(), 3);
  EXPECT_EQ(back.GetHistoryOption().GetChoice(), 0);
  EXPECT_FLOAT_EQ(back.GetTemperatureMax(), 0.5f);
  EXPECT_FLOAT_EQ(back.GetTemperatureMin(), 0.0025f);
  EXPECT_FLOAT_EQ(back.GetAmplitudeMax(), 12.f);
  EXPECT_FLOAT_EQ(back.GetAmplitudeMin(), 0.25f);
  ASSERT_EQ(back.GetRefinedObjRegistry().GetNb(), 2);
  EXPECT_EQ(&back.GetRefinedObjRegistry().GetObj(0), &second);
  EXPECT_EQ(&back.GetRefinedObjRegistry().GetObj(1), &first);
  // Writing again gives the same element.
  EXPECT_EQ(Written(back, 1), text);
}

TEST(GlobalOptimObjXML, ReaderSkipsUnknownTagsAndReadsEmptyBoundTags) {
  MonteCarloObj opt("reader");
  // Unknown options and tags are passed over without an error, even with Choice 7. Attribute order
  // does not matter, as the second option shows. After the self-closed bounds tag the two numbers
  // are still taken, maximum first.
  ReadInto(opt,
           "<GlobalOptimObj Name=\"renamed\">\n"
           "  <Option Name=\"Unknown\" Choice=\"7\"/>\n"
           "  <Option Choice=\"1\" Name=\"Save Best Config Regularly\"/>\n"
           "  <Something Else=\"1\">text</Something>\n"
           "  <TempMaxMin/>2 0.5\n"
           "  <MutationMaxMin>4 0.5</MutationMaxMin>\n"
           "  <Option Name=\"Algorithm\" Choice=\"0\" ChoiceName=\"Simulated Annealing\"/>\n"
           "</GlobalOptimObj>\n"
           "<After/>");
  EXPECT_EQ(opt.GetName(), "renamed");
  EXPECT_EQ(opt.GetXMLAutoSaveOption().GetChoice(), 1);
  EXPECT_EQ(opt.GetAlgorithmOption().GetChoice(), 0);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMax(), 2.f);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMin(), 0.5f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMax(), 4.f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMin(), 0.5f);
}

// A failed read is a load error (never a dump) and leaves the object as it
// was, though the element had renamed it, set options and bounds and named
// an object to refine before the fault.
TEST(GlobalOptimObjXML, BadInputIsALoadErrorAndChangesNothing) {
  // Clears the hook for the whole test and restores the previous one when the test ends, whichever
  // way it ends.
  DrelTest::SaveHookGuard noDump(nullptr);
  // Has no end tag: each case appends its own fault and, in most of them, the end. What stands
  // here is valid, so the reader has already met a new name, an option, both pairs of bounds and
  // an object when the fault comes.
  const std::string before =
      "<GlobalOptimObj Name=\"renamed\"><Option Name=\"Algorithm\" Choice=\"0\"/>"
      "<TempMaxMin>5 0.5</TempMaxMin><MutationMaxMin>3 0.3</MutationMaxMin>"
      "<RefinedObject ObjectType=\"PlainObj\" ObjectName=\"present\"/>";
  // Some faults depend on a limit. 1e39 is a valid double but exceeds the largest float, about
  // 3.4e38; the algorithm choices used here are 0 and 1, so 2 is out of range; and for the wrong
  // class the name exists, but belongs to a PlainObj.
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"missing object", "<RefinedObject ObjectType=\"PlainObj\" ObjectName=\"nobody\"/>"
                         "</GlobalOptimObj>"},
      {"wrong class", "<RefinedObject ObjectType=\"Crystal\" ObjectName=\"present\"/>"
                      "</GlobalOptimObj>"},
      {"one number", "<TempMaxMin>1</TempMaxMin></GlobalOptimObj>"},
      {"three numbers", "<TempMaxMin>1 2 3</TempMaxMin></GlobalOptimObj>"},
      {"not a number", "<MutationMaxMin>8 abc</MutationMaxMin></GlobalOptimObj>"},
      {"infinite", "<TempMaxMin>inf 1</TempMaxMin></GlobalOptimObj>"},
      {"beyond float", "<TempMaxMin>1e39 1</TempMaxMin></GlobalOptimObj>"},
      {"choice out of range", "<Option Name=\"Algorithm\" Choice=\"2\"/></GlobalOptimObj>"},
      {"truncated", "<TempMaxMin>1 0.1</TempMaxMin>"},
      // The bounds' own end tag is checked: here the element's end tag
      // stands in its place, and the reader must not go on into the next
      // element.
      {"end tag of the element in place of the bounds' one",
       "<TempMaxMin>2 1</GlobalOptimObj>\n<Crystal Name=\"next\">"
       "<RefinedObject ObjectType=\"PlainObj\" ObjectName=\"present\"/></Crystal>"},
      {"another end tag", "<MutationMaxMin>2 1</TempMaxMin></GlobalOptimObj>"},
  };
  // The first is the object the element names, the second is what the optimiser holds beforehand.
  // Both outlive the optimisers made below.
  PlainObj present("present"), kept("kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MonteCarloObj opt("bad");
    opt.AddRefinableObj(kept);
    // None of these bounds equals one in the element (7 against 5, 6 against 3), so a partly
    // applied read could not go unseen.
    opt.SetAlgorithmParallTempering(2, 7.f, 0.7f, 1, 6.f, 0.6f);
    // One text covers name, options, bounds and object list, so comparing it afterwards checks
    // them together.
    const std::string written = Written(opt);
    DrelTest::CoutCapture cap;
    EXPECT_THROW(ReadInto(opt, before + c.text), XMLInputError);
    EXPECT_EQ(Written(opt), written);
    // Still one object: neither was the named one added nor the earlier one dropped.
    EXPECT_EQ(opt.GetRefinedObjRegistry().GetNb(), 1);
  }
  // The same element, sound, changes all of it.
  MonteCarloObj opt("good");
  DrelTest::CoutCapture cap;
  // Proves that the common beginning is sound by itself, so the errors above come from the
  // appended text and not from it.
  ReadInto(opt, before + "</GlobalOptimObj>");
  EXPECT_EQ(opt.GetName(), "renamed");
  EXPECT_EQ(opt.GetAlgorithmOption().GetChoice(), 0);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMax(), 5.f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMin(), 0.3f);
  EXPECT_EQ(opt.GetRefinedObjRegistry().GetNb(), 1);
}

}  // namespace
