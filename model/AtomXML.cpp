// XML of the atom.
//
//   <Atom Name="Cu1" ScattPow="Cu">
//     <Par Refined="1" Limited="0" Min="0" Max="1" Name="x">0.25</Par>
//     ... "y", "z", "Occup"
//   </Atom>
#include <istream>
#include <ostream>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "model/Atom.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {
const char* const kAtomParName[4] = {"x", "y", "z", "Occup"};
}

void Atom::XMLOutput(std::ostream& os, int indent) const {
  if (mpScattPowAtom == nullptr && FindPar(mXYZ.data()) < 0) {
    // A dummy atom made without parameters still has a position to keep:
    // written as the same atom with its coordinate parameters.
    Atom withPars(*this);
    withPars.InitRefParList();
    withPars.XMLOutput(os, indent);
    return;
  }
  DebugEnter(5, "Atom::XMLOutput():" << mName);
  XMLVeskTag tag("Atom");
  tag.AddAttribute("Name", mName);
  if (mpScattPowAtom != nullptr) tag.AddAttribute("ScattPow", mpScattPowAtom->GetName());
  XMLWriteTagLine(os, indent, tag);
  // A dummy atom has no occupancy parameter.
  const float* value[4] = {mXYZ.data(), mXYZ.data() + 1, mXYZ.data() + 2, &mOccupancy};
  XMLOutputParsByValue(os, *this, value, kAtomParName, 4, indent + 1);
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "Atom::XMLOutput():" << mName);
}

void Atom::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "Atom::XMLInput():" << mName);
  std::string name = mName, powerName;
  bool hasPower = false;
  for (int i = 0; i < start.GetNbAttribute(); ++i) {
    if (start.GetAttributeName(i) == "Name") name = start.GetAttributeValue(i);
    if (start.GetAttributeName(i) == "ScattPow") {
      powerName = start.GetAttributeValue(i);
      hasPower = true;
    }
  }
  const ScatteringPower* power = nullptr;
  if (hasPower) {
    const int k = HasCrystal() ? GetCrystal().GetScatteringPowerRegistry().FindNewest(powerName) : -1;
    if (k < 0) {
      DebugExit(5, "Atom::XMLInput():" << mName);
      throw XMLInputError("XML: Atom " + name + ": there is no scattering power \"" + powerName +
                          "\" in its crystal");
    }
    power = &GetCrystal().GetScatteringPowerRegistry().GetObj(k);
  }
  // The atom as it was (content and parameter attributes), put back should
  // the element turn out malformed.
  const Atom saved(*this);
  try {
    Init(0.f, 0.f, 0.f, name, power, 1.f);
    // A dummy keeps only its coordinate parameters.
    if (power == nullptr) InitRefParList();
    float* value[4] = {&mXYZ(0), &mXYZ(1), &mXYZ(2), &mOccupancy};
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start))
      if (!tag.IsEndTag() && tag.GetName() == "Par") XMLInputParByValue(is, tag, *this, value, kAtomParName, 4);
  } catch (...) {
    *this = saved;
    DebugExit(5, "Atom::XMLInput():" << mName);
    throw;
  }
  UpdateDisplay();
  DebugExit(5, "Atom::XMLInput():" << mName);
}

}  // namespace Varnex
