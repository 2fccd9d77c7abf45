// The tag reader and writer, attribute escaping and the strict value parsers.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"

using namespace Varnex;

namespace {

// Copies the attributes as name and value pairs in index order, so one comparison checks names,
// values, order and count together.
std::vector<std::pair<std::string, std::string>> Attributes(const XMLVeskTag& tag) {
  std::vector<std::pair<std::string, std::string>> v;
  for (int i = 0; i < tag.GetNbAttribute(); ++i)
    v.emplace_back(tag.GetAttributeName(i), tag.GetAttributeValue(i));
  return v;
}

// A new stream for each call keeps format settings from one check out of the next.
std::string Write(const XMLVeskTag& tag) {
  std::ostringstream os;
  os << tag;
  return os.str();
}

}  // namespace

TEST(XMLVeskTagWrite, StartEmptyAndEndTags) {
  // The two flags after the name are end tag, then empty tag: (false, true) writes "<Par .../>",
  // while (true, false) further down writes "</Par>".
  XMLVeskTag par("Par", false, true);
  par.AddAttribute("Name", "x");
  EXPECT_EQ(Write(par), "<Par Name=\"x\"/>");

  XMLVeskTag crystal("Crystal");
  crystal.AddAttribute("Name", "Cimetidine");
  crystal.AddAttribute("SpaceGroup", "P 21/c");
  EXPECT_EQ(Write(crystal), "<Crystal Name=\"Cimetidine\" SpaceGroup=\"P 21/c\">");
  crystal.SetIsEndTag(true);
  EXPECT_EQ(Write(crystal), "</Crystal>");  // attributes never go into an end tag

  // Width, fill and float settings left by a column writer do not leak in.
  std::ostringstream os;
  // A width applies to the next formatted insertion. If the tag were inserted that way, its six
  // characters would come out behind six '*'.
  os << std::setw(12) << std::setfill('*') << std::fixed << std::setprecision(2);
  os << XMLVeskTag("Par", true, false);
  EXPECT_EQ(os.str(), "</Par>");
}

// Exceeding the limit through AddAttribute throws VarnexException at the call that goes over it.
// The tag stays as it was, so the count is still at the limit and not one above it.
TEST(XMLVeskTagWrite, MoreThanTheLimitIsAProgrammingError) {
  XMLVeskTag tag("Many");
  for (int i = 0; i < XMLVeskTag::MaxNbAttribute; ++i)
    tag.AddAttribute("a" + std::to_string(i), "v");
  EXPECT_THROW(tag.AddAttribute("one_more", "v"), VarnexException);
  EXPECT_EQ(tag.GetNbAttribute(), XMLVeskTag::MaxNbAttribute);
}

TEST(XMLVeskTagRead, ParElementFromTheStart) {
  std::istringstream is(
      "  <Par Refined=\"1\" Limited=\"0\" Min=\"0\" Max=\"1\" Name=\"x\">0.5</Par>\n");
  // Set explicitly so that the flag check after the read has a known starting point; a reader that
  // turned blank skipping off and did not restore it would fail there.
  is.setf(std::ios::skipws);
  XMLVeskTag tag;
  is >> tag;
  ASSERT_TRUE(is);
  EXPECT_EQ(tag.GetName(), "Par");
  EXPECT_FALSE(tag.IsEndTag());
  EXPECT_FALSE(tag.IsEmptyTag());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Refined", "1"}, {"Limited", "0"}, {"Min", "0"}, {"Max", "1"}, {"Name", "x"}};
  EXPECT_EQ(Attributes(tag), expected);
  // peek() does not consume, so "0.5" is still in the stream. The second read below has to pass
  // over it as element text before it reaches "</Par>".
  EXPECT_EQ(is.peek(), '0');                  // the stream stands at the value
  EXPECT_TRUE(is.flags() & std::ios::skipws);  // the caller's setting survives

  // The same object, read again: name, flags and attributes are replaced.
  is >> tag;
  ASSERT_TRUE(is);
  EXPECT_EQ(tag.GetName(), "Par");
  EXPECT_TRUE(tag.IsEndTag());
  // The end tag carries no attributes, so any of the five from the first read that remained would
  // show up here.
  EXPECT_EQ(tag.GetNbAttribute(), 0);
}

