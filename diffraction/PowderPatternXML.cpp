// XML of the powder pattern and its components.
//
//   <PowderPattern Name="P">
//     <Par ... Name="2ThetaZero">0</Par> ... "2ThetaDisplacement", "2ThetaTransparency"
//     <Option Name="Use Integrated Profiles" Choice="1" ChoiceName="Yes (recommended)"/>
//
//     <Radiation> ... </Radiation>
//     <MaxSinThetaOvLambda>0.4</MaxSinThetaOvLambda>
//
//     <PowderPatternBackground Name="Bkg" Interpolation="Linear">
//       <TThetaIntensityList>
//         10 120 0
//       </TThetaIntensityList>
//     </PowderPatternBackground>
//
//     <PowderPatternComponent Scale="1" Name="Bkg"/>
//
//     <IobsSigmaWeightList TThetaMin="10" TThetaStep="0.02">
//       1520 39 0.000657
//     </IobsSigmaWeightList>
//     <Exclude2Theta>30 32</Exclude2Theta>
//   </PowderPattern>
//
// Angles are degrees in the file, radians in memory (exact pi/180).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <istream>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// The factor is applied in double, so the text is rounded once from the stored float and not a
// second time in the conversion.
std::string Degrees(float radians) { return XMLValueString(static_cast<double>(radians) * kRadToDeg); }
// An angle that is finite as a double may be too large for a float, so the readers test the result
// with isfinite and not just the parsed text.
float Radians(double degrees) { return static_cast<float>(degrees * kDegToRad); }

// The numbers of a list element, `columns` per row, up to its end tag.
std::vector<std::string> ReadRows(std::istream& is, const XMLVeskTag& tag, int columns,
                                  const std::string& what) {
  // The numbers stay text, so that the caller parses each with a message naming the value. An
  // empty tag has no end tag to read and gives no words.
  std::vector<std::string> words;
  if (tag.IsEmptyTag()) return words;
  std::string word;
  while (XMLReadWord(is, word, what)) words.push_back(word);
  // Seven words in three columns leave one over and are refused. No words at all pass, so a caller
  // that needs an exact count checks it itself.
  if (words.size() % static_cast<std::size_t>(columns) != 0)
    throw XMLInputError("XML: " + what + ": the last row holds fewer than " + std::to_string(columns) +
                        " numbers");
  XMLReadEndTag(is, tag.GetName(), what);
  return words;
}

// Appends a number as XMLValueString writes it (six significant digits,
// "C" numbers) without a stream per number: a background may hold 100,000
// points.
void AppendValue(std::string& out, double value) {
  // Six significant digits need at most 13 characters, as in -1.23457e-308, so the buffer cannot
  // run out and the error code needs no test.
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
  out.append(buffer, r.ptr);
}

// The parameter of background point i: InitRefParList makes one per point,
// in point order, so it is found by index (a search per point made saving a
// large background quadratic); a list of another size is searched.
long BackgroundPointPar(const RefinableObj& background, const float* intensities, long nbPoint,
                        long i) {
  return background.GetNbPar() == nbPoint ? i : background.FindPar(intensities + i);
}

// The names pair by position with the value arrays in PowderPattern::XMLOutput and XMLInput; a
// change of order here must be made in both.
const char* const kPatternParName[3] = {"2ThetaZero", "2ThetaDisplacement", "2ThetaTransparency"};
// Same order as the value arrays in PowderPatternDiffraction::XMLOutput and XMLInput. With a
// different order, the file would give one parameter the value of another.
const char* const kPhaseParName[6] = {"U", "V", "W", "Eta0", "Eta1", "globalBiso"};
}  // namespace

// ===========================================================================
// Background

