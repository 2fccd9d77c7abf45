// Observed data of a powder pattern from text files, and the text table of
// observed and calculated data. The formats are read by
// diffraction/PowderDataReaders.cpp; here the file is opened and the data,
// once read completely, replace the pattern's.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/InputFile.h"
#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"

namespace Varnex {

namespace {
VeskVector<float> ToVector(const std::vector<float>& v) {
  VeskVector<float> out(static_cast<long>(v.size()));
  for (long i = 0; i < out.size(); ++i) out(i) = v[static_cast<std::size_t>(i)];
  return out;
}

// n values: those of v, then zeros where v holds fewer.
VeskVector<float> Column(const VeskVector<float>& v, long n) {
  VeskVector<float> out(n);
  for (long i = 0; i < n; ++i) out(i) = i < v.size() ? v(i) : 0.f;
  return out;
}

// The weights are 1/sigma^2 with sigma at least minRelatSigma times the
// largest: sigmas so small that this overflows would give infinite weights.
bool WeightsAreFinite(const PowderData& d, float minRelatSigma) {
  float largest = 0.f;
  if (d.sigma.empty())
    for (float y : d.obs) largest = std::max(largest, std::sqrt(std::fabs(y)));
  else
    for (float s : d.sigma) largest = std::max(largest, std::fabs(s));
  if (largest == 0.f) return true;  // every weight is 1
  const float least = minRelatSigma * largest;
  return least > 0.f && std::isfinite(1.f / (least * least));
}
}  // namespace

void PowderPattern::ImportPowderData(PowderDataFormat format, const std::string& fileName, int nbSkip) {
  DebugEnter(5, PowderDataOperation(format) << ":" << fileName);
  const PowderData d =
      ReadPowderDataText(format, ReadDataFile(fileName, PowderDataOpenError(format)), fileName, nbSkip);
  const float minRelatSigma = 0.001f;
  if (!WeightsAreFinite(d, minRelatSigma))
    ThrowVarnexInputError(std::string(PowderDataOperation(format)) + " : " + fileName + ": the " +
                          (d.sigma.empty() ? "intensities" : "sigmas") +
                          " are too small to give finite weights (1/sigma^2); nothing was imported");

  mPowderPatternObs = ToVector(d.obs);
  if (d.sigma.empty())
    SetSigmaToSqrtIobs();
  else
    mPowderPatternObsSigma = ToVector(d.sigma);
  SetWeightToInvSigmaSq(minRelatSigma);
  if (format == PowderDataFormat::Xdd || format == PowderDataFormat::SietronicsCPI)
    mPowderPatternCalc.resize(d.nbPoint);
  Set2ThetaGrid(d.twoThetaMin, d.twoThetaStep, static_cast<unsigned long>(d.nbPoint));
  // The observed sums per integration interval belong to the old data.
  mClockIntegrationIntervals.Reset();
  UpdateDisplay();
  (*InformUserHook)(d.ImportMessage());
  DebugExit(5, PowderDataOperation(format));
}

void PowderPattern::ImportPowderPatternFullprof(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::Fullprof, fileName, 0);
}
void PowderPattern::ImportPowderPatternPSI_DMC(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::PSI_DMC, fileName, 0);
}
void PowderPattern::ImportPowderPatternILL_D1AD2B(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::ILL_D1AD2B, fileName, 0);
}
void PowderPattern::ImportPowderPatternXdd(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::Xdd, fileName, 0);
}
void PowderPattern::ImportPowderPatternSietronicsCPI(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::SietronicsCPI, fileName, 0);
}
void PowderPattern::ImportPowderPattern2ThetaObsSigma(const std::string& fileName, int nbSkip) {
  ImportPowderData(PowderDataFormat::TwoThetaObsSigma, fileName, nbSkip);
}
void PowderPattern::ImportPowderPattern2ThetaObs(const std::string& fileName, int nbSkip) {
  ImportPowderData(PowderDataFormat::TwoThetaObs, fileName, nbSkip);
}
void PowderPattern::ImportPowderPatternMultiDetectorLLBG42(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::MultiDetectorLLBG42, fileName, 0);
}
void PowderPattern::ImportPowderPatternFullprof4(const std::string& fileName) {
  ImportPowderData(PowderDataFormat::Fullprof4, fileName, 0);
}

void PowderPattern::PrintObsCalcData(std::ostream& os) const {
  DebugEnter(5, "PowderPattern::PrintObsCalcData()");
  const long n = static_cast<long>(mNbPoint);
  // The single-precision factor, as the table has always been written.
  const float radToDeg = 57.29578f;
  VeskVector<float> twoTheta(n);
  for (long i = 0; i < n; ++i) twoTheta(i) = (m2ThetaMin + static_cast<float>(i) * m2ThetaStep) * radToDeg;
  os << "PowderPattern : " << GetName() << std::endl;
  os << "      2Theta      Obs          Sigma        Calc        Weight" << std::endl;
  os << FormatVertVector<float>(twoTheta, Column(mPowderPatternObs, n), Column(mPowderPatternObsSigma, n),
                                Column(mPowderPatternCalc, n), Column(mPowderPatternWeight, n), 12, 4);
  DebugExit(5, "PowderPattern::PrintObsCalcData()");
}

}  // namespace Varnex