TEST(XMLVeskTagRead, SpellingsThatReadTheSame) {
  // One input and the complete state expected after reading it; the attributes must match in order
  // as well as in content.
  struct Case {
    const char* text;
    const char* name;
    bool end, empty;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  // Decoding is a single pass. In the last case "&amp;quot;" becomes "&quot;" and is not decoded
  // again into a quote. "&amp" without its semicolon is not an entity and stays as it is.
  const std::vector<Case> cases = {
      {"</Par>", "Par", true, false, {}},
      {"<  /  Par  >", "Par", true, false, {}},
      {"<<Par>", "Par", false, false, {}},
      {"<Option Name=\"Scale\" Choice=\"2\" ChoiceName=\"Auto\"/>",
       "Option",
       false,
       true,
       {{"Name", "Scale"}, {"Choice", "2"}, {"ChoiceName", "Auto"}}},
      {"<Option Name=\"a\" />", "Option", false, true, {{"Name", "a"}}},
      {"<Par Name = \"x\"   Min=  \"0\">", "Par", false, false, {{"Name", "x"}, {"Min", "0"}}},
      // Values keep blanks, '<', '>' and '/'; an empty value is a value.
      {"<Atom Name=\" a </b> \" Occ=\"\">", "Atom", false, false, {{"Name", " a </b> "}, {"Occ", ""}}},
      // Element text and indentation before the tag are skipped.
      {"0.25 \n  \t<Crystal>", "Crystal", false, false, {}},
      // Only '"' and '&' are encoded; every other '&' stays as written.
      {"<Crystal Name=\"Me &amp; Co\" SpaceGroup=\"P 3 2&quot;\" Note=\"&lt; &amp &\">",
       "Crystal",
       false,
       false,
       {{"Name", "Me & Co"}, {"SpaceGroup", "P 3 2\""}, {"Note", "&lt; &amp &"}}},
      {"<a v=\"&amp;quot;\">", "a", false, false, {{"v", "&quot;"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream is(c.text);
    XMLVeskTag tag;
    ASSERT_TRUE(is >> tag);
    EXPECT_EQ(tag.GetName(), c.name);
    EXPECT_EQ(tag.IsEndTag(), c.end);
    EXPECT_EQ(tag.IsEmptyTag(), c.empty);
    EXPECT_EQ(Attributes(tag), c.attributes);
  }
}

// Running out of input before any '<' is an ordinary end: the stream fails and nothing is thrown.
// Once a '<' has been read, the same end of input is an XMLInputError, as the truncated inputs
// further down show.
TEST(XMLVeskTagRead, EndOfInputBeforeATagLeavesTheNameAndFailsTheStream) {
  for (const char* text : {"", "   \n  0.5 ", "no tag here"}) {
    SCOPED_TRACE(text);
    std::istringstream is(text);
    // Starts with a name and both flags set, so the checks can tell what a failed read resets (the
    // end flag) from what it keeps (the name).
    XMLVeskTag tag("Previous", true, true);
    EXPECT_FALSE(is >> tag);
    EXPECT_TRUE(is.eof());
    EXPECT_EQ(tag.GetName(), "Previous");
    EXPECT_FALSE(tag.IsEndTag());
    EXPECT_EQ(tag.GetNbAttribute(), 0);
  }
  // A stream that has already failed reads no tag either.
  std::istringstream is("<Par>");
  // A complete tag is waiting in the buffer, so the empty name below shows that the failed state
  // alone stops the read.
  is.setstate(std::ios::failbit);
  XMLVeskTag tag;
  EXPECT_FALSE(is >> tag);
  EXPECT_EQ(tag.GetName(), "");
}

TEST(XMLVeskTagRead, WriteThenReadGivesTheSameTag) {
  // Values chosen to upset the escaping. A literal "&quot;" has to be written as "&amp;quot;", or
  // it would come back as a bare quote.
  const std::vector<std::string> names = {"x", "P 3 2\"", "a & b", "&quot;", "&amp;",
                                          "\"&\"", "<>/ =", "tab\there", ""};
  for (const bool empty : {false, true}) {
    XMLVeskTag tag("Thing", false, empty);
    for (std::size_t i = 0; i < names.size(); ++i)
      tag.AddAttribute("n" + std::to_string(i), names[i]);
    const std::string text = Write(tag);
    SCOPED_TRACE(text);
    std::istringstream is(text);
    XMLVeskTag back;
    ASSERT_TRUE(is >> back);
    EXPECT_EQ(back.GetName(), "Thing");
    EXPECT_EQ(back.IsEmptyTag(), empty);
    EXPECT_EQ(Attributes(back), Attributes(tag));
    // Writing the tag that was read must reproduce the text exactly; an '&' escaped once too often
    // would make it longer on each trip.
    EXPECT_EQ(Write(back), text);
  }
  XMLVeskTag hall("SpaceGroup", false, true);
  hall.AddAttribute("Name", "P 3 2\"");
  EXPECT_EQ(Write(hall), "<SpaceGroup Name=\"P 3 2&quot;\"/>");
}

TEST(XMLVeskTagRead, MalformedAndTruncatedTagsAreErrors) {
  std::string many = "<Many";
  // The "<=" is deliberate: it makes one attribute more than MaxNbAttribute. The loop after the
  // error cases uses "<" and stops exactly at the limit, which must be accepted.
  for (int i = 0; i <= XMLVeskTag::MaxNbAttribute; ++i) many += " a" + std::to_string(i) + "=\"1\"";
  many += "/>";
  // The inputs with a NUL pass their length explicitly, because a std::string built from a plain
  // literal would stop at the NUL and test a shorter text.
  const std::vector<std::string> inputs = {
      "<Par Name=\"a\"b\">0</Par>",    // raw quote inside a value
      "<Par Name=\"a\" b\">0</Par>",   // ... with a blank before it
      "<Par Name=\"a\"\"\">",          // two quotes in a row
      "<Par Name=\"a\"\n Max=\"1\">",  // line break glued to the closing quote
      "<Par Name>",                    // attribute without a value
      "<Par Name/>",
      "<Par Name\"x\">",    // no '='
      "<Par Name==\"x\">",  // two '='
      "<Par Name=x>",       // value without quotes
      "<Par/ >",            // '/' not followed by '>'
      "<>",
      "</>",
      "< >",
      many,
      // truncated
      "<",
      "<Par",
      "<Par Name",
      "<Par Name=",
      "<Par Name=\"x",
      "<Par Name=\"x\"",
      "<Par Name=\"x\"/",
      "</Par",
      // a NUL byte: in an attribute value (it read as "C" before), in a
      // name, in the text between tags
      std::string("<Par Name=\"C\0x\"/>", 17),
      std::string("<Pa\0r/>", 7),
      std::string("\n\0<B/>", 6),
  };
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text);
    std::istringstream is(text);
    XMLVeskTag tag;
    EXPECT_THROW(is >> tag, XMLInputError);
  }
  // Twenty attributes are fine.
  std::string twenty = "<Many";
  for (int i = 0; i < XMLVeskTag::MaxNbAttribute; ++i) twenty += " a" + std::to_string(i) + "=\"1\"";
  std::istringstream is(twenty + "/>");
  XMLVeskTag tag;
  ASSERT_TRUE(is >> tag);
  EXPECT_EQ(tag.GetNbAttribute(), XMLVeskTag::MaxNbAttribute);
}

TEST(XMLVeskTagRead, ErrorMessagesSayWhatIsWrong) {
  auto message = [](const std::string& text) {
    std::istringstream is(text);
    XMLVeskTag tag;
    try {
      is >> tag;
    } catch (const XMLInputError& e) {
      return std::string(e.what());
    }
    // Contains neither of the phrases searched for below, so a tag that is wrongly accepted fails
    // those checks as well.
    return std::string("no error");
  };
  EXPECT_NE(message("<Par Name=\"a\"b\">").find("inside the value of Name"), std::string::npos);
  EXPECT_NE(message("<Crystal Name=\"x").find("ends inside the tag <Crystal"), std::string::npos);
}

// Readers walk their element tag by tag up to their own end tag.
TEST(XMLReadNextTag, WalksAnElementToItsEndTag) {
  std::istringstream is(
      "<Thing Size=\"3\">\n"
      "  <Par Name=\"x\">1</Par>\n"
      "  <Unknown><Thing/></Unknown>\n"
      "</Thing>\n<After/>");
  // Reads the opening tag and leaves the stream just inside the element, which is where
  // XMLReadNextTag has to begin. The tag also tells it which end tag closes the walk.
  XMLVeskTag start(is);
  std::vector<std::string> seen;
  XMLVeskTag tag;
  while (XMLReadNextTag(is, tag, start))
    seen.push_back(std::string(tag.IsEndTag() ? "/" : "") + tag.GetName());
  // The inner "<Thing/>" shares the element's name but is an empty tag, so it is reported like any
  // other and does not end the walk. The closing "</Thing>" is consumed without being reported,
  // which is why the next plain read gives "After".
  const std::vector<std::string> expected = {"Par", "/Par", "Unknown", "Thing", "/Unknown"};
  EXPECT_EQ(seen, expected);
  is >> tag;
  EXPECT_EQ(tag.GetName(), "After");

  // An element written as an empty tag has no content: nothing is read.
  std::istringstream rest("<Next/>");
  XMLVeskTag empty("Thing", false, true);
  EXPECT_FALSE(XMLReadNextTag(rest, tag, empty));
  // The '<' of "<Next/>" is still there: the call returned false without touching the stream.
  EXPECT_EQ(rest.peek(), '<');
}

// A plain read only fails the stream when the input ends between tags. Inside an element that end
// means the end tag is absent, so XMLReadNextTag throws for the first two texts too, not just for
// the tag cut short.
TEST(XMLReadNextTag, InputEndingBeforeTheEndTagIsAnError) {
  for (const char* text : {"<Thing>", "<Thing><Par>1</Par>\n  ", "<Thing><Par>1</Par></Thin"}) {
    SCOPED_TRACE(text);
    std::istringstream is(text);
    XMLVeskTag start(is);
    XMLVeskTag tag;
    // The longest walk here returns two tags, Par and /Par, before the throw. The bound of 10 ends
    // the loop if the end of input were ever reported as a tag.
    EXPECT_THROW(
        {
          int n = 0;
          while (XMLReadNextTag(is, tag, start)) ASSERT_LT(++n, 10);
        },
        XMLInputError);
  }
}

TEST(XMLStrictValues, Numbers) {
  struct FloatCase {
    const char* text;
    bool ok;
    float value;
  };
  // 3.40282e+38 is just below the largest float. 1e39 fits a double but not a float, and 1e400
  // fits neither; both must be refused rather than become infinity. "nan", "inf" and "0x10" are
  // refused although strtof would take them.
  const std::vector<FloatCase> floats = {
      {"0.5", true, 0.5f},   {" 1e3 ", true, 1000.f},   {"-2.5", true, -2.5f},
      {"+2", true, 2.f},     {"1.23457e+08", true, 1.23457e+08f},
      {".5", true, 0.5f},    {"3.40282e+38", true, 3.40282e+38f},
      {"", false, 0},        {"  ", false, 0},          {"1,5", false, 0},
      {"0.25abc", false, 0}, {"0.5 0.6", false, 0},     {"nan", false, 0},
      {"inf", false, 0},     {"-inf", false, 0},        {"1e39", false, 0},
      {"1e400", false, 0},   {"0x10", false, 0},        {"++1", false, 0},
      {"+-1", false, 0},     {"- 1", false, 0},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.text);
    // Compared exactly: the parser must produce the same float as the literal. The value field is
    // not used when ok is false.
    if (c.ok)
      EXPECT_EQ(XMLParseFloat(c.text, "test"), c.value);
    else
      EXPECT_THROW(XMLParseFloat(c.text, "test"), XMLInputError);
  }

  struct LongCase {
    const char* text;
    bool ok;
    long value;
  };
  // 9223372036854775807 is 2^63 - 1, so these cases need a 64-bit long. "1.0" and "1e3" are whole
  // numbers in value but not in spelling, and are refused.
  const std::vector<LongCase> longs = {
      {"12", true, 12},   {" -3\n", true, -3}, {"+7", true, 7},
      {"9223372036854775807", true, 9223372036854775807L},
      {"9223372036854775808", false, 0},       {"1.0", false, 0},
      {"1e3", false, 0},  {"", false, 0},      {"12a", false, 0},
  };
  for (const LongCase& c : longs) {
    SCOPED_TRACE(c.text);
    if (c.ok)
      EXPECT_EQ(XMLParseLong(c.text, "test"), c.value);
    else
      EXPECT_THROW(XMLParseLong(c.text, "test"), XMLInputError);
  }
  // The whole text, not the C string: "1.5\0junk" is not 1.5.
  EXPECT_THROW(XMLParseFloat(std::string("1.5\0junk", 9), "test"), XMLInputError);
  // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would be the
  // negation of a wider type. The next line's value fits a 64-bit long, so XMLParseInt has to
  // apply the int range itself.
  EXPECT_EQ(XMLParseInt("-2147483648", "t"), -2147483647 - 1);
  EXPECT_THROW(XMLParseInt("2147483648", "t"), XMLInputError);
}

TEST(XMLStrictValues, FlagsAndChoices) {
  EXPECT_TRUE(XMLParseFlag("1", "t"));
  EXPECT_FALSE(XMLParseFlag(" 0 ", "t"));
  // "01" equals 1 as a number but is refused: apart from surrounding blanks, the text must be the
  // single digit 0 or 1.
  for (const char* bad : {"2", "-1", "01", "true", "", "1.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(XMLParseFlag(bad, "t"), XMLInputError);
  }
  // The second argument is the number of choices, so valid indices run from 0 to one less: with 3
  // choices, 2 is the last one accepted and 3 the first refused.
  EXPECT_EQ(XMLParseChoice("2", 3, "t"), 2);
  EXPECT_EQ(XMLParseChoice("0", 1, "t"), 0);
  for (const char* bad : {"3", "-1", "x", "1.5", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(XMLParseChoice(bad, 3, "t"), XMLInputError);
  }
  EXPECT_THROW(XMLParseChoice("0", 0, "t"), XMLInputError);  // an option without choices
  try {
    // The last argument is the caller's label for the value; it has to appear in the message so
    // that a user can find the faulty entry.
    XMLParseChoice("7", 3, "Option Scale: Choice");
    FAIL();
  } catch (const XMLInputError& e) {
    EXPECT_NE(std::string(e.what()).find("Option Scale: Choice"), std::string::npos);
  }
}

TEST(XMLStrictValues, ElementText) {
  std::istringstream is("  0.5\n  </Par>");
  EXPECT_EQ(XMLReadFloatText(is, "t"), 0.5f);
  // The number and the blanks after it are consumed, but the '<' is left for the tag reader, which
  // needs it to see "</Par>".
  EXPECT_EQ(is.peek(), '<');

  std::istringstream atEnd(" 2.5 ");  // the text runs to the end of the input
  EXPECT_EQ(XMLReadFloatText(atEnd, "t"), 2.5f);

  // In order: no number, no text at all, two numbers, and 5000 digits, a value far beyond the
  // float range.
  for (const std::string& bad : {std::string("abc</Par>"), std::string("</Par>"),
                                 std::string("1 2</Par>"), std::string(5000, '1') + "</Par>"}) {
    // Cut to 20 characters so that a failure does not print all 5000 digits.
    SCOPED_TRACE(bad.substr(0, 20));
    std::istringstream s(bad);
    EXPECT_THROW(XMLReadFloatText(s, "t"), XMLInputError);
  }
}

TEST(XMLValueString, DefaultFormatWhateverTheLocale) {
  // Six significant digits, as a stream prints by default, so a float may lose its last digits
  // when written. Exponents below -4 switch to scientific form: 0.0001 stays as it is, 0.00001
  // becomes "1e-05".
  EXPECT_EQ(XMLValueString(0.123456789f), "0.123457");
  EXPECT_EQ(XMLValueString(123456789.f), "1.23457e+08");
  EXPECT_EQ(XMLValueString(0.0001f), "0.0001");
  EXPECT_EQ(XMLValueString(0.00001f), "1e-05");
  EXPECT_EQ(XMLValueString(true), "1");
  EXPECT_EQ(XMLValueString(false), "0");
  EXPECT_EQ(XMLValueString(-42L), "-42");
}

TEST(XMLWriteIndent, TwoBlanksPerLevel) {
  std::ostringstream os;
  // With this width and fill, six blanks inserted as one formatted string would gain three '#' in
  // front. Level 3 must give exactly six blanks, and levels 0 and -1 nothing.
  os << std::setw(9) << std::setfill('#');
  XMLWriteIndent(os, 3);
  XMLWriteIndent(os, 0);
  XMLWriteIndent(os, -1);
  EXPECT_EQ(os.str(), "      ");
}