void PowderPatternBackground::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "PowderPatternBackground::XMLOutput():" << mName);
  XMLVeskTag tag("PowderPatternBackground");
  tag.AddAttribute("Name", mName);
  // Type 1 is the spline; every other value is written as linear. XMLInput maps the two names back
  // to 1 and 0.
  tag.AddAttribute("Interpolation", mBackgroundInterpolationType == 1 ? "Spline" : "Linear");
  XMLWriteTagLine(os, indent, tag);
  XMLVeskTag list("TThetaIntensityList");
  XMLWriteTagLine(os, indent + 1, list);
  // The rows built whole and written unformatted, as the tags are.
  const std::string indentText(2 * static_cast<std::size_t>(std::max(indent + 2, 0)), ' ');
  std::string rows;
  // The 24 characters per row are an estimate that avoids repeated growth; a longer row only makes
  // the string grow.
  rows.reserve(static_cast<std::size_t>(mBackgroundNbPoint) * (indentText.size() + 24));
  for (long i = 0; i < mBackgroundNbPoint; ++i) {
    const long p = BackgroundPointPar(*this, mBackgroundInterpPointIntensity.data(), mBackgroundNbPoint, i);
    // A point without a parameter is written as not refined.
    const bool refined = p >= 0 && !GetParByIndex(p).IsFixed();
    rows += indentText;
    AppendValue(rows, static_cast<double>(mBackgroundInterpPoint2Theta(i)) * kRadToDeg);
    rows += ' ';
    AppendValue(rows, mBackgroundInterpPointIntensity(i));
    rows += refined ? " 1 \n" : " 0 \n";
  }
  os.write(rows.data(), static_cast<std::streamsize>(rows.size()));
  list.SetIsEndTag(true);
  XMLWriteTagLine(os, indent + 1, list);
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "PowderPatternBackground::XMLOutput():" << mName);
}

