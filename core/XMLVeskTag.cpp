/*
 * Reads and writes single XML tags as text streams, and converts attribute values and element text
 * to checked numbers, flags and choices. Input goes through operator>>, which runs a one-use
 * TagReader over the stream and fills an XMLVeskTag; XMLReadNextTag and XMLReadEndTag build the
 * walk through an element on it. The stream position is the state they share: each reader starts
 * where the one before stopped, so element text must be read before the tag that follows it.
 * Output takes the reverse path through operator<<, which escapes attribute values that the reader
 * later decodes. Bad input is reported as XMLInputError.
 */
#include "core/XMLVeskTag.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <string_view>
#include <system_error>

#include "core/VarnexException.h"

namespace Varnex {

XMLInputError::XMLInputError(const std::string& message) : std::runtime_error(message) {}

// ---------------------------------------------------------------------------
XMLVeskTag::XMLVeskTag() : mIsEndTag(false), mIsEmptyTag(false), mNbAttribute(0) {}

// Delegates first, so the flags and the count have values before operator>> runs. At the end of
// input the tag stays empty and the stream's failed state tells the caller.
XMLVeskTag::XMLVeskTag(std::istream& is) : XMLVeskTag() { is >> *this; }

XMLVeskTag::XMLVeskTag(const std::string& name, bool isEndTag, bool isEmptyTag)
    : mName(name), mIsEndTag(isEndTag), mIsEmptyTag(isEmptyTag), mNbAttribute(0) {}

const std::string& XMLVeskTag::GetName() const { return mName; }
int XMLVeskTag::GetNbAttribute() const { return mNbAttribute; }
// The array entries from mNbAttribute on may hold strings from an earlier read, because resetting
// a tag clears the count and not the strings.
const std::string& XMLVeskTag::GetAttributeName(int i) const { return mAttributeName[i]; }
const std::string& XMLVeskTag::GetAttributeValue(int i) const { return mAttributeValue[i]; }
bool XMLVeskTag::IsEndTag() const { return mIsEndTag; }
bool XMLVeskTag::IsEmptyTag() const { return mIsEmptyTag; }
void XMLVeskTag::SetIsEndTag(bool isEndTag) { mIsEndTag = isEndTag; }

void XMLVeskTag::AddAttribute(const std::string& name, const std::string& value) {
  // Tested before anything is stored, so a refused attribute leaves the tag as it was. With 19
  // held, one more goes into slot 19 and makes the count 20; the next one throws.
  if (mNbAttribute >= MaxNbAttribute)
    throw VarnexException("XMLVeskTag::AddAttribute(): the tag <" + mName + "> cannot hold " +
                          name + ": at most " + std::to_string(MaxNbAttribute) + " attributes");
  mAttributeName[mNbAttribute] = name;
  mAttributeValue[mNbAttribute] = value;
  ++mNbAttribute;
}

// ---------------------------------------------------------------------------
std::string XMLEscapeAttribute(const std::string& text) {
  // '<' and '>' need no escape here: the reader takes everything up to the closing quote as the
  // value.
  if (text.find_first_of("\"&") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string XMLUnescapeAttribute(const std::string& text) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  // Decoding can only shorten the text, so this one reservation is enough.
  out.reserve(text.size());
  // One pass from the left, so "&amp;quot;" gives "&quot;" (what was written).
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (text.compare(i, 6, "&quot;") == 0) {
        out += '"';
        // Five here and one from the loop's ++i pass the six characters of the entity; "&amp;"
        // likewise needs four.
        i += 5;
        continue;
      }
      if (text.compare(i, 5, "&amp;") == 0) {
        out += '&';
        i += 4;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void XMLWriteIndent(std::ostream& os, int indent) {
  // Must come before the cast below, which would turn a negative indent into a huge length.
  if (indent <= 0) return;
  const std::string blanks(2 * static_cast<std::size_t>(indent), ' ');
  os.write(blanks.data(), static_cast<std::streamsize>(blanks.size()));
}

std::ostream& operator<<(std::ostream& os, const XMLVeskTag& tag) {
  // Built whole and written unformatted: a width or fill left on the stream
  // by a column writer must not leak into the file.
  std::string text;
  if (tag.IsEndTag()) {
    text = "</" + tag.GetName() + ">";
  } else {
    text = "<" + tag.GetName();
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      text += ' ';
      text += tag.GetAttributeName(i);
      text += "=\"";
      text += XMLEscapeAttribute(tag.GetAttributeValue(i));
      text += '"';
    }
    text += tag.IsEmptyTag() ? "/>" : ">";
  }
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  return os;
}

// ---------------------------------------------------------------------------
namespace {

// Reads one tag character by character. Any failure inside the tag throws;
// only the end of input before the '<' returns quietly.
class TagReader {
 public:
  explicit TagReader(std::istream& is) : mIs(is) {}

  // Returns false when the input ended before any '<'.
  bool Read(std::string& name, bool& isEnd, bool& isEmpty, int& nbAttribute,
            std::string* attributeName, std::string* attributeValue) {
    char c = 0;
    // Goes round again after each skipped declaration or comment, and is left with c holding the
    // first character of a real tag.
    for (;;) {
      do {
        if (!mIs.get(c)) return false;
        if (c == '\0') throw XMLInputError("XML: a NUL byte in the text (not a text file?)");
      } while (c != '<');
      // From here on the end of input is an error, since Next() throws. Blanks and further '<'
      // before the name are passed over, so "< <Par>" reads as Par.
      c = Next();
      while (c == ' ' || c == '<') c = Next();
      // An XML declaration or processing instruction, and a comment, are
      // no tags: skipped, as other XML tools write them.
      if (c == '?') {
        SkipTo("?>", "<?");
      } else if (c == '!') {
        // The || stops at the first mismatch, so "<!DOCTYPE" is refused at its 'D'.
        if (Next() != '-' || Next() != '-') Malformed("'<!' that does not start a comment \"<!--\"");
        SkipTo("-->", "<!--");
      } else {
        break;
      }
    }
    if (c == '/') {
      isEnd = true;
      while (c == ' ' || c == '/') c = Next();
    }
    if (c == '>') Malformed("a tag without a name");
    // Collected in the member, not in a local, so that an error raised by Next() or Malformed()
    // can quote as much of the name as was read. The delimiter stays in c for the loop below.
    while (c != ' ' && c != '>' && c != '/') {
      mName += c;
      c = Next();
    }

    // At the top of each round c is a character already taken from the stream but not yet handled;
    // every branch that goes on must leave it so.
    for (;;) {
      if (c == ' ') {
        c = Next();
      } else if (c == '>') {
        break;
      } else if (c == '/') {
        if (Next() != '>') Malformed("'/' not followed by '>'");
        isEmpty = true;
        break;
      } else {
        // Checked before the slot is written, as the caller's arrays have exactly MaxNbAttribute
        // entries.
        if (nbAttribute >= XMLVeskTag::MaxNbAttribute)
          Malformed("more than " + std::to_string(XMLVeskTag::MaxNbAttribute) + " attributes");
        std::string an;
        while (c != ' ' && c != '=') {
          if (c == '"' || c == '>' || c == '/' || c == '<')
            Malformed("attribute " + an + c + " without =\"value\"");
          an += c;
          c = Next();
        }
        // Blanks and one '=' up to the opening quote.
        bool equals = false;
        // Accepts Min="0" as well as Min = "0". A second '=' falls through to the error branch
        // because it is not a blank.
        while (c != '"') {
          if (c == '=' && !equals)
            equals = true;
          else if (c != ' ')
            Malformed("attribute " + an + " without =\"value\"");
          c = Next();
        }
        // Catches a name followed by blanks and then a quote, as in Min "0".
        if (!equals) Malformed("attribute " + an + " without '='");
        std::string value;
        // '<', '>', '/' and line breaks are ordinary characters within the quotes.
        for (c = Next(); c != '"'; c = Next()) value += c;
        // The closing quote must end the value: anything but a separator
        // here means a raw '"' inside it.
        c = Next();
        if (c != ' ' && c != '>' && c != '/')
          Malformed("a '\"' inside the value of " + an + " (write it as &quot;)");
        attributeName[nbAttribute] = an;
        // Decoded only after the closing quote was found, so an "&quot;" in the value cannot end
        // it.
        attributeValue[nbAttribute] = XMLUnescapeAttribute(value);
        ++nbAttribute;
      }
    }
    name = mName;
    return true;
  }

 private:
  char Next() {
    char c = 0;
    if (!mIs.get(c)) throw XMLInputError("XML: the input ends inside the tag <" + mName);
    // A NUL would cut the name or value short wherever it is used as C text.
    if (c == '\0') Malformed("a NUL byte inside the tag");
    return c;
  }
  // Reads up to and with `end`.
  void SkipTo(const std::string& end, const char* what) {
    // A sliding window over the last end.size() characters. For "--->" it goes from "---" to "-->"
    // and matches, where a matcher restarting after a mismatch could miss the end.
    std::string last;
    for (;;) {
      char c = 0;
      if (!mIs.get(c)) throw XMLInputError(std::string("XML: the input ends inside ") + what + " ... " + end);
      if (c == '\0') throw XMLInputError("XML: a NUL byte in the text (not a text file?)");
      last += c;
      if (last.size() > end.size()) last.erase(0, 1);
      if (last == end) return;
    }
  }
  [[noreturn]] void Malformed(const std::string& what) const {
    throw XMLInputError("XML: malformed tag <" + mName + ": " + what);
  }

  std::istream& mIs;
  std::string mName;
};

}  // namespace

std::istream& operator>>(std::istream& is, XMLVeskTag& tag) {
  // Cleared before reading, so when Read() throws, the tag shows no attributes even if some
  // strings were already overwritten.
  tag.mIsEndTag = false;
  tag.mIsEmptyTag = false;
  tag.mNbAttribute = 0;
  std::string name;
  bool isEnd = false, isEmpty = false;
  int nb = 0;
  TagReader reader(is);
  // Attributes go straight into the tag; name and flags only once the tag
  // is complete.
  if (!reader.Read(name, isEnd, isEmpty, nb, tag.mAttributeName, tag.mAttributeValue)) {
    // End of input: the stream is left failed, the name as it was.
    is.setstate(std::ios::failbit);
    return is;
  }
  tag.mName = name;
  tag.mIsEndTag = isEnd;
  tag.mIsEmptyTag = isEmpty;
  // Setting the count is what makes the attributes stored by Read() visible.
  tag.mNbAttribute = nb;
  return is;
}

bool XMLReadNextTag(std::istream& is, XMLVeskTag& tag, const std::string& elementName) {
  if (!(is >> tag))
    throw XMLInputError("XML: the input ends (or cannot be read) before </" + elementName + ">");
  // A child's end tag with another name also gives true, so callers that care must look at
  // IsEndTag().
  return !(tag.IsEndTag() && tag.GetName() == elementName);
}

bool XMLReadNextTag(std::istream& is, XMLVeskTag& tag, const XMLVeskTag& start) {
  // "<x/>" has no end tag to wait for; reading on would consume the tags of whatever follows it.
  if (start.IsEmptyTag()) return false;
  return XMLReadNextTag(is, tag, start.GetName());
}

void XMLReadEndTag(std::istream& is, const std::string& elementName, const std::string& what) {
  XMLVeskTag end;
  // True means some other tag came first. Text before the end tag passes unnoticed, since
  // operator>> skips to the next '<'.
  if (XMLReadNextTag(is, end, elementName))
    throw XMLInputError("XML: " + what + ": expected </" + elementName + ">, found <" +
                        std::string(end.IsEndTag() ? "/" : "") + end.GetName() + ">");
}

// ---------------------------------------------------------------------------
namespace {

// The text without the blanks around it, and with one leading '+' dropped
// (from_chars does not take it).
std::string_view Token(const std::string& text, bool allowPlus) {
  const char* blanks = " \t\r\n";
  const std::size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string_view();
  const std::size_t e = text.find_last_not_of(blanks);
  // The view points into the caller's string and is valid only as long as that string is.
  std::string_view t(text.data() + b, e - b + 1);
  // "+5" becomes "5", but "+", "++5" and "+-5" keep their sign so that from_chars refuses them;
  // dropping it would let "+-5" pass as -5.
  if (allowPlus && t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  return t;
}

[[noreturn]] void BadValue(const std::string& what, const std::string& text, const char* expected) {
  throw XMLInputError("XML: " + what + ": \"" + text + "\" is not " + expected);
}

}  // namespace

double XMLParseDouble(const std::string& text, const std::string& what) {
  const std::string_view t = Token(text, true);
  if (t.empty()) BadValue(what, text, "a finite number");
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // All three tests are needed: ec catches "abc" and 1e999, the end pointer catches "1.5x", and
  // isfinite catches "inf" and "nan", which from_chars accepts.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
    BadValue(what, text, "a finite number");
  return v;
}

float XMLParseFloat(const std::string& text, const std::string& what) {
  // Checked as stored: 1e39 would become inf.
  const float v = static_cast<float>(XMLParseDouble(text, what));
  // Only overflow is refused: a value too small for a float, such as 1e-50, passes as zero.
  if (!std::isfinite(v)) BadValue(what, text, "a number in single-precision range");
  return v;
}

namespace {
template <class Int>
Int ParseInteger(const std::string& text, const std::string& what) {
  const std::string_view t = Token(text, true);
  if (t.empty()) BadValue(what, text, "an integer in range");
  Int v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // For "12.5" the conversion succeeds with 12 but stops at the '.', so the pointer test refuses
  // it. A value too large for Int sets ec, as 3000000000 does for a 32-bit int.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size())
    BadValue(what, text, "an integer in range");
  return v;
}
}  // namespace

long XMLParseLong(const std::string& text, const std::string& what) {
  return ParseInteger<long>(text, what);
}

int XMLParseInt(const std::string& text, const std::string& what) {
  return ParseInteger<int>(text, what);
}

bool XMLParseFlag(const std::string& text, const std::string& what) {
  // No plus is dropped here, so "+1" is refused, as are "01" and "true".
  const std::string_view t = Token(text, false);
  if (t == "1") return true;
  if (t == "0") return false;
  BadValue(what, text, "0 or 1");
}

int XMLParseChoice(const std::string& text, int nbChoice, const std::string& what) {
  const int v = XMLParseInt(text, what);
  // With nbChoice 3 the values 0, 1 and 2 pass. Callers can then use the result as an index into
  // nbChoice entries.
  if (v < 0 || v >= nbChoice)
    throw XMLInputError("XML: " + what + ": choice " + std::to_string(v) + " is outside 0.." +
                        std::to_string(nbChoice - 1));
  return v;
}

std::string XMLReadText(std::istream& is, const std::string& what) {
  // Our element texts are a few numbers; a longer text is not one of them,
  // and is not worth holding in memory.
  constexpr std::size_t maxLength = 1024;
  std::string text;
  for (;;) {
    // Peeked and not taken, so the '<' is still there for the next operator>>. Kept as int to tell
    // the end of input from a character.
    const int c = is.peek();
    if (c == std::char_traits<char>::eof() || c == '<') break;
    // Comes after the end test, so a text of exactly 1024 characters is accepted and the 1025th
    // throws.
    if (text.size() >= maxLength)
      throw XMLInputError("XML: " + what + ": the text \"" + text.substr(0, 40) +
                          "...\" is too long");
    text += static_cast<char>(is.get());
  }
  return text;
}

float XMLReadFloatText(std::istream& is, const std::string& what) {
  // An empty element throws as well, because XMLParseDouble refuses a text with nothing in it.
  return XMLParseFloat(XMLReadText(is, what), what);
}

bool XMLReadWord(std::istream& is, std::string& word, const std::string& what) {
  constexpr std::size_t maxLength = 64;
  using Traits = std::char_traits<char>;
  int c = is.peek();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    is.get();
    c = is.peek();
  }
  if (c == Traits::eof()) throw XMLInputError("XML: " + what + ": the input ends inside the list");
  // The word keeps its earlier content here; it is cleared only once a new one is known to start.
  if (c == '<') return false;
  word.clear();
  // The end of input also closes a word: for "1 2" without a following '<', two calls return true
  // and the third throws.
  while (c != Traits::eof() && c != '<' && c != ' ' && c != '\t' && c != '\n' && c != '\r' &&
         c != '\v' && c != '\f') {
    if (c == 0) throw XMLInputError("XML: " + what + ": a NUL byte in the list");
    if (word.size() >= maxLength)
      throw XMLInputError("XML: " + what + ": \"" + word.substr(0, 20) + "...\" is not a number");
    word += static_cast<char>(is.get());
    c = is.peek();
  }
  return true;
}

void XMLWriteTagLine(std::ostream& os, int indent, const XMLVeskTag& tag) {
  XMLWriteIndent(os, indent);
  os << tag << '\n';
}

void XMLWriteElement(std::ostream& os, int indent, const std::string& name, const std::string& text) {
  XMLVeskTag tag(name);
  XMLWriteIndent(os, indent);
  os << tag;
  // The text goes out unescaped, so it must not contain '<', where XMLReadText would stop.
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The same tag object is reused, so both ends of the element carry the same name.
  tag.SetIsEndTag(true);
  os << tag;
}

}  // namespace Varnex
