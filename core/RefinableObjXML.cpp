// XML of parameters ("Par"), options ("Option") and the refinable-object base.
//
//   <Par Refined="1" Limited="1" Min="0" Max="1" Name="x">0.25</Par>
//   <Option Name="Use Integrated Profiles" Choice="1" ChoiceName="Yes"/>
//
// Values are in human units (internal value x human scale), whatever the
// output stream's own settings: a parameter's value with the fewest
// significant digits, from six to nine, that read back to the same value,
// the other numbers in the default format (six significant digits). The
// enclosing element's writer indents and ends the line; these writers write
// neither.
//
// Readers parse every value strictly before they change anything, so a
// malformed element throws XMLInputError and leaves the parameter or option
// as it was.
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/RefinableObj.h"
#include "core/Trace.h"
#include "core/XMLVeskTag.h"

namespace Varnex {

namespace {
std::string NumberText(float value, int digits) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::setprecision(digits) << value;
  return s.str();
}

// The shortest text (6 to 9 significant digits) of a display value near
// target x scale that the reader (parse, then divide by the scale) turns
// back into target; empty when there is none.
std::string TextReadingBackTo(float target, float scale) {
  const float centre = target * scale;
  const float near[3] = {centre, std::nextafter(centre, -INFINITY),
                         std::nextafter(centre, INFINITY)};
  for (int digits = 6; digits <= 9; ++digits)
    for (float h : near) {
      const std::string text = NumberText(h, digits);
      if (XMLParseFloat(text, "") / scale == target) return text;
    }
  return "";
}

// A parameter's value as written: a saved configuration reloads to exactly
// the one that was scored (the cost during a run uses tabulated
// trigonometry, whose steps a value rounded to six digits can cross), with
// no more digits than that takes. A value that no display text reads back
// to (the display scale can skip floats) is written as the value its
// nine-digit text reads back to will be, so that a file saved after loading
// is the same file.
std::string ValueText(float value, float scale) {
  std::string text = TextReadingBackTo(value, scale);
  if (!text.empty()) return text;
  const std::string nine = NumberText(value * scale, 9);
  text = TextReadingBackTo(XMLParseFloat(nine, "") / scale, scale);
  return text.empty() ? nine : text;
}
}  // namespace

// ---------------------------------------------------------------------------
void RefinablePar::XMLOutput(std::ostream& os, const std::string& name, int indent) const {
  DebugEnter(5, "RefinablePar::XMLOutput():" << name);
  XMLWriteIndent(os, indent);
  XMLVeskTag tag("Par");
  tag.AddAttribute("Refined", XMLValueString(!IsFixed()));
  tag.AddAttribute("Limited", XMLValueString(IsLimited()));
  tag.AddAttribute("Min", XMLValueString(GetHumanMin()));
  tag.AddAttribute("Max", XMLValueString(GetHumanMax()));
  tag.AddAttribute("Name", name);
  os << tag;
  const std::string value = ValueText(*mpValue, mHumanScale);
  os.write(value.data(), static_cast<std::streamsize>(value.size()));
  tag.SetIsEndTag(true);
  os << tag;
  DebugExit(5, "RefinablePar::XMLOutput():" << name);
}

void RefinablePar::XMLOutput(std::ostream& os, int indent) const { XMLOutput(os, mName, indent); }

void RefinablePar::XMLInput(std::istream& is, const XMLVeskTag& tag) {
  DebugEnter(5, "RefinablePar::XMLInput():" << mName);
  const std::string what = "Par " + mName + ": ";

  // Everything is read and checked first; the parameter changes only once
  // the whole element is known to be sound.
  enum Kind { Refined, Limited, Min, Max, Periodic };
  struct Setting {
    Kind kind;
    bool flag;
    float value;
  };
  std::vector<Setting> settings;
  float humanValue = 0.f;
  // A display value is stored divided by the display scale and written
  // multiplied by it: both must stay finite, or the file we write next
  // could not be read again.
  auto checkHuman = [&](float h, const std::string& name) {
    const float internal = h / mHumanScale;
    if (!std::isfinite(internal) || !std::isfinite(internal * mHumanScale))
      throw XMLInputError("XML: " + what + name + ": " + XMLValueString(h) +
                          " is out of range for this parameter");
    return h;
  };
  try {
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      const std::string& name = tag.GetAttributeName(i);
      const std::string& text = tag.GetAttributeValue(i);
      if (name == "Refined")
        settings.push_back({Refined, XMLParseFlag(text, what + name), 0.f});
      else if (name == "Limited")
        settings.push_back({Limited, XMLParseFlag(text, what + name), 0.f});
      else if (name == "Min")
        settings.push_back({Min, false, checkHuman(XMLParseFloat(text, what + name), name)});
      else if (name == "Max")
        settings.push_back({Max, false, checkHuman(XMLParseFloat(text, what + name), name)});
      else if (name == "Periodic")
        settings.push_back({Periodic, XMLParseFlag(text, what + name), 0.f});
      // "Name" chose this parameter; other attributes are not ours.
    }
    if (tag.IsEmptyTag()) throw XMLInputError("XML: " + what + "the element holds no value");
    humanValue = checkHuman(XMLReadFloatText(is, what + "value"), "value");
    XMLReadEndTag(is, tag.GetName(), "Par " + mName);
  } catch (...) {
    DebugExit(5, "RefinablePar::XMLInput():" << mName);  // keeps the trace's nesting right
    throw;
  }

  for (const Setting& s : settings) {
    switch (s.kind) {
      case Refined:
        SetIsFixed(!s.flag);
        break;
      case Limited:
        SetIsLimited(s.flag);
        break;
      case Min:
        SetHumanMin(s.value);
        break;
      case Max:
        SetHumanMax(s.value);
        break;
      case Periodic:
        // The flag only: the period is the parameter's own (an angle keeps
        // 2 pi).
        SetIsPeriodic(s.flag, mPeriod);
        break;
    }
  }
  // Clamped into the limits just read, or folded by the period.
  SetHumanValue(humanValue);
  DebugExit(5, "RefinablePar::XMLInput():" << mName);
}