// Everything is read into local variables and applied only after the try block, so malformed input
// leaves the background as it was. Attributes and lists that are absent keep the present values.
void PowderPatternBackground::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "PowderPatternBackground::XMLInput():" << mName);
  std::string name = mName;
  int interpolation = mBackgroundInterpolationType;
  bool hasList = false;
  std::vector<float> twoTheta, intensity;
  std::vector<bool> refined;
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i) {
      const std::string& key = start.GetAttributeName(i);
      const std::string& text = start.GetAttributeValue(i);
      if (key == "Name") name = text;
      // Another interpolation name is ignored.
      if (key == "Interpolation" && (text == "Linear" || text == "Spline")) interpolation = text == "Spline";
    }
    const std::string what = "PowderPatternBackground " + name + ": TThetaIntensityList";
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag() || tag.GetName() != "TThetaIntensityList") continue;
      // Tells an empty list, which replaces the points by none, from a missing one, which leaves
      // them alone. With several lists the last one wins, since the vectors are cleared for each.
      hasList = true;
      twoTheta.clear(), intensity.clear(), refined.clear();
      const std::vector<std::string> words = ReadRows(is, tag, 3, what);
      for (std::size_t j = 0; j < words.size(); j += 3) {
        const float angle = Radians(XMLParseDouble(words[j], what + " 2theta"));
        if (!std::isfinite(angle)) throw XMLInputError("XML: " + what + ": 2theta " + words[j] + " out of range");
        twoTheta.push_back(angle);
        intensity.push_back(XMLParseFloat(words[j + 1], what + " intensity"));
        refined.push_back(XMLParseFlag(words[j + 2], what + " refined flag"));
      }
    }
  } catch (...) {
    // The trace level is closed on this path as well. The name is still the one DebugEnter
    // printed, because SetName has not run yet.
    DebugExit(5, "PowderPatternBackground::XMLInput():" << mName);
    throw;
  }
  SetName(name);
  if (interpolation != mBackgroundInterpolationType) SetInterpolationType(interpolation);
  if (hasList) {
    // SetInterpPoints puts the points in ascending 2theta; the flags follow.
    const long n = static_cast<long>(twoTheta.size());
    // Sorts indices instead of the points, so that angle, intensity and flag can follow the same
    // permutation. Angles 30, 10, 20 give the order 1, 2, 0, and the first point then takes the
    // flag of the second row.
    std::vector<long> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0L);
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
      return twoTheta[static_cast<std::size_t>(a)] < twoTheta[static_cast<std::size_t>(b)];
    });
    VeskVector<float> x(n), y(n);
    for (long i = 0; i < n; ++i) {
      x(i) = twoTheta[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
      y(i) = intensity[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    }
    // Must come before the flags: they are set on the parameters that belong to the new points.
    SetInterpPoints(x, y);
    for (long i = 0; i < n; ++i) {
      const long p = BackgroundPointPar(*this, mBackgroundInterpPointIntensity.data(), n, i);
      // The file stores "refined" and the parameter stores "fixed", hence the negation. A point
      // without a parameter loses its flag.
      if (p >= 0) GetParByIndex(p).SetIsFixed(!refined[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    }
  }
  UpdateDisplay();
  DebugExit(5, "PowderPatternBackground::XMLInput():" << mName);
}

// ===========================================================================
// Crystalline phase

void PowderPatternDiffraction::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "PowderPatternDiffraction::XMLOutput():" << PowderPatternComponent::GetName());
  XMLVeskTag tag("PowderPatternCrystal");
  tag.AddAttribute("Name", mName);
  // A phase without crystal is written without the attribute, and read
  // back as having none.
  if (mpCrystal != nullptr) tag.AddAttribute("Crystal", mpCrystal->GetName());
  tag.AddAttribute("IgnoreImagScattFact", XMLValueString(GetIgnoreImagScattFact()));
  XMLWriteTagLine(os, indent, tag);
  mProfileTypeOpt.XMLOutput(os, indent + 1);
  os << '\n';
  // Taken by address, because XMLOutputParsByValue is given the member a parameter refers to,
  // paired with the name at the same position.
  const float* value[6] = {&mU, &mV, &mW, &mEta0, &mEta1, &mGlobalBiso};
  XMLOutputParsByValue(os, *this, value, kPhaseParName, 6, indent + 1);
  // Without texture phases the element is left out, and XMLInput then does not touch the texture.
  if (mTexture.GetNbPhase() > 0) mTexture.XMLOutput(os, indent + 1);
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "PowderPatternDiffraction::XMLOutput()");
}

