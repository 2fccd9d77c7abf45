/*
 * Defines an object with four float parameters and one option of three choices that writes itself
 * as XML and reads itself back. The constructor registers the members with the base class,
 * XMLOutput walks the base class's lists, and XMLInput finds each entry by name. The entries may
 * therefore come in any order, and those that are absent keep their present values.
 */
#ifndef DREL_TESTS_FUZZ_SMALL_OBJECT_H
#define DREL_TESTS_FUZZ_SMALL_OBJECT_H
// A small refinable object whose element follows the conventions of every
// saved class: start tag with attributes, one "Par" line per parameter, one
// "Option" line per option, end tag. Used by the round-trip tests and by the
// fuzz target, so both exercise the parameter and option readers the way
// the model classes call them.
#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "core/RefinableObj.h"
#include "core/XMLVeskTag.h"

namespace DrelTest {

// The parameters and the option are registered by the addresses of this object's own members, so
// they are good only while the object stays alive and in place.
class SmallObj : public Varnex::RefinableObj {
 public:
  SmallObj() : Varnex::RefinableObj(true) {
    using Varnex::RefinablePar;
    // Radians to degrees, about 57.2958: the start angle of pi/2 corresponds to 90.
    const float deg = static_cast<float>(180.0 / M_PI);
    AddPar(RefinablePar("x", &mX, 0.f, 1.f, Varnex::gRefParTypeVarnex,
                        Varnex::REFPAR_DERIV_STEP_ABSOLUTE, true, false));
    AddPar(RefinablePar("Angle", &mAngle, 0.f, static_cast<float>(2 * M_PI),
                        Varnex::gRefParTypeVarnex, Varnex::REFPAR_DERIV_STEP_ABSOLUTE, false,
                        false, true, true, deg, static_cast<float>(2 * M_PI)));
    // The quotes and the ampersand have to be escaped in an attribute. The reader looks the
    // parameter up by this name, so it is found again only if escaping and unescaping give back
    // the exact text.
    AddPar(RefinablePar("Occ \"A&B\"", &mOcc, 0.f, 1.f, Varnex::gRefParTypeVarnex,
                        Varnex::REFPAR_DERIV_STEP_ABSOLUTE, false, true));
    AddPar(RefinablePar("Big", &mBig, -1e9f, 1e9f, Varnex::gRefParTypeVarnex,
                        Varnex::REFPAR_DERIV_STEP_ABSOLUTE, true, false));
    // The 3 must match the number of entries in ChoiceNames.
    mOption.Init(3, &OptionName(), ChoiceNames());
    AddOption(&mOption);
  }

  // A function-local static keeps one address until the program ends, so the pointer handed to
  // Init stays valid for every SmallObj. ChoiceNames does the same.
  static const std::string& OptionName() {
    static const std::string name("Mode");
    return name;
  }
  static const std::string* ChoiceNames() {
    static const std::string names[3] = {"No", "Yes", "Auto"};
    return names;
  }

  void XMLOutput(std::ostream& os, int indent = 0) const override {
    Varnex::XMLWriteIndent(os, indent);
    Varnex::XMLVeskTag tag("SmallObj");
    tag.AddAttribute("Name", GetName());
    os << tag << '\n';
    for (long i = 0; i < GetNbPar(); ++i) {
      GetParByIndex(i).XMLOutput(os, indent + 1);
      os << '\n';
    }
    for (int i = 0; i < GetNbOption(); ++i) {
      GetOption(i).XMLOutput(os, indent + 1);
      os << '\n';
    }
    Varnex::XMLWriteIndent(os, indent);
    // The start tag is reused as the end tag, so the two names cannot differ.
    tag.SetIsEndTag(true);
    os << tag << '\n';
  }

  void XMLInput(std::istream& is, const Varnex::XMLVeskTag& start) override {
    // Without a "Name" in the start tag the object keeps the name it has.
    for (int i = 0; i < start.GetNbAttribute(); ++i)
      if (start.GetAttributeName(i) == "Name") SetName(start.GetAttributeValue(i));
    Varnex::XMLVeskTag tag;
    while (Varnex::XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      if (tag.GetName() == "Par") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i)
          if (tag.GetAttributeName(i) == "Name") {
            // Unknown parameters are skipped (the lookup says so).
            if (Varnex::RefinablePar* par = GetPar(tag.GetAttributeValue(i)))
              par->XMLInput(is, tag);
            break;
          }
      } else if (tag.GetName() == "Option") {
        bool found = false;
        for (int i = 0; i < tag.GetNbAttribute(); ++i)
          if (tag.GetAttributeName(i) == "Name") {
            for (int j = 0; j < GetNbOption(); ++j)
              if (GetOption(j).GetName() == tag.GetAttributeValue(i)) {
                GetOption(j).XMLInput(is, tag);
                found = true;
              }
            // An unknown option ends the read with an error, unlike an unknown parameter, which is
            // skipped. An Option without any "Name" is passed over.
            if (!found)
              throw Varnex::XMLInputError("XML: SmallObj " + GetName() + ": unknown option " +
                                          tag.GetAttributeValue(i));
          }
      }
    }
  }

  float mX = 0.25f;
  float mAngle = static_cast<float>(M_PI / 2);
  float mOcc = 1.f;
  // A float cannot hold this value exactly: near it floats are 8 apart, so 123456792 is stored. A
  // writer with too few digits would change it on the way through.
  float mBig = 123456789.f;
  Varnex::RefObjOpt mOption;
};

}  // namespace DrelTest

#endif
