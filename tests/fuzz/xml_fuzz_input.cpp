#include "fuzz/xml_fuzz_input.h"

#include <sstream>
#include <string>

#include "core/XMLVeskTag.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/small_object.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  FuzzFail("fuzz_xml", what, detail);
}

bool SameTag(const Varnex::XMLVeskTag& a, const Varnex::XMLVeskTag& b) {
  if (a.GetName() != b.GetName() || a.IsEndTag() != b.IsEndTag() ||
      a.GetNbAttribute() != b.GetNbAttribute())
    return false;
  // An end tag's attributes are not written.
  if (a.IsEndTag()) return true;
  if (a.IsEmptyTag() != b.IsEmptyTag()) return false;
  for (int i = 0; i < a.GetNbAttribute(); ++i)
    if (a.GetAttributeName(i) != b.GetAttributeName(i) ||
        a.GetAttributeValue(i) != b.GetAttributeValue(i))
      return false;
  return true;
}

void ReadTags(const std::string& input) {
  std::istringstream is(input);
  Varnex::XMLVeskTag tag;
  try {
    while (is >> tag) {
      // Names holding a blank, '>' or '/', or attribute names holding '=',
      // cannot be written back by design; the reader never makes them.
      std::ostringstream os;
      os << tag;
      std::istringstream again(os.str());
      Varnex::XMLVeskTag back;
      if (!(again >> back)) Fail("a tag that was read does not read back", os.str());
      Varnex::XMLVeskTag copy = tag;
      if (tag.IsEndTag()) {
        // Written without its attributes.
        copy = Varnex::XMLVeskTag(tag.GetName(), true, tag.IsEmptyTag());
      }
      if (!SameTag(copy, back)) Fail("a tag changed through its writer", os.str());
    }
  } catch (const Varnex::XMLInputError&) {
  }
}

void ReadSmallObject(const std::string& input) {
  std::istringstream is(input);
  SmallObj obj;
  try {
    Varnex::XMLVeskTag start;
    if (!(is >> start)) return;
    obj.XMLInput(is, start);
    // Whatever was read must be writable and readable again.
    std::ostringstream os;
    obj.XMLOutput(os, 0);
    std::istringstream again(os.str());
    SmallObj back;
    Varnex::XMLVeskTag backStart(again);
    try {
      back.XMLInput(again, backStart);
    } catch (const Varnex::XMLInputError& e) {
      Fail("an object's own output does not read back", std::string(e.what()) + "\n" + os.str());
    }
  } catch (const Varnex::XMLInputError&) {
  }
}

}  // namespace

void FuzzXmlInput(const std::uint8_t* data, std::size_t size) {
  // The lookup of an unknown parameter prints the object.
  FuzzQuiet quiet;
  const std::string input(reinterpret_cast<const char*>(data), size);
  ReadTags(input);
  ReadSmallObject(input);
}

}  // namespace DrelTest