// Name, crystal, scattering flag and profile wait in local variables until the element is read
// completely. Parameters and texture phases are read straight into the object, so the catch block
// has to take them back.
void PowderPatternDiffraction::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "PowderPatternDiffraction::XMLInput():" << mName);
  std::string name = mName;
  Crystal* crystal = mpCrystal;
  bool ignoreImag = GetIgnoreImagScattFact();
  int profile = mProfileTypeOpt.GetChoice();
  float* value[6] = {&mU, &mV, &mW, &mEta0, &mEta1, &mGlobalBiso};
  // Records the parameters before reading starts. Those the object does not have are left out, and
  // the reserve keeps the entries from being moved while the list grows.
  std::vector<RefinableParUndo> oldPars;
  oldPars.reserve(6);
  for (float* v : value)
    if (FindPar(v) >= 0) oldPars.emplace_back(GetParByIndex(FindPar(v)));
  // Phases from this index on come from this element; the catch block removes exactly those.
  const int nbTexturePhase = mTexture.GetNbPhase();
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i) {
      const std::string& key = start.GetAttributeName(i);
      const std::string& text = start.GetAttributeValue(i);
      if (key == "Name") name = text;
      if (key == "IgnoreImagScattFact") ignoreImag = XMLParseFlag(text, "PowderPatternCrystal " + name + ": " + key);
      if (key == "Crystal") {
        // The crystal is only looked up, not created, so it must already be in the registry when
        // the phase is read.
        const int c = gCrystalRegistry.Find(text, "Crystal", true);  // prints what it misses
        if (c < 0)
          throw XMLInputError("XML: PowderPatternCrystal " + name + ": there is no crystal named \"" + text + "\"");
        crystal = &gCrystalRegistry.GetObj(c);
      }
      // "NeedLorentzCorr", "NeedPolarCorr", "Polar_AFactor" and
      // "NeedSlitApertureCorr" of older files have no effect.
    }
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      if (tag.GetName() == "Par") {
        XMLInputParByValue(is, tag, *this, value, kPhaseParName, 6);
      } else if (tag.GetName() == "Option") {
        const RefObjOpt* option = XMLOptionByName(*this, tag, "PowderPatternCrystal " + name);
        // Only the profile option is read here, and its choice is set after the loop; another
        // option of this object leaves its setting unchanged.
        if (option == &mProfileTypeOpt) profile = mProfileTypeOpt.XMLReadChoice(tag);
      } else if (tag.GetName() == "TextureMarchDollase") {
        mTexture.XMLInput(is, tag);
      }
    }
  } catch (...) {
    mTexture.RemovePhasesFrom(nbTexturePhase);
    for (RefinableParUndo& par : oldPars) par.Restore();
    DebugExit(5, "PowderPatternDiffraction::XMLInput():" << mName);
    throw;
  }
  SetName(name);
  // Without a "Crystal" attribute the variable still holds the present crystal, and SetCrystal is
  // not called for it again.
  if (crystal != nullptr && crystal != mpCrystal) SetCrystal(*crystal);
  if (ignoreImag != GetIgnoreImagScattFact()) SetIgnoreImagScattFact(ignoreImag);
  mProfileTypeOpt.SetChoice(profile);
  UpdateDisplay();
  DebugExit(5, "PowderPatternDiffraction::XMLInput():" << mName);
}

// ===========================================================================
// Pattern

void PowderPattern::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "PowderPattern::XMLOutput():" << mName);
  XMLVeskTag tag("PowderPattern");
  tag.AddAttribute("Name", mName);
  XMLWriteTagLine(os, indent, tag);
  const float* value[3] = {&m2ThetaZero, &m2ThetaDisplacement, &m2ThetaTransparency};
  XMLOutputParsByValue(os, *this, value, kPatternParName, 3, indent + 1);
  for (int i = 0; i < GetNbOption(); ++i) {
    GetOption(i).XMLOutput(os, indent + 1);
    os << "\n\n";
  }
  mRadiation.XMLOutput(os, indent + 1);
  os << '\n';
  XMLWriteElement(os, indent + 1, "MaxSinThetaOvLambda", XMLValueString(mMaxSinThetaOvLambda));
  os << "\n\n";
  for (int i = 0; i < mPowderPatternComponentRegistry.GetNb(); ++i) {
    const PowderPatternComponent& component = mPowderPatternComponentRegistry.GetObj(i);
    // The component must precede its link: XMLInput creates it from this element and then looks it
    // up by name when it reaches the link below.
    component.XMLOutput(os, indent + 1);
    os << '\n';
    XMLVeskTag link("PowderPatternComponent", false, true);
    // The scale factor belongs to the pattern, so it is stored with the link and not inside the
    // component.
    link.AddAttribute("Scale", XMLValueString(mScaleFactor(i)));
    link.AddAttribute("Name", component.GetName());
    XMLWriteIndent(os, indent + 1);
    os << link << "\n\n";
  }
  {
    XMLVeskTag list("IobsSigmaWeightList");
    list.AddAttribute("TThetaMin", Degrees(m2ThetaMin));
    list.AddAttribute("TThetaStep", Degrees(m2ThetaStep));
    XMLWriteTagLine(os, indent + 1, list);
    // The arrays may differ in length; the shortest one sets the number of rows, so no row reads
    // past the end of a column.
    const long n = std::min({static_cast<long>(mNbPoint), mPowderPatternObs.size(),
                             mPowderPatternObsSigma.size(), mPowderPatternWeight.size()});
    for (long i = 0; i < n; ++i) {
      XMLWriteIndent(os, indent + 2);
      os << XMLValueString(mPowderPatternObs(i)) << ' ' << XMLValueString(mPowderPatternObsSigma(i)) << ' '
         << XMLValueString(mPowderPatternWeight(i)) << " \n";
    }
    list.SetIsEndTag(true);
    XMLWriteTagLine(os, indent + 1, list);
  }
  for (long i = 0; i < mExcludedRegionMin2Theta.size(); ++i) {
    XMLWriteElement(os, indent + 1, "Exclude2Theta",
                    Degrees(mExcludedRegionMin2Theta(i)) + ' ' + Degrees(mExcludedRegionMax2Theta(i)));
    os << '\n';
  }
  tag.SetIsEndTag(true);
  XMLWriteTagLine(os, indent, tag);
  DebugExit(5, "PowderPattern::XMLOutput():" << mName);
}

