#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "core/Trace.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/PowderPattern.h"

namespace Varnex {

// ---------------------------------------------------------------------------
// PowderPatternComponent

ObjRegistry<PowderPatternComponent>& GlobalPowderPatternComponentRegistry() {
  static ObjRegistry<PowderPatternComponent> registry("List of all PowderPattern Components");
  return registry;
}

PowderPatternComponent::PowderPatternComponent() : PowderPatternComponent(false) {}

PowderPatternComponent::PowderPatternComponent(bool internalUseOnly)
    : mIsScalable(false), mpParentPowderPattern(nullptr), mIsRegistered(!internalUseOnly) {
  if (mIsRegistered) gPowderPatternComponentRegistry.Register(*this);
}

PowderPatternComponent::~PowderPatternComponent() {
  if (mIsRegistered) gPowderPatternComponentRegistry.Deregister(*this);
}

const std::string& PowderPatternComponent::GetClassName() const {
  static const std::string className("PowderPatternComponent");
  return className;
}

void PowderPatternComponent::OwnParametersInOneGeneGroup(const RefinableObj& list,
                                                         VeskVector<unsigned int>& groups,
                                                         unsigned int& first) const {
  unsigned int group = 0;
  for (long i = 0; i < list.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j)
      if (&list.GetParByIndex(i) == &GetParByIndex(j)) {
        if (group == 0) group = first++;
        groups(i) = group;
      }
}

const PowderPattern& PowderPatternComponent::ParentOrThrow(const char* operation) const {
  if (mpParentPowderPattern == nullptr)
    ThrowVarnexException(GetClassName(), "::", operation, ": \"", GetName(),
                         "\" belongs to no powder pattern yet (add it to a pattern first)");
  return *mpParentPowderPattern;
}

// ---------------------------------------------------------------------------
// PowderPatternBackground

PowderPatternBackground::PowderPatternBackground()
    : mBackgroundInterpolationType(0), mBackgroundNbPoint(0), mMaxSinThetaOvLambda(10.0f) {}

PowderPatternBackground::~PowderPatternBackground() {}

const std::string& PowderPatternBackground::GetClassName() const {
  static const std::string className("PowderPatternBackground");
  return className;
}

void PowderPatternBackground::SetParentPowderPattern(PowderPattern& pattern) {
  mpParentPowderPattern = &pattern;
}

const VeskVector<float>& PowderPatternBackground::GetPowderPatternCalc() {
  CalcPowderPattern();
  return mPowderPatternCalc;
}

const VeskVector<float>& PowderPatternBackground::GetPowderPatternCalcVariance() {
  CalcPowderPattern();
  return mPowderPatternCalcVariance;
}

bool PowderPatternBackground::HasPowderPatternCalcVariance() const { return false; }

void PowderPatternBackground::CalcPowderPattern() {
  const PowderPattern& parent = ParentOrThrow("CalcPowderPattern()");
  if (mClockPowderPatternCalc > mClockBackgroundPoint &&
      mClockPowderPatternCalc > parent.GetClock2ThetaGrid())
    return;
  DebugEnter(3, "PowderPatternBackground::CalcPowderPattern()");
  const long n = static_cast<long>(parent.GetNbPoints());
  mPowderPatternCalc.resize(n);
  float* calc = mPowderPatternCalc.data();
  const float* x = mBackgroundInterpPoint2Theta.data();
  const float* y = mBackgroundInterpPointIntensity.data();
  const long nbPoint = mBackgroundNbPoint;
  if (nbPoint == 0) {
    // The panel adds an empty background before its import.
    std::fill(calc, calc + n, 0.0f);
  } else if (nbPoint == 1) {
    std::fill(calc, calc + n, y[0]);
  } else {
    float x0 = x[0], y0 = y[0], x1 = x[1], y1 = y[1];
    long j = 1;
    float t = parent.Get2ThetaMin();
    const float step = parent.Get2ThetaStep();
    for (long i = 0; i < n; ++i) {
      // At most one segment per grid point, as the files expect.
      if (t >= x1 && j < nbPoint - 1) {
        ++j;
        x0 = x1;
        y0 = y1;
        x1 = x[j];
        y1 = y[j];
      }
      const float dx = x1 - x0;
      if (dx != 0.0f)
        calc[i] = (y0 * (x1 - t) + y1 * (t - x0)) / dx;
      else
        calc[i] = t < x1 ? y0 : y1;  // two points at one angle: a step
      t += step;
    }
  }
  mClockPowderPatternCalc.Click();
  DebugExit(3, "PowderPatternBackground::CalcPowderPattern()");
}

void PowderPatternBackground::SetMaxSinThetaOvLambda(float max) { mMaxSinThetaOvLambda = max; }

void PowderPatternBackground::Prepare() {}

void PowderPatternBackground::GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                           unsigned int& first) const {
  OwnParametersInOneGeneGroup(list, groups, first);
}

