// XML of the crystal: the "Crystal" element holding the lattice, the options,
// the scattering powers, the scatterers and the anti-bump distances.
//
//   <Crystal Name="PbSO4" SpaceGroup="P n m a">
//     <Par ... Name="a">8.48</Par> ... "b", "c", "alpha", "beta", "gamma"
//     <Option Name="Use Dynamical Occupancy Correction" Choice="1" ChoiceName="Yes"/>
//
//     <ScatteringPowerAtom Name="Pb" Symbol="Pb"> ... </ScatteringPowerAtom>
//
//     <Atom Name="Pb1" ScattPow="Pb"> ... </Atom>
//
//     <AntiBumpDistance ScattPow1="Pb" ScattPow2="O" AllowMerge="0">2.5</AntiBumpDistance>
//   </Crystal>
#include <cmath>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPowerSphere.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
const char* const kLatticeParName[6] = {"a", "b", "c", "alpha", "beta", "gamma"};

// Reads the element into a new object; the object is handed over only once
// its element was read whole.
template <class T>
T* ReadNew(std::unique_ptr<T> obj, std::istream& is, const XMLVeskTag& tag) {
  obj->XMLInput(is, tag);
  return obj.release();
}
}  // namespace

void Crystal::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "Crystal::XMLOutput():" << mName);
  XMLVeskTag tag("Crystal");
  tag.AddAttribute("Name", mName);
  tag.AddAttribute("SpaceGroup", GetSpaceGroup().GetName());
  XMLWriteTagLine(os, indent, tag);
  for (int i = 0; i < 6; ++i) {
    GetPar(mCellDim.data() + i)->XMLOutput(os, kLatticeParName[i], indent + 1);
    os << '\n';
  }
  for (int i = 0; i < GetNbOption(); ++i) {
    GetOption(i).XMLOutput(os, indent + 1);
    os << "\n\n";
  }
  for (int i = 0; i < mScatteringPowerRegistry.GetNb(); ++i)
    mScatteringPowerRegistry.GetObj(i).XMLOutput(os, indent + 1);
  os << '\n';
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
    mScattererRegistry.GetObj(i).XMLOutput(os, indent + 1);
  os << '\n';
  for (const auto& entry : mBumpMergePar) {
    XMLVeskTag bump("AntiBumpDistance");
    bump.AddAttribute("ScattPow1", entry.first.first->GetName());
    bump.AddAttribute("ScattPow2", entry.first.second->GetName());
    bump.AddAttribute("AllowMerge", XMLValueString(entry.second.mCanOverlap));
    XMLWriteIndent(os, indent + 1);
    os << bump << XMLValueString(std::sqrt(static_cast<double>(entry.second.mDist2)));
    bump.SetIsEndTag(true);
    os << bump << '\n';
  }
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "Crystal::XMLOutput():" << mName);
}

