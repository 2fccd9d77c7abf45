// XML of the atomic scattering power and the colour element all powers share.
//
//   <ScatteringPowerAtom Name="Cu1" Symbol="Cu">
//     <Par Refined="0" Limited="1" Min="0.1" Max="5" Name="Biso">1</Par>
//     <Par Refined="0" Limited="1" Min="0" Max="1" Name="ML Error">0</Par>
//     <RGBColour>0.78 0.5 0.2</RGBColour>
//   </ScatteringPowerAtom>
#include <istream>
#include <ostream>
#include <sstream>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "model/ElementTables.h"
#include "model/ScatteringPower.h"

namespace Varnex {

void ScatteringPower::XMLOutputColour(std::ostream& os, int indent) const {
  XMLWriteElement(os, indent, "RGBColour",
                  XMLValueString(mColourRGB[0]) + ' ' + XMLValueString(mColourRGB[1]) + ' ' +
                      XMLValueString(mColourRGB[2]));
  os << '\n';
}

// Fills rgb while parsing, so a throw can leave it partly written; the XMLInput methods therefore
// pass a local array and call SetColour only after the return. It also consumes the end tag, so
// the caller's tag loop does not meet it.
void ScatteringPower::XMLInputColour(std::istream& is, const std::string& owner, float rgb[3]) {
  const std::string what = owner + ": RGBColour";
  const std::string text = XMLReadText(is, what);
  std::istringstream in(text);
  std::string token;
  int n = 0;
  while (in >> token) {
    // Tested before the store, so a fourth number never reaches rgb[3].
    if (n == 3) throw XMLInputError(what + " holds more than three numbers: \"" + text + "\"");
    const float v = XMLParseFloat(token, what);
    if (v < 0.0f || v > 1.0f)
      throw XMLInputError(what + " component outside 0..1: \"" + token + "\"");
    rgb[n++] = v;
  }
  if (n != 3) throw XMLInputError(what + " needs three numbers: \"" + text + "\"");
  XMLReadEndTag(is, "RGBColour", owner);
}

void ScatteringPowerAtom::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "ScatteringPowerAtom::XMLOutput():" << mName);
  XMLVeskTag tag("ScatteringPowerAtom");
  tag.AddAttribute("Name", mName);
  tag.AddAttribute("Symbol", mSymbol);
  XMLWriteTagLine(os, indent, tag);
  XMLWriteIndent(os, indent + 1);
  // The line is already indented, hence indent 0 here, while ML Error below is given its own
  // indent. An anisotropic power writes no Biso child.
  if (IsIsotropic()) GetPar(&mBiso)->XMLOutput(os, "Biso", 0);
  os << '\n';
  GetPar(&mMaximumLikelihoodPositionError)->XMLOutput(os, "ML Error", indent + 1);
  os << '\n';
  XMLOutputColour(os, indent + 1);
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "ScatteringPowerAtom::XMLOutput():" << mName);
}

// Works in three stages: check the symbol, save the state, then run Init and read the children
// under a catch that puts the saved state back and rethrows. A caller that handles the error finds
// the former atom again.
void ScatteringPowerAtom::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "ScatteringPowerAtom::XMLInput():" << mName);
  // Attributes are gathered in locals first: a missing one keeps the current value, and a bad
  // symbol is refused before any member changes.
  std::string name = mName, symbol = mSymbol;
  for (int i = 0; i < start.GetNbAttribute(); ++i) {
    if (start.GetAttributeName(i) == "Name") name = start.GetAttributeValue(i);
    if (start.GetAttributeName(i) == "Symbol") symbol = start.GetAttributeValue(i);
  }
  // Init refuses a symbol the tables cannot match with the library
  // exception, which would dump everything: a file naming one is malformed.
  const char* label = symbol.c_str();
  if (LookupElement(label) == nullptr || LookupAtomRadius(label) == nullptr ||
      LookupFormFactorWK95(label) == nullptr) {
    DebugExit(5, "ScatteringPowerAtom::XMLInput():" << mName);
    throw XMLInputError("XML: ScatteringPowerAtom " + name + ": unknown element or ion symbol \"" +
                        symbol + "\"");
  }
  // Everything Init and the children change, put back should the element
  // turn out malformed.
  const ScatteringPowerAtom& self = *this;
  const std::string oldName = mName;
  const std::string oldSymbol = mSymbol, oldColourName = mColourName;
  const int oldZ = mAtomicNumber, oldCorrIndex = mDynPopCorrIndex;
  const VeskVector<float> oldA(self.mScattA), oldB(self.mScattB);
  const float oldC = mScattC, oldRadius = mRadius, oldBiso = mBiso;
  const float oldNeutron[2] = {mNeutronScattLengthReal, mNeutronScattLengthImag};
  const bool oldHasNeutron = mHasNeutronData;
  const float oldColour[3] = {mColourRGB[0], mColourRGB[1], mColourRGB[2]};
  RefinableParUndo oldBisoPar(*GetPar(&mBiso));
  RefinableParUndo oldErrorPar(*GetPar(&mMaximumLikelihoodPositionError));
  try {
    // Passes the current B, so an element without a Biso child keeps it. Init has to come before
    // the loop, because the children must override what it sets from the symbol.
    Init(name, symbol, mBiso);
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      if (tag.GetName() == "RGBColour" && !tag.IsEmptyTag()) {
        float rgb[3];
        XMLInputColour(is, "ScatteringPowerAtom " + mName, rgb);
        SetColour(rgb[0], rgb[1], rgb[2]);
      } else if (tag.GetName() == "Par") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          // The first Name attribute decides; a Par with an unknown name is passed over without an
          // error.
          if (tag.GetAttributeName(i) != "Name") continue;
          if (tag.GetAttributeValue(i) == "Biso")
            GetPar(&mBiso)->XMLInput(is, tag);
          else if (tag.GetAttributeValue(i) == "ML Error")
            GetPar(&mMaximumLikelihoodPositionError)->XMLInput(is, tag);
          break;
        }
      }
    }
  } catch (...) {
    SetName(oldName);
    mSymbol = oldSymbol;
    mColourName = oldColourName;
    mAtomicNumber = oldZ;
    mDynPopCorrIndex = oldCorrIndex;
    mScattA = oldA;
    mScattB = oldB;
    mScattC = oldC;
    mRadius = oldRadius;
    mBiso = oldBiso;
    mNeutronScattLengthReal = oldNeutron[0];
    mNeutronScattLengthImag = oldNeutron[1];
    mHasNeutronData = oldHasNeutron;
    SetColour(oldColour[0], oldColour[1], oldColour[2]);
    // The parameter snapshots go back after the plain members, so that the parameters' own
    // settings return along with the values.
    oldBisoPar.Restore();
    oldErrorPar.Restore();
    // The members changed and changed back, so the clock must move: anything computed from the
    // half-read state would otherwise still look up to date.
    mClock.Click();
    DebugExit(5, "ScatteringPowerAtom::XMLInput():" << mName);
    throw;
  }
  UpdateDisplay();
  DebugExit(5, "ScatteringPowerAtom::XMLInput():" << mName);
}

}  // namespace Varnex
