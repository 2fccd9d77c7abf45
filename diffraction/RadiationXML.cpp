// XML of the radiation: the "Radiation" element inside every data set.
//
//   <Radiation XRayTube="Cu">
//     <Option Name="Radiation" Choice="1" ChoiceName="X-Ray"/>
//     <Option Name="Spectrum" Choice="1" ChoiceName="X-Ray Tube"/>
//     <LinearPolarRate>0</LinearPolarRate>
//     <XRayTubeDeltaLambda>0.00383</XRayTubeDeltaLambda>
//     <XRayTubeAlpha2Alpha1Ratio>0.5</XRayTubeAlpha2Alpha1Ratio>
//     <Par Refined="0" Limited="1" Min="0.05" Max="20" Name="Wavelength">1.54184</Par>
//   </Radiation>
//
// The tube's line separation and ratio are edited in the radiation panel, so
// they are saved; readers that do not know the two elements skip them.
#include <istream>
#include <ostream>
#include <sstream>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "diffraction/Radiation.h"
#include "model/ElementTables.h"

namespace Varnex {

namespace {
// Whether SetWavelength(name) knows the tube (both lines) or the line.
bool IsKnownTubeOrLine(const std::string& name) {
  if (name.size() < 3)
    return FindXrayTubeLine((name + "A1").c_str()) != nullptr &&
           FindXrayTubeLine((name + "A2").c_str()) != nullptr;
  return FindXrayTubeLine(name.c_str()) != nullptr;
}

void WriteFloatElement(std::ostream& os, int indent, const char* name, float value) {
  XMLWriteElement(os, indent, name, XMLValueString(value));
  os << '\n';
}
}  // namespace

Radiation::Undo::Undo(Radiation& radiation)
    : mRadiation(radiation),
      mType(radiation.mRadiationType.GetChoice()),
      mSpectrum(radiation.mSpectrumType.GetChoice()),
      mTube(radiation.mXRayTubeName),
      mDelta(radiation.mXRayTubeDeltaLambda),
      mRatio(radiation.mXRayTubeAlpha2Alpha1Ratio),
      mRate(radiation.mLinearPolarRate),
      mWavelength(*radiation.GetPar(radiation.mWavelength.data())) {}

void Radiation::Undo::Restore() {
  mRadiation.mRadiationType.SetChoice(mType);
  mRadiation.mSpectrumType.SetChoice(mSpectrum);
  mRadiation.mXRayTubeName = mTube;
  mRadiation.mXRayTubeDeltaLambda = mDelta;
  mRadiation.mXRayTubeAlpha2Alpha1Ratio = mRatio;
  mRadiation.mLinearPolarRate = mRate;
  mWavelength.Restore();
  mRadiation.mClockWavelength.Click();
}

void Radiation::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "Radiation::XMLOutput()");
  XMLVeskTag tag("Radiation");
  // A tube spectrum chosen through the option alone has no tube name to
  // write (and "" names no tube for the reader).
  if (GetSpectrumType() == 1 && !mXRayTubeName.empty()) tag.AddAttribute("XRayTube", mXRayTubeName);
  XMLWriteTagLine(os, indent, tag);
  mRadiationType.XMLOutput(os, indent + 1);
  os << '\n';
  mSpectrumType.XMLOutput(os, indent + 1);
  os << '\n';
  WriteFloatElement(os, indent + 1, "LinearPolarRate", mLinearPolarRate);
  WriteFloatElement(os, indent + 1, "XRayTubeDeltaLambda", mXRayTubeDeltaLambda);
  WriteFloatElement(os, indent + 1, "XRayTubeAlpha2Alpha1Ratio", mXRayTubeAlpha2Alpha1Ratio);
  GetPar(mWavelength.data())->XMLOutput(os, "Wavelength", indent + 1);
  os << '\n';
  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag;
  DebugExit(5, "Radiation::XMLOutput()");
}

void Radiation::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "Radiation::XMLInput()");
  // Applied in file order (the children win over the tube's table values)
  // and put back should the element turn out malformed.
  Undo undo(*this);
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i) {
      if (start.GetAttributeName(i) != "XRayTube") continue;
      const std::string& tube = start.GetAttributeValue(i);
      if (!IsKnownTubeOrLine(tube))
        throw XMLInputError("XML: Radiation: unknown X-ray tube or line \"" + tube + "\"");
      SetWavelength(tube, 0.5f);
    }
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      const std::string& name = tag.GetName();
      float* value = name == "LinearPolarRate"             ? &mLinearPolarRate
                     : name == "XRayTubeDeltaLambda"       ? &mXRayTubeDeltaLambda
                     : name == "XRayTubeAlpha2Alpha1Ratio" ? &mXRayTubeAlpha2Alpha1Ratio
                                                           : nullptr;
      if (value != nullptr) {
        if (tag.IsEmptyTag()) throw XMLInputError("XML: Radiation: " + name + " holds no value");
        const float v = XMLReadFloatText(is, "Radiation " + name);
        XMLReadEndTag(is, name, "Radiation " + name);
        *value = v;
        if (value != &mLinearPolarRate) mClockWavelength.Click();
        continue;
      }
      for (int i = 0; i < tag.GetNbAttribute(); ++i) {
        if (tag.GetAttributeName(i) != "Name") continue;
        const std::string& what = tag.GetAttributeValue(i);
        if (name == "Option" && what == mRadiationType.GetName())
          mRadiationType.XMLInput(is, tag);
        else if (name == "Option" && what == mSpectrumType.GetName())
          mSpectrumType.XMLInput(is, tag);
        else if (name == "Par" && what == "Wavelength")
          GetPar(mWavelength.data())->XMLInput(is, tag);
        break;  // another option of this name is not the radiation's: skipped
      }
    }
    // No angle can be computed without it; the data set would fail later
    // with a message far from its cause.
    if (!(mWavelength(0) > 0.0f)) {
      std::ostringstream text;
      text << "XML: Radiation: the wavelength " << mWavelength(0) << " is not above 0";
      throw XMLInputError(text.str());
    }
  } catch (...) {
    undo.Restore();
    DebugExit(5, "Radiation::XMLInput()");
    throw;
  }
  DebugExit(5, "Radiation::XMLInput()");
}

}  // namespace Varnex
