/*
 * Keeps the state of a beam: two options, one refinable wavelength and the values tied to a tube's
 * doublet. Both constructors run InitRadiation, which registers the options and the parameter and
 * sets default choices, so copied choices have to be applied after it. The two SetWavelength
 * overloads check their input before they write, then click mClockWavelength. SetRadiationType
 * leaves that clock alone; a change of type shows in the option's own clock.
 */
#include "diffraction/Radiation.h"

#include <cmath>

#include <iostream>
#include <sstream>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "model/ElementTables.h"

namespace Varnex {

namespace {
// A function-local static lives until the program exits, so the address handed to Init stays valid
// for the options of any Radiation.
const std::string& RadiationOptionName() {
  static const std::string name("Radiation");
  return name;
}
const std::string* RadiationChoiceNames() {
  static const std::string names[2] = {"Neutron", "X-Ray"};
  return names;
}
const std::string& SpectrumOptionName() {
  static const std::string name("Spectrum");
  return name;
}
const std::string* SpectrumChoiceNames() {
  static const std::string names[2] = {"Monochromatic", "X-Ray Tube"};
  return names;
}

// The table row of a line label, or an error naming what was asked.
const XrayTubeLineEntry& TubeLine(const std::string& label, const std::string& asked) {
  const XrayTubeLineEntry* line = FindXrayTubeLine(label.c_str());
  if (line == nullptr)
    throw VarnexException("Radiation::SetWavelength(): unknown X-ray tube or line \"" + asked +
                          "\" (known tubes: Cr, Fe, Cu, Mo, Ag; lines: CrA1, CrA2, ... AgA2)");
  return *line;
}
}  // namespace

Radiation::Radiation()
    : mWavelength(1), mXRayTubeDeltaLambda(0.0f), mXRayTubeAlpha2Alpha1Ratio(0.5f), mLinearPolarRate(0.0f) {
  mWavelength(0) = 1.0f;
  InitRadiation();
}

Radiation::Radiation(const Radiation& old)
    : RefinableObj(),
      mWavelength(1),
      mXRayTubeName(old.mXRayTubeName),
      mXRayTubeDeltaLambda(old.mXRayTubeDeltaLambda),
      mXRayTubeAlpha2Alpha1Ratio(old.mXRayTubeAlpha2Alpha1Ratio),
      mLinearPolarRate(old.mLinearPolarRate) {
  // Copied into this object's own element, because the parameter made by InitRadiation points at
  // this storage and not at the other object's.
  mWavelength(0) = old.mWavelength(0);
  InitRadiation();
  mRadiationType.SetChoice(old.mRadiationType.GetChoice());
  mSpectrumType.SetChoice(old.mSpectrumType.GetChoice());
  mClockWavelength.Click();
}

Radiation::~Radiation() {}

void Radiation::InitRadiation() {
  mRadiationType.Init(2, &RadiationOptionName(), RadiationChoiceNames());
  mSpectrumType.Init(2, &SpectrumOptionName(), SpectrumChoiceNames());
  AddOption(&mRadiationType);
  AddOption(&mSpectrumType);
  {
    // The parameter reaches the wavelength through this raw pointer; resizing the vector could
    // move the element and leave the pointer dangling.
    RefinablePar par("Wavelength", mWavelength.data(), 0.05f, 20.0f, gRefParTypeWavelength,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, 1.0f, 1.0f);
    par.SetDerivativeStep(1e-4f);
    par.AssignClock(mClockWavelength);
    AddPar(par);
  }
  mRadiationType.SetChoice(1);
  mSpectrumType.SetChoice(0);
}

const std::string& Radiation::GetClassName() const {
  static const std::string className("Radiation");
  return className;
}

void Radiation::SetRadiationType(int type) {
  mRadiationType.SetChoice(type);
  if (type == 0) mLinearPolarRate = 0.0f;
}

void Radiation::SetWavelength(float lambda) {
  // Negated because comparisons with NaN are false: NaN fails lambda > 0 and is refused here,
  // while isfinite refuses infinity.
  if (!(lambda > 0.0f) || !std::isfinite(lambda))
    ThrowVarnexInputError("Radiation::SetWavelength(): the wavelength " + std::to_string(lambda) +
                          " is not a finite number above 0");
  mWavelength(0) = lambda;
  mClockWavelength.Click();
}

void Radiation::SetWavelength(const std::string& tubeName, float alpha2Alpha1Ratio) {
  DebugMessage(5, "Radiation::SetWavelength(tube):" << tubeName);
  // Length tells a tube from a line: "Cu" is expanded to CuA1 and CuA2, while "CuA1" is looked up
  // as it stands.
  const bool isTube = tubeName.size() < 3;
  // Both lines are looked up first, so an unknown name changes nothing.
  const XrayTubeLineEntry& line1 = TubeLine(isTube ? tubeName + "A1" : tubeName, tubeName);
  const XrayTubeLineEntry& line2 = isTube ? TubeLine(tubeName + "A2", tubeName) : line1;

  mXRayTubeName = tubeName;
  mRadiationType.SetChoice(1);
  mLinearPolarRate = 0.0f;
  if (!isTube) {
    mSpectrumType.SetChoice(0);
    mWavelength(0) = line1.wavelength;
  } else {
    mSpectrumType.SetChoice(1);
    mXRayTubeAlpha2Alpha1Ratio = alpha2Alpha1Ratio;
    mXRayTubeDeltaLambda = line2.wavelength - line1.wavelength;
    // Equals (line1 + r line2) / (1 + r), the mean for intensities 1 and r. With r = 0.5 the
    // second line weighs 1/3, so a separation of 0.00383 puts the mean about 0.00128 above line1.
    // Both members must be set before this formula reads them.
    mWavelength(0) =
        line1.wavelength + mXRayTubeDeltaLambda * mXRayTubeAlpha2Alpha1Ratio / (1.0f + mXRayTubeAlpha2Alpha1Ratio);
  }
  mClockWavelength.Click();
}

void Radiation::Print() const {
  // The stream's default float format, whatever column output left on cout.
  std::ostringstream line;
  line << "Radiation: " << (GetRadiationType() == 0 ? "Neutron," : "X-Ray,") << "Wavelength= ";
  // A tube prints its name and ratio instead of the mean wavelength.
  if (GetSpectrumType() == 0)
    line << "monochromatic: " << mWavelength(0);
  else
    line << "tube: " << mXRayTubeName << ", Alpha1/Alpha2= " << mXRayTubeAlpha2Alpha1Ratio;
  std::cout << line.str() << std::endl;
}

}  // namespace Varnex
