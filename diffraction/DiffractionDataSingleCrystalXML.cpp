// XML of the single-crystal data set.
//
//   <DiffractionDataSingleCrystal Name="HKL" Crystal="Test">
//     <Radiation> ... </Radiation>
//     <Par ... Name="globalBiso">0</Par>
//     <Option Name="Twinning correction" Choice="0" ChoiceName="None"/>
//     <MaxSinThetaOvLambda>1</MaxSinThetaOvLambda>
//
//     <HKLIobsSigmaWeightList>
//       1 0 0 250 5 0.04
//     </HKLIobsSigmaWeightList>
//   </DiffractionDataSingleCrystal>
//
// Not stored: the scale factor (refitted on reading), Icalc and the
// structure factors, the multiplicities (1) and the twinning groups.
#include <istream>
#include <ostream>
#include <vector>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "model/Crystal.h"

namespace Varnex {

void DiffractionDataSingleCrystal::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "DiffractionDataSingleCrystal::XMLOutput():" << mName);
  XMLVeskTag tag("DiffractionDataSingleCrystal");
  tag.AddAttribute("Name", mName);
  if (mpCrystal != nullptr) tag.AddAttribute("Crystal", mpCrystal->GetName());
  XMLWriteTagLine(os, indent, tag);
  mRadiation.XMLOutput(os, indent + 1);
  os << '\n';
  GetPar(&mGlobalBiso)->XMLOutput(os, "globalBiso", indent + 1);
  os << '\n';
  mTwinningOption.XMLOutput(os, indent + 1);
  os << '\n';
  XMLWriteElement(os, indent + 1, "MaxSinThetaOvLambda", XMLValueString(mMaxSinThetaOvLambda));
  os << "\n\n";
  XMLVeskTag list("HKLIobsSigmaWeightList");
  XMLWriteTagLine(os, indent + 1, list);
  // Every reflection, not only those below the maximum sin(theta)/lambda.
  const bool observed = mIobs.size() == mNbRefl && mSigma.size() == mNbRefl && mWeight.size() == mNbRefl;
  for (long i = 0; i < mNbRefl && observed; ++i) {
    XMLWriteIndent(os, indent + 2);
    os << mIntH(i) << ' ' << mIntK(i) << ' ' << mIntL(i) << ' ' << XMLValueString(mIobs(i)) << ' '
       << XMLValueString(mSigma(i)) << ' ' << XMLValueString(mWeight(i)) << " \n";
  }
  list.SetIsEndTag(true);
  XMLWriteTagLine(os, indent + 1, list);
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "DiffractionDataSingleCrystal::XMLOutput():" << mName);
}