void Crystal::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "Crystal::XMLInput():" << mName);
  // The element replaces the crystal's content. The old content is taken out
  // of the crystal but kept until the element has been read whole, so that
  // a malformed element leaves the crystal (and every object pointing into
  // it) as it was.
  const std::string oldName = mName, oldSpaceGroup = GetSpaceGroup().GetName();
  const VeskVector<float> oldCell(static_cast<const VeskVector<float>&>(mCellDim));
  std::vector<RefinableParUndo> oldLattice;
  oldLattice.reserve(6);
  for (int i = 0; i < 6; ++i) oldLattice.emplace_back(*GetPar(mCellDim.data() + i));
  std::vector<int> oldChoice;
  for (int i = 0; i < GetNbOption(); ++i) oldChoice.push_back(GetOption(i).GetChoice());
  const BumpMergeList oldBump = mBumpMergePar;
  std::vector<ScatteringPower*> oldPowers;
  std::vector<Scatterer*> oldScatterers;
  for (int i = 0; i < mScatteringPowerRegistry.GetNb(); ++i)
    oldPowers.push_back(&mScatteringPowerRegistry.GetObj(i));
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
    oldScatterers.push_back(&mScattererRegistry.GetObj(i));
  // Scatterers first, as the destructor does: they use the powers.
  auto detachAll = [this] {
    for (int i = 0; i < mScattererRegistry.GetNb(); ++i) {
      RemoveSubRefObj(mScattererRegistry.GetObj(i));
      mScattererRegistry.GetObj(i).DeregisterClient(*this);
    }
    mScattererRegistry.DeRegisterAll();
    for (int i = 0; i < mScatteringPowerRegistry.GetNb(); ++i) {
      RemoveSubRefObj(mScatteringPowerRegistry.GetObj(i));
      mScatteringPowerRegistry.GetObj(i).DeregisterClient(*this);
    }
    mScatteringPowerRegistry.DeRegisterAll();
    mClockScattererList.Click();
  };
  detachAll();
  mBumpMergePar.clear();
  mClockBumpMergePar.Click();

  std::vector<Scatterer*> newScatterers;
  std::vector<ScatteringPower*> newPowers;
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i) {
      const std::string& key = start.GetAttributeName(i);
      const std::string& text = start.GetAttributeValue(i);
      if (key == "Name") SetName(text);
      if (key == "SpaceGroup") {
        const float right = static_cast<float>(kHalfPi);
        Init(1.f, 2.f, 3.f, right, right, right, text, mName);
        // An unknown symbol leaves the previous group: a file naming one
        // cannot be read as it stands.
        if (GetSpaceGroup().GetName() != text)
          throw XMLInputError("XML: Crystal " + mName + ": unknown space group \"" + text + "\"");
      }
    }
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      const std::string& element = tag.GetName();
      const std::string what = "XML: Crystal " + mName + ": " + element;
      if (element == "Par") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          RefinablePar* par = GetPar(tag.GetAttributeValue(i));  // an unknown one is reported
          if (par != nullptr) par->XMLInput(is, tag);
          break;
        }
      } else if (element == "Option") {
        RefObjOpt* option = XMLOptionByName(*this, tag, "Crystal " + mName);
        if (option != nullptr) {
          option->XMLInput(is, tag);
          // The lattice constraint decides which lattice parameters are used.
          InitRefParList();
        }
      } else if (element == "AntiBumpDistance") {
        std::string name1, name2;
        bool hasMerge = false, merge = false;
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          const std::string& key = tag.GetAttributeName(i);
          if (key == "ScattPow1") name1 = tag.GetAttributeValue(i);
          if (key == "ScattPow2") name2 = tag.GetAttributeValue(i);
          if (key == "AllowMerge") {
            merge = XMLParseFlag(tag.GetAttributeValue(i), what + " AllowMerge");
            hasMerge = true;
          }
        }
        if (tag.IsEmptyTag()) throw XMLInputError(what + ": the element holds no distance");
        const float dist = XMLReadFloatText(is, what);
        XMLReadEndTag(is, element, what);
        if (!std::isfinite(dist * dist))
          throw XMLInputError(what + ": distance " + XMLValueString(dist) + " out of range");
        const int k1 = mScatteringPowerRegistry.FindNewest(name1);
        const int k2 = mScatteringPowerRegistry.FindNewest(name2);
        if (k1 < 0 || k2 < 0)
          throw XMLInputError(what + ": there is no scattering power \"" + (k1 < 0 ? name1 : name2) +
                              "\" in the crystal");
        const ScatteringPower& p1 = mScatteringPowerRegistry.GetObj(k1);
        const ScatteringPower& p2 = mScatteringPowerRegistry.GetObj(k2);
        if (hasMerge)
          SetBumpMergeDistance(p1, p2, dist, merge);
        else
          SetBumpMergeDistance(p1, p2, dist);
      } else if (element == "ScatteringPowerAtom" || element == "ScatteringPowerSphere") {
        ScatteringPower* pow =
            element == "ScatteringPowerAtom"
                ? static_cast<ScatteringPower*>(
                      ReadNew(std::make_unique<ScatteringPowerAtom>(), is, tag))
                : ReadNew(std::make_unique<ScatteringPowerSphere>(), is, tag);
        newPowers.push_back(pow);
        AddScatteringPower(pow);
      } else if (element == "Atom" || element == "ZScatterer" || element == "Molecule") {
        Scatterer* scatt = nullptr;
        if (element == "Atom") {
          auto atom = std::make_unique<Atom>();
          atom->SetCrystal(*this);  // its power is found through its crystal
          scatt = ReadNew(std::move(atom), is, tag);
        } else if (element == "ZScatterer") {
          scatt = ReadNew(std::make_unique<ZScatterer>("", *this), is, tag);
        } else {
          scatt = ReadNew(std::make_unique<Molecule>(*this, ""), is, tag);
        }
        newScatterers.push_back(scatt);
        AddScatterer(scatt);
      }
      // Anything else is dropped.
    }
  } catch (...) {
    detachAll();
    for (auto it = newScatterers.rbegin(); it != newScatterers.rend(); ++it) delete *it;
    for (auto it = newPowers.rbegin(); it != newPowers.rend(); ++it) delete *it;
    for (ScatteringPower* pow : oldPowers) AddScatteringPower(pow);
    for (Scatterer* scatt : oldScatterers) AddScatterer(scatt);
    mBumpMergePar = oldBump;
    mClockBumpMergePar.Click();
    for (int i = 0; i < GetNbOption() && i < static_cast<int>(oldChoice.size()); ++i)
      GetOption(i).SetChoice(oldChoice[i]);
    if (GetSpaceGroup().GetName() != oldSpaceGroup || oldCell(0) != mCellDim(0))
      Init(oldCell(0), oldCell(1), oldCell(2), oldCell(3), oldCell(4), oldCell(5), oldSpaceGroup,
           oldName);
    InitRefParList();
    for (RefinableParUndo& par : oldLattice) par.Restore();
    SetName(oldName);
    DebugExit(5, "Crystal::XMLInput():" << mName);
    throw;
  }
  // Read whole: what it replaced goes.
  for (auto it = oldScatterers.rbegin(); it != oldScatterers.rend(); ++it) delete *it;
  for (auto it = oldPowers.rbegin(); it != oldPowers.rend(); ++it) delete *it;
  UpdateDisplay();
  DebugExit(5, "Crystal::XMLInput():" << mName);
}

}  // namespace Varnex
