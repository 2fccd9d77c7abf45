#ifndef VARNEX_CORE_XMLVESKTAG_H
#define VARNEX_CORE_XMLVESKTAG_H
// One XML tag, and the helpers every element reader and writer shares.
//
// The files of the program use a small subset of XML: elements whose start
// tags carry attributes in double quotes, and element text that the caller
// reads itself. There are no comments, declarations or character-data
// sections. Inside attribute values the writer turns '"' into "&quot;" and
// '&' into "&amp;", and the reader decodes exactly these two (every other
// '&' stays as written), so any name a user types survives a save and load.
//
// Writing: the caller writes 2 blanks per nesting level before a tag and ends
// the line after the element; operator<< writes the tag alone.
//
// Reading: operator>> skips anything up to the next '<' and reads one tag.
//  - End of input (or a stream that has already failed) before any '<': the
//    stream is left failed, the tag's flags and attributes are cleared and
//    its name is left as it was. So `while (is >> tag)` ends cleanly at the
//    end of a file.
//  - A malformed or truncated tag (input ending inside it, a raw '"' inside
//    a value, an attribute without "=\"value\"", more than
//    XMLVeskTag::MaxNbAttribute attributes, an empty name, a NUL byte
//    anywhere the reader passes) throws XMLInputError. The stream's whitespace-skipping flag is never changed.
//  - Inside a tag only the blank ' ' separates: a tab or a line break there
//    becomes part of a name (our writers never put one there).
//
// An element reader is called just behind its start tag, with that tag. It
// looks at the tag's attributes in order, then reads the tags inside it:
//
//   void Thing::XMLInput(std::istream& is, const XMLVeskTag& start) {
//     for (int i = 0; i < start.GetNbAttribute(); ++i)
//       if (start.GetAttributeName(i) == "Size")
//         mSize = XMLParseLong(start.GetAttributeValue(i), "Thing Size");
//     XMLVeskTag tag;
//     while (XMLReadNextTag(is, tag, start)) {   // false at </Thing>
//       if (tag.GetName() == "Par") { ... }
//       // other tags are dropped, one by one
//     }
//   }
//
// XMLReadNextTag throws XMLInputError when the input ends before the
// element's end tag, so no reader loops past the end of a truncated file.
//
// Strict values (XMLParseFloat, XMLParseLong, ...): the whole text (blanks
// around it allowed) must be one number, finite and in range once converted
// to the type returned; flags are "0" or "1". Anything else throws XMLInputError naming what was being read.
#include <iosfwd>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Varnex {

// A file (or stream) that cannot be read as the program's XML. The whole-file
// loader catches it (as well as VarnexException from failed name lookups),
// removes what the load created and reports the file. Unlike
// VarnexException it does not dump all objects: nothing was lost.
class XMLInputError : public std::runtime_error {
 public:
  explicit XMLInputError(const std::string& message);
};

class XMLVeskTag {
 public:
  // Attributes a tag can hold (writing more is a programming error, reading
  // more is malformed input).
  static constexpr int MaxNbAttribute = 20;

  // Empty name, both flags false, no attributes.
  XMLVeskTag();
  // Reads the next tag from the stream (operator>>).
  explicit XMLVeskTag(std::istream& is);
  XMLVeskTag(const std::string& name, bool isEndTag = false, bool isEmptyTag = false);

  const std::string& GetName() const;
  int GetNbAttribute() const;
  // 0 <= i < GetNbAttribute(), not checked.
  const std::string& GetAttributeName(int i) const;
  const std::string& GetAttributeValue(int i) const;
  bool IsEndTag() const;
  bool IsEmptyTag() const;
  // Writers turn a start tag into the element's end tag after its content.
  void SetIsEndTag(bool isEndTag);
  // Appends the pair. A 21st attribute throws VarnexException.
  void AddAttribute(const std::string& name, const std::string& value);

 private:
  friend std::istream& operator>>(std::istream& is, XMLVeskTag& tag);
  std::string mName;
  bool mIsEndTag;
  bool mIsEmptyTag;
  int mNbAttribute;
  std::string mAttributeName[MaxNbAttribute];
  std::string mAttributeValue[MaxNbAttribute];
};

// Writes the tag: "</name>" for an end tag (attributes not written), else
// "<name", then ' name="value"' per attribute (value escaped), then "/>" or
// ">". No blank before, no line end after. Unaffected by the stream's width,
// precision or flags.
std::ostream& operator<<(std::ostream& os, const XMLVeskTag& tag);
// Reads the next tag (see the top of this file).
std::istream& operator>>(std::istream& is, XMLVeskTag& tag);

// Reads the next tag inside the element opened by `start`: true for any tag
// but the element's own end tag (same name, end flag), false for that end
// tag. The input ending first throws XMLInputError. An empty start tag
// ("<x/>") has no content: false at once, nothing read.
bool XMLReadNextTag(std::istream& is, XMLVeskTag& tag, const XMLVeskTag& start);
// The same, with the element named directly (start tag not empty).
bool XMLReadNextTag(std::istream& is, XMLVeskTag& tag, const std::string& elementName);
// Reads the next tag, which must be </elementName>: anything else (another
// tag, the end of the input) throws XMLInputError naming `what`.
void XMLReadEndTag(std::istream& is, const std::string& elementName, const std::string& what);

// ---- strict values; `what` names the value in the error message, e.g.
// "Par x: Min". Blanks around the text are allowed, nothing else.
float XMLParseFloat(const std::string& text, const std::string& what);
double XMLParseDouble(const std::string& text, const std::string& what);
long XMLParseLong(const std::string& text, const std::string& what);
int XMLParseInt(const std::string& text, const std::string& what);
// "0" or "1".
bool XMLParseFlag(const std::string& text, const std::string& what);
// An integer in 0 .. nbChoice-1.
int XMLParseChoice(const std::string& text, int nbChoice, const std::string& what);

// Element text: the characters up to the next '<' (left unread) or the end
// of input. A text longer than any our writers produce (1024 characters)
// throws XMLInputError naming `what`.
std::string XMLReadText(std::istream& is, const std::string& what);
// The same, parsed strictly as one float.
float XMLReadFloatText(std::istream& is, const std::string& what);

// The next blank-separated word of an element text as long as a list of
// numbers (a point or reflection list): false, with nothing read, at the end
// of the text (the next character is '<', left unread). The input ending
// first, a NUL byte, or a word longer than any number (64 characters)
// throws XMLInputError naming `what`.
bool XMLReadWord(std::istream& is, std::string& word, const std::string& what);

// A value as the files write numbers and flags: a fresh stream with default
// settings (six significant digits, flags as 1 or 0), "C" numbers.
template <class T>
std::string XMLValueString(const T& value) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << value;
  return s.str();
}

// Attribute-value escaping: '"' -> "&quot;", '&' -> "&amp;", and back
// (only those two entities are decoded).
std::string XMLEscapeAttribute(const std::string& text);
std::string XMLUnescapeAttribute(const std::string& text);

// Writes 2 * indent blanks (none for indent <= 0), whatever the stream's
// width or fill.
void XMLWriteIndent(std::ostream& os, int indent);
// The tag on a line of its own at that indentation, the line ended.
void XMLWriteTagLine(std::ostream& os, int indent, const XMLVeskTag& tag);
// "<name>text</name>" at that indentation; the caller ends the line.
void XMLWriteElement(std::ostream& os, int indent, const std::string& name, const std::string& text);

}  // namespace Varnex

#endif