// ---------------------------------------------------------------------------
void RefObjOpt::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "RefObjOpt::XMLOutput():" << GetName());
  XMLWriteIndent(os, indent);
  XMLVeskTag tag("Option", false, true);
  tag.AddAttribute("Name", GetName());
  tag.AddAttribute("Choice", XMLValueString(GetChoice()));
  tag.AddAttribute("ChoiceName", GetChoiceName(GetChoice()));
  os << tag;
  DebugExit(5, "RefObjOpt::XMLOutput():" << GetName());
}

int RefObjOpt::XMLReadChoice(const XMLVeskTag& tag) const {
  int choice = GetChoice();
  // "Name" chose this option; "ChoiceName" is for the reader of the file.
  for (int i = 0; i < tag.GetNbAttribute(); ++i)
    if (tag.GetAttributeName(i) == "Choice")
      choice = XMLParseChoice(tag.GetAttributeValue(i), GetNbChoice(),
                              "Option " + GetName() + ": Choice");
  return choice;
}

void RefObjOpt::XMLInput(std::istream&, const XMLVeskTag& tag) {
  DebugEnter(5, "RefObjOpt::XMLInput():" << GetName());
  int choice = 0;
  try {
    choice = XMLReadChoice(tag);
  } catch (...) {
    DebugExit(5, "RefObjOpt::XMLInput():" << GetName());
    throw;
  }
  SetChoice(choice);  // clicks only on a change
  DebugExit(5, "RefObjOpt::XMLInput():" << GetName());
}

// ---------------------------------------------------------------------------
// The base object has nothing of its own to save; every saved class
// overrides both.
void RefinableObj::XMLOutput(std::ostream&, int) const {
  DebugEnter(5, "RefinableObj::XMLOutput():" << mName);
  DebugExit(5, "RefinableObj::XMLOutput():" << mName);
}

void RefinableObj::XMLInput(std::istream&, const XMLVeskTag&) {
  DebugEnter(5, "RefinableObj::XMLInput():" << mName);
  DebugExit(5, "RefinableObj::XMLInput():" << mName);
}

// ---------------------------------------------------------------------------
void XMLOutputParsByValue(std::ostream& os, const RefinableObj& obj, const float* const* values,
                          const char* const* names, int n, int indent) {
  for (int k = 0; k < n; ++k) {
    const long p = obj.FindPar(values[k]);
    if (p < 0) continue;
    obj.GetParByIndex(p).XMLOutput(os, names[k], indent);
    os << '\n';
  }
}

bool XMLInputParByValue(std::istream& is, const XMLVeskTag& tag, RefinableObj& obj,
                        float* const* values, const char* const* names, int n) {
  for (int i = 0; i < tag.GetNbAttribute(); ++i) {
    if (tag.GetAttributeName(i) != "Name") continue;
    for (int k = 0; k < n; ++k) {
      if (tag.GetAttributeValue(i) != names[k]) continue;
      const long p = obj.FindPar(values[k]);
      if (p < 0) return false;
      obj.GetParByIndex(p).XMLInput(is, tag);
      return true;
    }
    return false;  // the first "Name" chose
  }
  return false;
}

RefObjOpt* XMLOptionByName(RefinableObj& obj, const XMLVeskTag& tag, const std::string& owner) {
  for (int i = 0; i < tag.GetNbAttribute(); ++i) {
    if (tag.GetAttributeName(i) != "Name") continue;
    const std::string& name = tag.GetAttributeValue(i);
    for (int k = obj.GetNbOption() - 1; k >= 0; --k)
      if (obj.GetOption(k).GetName() == name) return &obj.GetOption(k);
    throw XMLInputError("XML: " + owner + ": there is no option \"" + name + "\"");
  }
  return nullptr;
}

}  // namespace Varnex