// Takes the last component off again when XMLInput fails: its scale parameter, registration,
// client link and parent pointer. At least one component must be attached. The component itself is
// not deleted; XMLInput does that for those it made.
void PowderPattern::DetachLastComponent() {
  const int n = mPowderPatternComponentRegistry.GetNb() - 1;
  PowderPatternComponent& component = mPowderPatternComponentRegistry.GetObj(n);
  // The scale parameter is identified by the address of its slot in mScaleFactor.
  const long p = FindPar(mScaleFactor.data() + n);
  if (p >= 0) {
    // The pointer is fetched before the removal, since the index no longer stands for this
    // parameter afterwards. The parameter is deleted only if the pattern owns its parameters.
    RefinablePar* par = &GetParByIndex(p);
    RemovePar(par);
    if (mDeleteRefParInDestructor) delete par;
  }
  // Leaves the slot neutral for the next component that takes it.
  mScaleFactor(n) = 1.0f;
  mPowderPatternComponentRegistry.Deregister(component);
  component.DeregisterClient(*this);
  RemoveSubRefObj(component);
  // With a parent still set, XMLInput would refuse to link the component to a pattern later.
  component.mpParentPowderPattern = nullptr;
  // The calculated pattern may still contain the removed component's share, so it is marked as out
  // of date.
  mClockPowderPatternCalc.Reset();
  mClockScaleFactor.Click();
}

