// XML of the Z-matrix scatterer and its rows.
//
//   <ZScatterer Name="CH3">
//     <Par ... Name="x">0</Par> ... "y", "z", "Occup", "Phi", "Chi", "Psi"
//     <ZAtom Name="C1" ScattPow="C" BondAtom="C1" AngleAtom="C1" DihedAtom="C1">
//       <Par ... Name="BondLength">0</Par> ... "Angle", "DihedAng", "Occup"
//     </ZAtom>
//     ...
//     <PivotAtom Name="C1"/>
//   </ZScatterer>
//
// Each row's references are read before the row is appended, so that the
// row is made with its true references at once (AddAtom refuses a row whose
// references do not point to earlier rows, and names its parameters after
// them).
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "model/Crystal.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {
const char* const kRowParName[4] = {"BondLength", "Angle", "DihedAng", "Occup"};
const char* const kScattererParName[7] = {"x", "y", "z", "Occup", "Phi", "Chi", "Psi"};
}  // namespace

void ZAtom::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "ZAtom::XMLOutput():" << mName);
  const ObjRegistry<ZAtom>& rows = mpScatt->GetZAtomRegistry();
  XMLVeskTag tag("ZAtom");
  tag.AddAttribute("Name", mName);
  if (mpScattPow != nullptr) tag.AddAttribute("ScattPow", mpScattPow->GetName());
  const int ref[3] = {mAtomBond, mAtomAngle, mAtomDihed};
  const char* const refName[3] = {"BondAtom", "AngleAtom", "DihedAtom"};
  // A reference the first rows do not use may designate no row; the reader
  // then takes row 0, as for the first row.
  for (int k = 0; k < 3; ++k)
    if (ref[k] >= 0 && ref[k] < rows.GetNb()) tag.AddAttribute(refName[k], rows.GetObj(ref[k]).GetName());
  XMLWriteTagLine(os, indent, tag);
  const float* value[4] = {&mBondLength, &mAngle, &mDihed, &mOccupancy};
  XMLOutputParsByValue(os, *mpScatt, value, kRowParName, 4, indent + 1);  // a dummy has no occupancy
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "ZAtom::XMLOutput():" << mName);
}

void ZAtom::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "ZAtom::XMLInput():" << mName);
  float* value[4] = {&mBondLength, &mAngle, &mDihed, &mOccupancy};
  try {
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag() || tag.GetName() != "Par") continue;
      int n = 0;
      while (n < tag.GetNbAttribute() && tag.GetAttributeName(n) != "Name") ++n;
      const long p = mpScatt->FindPar(&mBondLength);
      if (n == tag.GetNbAttribute() || tag.GetAttributeValue(n) != kRowParName[0] || p < 0 ||
          tag.IsEmptyTag()) {
        XMLInputParByValue(is, tag, *mpScatt, value, kRowParName, 4);
        continue;
      }
      // AddAtom limits every bond length to 1-5 A, so a row of 0.96 A holds
      // a value outside its own limits: the saved length is kept as saved,
      // not clamped into them.
      const std::string what = "ZAtom " + mName + ": BondLength";
      const std::string text = XMLReadText(is, what);
      std::istringstream element(text + "</" + tag.GetName() + ">");
      mpScatt->GetParByIndex(p).XMLInput(element, tag);
      XMLReadEndTag(is, tag.GetName(), what);
      mBondLength = XMLParseFloat(text, what);
      mpScatt->GetClockScatterer().Click();
    }
  } catch (...) {
    DebugExit(5, "ZAtom::XMLInput():" << mName);
    throw;
  }
  DebugExit(5, "ZAtom::XMLInput():" << mName);
}

void ZScatterer::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "ZScatterer::XMLOutput():" << mName);
  XMLVeskTag tag("ZScatterer");
  tag.AddAttribute("Name", mName);
  XMLWriteTagLine(os, indent, tag);
  const float* value[7] = {mXYZ.data(), mXYZ.data() + 1, mXYZ.data() + 2, &mOccupancy, &mPhi, &mChi, &mPsi};
  XMLOutputParsByValue(os, *this, value, kScattererParName, 7, indent + 1);
  for (int i = 0; i < mNbAtom; ++i) mZAtomRegistry.GetObj(i).XMLOutput(os, indent + 1);
  if (mNbAtom > 0) {
    XMLVeskTag pivot("PivotAtom", false, true);
    pivot.AddAttribute("Name", mZAtomRegistry.GetObj(mCenterAtomIndex).GetName());
    XMLWriteTagLine(os, indent + 1, pivot);
  }
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "ZScatterer::XMLOutput():" << mName);
}