void PowderPatternBackground::TagNewBestConfig() {}

void PowderPatternBackground::SetInterpolationType(int type) {
  if (type != 0 && type != 1)
    ThrowVarnexException("PowderPatternBackground::SetInterpolationType(): ", type,
                         " is neither 0 (linear) nor 1 (spline)");
  mBackgroundInterpolationType = type;
  mClockBackgroundPoint.Click();
}

void PowderPatternBackground::SetInterpPoints(const VeskVector<float>& twoTheta,
                                              const VeskVector<float>& intensity) {
  if (twoTheta.size() != intensity.size())
    ThrowVarnexException("PowderPatternBackground::SetInterpPoints(): ", twoTheta.size(),
                         " angles for ", intensity.size(), " intensities");
  const long n = twoTheta.size();
  // The interpolation walks the points in ascending 2theta.
  std::vector<long> order(n);
  std::iota(order.begin(), order.end(), 0L);
  std::stable_sort(order.begin(), order.end(),
                   [&](long a, long b) { return twoTheta(a) < twoTheta(b); });
  VeskVector<float> x(n), y(n);
  for (long i = 0; i < n; ++i) {
    x(i) = twoTheta(order[i]);
    y(i) = intensity(order[i]);
  }
  mBackgroundNbPoint = n;
  mBackgroundInterpPoint2Theta = std::move(x);
  mBackgroundInterpPointIntensity = std::move(y);
  InitRefParList();
  mClockBackgroundPoint.Click();
}

void PowderPatternBackground::ImportUserBackground(const std::string& fileName) {
  DebugEnter(5, "PowderPatternBackground::ImportUserBackground():" << fileName);
  std::error_code ec;
  std::ifstream file;
  if (!std::filesystem::is_directory(fileName, ec)) file.open(fileName, std::ios::binary);
  if (!file.is_open())
    ThrowVarnexMessage("PowderPatternBackground::ImportUserBackground() : Error opening file for input:" +
                       fileName);
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad())
    ThrowVarnexMessage("PowderPatternBackground::ImportUserBackground() : Error reading file:" + fileName);
  const std::string text = content.str();
  if (text.find('\0') != std::string::npos)
    ThrowVarnexMessage(
        "PowderPatternBackground::ImportUserBackground() : not a text file (it holds a NUL byte):" +
        fileName);
  // Pairs until the first that is not two numbers: a word of text ends the
  // list quietly, as does the end of the file.
  std::istringstream in(text);
  std::vector<float> angles, values;
  float t, y;
  while (in >> t >> y) {
    angles.push_back(t);
    values.push_back(y);
  }
  const long n = static_cast<long>(angles.size());
  VeskVector<float> x(n), v(n);
  for (long i = 0; i < n; ++i) {
    x(i) = static_cast<float>(angles[i] * 0.017453292519943295);
    v(i) = values[i];
  }
  mBackgroundInterpolationType = 0;
  SetInterpPoints(x, v);
  char message[80];
  std::snprintf(message, sizeof message, "Imported %ld background points", n);
  (*InformUserHook)(message);
  UpdateDisplay();
  DebugExit(5, "PowderPatternBackground::ImportUserBackground()");
}

void PowderPatternBackground::InitRefParList() {
  ResetParList();
  for (long i = 0; i < mBackgroundNbPoint; ++i) {
    RefinablePar par("Background_Point_" + std::to_string(i), mBackgroundInterpPointIntensity.data() + i,
                     0.0f, 1000.0f, gRefParTypeBackground, REFPAR_DERIV_STEP_RELATIVE, false, true, true,
                     false, 1.0f, 1.0f);
    par.AssignClock(mClockBackgroundPoint);
    par.SetDerivativeStep(0.001f);
    AddPar(par);
  }
}

}  // namespace Varnex