void PowderPattern::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "PowderPattern::XMLInput():" << mName);
  // Read into these, or undone should the element turn out malformed: the
  // components this element makes are deleted again, those it attached
  // taken off.
  std::string name = mName;
  float maxSinThetaOvLambda = mMaxSinThetaOvLambda;
  // Choices by option index. They are collected here and set only once the element has been read
  // completely.
  std::vector<int> choice;
  for (int i = 0; i < GetNbOption(); ++i) choice.push_back(GetOption(i).GetChoice());
  float* value[3] = {&m2ThetaZero, &m2ThetaDisplacement, &m2ThetaTransparency};
  std::vector<RefinableParUndo> oldPars;
  oldPars.reserve(3);
  for (float* v : value)
    if (FindPar(v) >= 0) oldPars.emplace_back(GetParByIndex(FindPar(v)));
  // The radiation is read in place, so its state is kept here for the catch block.
  Radiation::Undo oldRadiation(mRadiation);
  const int nbComponent0 = mPowderPatternComponentRegistry.GetNb();
  // Components this element created, which are the only ones a failure may delete. One that
  // existed before and was merely linked is detached but lives on.
  std::vector<PowderPatternComponent*> made;
  std::vector<std::pair<float, float>> excluded;
  bool hasPoints = false;
  float twoThetaMin = m2ThetaMin, twoThetaStep = m2ThetaStep;
  std::vector<float> obs, sigma, weight;
  try {
    for (int i = 0; i < start.GetNbAttribute(); ++i)
      if (start.GetAttributeName(i) == "Name") name = start.GetAttributeValue(i);
    const std::string what = "PowderPattern " + name;
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.IsEndTag()) continue;
      const std::string& element = tag.GetName();
      if (element == "Par") {
        XMLInputParByValue(is, tag, *this, value, kPatternParName, 3);
      } else if (element == "Option") {
        // The option is found by name and then matched by address, which gives its index in the
        // choice list.
        const RefObjOpt* option = XMLOptionByName(*this, tag, what);
        for (int i = 0; i < GetNbOption(); ++i)
          if (&GetOption(i) == option) choice[static_cast<std::size_t>(i)] = option->XMLReadChoice(tag);
      } else if (element == "Radiation") {
        mRadiation.XMLInput(is, tag);
      } else if (element == "MaxSinThetaOvLambda" && !tag.IsEmptyTag()) {
        maxSinThetaOvLambda = XMLReadFloatText(is, what + ": MaxSinThetaOvLambda");
        XMLReadEndTag(is, element, what);
      } else if (element == "PowderPatternBackground" || element == "PowderPatternCrystal") {
        // While its own element is read the component belongs to the unique_ptr and goes away if
        // that throws; afterwards the made list keeps track of it. It is not part of the pattern
        // until a PowderPatternComponent element links it.
        std::unique_ptr<PowderPatternComponent> component;
        if (element == "PowderPatternBackground")
          component = std::make_unique<PowderPatternBackground>();
        else
          component = std::make_unique<PowderPatternDiffraction>();
        component->XMLInput(is, tag);
        made.push_back(component.release());
      } else if (element == "PowderPatternComponent") {
        float scale = 1.0f;
        std::string componentName;
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) == "Scale")
            scale = XMLParseFloat(tag.GetAttributeValue(i), what + ": PowderPatternComponent Scale");
          if (tag.GetAttributeName(i) == "Name") componentName = tag.GetAttributeValue(i);
        }
        // The search covers the global registry, not just the components of this element, so a
        // link can also attach one that was created earlier.
        const int k = gPowderPatternComponentRegistry.FindNewest(componentName);
        if (k < 0)
          throw XMLInputError("XML: " + what + ": there is no component named \"" + componentName + "\"");
        PowderPatternComponent& component = gPowderPatternComponentRegistry.GetObj(k);
        // A component has at most one parent. If that parent is this pattern, the message uses the
        // name just read, because SetName has not been called yet.
        const PowderPattern* owner = component.GetParentPowderPattern();
        if (owner != nullptr)
          throw XMLInputError("XML: " + what + ": the component \"" + componentName +
                              "\" belongs to the powder pattern \"" + (owner == this ? name : owner->GetName()) +
                              "\" already");
        // Tested before the component is added, so too many links end as an input error and the
        // catch block undoes those already made.
        if (mPowderPatternComponentRegistry.GetNb() >= kMaxNbComponent)
          throw XMLInputError("XML: " + what + ": more than " + std::to_string(kMaxNbComponent) +
                              " components, the most a powder pattern holds");
        // Linking takes effect at once, unlike the values held in local variables, which is why a
        // failure further on has to detach components.
        AddPowderPatternComponent(component);
        // The new component is the last one, and its scale has the same index. The value is
        // written directly into the array, so the clock must be clicked by hand.
        mScaleFactor(mPowderPatternComponentRegistry.GetNb() - 1) = scale;
        mClockScaleFactor.Click();
      } else if (element == "Exclude2Theta" && !tag.IsEmptyTag()) {
        const std::vector<std::string> words = ReadRows(is, tag, 2, what + ": Exclude2Theta");
        // ReadRows accepts any whole number of rows, so none or two regions in one element would
        // get through without this test.
        if (words.size() != 2) throw XMLInputError("XML: " + what + ": Exclude2Theta needs two angles");
        excluded.emplace_back(Radians(XMLParseDouble(words[0], what + ": Exclude2Theta")),
                              Radians(XMLParseDouble(words[1], what + ": Exclude2Theta")));
      } else if (element == "IobsSigmaWeightList") {
        const std::string listWhat = what + ": IobsSigmaWeightList";
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          // A missing attribute keeps the grid value the pattern already has, since both variables
          // start from the members.
          const std::string& key = tag.GetAttributeName(i);
          if (key == "TThetaMin") twoThetaMin = Radians(XMLParseDouble(tag.GetAttributeValue(i), listWhat + " " + key));
          if (key == "TThetaStep") twoThetaStep = Radians(XMLParseDouble(tag.GetAttributeValue(i), listWhat + " " + key));
        }
        if (!std::isfinite(twoThetaMin) || !std::isfinite(twoThetaStep))
          throw XMLInputError("XML: " + listWhat + ": the grid is out of range");
        hasPoints = true;
        // A second list replaces the first instead of adding to it.
        obs.clear(), sigma.clear(), weight.clear();
        const std::vector<std::string> words = ReadRows(is, tag, 3, listWhat);
        for (std::size_t j = 0; j < words.size(); j += 3) {
          obs.push_back(XMLParseFloat(words[j], listWhat + " Iobs"));
          sigma.push_back(XMLParseFloat(words[j + 1], listWhat + " sigma"));
          weight.push_back(XMLParseFloat(words[j + 2], listWhat + " weight"));
        }
      }
      // Anything else is dropped.
    }
    // Still inside the try block, so that a bad region undoes everything read before it.
    for (const auto& region : excluded)
      if (!std::isfinite(region.first) || !std::isfinite(region.second))
        throw XMLInputError("XML: " + what + ": an excluded region is out of range");
  } catch (...) {
    while (mPowderPatternComponentRegistry.GetNb() > nbComponent0) DetachLastComponent();
    // The loop above has already detached them, so the pattern keeps no pointer to a deleted
    // component. They go in reverse order of creation.
    for (auto it = made.rbegin(); it != made.rend(); ++it) delete *it;
    // These were changed in place while reading; the other values never left the local variables.
    oldRadiation.Restore();
    for (RefinableParUndo& par : oldPars) par.Restore();
    DebugExit(5, "PowderPattern::XMLInput():" << mName);
    throw;
  }
  // From here on the whole element has been read and checked, and the collected values are
  // applied.
  SetName(name);
  for (int i = 0; i < GetNbOption(); ++i) GetOption(i).SetChoice(choice[static_cast<std::size_t>(i)]);
  SetMaxSinThetaOvLambda(maxSinThetaOvLambda);
  // The regions are added to those the pattern already has.
  for (const auto& region : excluded) Add2ThetaExcludedRegion(region.first, region.second);
  if (hasPoints) {
    const long n = static_cast<long>(obs.size());
    // The grid and the three columns get the same number of points, one per row of the list.
    Set2ThetaGrid(twoThetaMin, twoThetaStep, static_cast<unsigned long>(n));
    mPowderPatternObs.resize(n);
    mPowderPatternObsSigma.resize(n);
    mPowderPatternWeight.resize(n);
    // The weights are kept as stored, not recomputed from the sigmas.
    for (long i = 0; i < n; ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      mPowderPatternObs(i) = obs[j], mPowderPatternObsSigma(i) = sigma[j], mPowderPatternWeight(i) = weight[j];
    }
    // The arrays are filled directly, so the clocks are clicked here. The sigma clock makes
    // PrepareIntegratedRfactor rebuild the observed sums from the new data.
    mClockSigma.Click();
    mClockWeight.Click();
  }
  UpdateDisplay();
  DebugExit(5, "PowderPattern::XMLInput():" << mName);
}

}  // namespace Varnex