void ZScatterer::RemoveRowsFrom(int n) {
  while (mNbAtom > n) {
    ZAtom& atom = mZAtomRegistry.GetObj(mNbAtom - 1);
    float* value[4] = {&atom.GetZBondLength(), &atom.GetZAngle(), &atom.GetZDihedralAngle(),
                       &atom.GetOccupancy()};
    for (float* v : value) {
      const long p = FindPar(v);
      if (p < 0) continue;
      RefinablePar* par = &GetParByIndex(p);
      RemovePar(par);
      if (mDeleteRefParInDestructor) delete par;
    }
    mZAtomRegistry.Deregister(atom);
    delete &atom;
    --mNbAtom;
  }
  RebuildComponentIndex();
  mClockScatterer.Click();
}

void ZScatterer::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "ZScatterer::XMLInput():" << mName);
  const std::string oldName = mName;
  const int nbAtom0 = mNbAtom, oldPivot = mCenterAtomIndex;
  float* value[7] = {&mXYZ(0), &mXYZ(1), &mXYZ(2), &mOccupancy, &mPhi, &mChi, &mPsi};
  std::vector<RefinableParUndo> oldPars;
  oldPars.reserve(7);
  for (float* v : value) {
    const long p = FindPar(v);
    if (p >= 0) oldPars.emplace_back(GetParByIndex(p));
  }
  // The row of a name among rows 0 .. n-1 (the newest of that name); the
  // row n being read when no earlier row carries the name it carries (the
  // first row refers to itself). A row named like the earlier row it refers
  // to thus reads back as written.
  auto rowIndex = [this](const std::string& rowName, int n, const std::string& self) {
    const int earlier = mZAtomRegistry.FindNewest(rowName);
    return earlier < 0 && rowName == self ? n : earlier;
  };
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i)
      if (start.GetAttributeName(i) == "Name") SetName(start.GetAttributeValue(i));
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      const std::string& element = tag.GetName();
      if (element == "Par") {
        XMLInputParByValue(is, tag, *this, value, kScattererParName, 7);
      } else if (element == "ZAtom") {
        const int n = mNbAtom;
        const std::string what = "XML: ZScatterer " + mName + ": ZAtom " + std::to_string(n);
        if (mUseGlobalScattPow)
          throw XMLInputError(what + ": rows cannot be added in the orientation-averaged mode");
        std::string rowName;
        const ScatteringPower* power = nullptr;
        int ref[3] = {0, 0, 0};
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          const std::string& key = tag.GetAttributeName(i);
          const std::string& text = tag.GetAttributeValue(i);
          if (key == "Name") {
            rowName = text;
          } else if (key == "ScattPow") {
            const int k = HasCrystal() ? GetCrystal().GetScatteringPowerRegistry().FindNewest(text) : -1;
            if (k < 0)
              throw XMLInputError(what + ": there is no scattering power \"" + text + "\" in the crystal");
            power = &GetCrystal().GetScatteringPowerRegistry().GetObj(k);
          } else if (key == "BondAtom" || key == "AngleAtom" || key == "DihedAtom") {
            const int r = rowIndex(text, n, rowName);
            if (r < 0) throw XMLInputError(what + ": " + key + " names no row read so far: \"" + text + "\"");
            ref[key == "BondAtom" ? 0 : key == "AngleAtom" ? 1 : 2] = r;
          }
        }
        const std::string why = ReferenceError(n, ref[0], ref[1], ref[2]);
        if (!why.empty()) throw XMLInputError(what + " (" + rowName + "): " + why);
        AddAtom(rowName, power, ref[0], 0.f, ref[1], 0.f, ref[2], 1.f, 1.f);
        mZAtomRegistry.GetObj(n).XMLInput(is, tag);
      } else if (element == "PivotAtom") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          const int r = mZAtomRegistry.FindNewest(tag.GetAttributeValue(i));
          if (r < 0)
            throw XMLInputError("XML: ZScatterer " + mName + ": PivotAtom names no row: \"" +
                                tag.GetAttributeValue(i) + "\"");
          SetPivotAtom(r);
        }
      }
    }
  } catch (...) {
    RemoveRowsFrom(nbAtom0);
    mCenterAtomIndex = oldPivot;
    for (RefinableParUndo& par : oldPars) par.Restore();
    SetName(oldName);
    DebugExit(5, "ZScatterer::XMLInput():" << mName);
    throw;
  }
  UpdateDisplay();
  DebugExit(5, "ZScatterer::XMLInput():" << mName);
}

}  // namespace Varnex
