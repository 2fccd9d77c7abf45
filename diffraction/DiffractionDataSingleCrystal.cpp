/*
 * Holds reflections with observed intensities, scales calculated |F|^2 to them and measures how
 * well the two agree. Lists arrive through SetHklIobs, a text import or a simulation, and whatever
 * reorders the list must carry Iobs, sigma and weight with it. CalcIcalc turns structure factors
 * into Icalc and, with twinning on, into group sums; ComparedVectors hands the right set to the R
 * factors, Chi2 and the scale fit. Clocks decide what is stale, so code that changes weights,
 * scale or groups has to click the matching one, in the order the comparisons expect.
 */
#include "diffraction/DiffractionDataSingleCrystal.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "core/FileSave.h"
#include "core/InputFile.h"
#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"
#include "model/Crystal.h"

namespace Varnex {

ObjRegistry<DiffractionDataSingleCrystal>& GlobalDiffractionDataSingleCrystalRegistry() {
  // Built after the top-level registry, so destroyed before it at exit.
  GlobalTopRefinableObjRegistry();
  // A function-local static is built on the first call, so a global object elsewhere can register
  // itself whatever the order in which source files are initialised.
  static ObjRegistry<DiffractionDataSingleCrystal> registry(
      "Global DiffractionDataSingleCrystal Registry");
  return registry;
}

namespace {

// Calls the accessor during static initialisation, so the registry exists even if no data set is
// ever created. The comma expression discards the reference and yields true.
[[maybe_unused]] const bool sSingleCrystalRegistryBuilt =
    (GlobalDiffractionDataSingleCrystalRegistry(), true);

// Static storage keeps the addresses passed to mTwinningOption.Init valid for the whole run.
const std::string& TwinningOptionName() {
  static const std::string name("Twinning correction");
  return name;
}
// The order matters: the rest of the code tests GetChoice() != 0, so index 0 has to remain the
// choice without correction.
const std::string* TwinningChoiceNames() {
  static const std::string names[2] = {"None", "Sum metrically equivalent reflections"};
  return names;
}

// Largest Miller index the structure factors handle (their integer phase
// arithmetic must not overflow).
constexpr float kMaxMillerIndex = 10000.f;

// 180/pi, used for the printed and saved tables only; the stored theta stays in radians.
constexpr float kRadToDeg = 57.29578f;

}  // namespace

// ---------------------------------------------------------------------------
DiffractionDataSingleCrystal::DiffractionDataSingleCrystal() : RefinableObj(), ScatteringData() {
  // A virtual call made in a constructor runs this class's version, even when a derived class
  // overrides it.
  InitRefParList();
  InitSingleCrystal(0);
}

DiffractionDataSingleCrystal::DiffractionDataSingleCrystal(Crystal& crystal)
    : RefinableObj(), ScatteringData() {
  InitRefParList();
  // The crystal is set before InitSingleCrystal registers the object, so the registries receive a
  // data set that already has its crystal.
  SetCrystal(crystal);
  InitSingleCrystal(0);
}

// Clocks, the cached Chi2 and the twinning groups are not taken over: they start as in a new
// object. With twinning on, the empty group sums make ComparedVectors call CalcIcalc before the
// copy is first compared. The option itself is rebuilt from its choice number, because AddOption
// must be given the address of the copy's own member.
DiffractionDataSingleCrystal::DiffractionDataSingleCrystal(const DiffractionDataSingleCrystal& old)
    : RefinableObj(),
      ScatteringData(old),
      mHasObservedData(old.mHasObservedData),
      mIobs(old.mIobs),
      mSigma(old.mSigma),
      mWeight(old.mWeight),
      mIcalc(old.mIcalc),
      mScaleFactor(old.mScaleFactor),
      mRadiation(old.mRadiation) {
  InitSingleCrystal(old.mTwinningOption.GetChoice());
}

// Each constructor ends here. The option is initialised, set and added before the object is
// registered, so the registries receive it with its options in place.
void DiffractionDataSingleCrystal::InitSingleCrystal(int twinningChoice) {
  mTwinningOption.Init(2, &TwinningOptionName(), TwinningChoiceNames());
  mTwinningOption.SetChoice(twinningChoice);
  AddOption(&mTwinningOption);
  gDiffractionDataSingleCrystalRegistry.Register(*this);
  gGlobalTopRefinableObjRegistry.Register(*this);
}

// Both registries refer to the object without owning it, so it has to leave them before its
// members go.
DiffractionDataSingleCrystal::~DiffractionDataSingleCrystal() {
  gDiffractionDataSingleCrystalRegistry.Deregister(*this);
  gGlobalTopRefinableObjRegistry.Deregister(*this);
}

// The caller owns the new object, which has registered itself like any other data set.
DiffractionDataSingleCrystal* DiffractionDataSingleCrystal::CreateCopy() const {
  return new DiffractionDataSingleCrystal(*this);
}

const std::string& DiffractionDataSingleCrystal::GetClassName() const {
  static const std::string name("DiffractionDataSingleCrystal");
  return name;
}

void DiffractionDataSingleCrystal::InitRefParList() {
  std::cout << "DiffractionDataSingleCrystal::InitRefParList():no parameters !" << std::endl;
}

// ---- radiation -------------------------------------------------------------
const Radiation& DiffractionDataSingleCrystal::GetRadiation() const { return mRadiation; }
Radiation& DiffractionDataSingleCrystal::GetRadiation() { return mRadiation; }
void DiffractionDataSingleCrystal::SetRadiationType(int type) { mRadiation.SetRadiationType(type); }
void DiffractionDataSingleCrystal::SetWavelength(float lambda) { mRadiation.SetWavelength(lambda); }
void DiffractionDataSingleCrystal::SetWavelength(const std::string& tubeName, float ratio) {
  mRadiation.SetWavelength(tubeName, ratio);
}

// ---- data in and out -------------------------------------------------------
void DiffractionDataSingleCrystal::SetHklIobs(const VeskVector<long>& h, const VeskVector<long>& k,
                                              const VeskVector<long>& l,
                                              const VeskVector<float>& iobs,
                                              const VeskVector<float>& sigma) {
  DebugEnter(5, "DiffractionDataSingleCrystal::SetHklIobs()");
  // Both checks come before the first assignment, so a refused call leaves the list and the
  // observed data untouched.
  if (mpCrystal == nullptr)
    ThrowVarnexException("DiffractionDataSingleCrystal::SetHklIobs(): no crystal is set for this "
                         "data set: the reflections cannot be placed");
  const long n = h.size();
  if (k.size() != n || l.size() != n || iobs.size() != n || sigma.size() != n)
    ThrowVarnexException("DiffractionDataSingleCrystal::SetHklIobs(): h, k, l, Iobs and sigma "
                         "have different lengths (",
                         n, ", ", k.size(), ", ", l.size(), ", ", iobs.size(), ", ", sigma.size(),
                         ")");
  mNbRefl = n;
  mH = h;
  mK = k;
  mL = l;
  mIobs = iobs;
  mSigma = sigma;
  mWeight.resize(n);
  // With zero weights Chi2 is 0, Rw returns 0 for its zero denominator and the weighted scale fit
  // does nothing, until SetWeight or SetWeightToInvSigmaSq supplies real ones. With twinning on,
  // the group weights come from sigma instead.
  mWeight = 0.f;
  mClockWeight.Click();
  mMultiplicity.resize(n);
  mMultiplicity = 1;
  // Needs mNbRefl and the three index vectors already filled. The list is not sorted here, so the
  // caller's order stands.
  PrepareHKLarrays();
  CalcSinThetaLambda();
  mHasObservedData = true;
  InformUserHook.load()("Changed HKL list, with " + std::to_string(n) + " reflections");
  DebugExit(5, "DiffractionDataSingleCrystal::SetHklIobs()");
}

// The weights must be in the present order of the list, which may differ from the file's after a
// sort. Clicking the clock makes the next Chi2 drop its cached value.
void DiffractionDataSingleCrystal::SetWeight(const VeskVector<float>& weight) {
  mWeight = weight;
  mClockWeight.Click();
}

const VeskVector<float>& DiffractionDataSingleCrystal::GetIcalc() const {
  CalcIcalc();
  return mIcalc;
}

void DiffractionDataSingleCrystal::ImportHklIobs(const std::string& fileName, long nbRefl,
                                                 int) {
  // Header lines are not skipped by this format.
  ImportHkl(fileName, nbRefl, 0, false);
}

void DiffractionDataSingleCrystal::ImportHklIobsSigma(const std::string& fileName, long nbRefl,
                                                      int skipLines) {
  ImportHkl(fileName, nbRefl, skipLines, true);
}

// Works in two stages: everything that can be refused is checked on local vectors, then the
// members are written in one go after the last check. A new check belongs before that commit, or a
// bad file would leave the data set half replaced.
void DiffractionDataSingleCrystal::ImportHkl(const std::string& fileName, long nbRefl,
                                             int skipLines, bool withSigma) {
  const std::string where = withSigma ? "DiffractionDataSingleCrystal::ImportHklIobsSigma() : "
                                      : "DiffractionDataSingleCrystal::ImportHklIobs() : ";
  DebugEnter(5, where);
  std::cout << "inputing reflections from file : " << fileName << std::endl;
  // The code after each call relies on this throwing: it goes on as if the condition had been
  // ruled out.
  const auto refuse = [&](const std::string& what) { ThrowVarnexInputError(where + fileName + ": " + what); };
  if (mpCrystal == nullptr) refuse("no crystal is set for this data set: its reflections cannot be placed");
  if (nbRefl <= 0)
    refuse("the number of reflections to import must be above 0 (" + std::to_string(nbRefl) + " given)");
  const std::string text = ReadDataFile(fileName, where + "Error opening file for input:");
  if (text.find('\0') != std::string::npos) refuse("not a text file (it holds a NUL byte)");
  std::cout << "Number of reflections to import : " << nbRefl << std::endl;

  // Rows, one a line, into temporaries first: a file that cannot be used
  // leaves the data set as it was.
  const std::string operation = where.substr(0, where.size() - 3);
  const TextRows rows = ReadTextRows(text, withSigma ? 5 : 4, withSigma ? "h, k, l, Iobs, sigma" : "h, k, l, Iobs",
                                     operation, fileName, skipLines, nbRefl);
  std::vector<float> h, k, l, iobs, sigma;
  for (long row = 0; row < rows.NbRow(); ++row) {
    for (int c = 0; c < 3; ++c) {
      const float index = rows(row, c);
      std::ostringstream text;
      text << index;
      // Written as a negated <= so that NaN is refused too; a plain > would be false for NaN and
      // let it through.
      if (!(std::fabs(index) <= kMaxMillerIndex))
        RefuseDataLine(operation, fileName, rows.lines[static_cast<std::size_t>(row)],
                       "Miller index " + text.str() + " outside -10000..10000");
      // An index of 2.5 is refused, while -3 passes because trunc leaves it unchanged.
      if (index != std::trunc(index))
        RefuseDataLine(operation, fileName, rows.lines[static_cast<std::size_t>(row)],
                       "the Miller index " + text.str() + " is not an integer");
    }
    h.push_back(rows(row, 0));
    k.push_back(rows(row, 1));
    l.push_back(rows(row, 2));
    iobs.push_back(rows(row, 3));
    // Without a sigma column the counting estimate is used: Iobs 400 gives sigma 20, and the
    // absolute value lets Iobs -9 give 3 instead of NaN.
    sigma.push_back(withSigma ? rows(row, 4) : std::sqrt(std::fabs(rows(row, 3))));
  }
  std::cout << "Finished reading data>" << std::endl;
  const long n = static_cast<long>(h.size());
  // Also protects ref[0] below, which needs at least one row.
  if (n == 0) refuse("no row of " + std::to_string(rows.nbColumn) + " numbers: no reflection could be read");
  // The sort drops 0 0 0; a file of nothing else would leave no reflection.
  bool anyReflection = false;
  for (long i = 0; i < n && !anyReflection; ++i) anyReflection = h[i] != 0.f || k[i] != 0.f || l[i] != 0.f;
  if (!anyReflection)
    refuse("every row is 0 0 0, which is no reflection: nothing imported");
  if (n < nbRefl)
    std::cout << where << fileName << " holds " << n << " reflections, not " << nbRefl
              << ": importing those" << std::endl;

  // Weights, with the thresholds that keep them finite.
  const std::vector<float>& ref = withSigma ? sigma : iobs;
  // The signed maximum, so negative values cannot raise the threshold.
  float largest = ref[0];
  for (float x : ref)
    if (x > largest) largest = x;
  // Small, zero and negative values all get the weight of the threshold. With a largest sigma of
  // 50 the threshold is 0.05, and a sigma of 0.01 weighs 1/0.05^2 = 400 rather than 10000. With a
  // largest Iobs of 1000 it is 0.001, and an Iobs of -5 weighs 1000.
  const float threshold = (withSigma ? 1e-3f : 1e-6f) * largest;
  if (!(threshold > 0.f))
    refuse(std::string(withSigma ? "every sigma is 0 or negative" : "every Iobs is 0 or negative") +
           ", so no weight can be given: nothing imported");
  VeskVector<float> weight(n);
  for (long i = 0; i < n; ++i) {
    if (withSigma)
      weight(i) = sigma[i] >= threshold ? 1.f / (sigma[i] * sigma[i])
                                        : 1.f / (threshold * threshold);
    else
      weight(i) = iobs[i] >= threshold ? 1.f / iobs[i] : 1.f / threshold;
    // A positive threshold is not enough: sigmas around 1e-30 have squares that underflow to 0 in
    // float, which makes the weight infinite.
    if (!std::isfinite(weight(i)))
      refuse(std::string(withSigma ? "the sigmas" : "the Iobs") +
             " are too small to give finite weights: nothing imported");
  }

  // Commit.
  mNbRefl = n;
  mH.resize(n);
  mK.resize(n);
  mL.resize(n);
  mIobs.resize(n);
  mSigma.resize(n);
  for (long i = 0; i < n; ++i) {
    mH(i) = h[i];
    mK(i) = k[i];
    mL(i) = l[i];
    mIobs(i) = iobs[i];
    mSigma(i) = sigma[i];
  }
  // Iobs, sigma, weight and multiplicity must all have length n before the sort below; otherwise
  // SortReflectionByTheta takes them for data of another list and replaces the observed values
  // with defaults.
  mWeight = weight;
  mClockWeight.Click();
  mHasObservedData = true;
  mMultiplicity.resize(n);
  mMultiplicity = 1;
  PrepareHKLarrays();
  SortReflectionByTheta(-1.f);
  // Reports mNbRefl and not n, because the sort may have dropped rows: 100 rows with one 0 0 0
  // among them are announced as 99 reflections.
  InformUserHook.load()(std::string(withSigma ? "Imported HKLIobsSigma" : "Imported HKLIobs") +
                        ", with " + std::to_string(mNbRefl) + " reflections" + rows.Notes());
  std::cout << "Finished storing data..." << std::endl;
  DebugExit(5, where);
}

VeskVector<long> DiffractionDataSingleCrystal::SortReflectionByTheta(float maxTheta) {
  DebugEnter(5, "DiffractionDataSingleCrystal::SortReflectionByTheta()");
  // Has to be read before the base sort, which may shorten the list and change mNbRefl.
  const long before = mNbRefl;
  VeskVector<long> index = ScatteringData::SortReflectionByTheta(maxTheta);
  // The index holds former positions: the observed data follow when they
  // belonged to the list as it was (a dropped 000 or a cut shortens it).
  if (mIobs.size() == before && mSigma.size() == before && mWeight.size() == before) {
    // Filled through separate vectors, since permuting in place would overwrite values still to be
    // read. With Iobs 10, 20, 30 and an index of 2, 0 the result is 30, 10, and the reflection
    // formerly at position 1 is gone.
    VeskVector<float> iobs(mNbRefl), sigma(mNbRefl), weight(mNbRefl);
    for (long i = 0; i < mNbRefl; ++i) {
      iobs(i) = mIobs(index(i));
      sigma(i) = mSigma(index(i));
      weight(i) = mWeight(index(i));
    }
    mIobs = iobs;
    mSigma = sigma;
    mWeight = weight;
    // Reordered only while it still has the former length, as otherwise the former positions in
    // index would not apply to it.
    if (mMultiplicity.size() == before) {
      VeskVector<int> multiplicity(mNbRefl);
      for (long i = 0; i < mNbRefl; ++i) multiplicity(i) = mMultiplicity(index(i));
      mMultiplicity = multiplicity;
    }
    mClockWeight.Click();
  } else {
    // The observed vectors do not fit the list that was sorted, as happens when a new list has
    // been generated, so their values cannot be matched to reflections.
    SetDefaultObservedValues();
  }
  DebugExit(5, "DiffractionDataSingleCrystal::SortReflectionByTheta()");
  return index;
}

void DiffractionDataSingleCrystal::GenHKLFullSpace(float maxTheta, bool useMultiplicity) {
  ScatteringData::GenHKLFullSpace(maxTheta, useMultiplicity);
  // Grouping and the removal of absences shorten the sorted list again.
  if (mIobs.size() != mNbRefl) SetDefaultObservedValues();
}

// Leaves mHasObservedData as it is: on a set that never had data, the agreement factors still
// return 0 and the scale fits still do nothing after a simulation.
void DiffractionDataSingleCrystal::SetDefaultObservedValues() {
  mIobs.resize(mNbRefl);
  mIobs = 100.f;
  mSigma.resize(mNbRefl);
  mSigma = 1.f;
  mWeight.resize(mNbRefl);
  mWeight = 1.f;
  mClockWeight.Click();
}

bool DiffractionDataSingleCrystal::SaveHKLIobsIcalc(const std::string& fileName) const {
  DebugEnter(5, "DiffractionDataSingleCrystal::SaveHKLIobsIcalc()");
  std::ostringstream out;
  // Keeps the decimal point a dot whatever the global locale of the program.
  out.imbue(std::locale::classic());
  if (mHasObservedData)
    out << "#    H        K        L      Iobs   Icalc    theta"
        << " sin(theta)/lambda  Re(F)   Im(F)" << std::endl;
  else
    out << "#    H        K        L      Icalc    theta  sin(theta)/lambda"
        << "  Re(F)   Im(F)" << std::endl;
  // An empty list is a table without rows.
  if (mNbRefl > 0) {
    // Called for its effect: the column list below points straight at mIcalc, which must be
    // current by then.
    GetIcalc();
    // A copy, because it is converted to degrees while the data set keeps radians.
    VeskVector<float> theta(GetTheta());
    theta *= kRadToDeg;
    std::vector<const VeskVector<float>*> columns = {&mH, &mK, &mL};
    if (mHasObservedData) columns.push_back(&mIobs);
    // The order must match the header line written above, including Iobs, which is present only
    // with observed data.
    columns.insert(columns.end(), {&mIcalc, &theta, &GetSinThetaOverLambda(), &GetFhklCalcReal(),
                                   &GetFhklCalcImag()});
    out << FormatVertVectorHKLFloats<float>(columns, 12, 4);
  }
  // The whole table is built in memory first, so an exception during the calculation leaves an
  // existing file alone.
  const bool ok = WriteFileReplacing(fileName, out.str());
  DebugExit(5, "DiffractionDataSingleCrystal::SaveHKLIobsIcalc()");
  return ok;
}

void DiffractionDataSingleCrystal::PrintObsData() const {
  // The table reads mSinThetaLambda directly, without a getter that would update it.
  CalcSinThetaLambda();
  std::cout << "DiffractionData : " << GetName() << std::endl;
  std::cout << "Number of observed reflections : " << mNbRefl << std::endl;
  std::cout << "       H        K        L     Iobs        Sigma       sin(theta)/lambda)"
            << std::endl;
  std::cout << mH.size() << std::endl
            << mK.size() << std::endl
            << mL.size() << std::endl
            << mIobs.size() << std::endl
            << mSigma.size() << std::endl
            << mSinThetaLambda.size() << std::endl;
  std::cout << FormatVertVectorHKLFloats<float>(mH, mK, mL, mIobs, mSigma, mSinThetaLambda, 12,
                                                4);
}

void DiffractionDataSingleCrystal::PrintObsCalcData() const {
  CalcIcalc();
  std::cout << "DiffractionData : " << GetName() << std::endl;
  std::cout << " Scale Factor : " << mScaleFactor << std::endl;
  std::cout << "Number of observed reflections : " << mNbRefl << std::endl;
  std::cout << "       H        K        L     Iobs        Sigma       Icalc  "
            << "      multiplicity     Theta      SiThSL       Re(F)     Im(F)    Weight"
            << std::endl;
  VeskVector<float> multiplicity;
  // The assignment converts the integer multiplicities to float, since the formatter takes float
  // columns only.
  multiplicity = mMultiplicity;
  VeskVector<float> theta(mTheta);
  theta *= kRadToDeg;
  std::cout << FormatVertVectorHKLFloats<float>(mH, mK, mL, mIobs, mSigma, mIcalc, multiplicity,
                                                theta, mSinThetaLambda, mFhklCalcReal,
                                                mFhklCalcImag, mWeight, 12, 4);
}

// ---- agreement factors and fits --------------------------------------------
long DiffractionDataSingleCrystal::ComparedVectors(const float*& calc, const float*& obs,
                                                   const float*& weight) const {
  // The fits use the Icalc last computed; one that was never computed for
  // this list would read as perfect agreement.
  const bool twinning = mTwinningOption.GetChoice() != 0;
  // The second test covers twinning switched on after Icalc was computed: Icalc then has the right
  // length, but no group sums exist yet.
  if (mIcalc.size() != mNbRefl || (twinning && mTwinnedIcalcSum.size() == 0)) CalcIcalc();
  if (!twinning) {
    // The pointers lead into member vectors, so they hold only until one of these is resized or
    // reassigned; callers use them at once.
    calc = mIcalc.data();
    obs = mIobs.data();
    weight = mWeight.data();
    // The fits read the Icalc last computed, which may predate a new list.
    long n = mNbReflUsed;
    if (mIcalc.size() < n) n = mIcalc.size();
    if (mIobs.size() < n) n = mIobs.size();
    if (mWeight.size() < n) n = mWeight.size();
    return n < 0 ? 0 : n;
  }
  // With twinning on, each entry is a group and not a reflection, and its weight comes from the
  // sigmas, so mWeight plays no part in the comparison.
  calc = mTwinnedIcalcSum.data();
  obs = mTwinnedIobsSum.data();
  weight = mTwinnedWeight.data();
  long n = mTwinnedIcalcSum.size();
  if (mTwinnedIobsSum.size() < n) n = mTwinnedIobsSum.size();
  if (mTwinnedWeight.size() < n) n = mTwinnedWeight.size();
  return n;
}

float DiffractionDataSingleCrystal::AgreementFactor(bool weighted) const {
  if (!mHasObservedData) return 0.f;
  // The structure may have moved since Icalc was last computed.
  CalcIcalc();
  const float *calc, *obs, *w;
  const long n = ComparedVectors(calc, obs, w);
  // For calc 90, 210 and obs 100, 200 without weights, num is 200 and den 50000, giving R =
  // sqrt(0.004), about 0.063.
  float num = 0.f, den = 0.f;
  for (long i = 0; i < n; ++i) {
    const float wi = weighted ? w[i] : 1.f;
    const float d = calc[i] - obs[i];
    num += wi * d * d;
    den += wi * obs[i] * obs[i];
  }
  // A result of 0 therefore also stands for nothing to compare or zero weights, not only for a
  // perfect match.
  return den > 0.f ? std::sqrt(num / den) : 0.f;
}

float DiffractionDataSingleCrystal::Rw() const { return AgreementFactor(true); }
float DiffractionDataSingleCrystal::R() const { return AgreementFactor(false); }

float DiffractionDataSingleCrystal::Chi2() const {
  if (!mHasObservedData) {
    mChi2 = 0.f;
    return 0.f;
  }
  CalcIcalc();
  // CalcIcalc has to run first: it clicks mClockIcalc if anything moved, and only then does this
  // test tell whether the cached value still holds. New observed data count as well, since the
  // code that stores them clicks mClockWeight.
  if (mClockChi2 > mClockIcalc && mClockChi2 > mClockWeight) return mChi2;
  const float *calc, *obs, *w;
  const long n = ComparedVectors(calc, obs, w);
  float chi2 = 0.f;
  for (long i = 0; i < n; ++i) {
    const float d = calc[i] - obs[i];
    chi2 += w[i] * d * d;
  }
  mChi2 = chi2;
  mClockChi2.Click();
  return mChi2;
}

void DiffractionDataSingleCrystal::FitScaleFactor(bool weighted) {
  if (!mHasObservedData) return;
  const float *calc, *obs, *w;
  const long n = ComparedVectors(calc, obs, w);
  // Minimising sum w (s calc - obs)^2 over s gives s = num / den. For calc 10, 20 and obs 20, 40
  // that is 1000 / 500 = 2. As calc already includes the present scale, s is a correction to
  // multiply in and not the new scale itself.
  float num = 0.f, den = 0.f;
  for (long i = 0; i < n; ++i) {
    const float wi = weighted ? w[i] : 1.f;
    num += wi * calc[i] * obs[i];
    den += wi * calc[i] * calc[i];
  }
  // Nothing calculated yet (or nothing to compare): a scale of 0 or NaN
  // would stick for the rest of the session.
  if (!(den > 0.f) || !std::isfinite(den)) return;
  const float s = num / den;
  if (!(s > 0.f) || !std::isfinite(s)) return;
  ApplyScale(s);
}

// Multiplies the existing values instead of recomputing them, which works because Icalc and the
// group sums are both linear in the scale. The Icalc clock must be clicked after the scale clock:
// in the reverse order CalcIcalc would find the scale newer and redo the work. The click also
// makes Chi2 recompute.
void DiffractionDataSingleCrystal::ApplyScale(float s) {
  mScaleFactor *= s;
  mClockScaleFactor.Click();
  mIcalc *= s;
  if (mTwinningOption.GetChoice() != 0) mTwinnedIcalcSum *= s;
  mClockIcalc.Click();
}

void DiffractionDataSingleCrystal::FitScaleFactorForRw() { FitScaleFactor(true); }
void DiffractionDataSingleCrystal::FitScaleFactorForR() { FitScaleFactor(false); }

// Not const: the fitted scale stays in the data set after the call.
float DiffractionDataSingleCrystal::GetBestRFactor() {
  FitScaleFactorForR();
  return R();
}

void DiffractionDataSingleCrystal::SetSigmaToSqrtIobs() {
  mSigma.resize(mIobs.size());
  for (long i = 0; i < mIobs.size(); ++i) mSigma(i) = std::sqrt(std::fabs(mIobs(i)));
  if (mTwinningOption.GetChoice() != 0) mClockTwinnedGroup.Reset();
}

// Unlike the import, which caps the weight of small sigmas, this gives them weight 0 and so drops
// them from the weighted sums. With minRelatSigma 0.001 and sigmas 10, 0.005 and 2 the threshold
// is 0.01 and the weights are 0.01, 0 and 0.25. The maximum uses absolute values, but a negative
// sigma still falls below a threshold of 0 or more.
void DiffractionDataSingleCrystal::SetWeightToInvSigmaSq(float minRelatSigma) {
  float largest = 0.f;
  for (long i = 0; i < mSigma.size(); ++i) largest = std::fmax(largest, std::fabs(mSigma(i)));
  const float threshold = minRelatSigma * largest;
  mWeight.resize(mSigma.size());
  for (long i = 0; i < mSigma.size(); ++i) {
    const float s = mSigma(i);
    // A sigma of 0 (threshold 0) would give an infinite weight.
    mWeight(i) = (s >= threshold && s != 0.f) ? 1.f / (s * s) : 0.f;
  }
  mClockWeight.Click();
  if (mTwinningOption.GetChoice() != 0) mClockTwinnedGroup.Reset();
}

void DiffractionDataSingleCrystal::SetUseOnlyLowAngleData(bool, float) {
  ThrowVarnexException("DiffractionDataSingleCrystal::SetUseOnlyLowAngleData() : not yet "
                       "implemented for DiffractionDataSingleCrystal.");
}

void DiffractionDataSingleCrystal::CalcIcalc() const {
  DebugEnter(3, "DiffractionDataSingleCrystal::CalcIcalc()");
  // Fetched before the clocks are compared, so that an update of the structure factors made by
  // this call is seen by the test below.
  const VeskVector<float>& fsq = GetFhklCalcSq();
  const bool twinning = mTwinningOption.GetChoice() != 0;
  // Switching the twinning option also changes what is compared.
  if (mClockStructFactorSq < mClockIcalc && mClockScaleFactor < mClockIcalc &&
      mTwinningOption.GetClock() < mClockIcalc &&
      (!twinning || mClockTwinnedGroup < mClockIcalc) && mIcalc.size() == fsq.size()) {
    DebugExit(3, "DiffractionDataSingleCrystal::CalcIcalc(): unchanged");
    return;
  }
  mIcalc = fsq;
  mIcalc *= mScaleFactor;
  if (twinning) {
    // Must come before the group ends are read, and before mClockIcalc is clicked: the early
    // return requires the groups to be older than Icalc.
    PrepareTwinningCalc();
    const long nbGroup = mTwinnedGroupEnd.size();
    mTwinnedIcalcSum.resize(nbGroup);
    mTwinnedIcalcSum = 0.f;
    long start = 0;
    for (long g = 0; g < nbGroup; ++g) {
      // One past the last reflection of the group, which is also where the next group starts.
      const long end = mTwinnedGroupEnd(g);
      for (long i = start; i < end; ++i) mTwinnedIcalcSum(g) += mIcalc(i);
      start = end;
    }
  }
  mClockIcalc.Click();
  DebugExit(3, "DiffractionDataSingleCrystal::CalcIcalc()");
}

void DiffractionDataSingleCrystal::PrepareTwinningCalc() const {
  const long n = GetNbReflBelowMaxSinThetaOvLambda();
  // A new list or a new used count (a lattice change moves reflections
  // across the limit) regroups.
  if (mClockTwinnedGroup > mClockHKL && mClockTwinnedGroup > mClockNbReflUsed &&
      mClockTwinnedGroup > mClockTheta && mTwinnedGroupEnd.size() > 0 &&
      mTwinnedGroupEnd(mTwinnedGroupEnd.size() - 1) == n)
    return;
  DebugEnter(3, "DiffractionDataSingleCrystal::PrepareTwinningCalc()");
  // Sized for the worst case of one group per reflection and cut to the real count afterwards.
  mTwinnedGroupEnd.resize(n);
  const float* s = GetSinThetaOverLambda().data();
  long g = 0;
  if (n > 0) {
    // The limit is counted from the group's first reflection, not from the previous one, so a
    // chain of tiny steps cannot stretch a group. Values 0.1, 0.10005, 0.1002 and 0.3 give the
    // ends 2, 3 and 4, thus three groups. This relies on ascending sin(theta)/lambda, the order in
    // which the sort leaves the list.
    float limit = s[0] + 0.0001f;
    for (long j = 1; j < n; ++j) {
      if (s[j] > limit) {
        mTwinnedGroupEnd(g++) = j;
        limit = s[j] + 0.0001f;
      }
    }
    // The last group has no successor to close it, so it is closed here; its end equals n, which
    // the early return above checks.
    mTwinnedGroupEnd(g++) = n;
  }
  mTwinnedGroupEnd.resizeKeep(g);
  mTwinnedIobsSum.resize(g);
  mTwinnedIobsSum = 0.f;
  mTwinnedWeight.resize(g);
  mTwinnedWeight = 0.f;
  // A group whose sigmas are all 0 would weigh infinitely: its variance
  // counts as at least (0.001 x the largest sigma)^2, 1 without any sigma.
  float largest = 0.f;
  for (long j = 0; j < n; ++j) largest = std::fmax(largest, std::fabs(mSigma(j)));
  // With a largest sigma of 20 the floor is 0.02^2 = 0.0004, so no group weighs more than about
  // 2500.
  const float floor = (0.001f * largest) * (0.001f * largest);
  long start = 0;
  for (long i = 0; i < g; ++i) {
    const long end = mTwinnedGroupEnd(i);
    for (long j = start; j < end; ++j) {
      mTwinnedIobsSum(i) += mIobs(j);
      // Collects the variance for now and is inverted below. Variances of independent intensities
      // add: sigmas 3 and 4 give 25 and a weight of 0.04.
      mTwinnedWeight(i) += mSigma(j) * mSigma(j);
    }
    const float variance = std::fmax(mTwinnedWeight(i), floor);
    mTwinnedWeight(i) = variance > 0.f ? 1.f / variance : 1.f;
    start = end;
  }
  mClockTwinnedGroup.Click();
  DebugExit(3, "DiffractionDataSingleCrystal::PrepareTwinningCalc()");
}

// ---- optimisation interface ------------------------------------------------
void DiffractionDataSingleCrystal::GlobalOptRandomMove(float amplitude, const RefParType* type) {
  // The fit that follows does not recompute Icalc for the moved structure unless ComparedVectors
  // finds none that suits the list. The new scale thus rests on the last computed Icalc, and the
  // next Chi2 brings Icalc up to date with that scale.
  RefinableObj::GlobalOptRandomMove(amplitude, type);
  FitScaleFactorForRw();
}

float DiffractionDataSingleCrystal::GetLogLikelihood() const { return Chi2(); }

unsigned int DiffractionDataSingleCrystal::GetNbLSQFunction() const { return 1; }

// The function number is ignored, as there is only one. These vectors hold one entry per
// reflection even with twinning on, whereas Chi2 then compares group sums.
const VeskVector<float>& DiffractionDataSingleCrystal::GetLSQCalc(int) const { return GetIcalc(); }
const VeskVector<float>& DiffractionDataSingleCrystal::GetLSQObs(int) const { return mIobs; }
const VeskVector<float>& DiffractionDataSingleCrystal::GetLSQWeight(int) const { return mWeight; }

}  // namespace Varnex
