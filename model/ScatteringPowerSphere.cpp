/*
 * Computes how a thin spherical shell scatters and stores the shell as an XML element. Init sets
 * name, radius and colour and, once, registers the radius and B as refinable parameters tied to
 * mRadius and mBiso, which the scattering methods read directly. The XML methods look the
 * parameters up by the address of those members, so Init must have run first; the constructor sees
 * to that.
 */
#include "model/ScatteringPowerSphere.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"

namespace Varnex {

ScatteringPowerSphere::ScatteringPowerSphere() : mBiso(1.0f), mRadius(3.56f) {
  std::cout << "Creating scattering power for fullerene" << std::endl;
  // mRadius already holds 3.56 here, so Init skips the clock click and only sets name and colour
  // and registers the parameters.
  Init("C60", 3.56f);
}

ScatteringPowerSphere::~ScatteringPowerSphere() {}

const std::string& ScatteringPowerSphere::GetClassName() const {
  static const std::string className("ScatteringPowerSphere");
  return className;
}

void ScatteringPowerSphere::Init(const std::string& name, float radius) {
  SetName(name);
  // The scattering factors follow the radius: a new one must be seen.
  if (mRadius != radius) {
    mRadius = radius;
    mClock.Click();
  }
  mColourRGB[0] = mColourRGB[1] = mColourRGB[2] = 0.2f;
  // Only the first call adds the parameters; a later Init, such as the one in XMLInput, would
  // otherwise register the same members twice.
  if (GetNbPar() == 0) InitRefParList();
}

VeskVector<float> ScatteringPowerSphere::GetScatteringFactor(const ReflectionView& view, int) const {
  VeskVector<float> sf(*view.sinThetaOverLambda);
  // A thin shell of radius R scatters as sin(QR)/(QR) with Q = 4 pi s.
  sf *= static_cast<float>(12.566370614359172 * mRadius);
  // Entries from nbReflUsed on stay plain QR, not factors. For R = 3.56 and s = 0.1, QR = 4.474
  // and sin(QR) = -0.972, so the factor is about -0.217.
  const long nbUsed = view.nbReflUsed;
  float* x = sf.data();
  for (long i = 0; i < nbUsed && i < sf.size(); ++i)
    // The limit at s = 0 (which no used reflection has) is 1.
    x[i] = x[i] != 0.0f ? std::sin(x[i]) / x[i] : 1.0f;
  return sf;
}

float ScatteringPowerSphere::GetForwardScatteringFactor(int) const { return 1.0f; }

VeskVector<float> ScatteringPowerSphere::GetTemperatureFactor(const ReflectionView& view, int) const {
  DebugMessage(3, "ScatteringPowerSphere::GetTemperatureFactor(&data):" << mName);
  return IsotropicTemperatureFactor(view, mBiso);
}

VeskMatrix<float> ScatteringPowerSphere::GetResonantScattFactReal(const ReflectionView&, int) const {
  VeskMatrix<float> m(1, 1);
  m(0, 0) = 0.0f;
  return m;
}

VeskMatrix<float> ScatteringPowerSphere::GetResonantScattFactImag(const ReflectionView&, int) const {
  VeskMatrix<float> m(1, 1);
  m(0, 0) = 0.0f;
  return m;
}

float ScatteringPowerSphere::GetRadius() const { return mRadius; }

void ScatteringPowerSphere::InitRefParList() {
  {
    // The parameter is bound to mRadius itself and to mClock, the clock Init clicks for a new
    // radius. The default 3.56 lies inside the limits 3 and 5.
    RefinablePar par("Radius", &mRadius, 3.0f, 5.0f, gRefParTypeScatteringPower, REFPAR_DERIV_STEP_RELATIVE,
                     true, true, true, false, 1.0f);
    par.SetDerivativeStep(0.001f);
    par.SetGlobalOptStep(0.1f);
    par.AssignClock(mClock);
    AddPar(par);
  }
  // The sphere's own B, not the base's.
  AddBisoPar(mBiso);
}

void ScatteringPowerSphere::Print() const {}

void ScatteringPowerSphere::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "ScatteringPowerSphere::XMLOutput():" << mName);
  XMLVeskTag tag("ScatteringPowerSphere", false, false);
  tag.AddAttribute("Name", mName);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;

  XMLWriteIndent(os, indent + 1);
  GetPar(&mRadius)->XMLOutput(os, "Radius", 0);
  os << std::endl;
  XMLWriteIndent(os, indent + 1);
  GetPar(&mBiso)->XMLOutput(os, "Biso", 0);
  os << std::endl;

  XMLOutputColour(os, indent + 1);

  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(5, "ScatteringPowerSphere::XMLOutput():" << mName);
}

void ScatteringPowerSphere::XMLInput(std::istream& is, const XMLVeskTag& openingTag) {
  DebugEnter(5, "ScatteringPowerSphere::XMLInput():" << mName);
  // Read in place and undone on failure: name, radius, B, their flags and
  // limits, colour.
  const std::string oldName = mName;
  const float oldColour[3] = {mColourRGB[0], mColourRGB[1], mColourRGB[2]};
  // The snapshots must be taken before Init below resets the radius.
  RefinableParUndo oldRadius(*GetPar(&mRadius)), oldBiso(*GetPar(&mBiso));
  try {
    for (int i = 0; i < openingTag.GetNbAttribute(); ++i)
      if (openingTag.GetAttributeName(i) == "Name") SetName(openingTag.GetAttributeValue(i));
    // Resets radius and colour, so an element without a Radius or RGBColour child does not inherit
    // the old ones. B is not reset: it keeps its value unless a Biso child follows.
    Init(mName, 3.56f);
    XMLVeskTag tag;
    // Throws XMLInputError when the input ends before the end tag.
    while (XMLReadNextTag(is, tag, openingTag)) {
      if (tag.GetName() == "RGBColour" && !tag.IsEndTag() && !tag.IsEmptyTag()) {
        float rgb[3];
        XMLInputColour(is, "ScatteringPowerSphere " + mName, rgb);
        SetColour(rgb[0], rgb[1], rgb[2]);
        continue;
      }
      if (tag.GetName() == "Par" && !tag.IsEndTag()) {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          std::cout << tag << std::endl;
          const std::string& name = tag.GetAttributeValue(i);
          if (name == "Radius")
            GetPar(&mRadius)->XMLInput(is, tag);
          else if (name == "Biso")
            GetPar(&mBiso)->XMLInput(is, tag);
          break;
        }
      }
    }
  } catch (...) {
    oldRadius.Restore();
    oldBiso.Restore();
    SetColour(oldColour[0], oldColour[1], oldColour[2]);
    SetName(oldName);
    DebugExit(5, "ScatteringPowerSphere::Exit():" << mName);
    throw;
  }
  DebugExit(5, "ScatteringPowerSphere::Exit():" << mName);
}

}  // namespace Varnex