void DiffractionDataSingleCrystal::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "DiffractionDataSingleCrystal::XMLInput():" << mName);
  // Read into these first; the radiation and the global B, which read in
  // place, are put back should the element turn out malformed.
  std::string name = mName;
  Crystal* crystal = mpCrystal;
  float maxSinThetaOvLambda = mMaxSinThetaOvLambda;
  int twinning = mTwinningOption.GetChoice();
  bool hasList = false;
  std::vector<long> h, k, l;
  std::vector<float> iobs, sigma, weight;
  Radiation::Undo oldRadiation(mRadiation);
  RefinableParUndo oldGlobalBiso(*GetPar(&mGlobalBiso));
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i) {
      const std::string& key = start.GetAttributeName(i);
      const std::string& text = start.GetAttributeValue(i);
      if (key == "Name") name = text;
      if (key == "Crystal") {
        const int c = gCrystalRegistry.Find(text, "Crystal", true);  // prints what it misses
        if (c < 0)
          throw XMLInputError("XML: DiffractionDataSingleCrystal " + name +
                              ": there is no crystal named \"" + text + "\"");
        crystal = &gCrystalRegistry.GetObj(c);
      }
    }
    const std::string what = "DiffractionDataSingleCrystal " + name;
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      const std::string& element = tag.GetName();
      if (element == "Radiation") {
        mRadiation.XMLInput(is, tag);
      } else if (element == "Option") {
        const RefObjOpt* option = XMLOptionByName(*this, tag, what);
        if (option == &mTwinningOption) twinning = mTwinningOption.XMLReadChoice(tag);
      } else if (element == "Par") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          if (tag.GetAttributeValue(i) == "globalBiso") GetPar(&mGlobalBiso)->XMLInput(is, tag);
          break;
        }
      } else if (element == "MaxSinThetaOvLambda" && !tag.IsEmptyTag()) {
        maxSinThetaOvLambda = XMLReadFloatText(is, what + ": MaxSinThetaOvLambda");
        XMLReadEndTag(is, element, what);
      } else if (element == "HKLIobsSigmaWeightList" && !tag.IsEmptyTag()) {
        hasList = true;
        h.clear(), k.clear(), l.clear(), iobs.clear(), sigma.clear(), weight.clear();
        const std::string listWhat = what + ": HKLIobsSigmaWeightList";
        std::string word;
        for (long column = 0; XMLReadWord(is, word, listWhat); ++column) {
          switch (column % 6) {
            case 0: h.push_back(XMLParseInt(word, listWhat + " h")); break;
            case 1: k.push_back(XMLParseInt(word, listWhat + " k")); break;
            case 2: l.push_back(XMLParseInt(word, listWhat + " l")); break;
            case 3: iobs.push_back(XMLParseFloat(word, listWhat + " Iobs")); break;
            case 4: sigma.push_back(XMLParseFloat(word, listWhat + " sigma")); break;
            default: weight.push_back(XMLParseFloat(word, listWhat + " weight")); break;
          }
        }
        for (std::size_t i = 0; i < h.size() && i < l.size(); ++i)
          if (h[i] == 0 && k[i] == 0 && l[i] == 0)
            throw XMLInputError("XML: " + listWhat + ": the row 0 0 0 is not a reflection");
        if (weight.size() != h.size())
          throw XMLInputError("XML: " + listWhat + ": a row holds fewer than six numbers (h k l Iobs sigma weight)");
        XMLReadEndTag(is, element, what);
      }
      // Anything else is dropped.
    }
  } catch (...) {
    oldGlobalBiso.Restore();
    oldRadiation.Restore();
    DebugExit(5, "DiffractionDataSingleCrystal::XMLInput():" << mName);
    throw;
  }

  SetName(name);
  if (crystal != nullptr && crystal != mpCrystal) SetCrystal(*crystal);
  mTwinningOption.SetChoice(twinning);
  SetMaxSinThetaOvLambda(maxSinThetaOvLambda);
  if (hasList) {
    const long n = static_cast<long>(h.size());
    VeskVector<long> vh(n), vk(n), vl(n);
    VeskVector<float> vi(n), vs(n), vw(n);
    for (long i = 0; i < n; ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      vh(i) = h[j], vk(i) = k[j], vl(i) = l[j], vi(i) = iobs[j], vs(i) = sigma[j], vw(i) = weight[j];
    }
    if (mpCrystal != nullptr && n > 0) {
      SetHklIobs(vh, vk, vl, vi, vs);
      SetWeight(vw);
      SortReflectionByTheta(-1.f);
      // The data are read; a model that cannot be computed yet (a neutron
      // beam on an element without scattering length) leaves the scale
      // factor to the first fit that can.
      try {
        CalcIcalc();
        FitScaleFactorForRw();
      } catch (const std::exception& e) {
        InformUserHook.load()("DiffractionDataSingleCrystal " + mName + ": scale factor not fitted: " + e.what());
      }
    } else {
      // Without a crystal nothing can be placed or computed yet: the list
      // is kept as read, for the crystal a user sets later. An empty list
      // is no observed data.
      VeskVector<float> fh(n), fk(n), fl(n);
      for (long i = 0; i < n; ++i)
        fh(i) = static_cast<float>(vh(i)), fk(i) = static_cast<float>(vk(i)), fl(i) = static_cast<float>(vl(i));
      ScatteringData::SetHKL(fh, fk, fl);
      mIobs = vi;
      mSigma = vs;
      mWeight = vw;
      mClockWeight.Click();
      mMultiplicity.resize(n);
      mMultiplicity = 1;
      mHasObservedData = n > 0;
    }
  }
  UpdateDisplay();
  DebugExit(5, "DiffractionDataSingleCrystal::XMLInput():" << mName);
}

}  // namespace Varnex
