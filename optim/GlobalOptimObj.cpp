/*
 * Searches for the parameter values with the lowest cost by random moves, using simulated
 * annealing or parallel tempering. The base class keeps the refined objects and, from them, a
 * flattened list with their sub-objects and one aggregate parameter list; both are rebuilt when
 * clocks show a change, so PrepareRefParList has to run before costs are summed or parameter sets
 * are made. Optimize brackets a run: objects enter optimisation, one of the two algorithms loops
 * over move, cost and acceptance, and LeaveRun undoes the entering even after an exception. A
 * configuration is kept and brought back as a numbered parameter set of the aggregate list, while
 * the cost belonging to it is held separately and has to be moved along with it.
 */
#include "optim/GlobalOptimObj.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "core/Chronometer.h"
#include "core/FileSave.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "core/VeskVector.h"
#include "core/XMLVeskTag.h"

namespace Varnex {

// The registry is made on the first call, so code running during static initialisation of another
// source file can already use it. Its destruction order then follows from who asked first, which
// the OptimizationObj constructor relies on.
ObjRegistry<OptimizationObj>& GlobalOptimizationObjRegistry() {
  static ObjRegistry<OptimizationObj> registry("List of all Optimization objects");
  return registry;
}

namespace {

// Option names and choice texts: the options keep pointers to them, so they
// are built once per process and live until it ends.
struct AutoSaveTexts {
  const std::string name{"Save Best Config Regularly"};
  // The positions are the values ConsiderPeriodicSave switches on: 1, 2 and 3 stand for more than
  // 86400, 3600 and 600 seconds since the last save, 4 for a save at each new best. Reordering the
  // texts without that switch changes what a choice does.
  const std::string choices[5] = {"No", "Every day", "Every hour", "Every 10mn",
                                  "Every new best config (a lot ! Not Recommended !)"};
};
const AutoSaveTexts& GetAutoSaveTexts() {
  static const AutoSaveTexts texts;
  return texts;
}

// Positions in these arrays are the stored choices: algorithm 0 is annealing and 1 tempering in
// the switch of Optimize, and one schedule array serves both the temperature and the amplitude
// option. A new text therefore belongs at the end, together with its case in the code.
struct MonteCarloTexts {
  const std::string algorithm{"Algorithm"};
  const std::string algorithmChoices[2] = {"Simulated Annealing", "Parallel Tempering"};
  const std::string temperature{"Temperature Schedule"};
  const std::string amplitude{"Displacement Amplitude Schedule"};
  const std::string scheduleChoices[5] = {"Constant", "Boltzmann", "Cauchy", "Exponential",
                                          "Smart"};
  const std::string history{"Save evolution of all parameters (for tests ONLY!!!)"};
  const std::string historyChoices[4] = {"No (highly recommended)", "Every new best configuration",
                                         "Every accepted configuration", "Every configuration"};
};
const MonteCarloTexts& GetMonteCarloTexts() {
  static const MonteCarloTexts texts;
  return texts;
}

// The values are indices into MonteCarloTexts::scheduleChoices, since they are passed to SetChoice
// and compared with GetChoice. Both lists have to keep the same order.
enum Schedule { SCHEDULE_CONSTANT = 0, SCHEDULE_BOLTZMANN, SCHEDULE_CAUCHY, SCHEDULE_EXPONENTIAL,
                SCHEDULE_SMART };

// One tempering sweep is 30 x 10 = 300 trials, so a report interval of 3000 holds ten sweeps and
// gives each world 100 trials. The tempering formulas below and the scaling of accepted counts in
// RunParallelTempering contain 29 and 30 as literals, so changing this constant alone would leave
// them behind.
constexpr int kNbWorld = 30;
constexpr int kNbTrialPerWorld = 10;
constexpr long kReportInterval = 3000;

// One flag for the whole process. StopAllOptimizations is its only writer and stores true, so once
// set it ends running loops at their next check and makes later calls of Optimize return at once.
std::atomic<bool> sStopAll{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop is set in a signal handler");

// Besides zero and negative values this turns away NaN and infinity, which the schedule formulas
// can produce from a logarithm of 1, a division by 0 or a bound of 0.
bool IsSoundPositive(double x) { return std::isfinite(x) && x > 0; }

// Writes seconds in fixed notation with 2 decimals, leaving the stream's
// format as it was.
void WriteElapsedTime(std::ostream& os, float seconds) {
  // The fixed format and the precision stay with a stream once set; without saving them, the costs
  // and temperatures printed afterwards would also come out with two decimals.
  const std::ios::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  os << "Elapsed time : " << std::fixed << std::setprecision(2) << seconds << " s." << std::endl;
  os.flags(flags);
  os.precision(precision);
}

// The text holds only digits, hyphens and an underscore because it becomes part of a file name.
// localtime_r fills a local structure instead of the static one shared by callers of localtime.
std::string LocalDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// Integer part of counter / 3000 x 100, computed exactly.
long PercentOf3000(long counter) { return counter * 100 / kReportInterval; }

// Cost statistics outlive a run, but not the objects they describe: an entry
// of an object that has left the recursive list (a scatterer deleted between
// runs) would be printed through a dangling pointer by the next report.
template <class Stats>
void DropStatsOfUnlistedObjects(Stats& stats, const ObjRegistry<RefinableObj>& listed) {
  // Membership is decided by address alone. The keys in the statistics may point to destroyed
  // objects, so they are compared with this set and not followed.
  std::unordered_set<const RefinableObj*> alive;
  for (int i = 0; i < listed.GetNb(); ++i) alive.insert(&listed.GetObj(i));
  for (auto& world : stats)
    for (auto it = world.second.begin(); it != world.second.end();)
      it = alive.count(it->first) != 0 ? std::next(it) : world.second.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------
// Schedules
namespace OptimSchedule {

namespace {
// Smart schedules scale the previous value by `high` when more than 30% of
// the moves were accepted and by `low` when fewer than 10% were, within the
// bounds.
double SmartStep(double previous, double rate, double high, double low, float vMin, float vMax) {
  // Rates from 0.1 to 0.3 leave the value as it is. With high 2 and bounds 0.5 and 8, a value of 5
  // at rate 0.4 becomes 10 and is cut to 8. The lower bound is applied last, so it wins if the
  // bounds are given the wrong way round.
  double value = previous;
  if (rate > 0.3) value *= high;
  if (rate < 0.1) value *= low;
  if (value > vMax) value = vMax;
  if (value < vMin) value = vMin;
  return value;
}

// The annealing value (temperature or amplitude) at trial t of n.
float AnnealingValue(int schedule, float previous, float vMin, float vMax, long t, long n,
                     double rate, double smartHigh, double smartLow) {
  double value;
  switch (schedule) {
    case SCHEDULE_BOLTZMANN:
      // Falls with the logarithm of the trial. With vMin 1 and n 100000, trial 1 gives 11.51 /
      // 0.693, about 16.6, and the last trial ends just under 1. vMax plays no part here, nor in
      // the Cauchy case.
      value = vMin * std::log(static_cast<double>(n)) / std::log(static_cast<double>(t) + 1);
      break;
    case SCHEDULE_CAUCHY:
      // Falls as 1/t, from n times vMin at trial 1 to exactly vMin at trial n. The caller counts
      // trials from 1, which keeps the divisor from being 0.
      value = vMin * static_cast<double>(n) / static_cast<double>(t);
      break;
    case SCHEDULE_EXPONENTIAL:
      // Interpolates geometrically from vMax to vMin: with 8 and 0.125, half of the budget gives 8
      // x (1/64)^0.5 = 1.
      value = vMax * std::pow(static_cast<double>(vMin) / vMax,
                              static_cast<double>(t) / static_cast<double>(n));
      break;
    case SCHEDULE_SMART:
      value = SmartStep(previous, rate, smartHigh, smartLow, vMin, vMax);
      break;
    default:
      value = vMin;
  }
  // Boltzmann with a budget of one trial gives 0 (ln 1), and bounds of 0 make
  // the quotients undefined: use the schedule's end value instead.
  if (!IsSoundPositive(value)) value = vMin;
  return static_cast<float>(value);
}
}  // namespace

// In the smart schedule many accepted moves mean the walk is too hot, so the temperature is
// multiplied by 2/3; few mean it is stuck, so it grows by 1.5. The other schedules ignore both the
// rate and the previous value.
float AnnealingTemperature(int schedule, float previous, float tMin, float tMax, long t, long n,
                           double rate) {
  return AnnealingValue(schedule, previous, tMin, tMax, t, n, rate, 2.0 / 3.0, 1.5);
}

// The smart factors run opposite to those of the temperature: when many moves are accepted the
// steps are doubled, and when few are, they are halved.
float AnnealingAmplitude(int schedule, float previous, float aMin, float aMax, long t, long n,
                         double rate) {
  return AnnealingValue(schedule, previous, aMin, aMax, t, n, rate, 2.0, 0.5);
}

namespace {
// World 0 is the hottest rung and world 29 the coldest, where the Boltzmann, Cauchy and
// exponential forms all arrive at tMin. Boltzmann divides by ln(1) = 0 for world 0, so
// TemperingStartTemperature replaces that one value.
double TemperingTemperatureFormula(int schedule, int world, float tMin, float tMax,
                                   float startCost) {
  switch (schedule) {
    case SCHEDULE_BOLTZMANN:
      return tMin * std::log(static_cast<double>(kNbWorld)) / std::log(world + 1.0);
    case SCHEDULE_CAUCHY:
      return tMin * static_cast<double>(kNbWorld) / (world + 1.0);
    case SCHEDULE_EXPONENTIAL:
      return tMax * std::pow(static_cast<double>(tMin) / tMax, world / 29.0);
    default: {
      // The temperatures scale with the starting cost. A cost of 0 or below
      // gives no scale; then world 0 starts at Tmax (and at 1 if Tmax is not
      // positive either), the others in the same proportions.
      double scale = startCost;
      if (!IsSoundPositive(scale)) scale = 100.0 * tMax;
      if (!IsSoundPositive(scale)) scale = 100.0;
      // The constant and smart schedules both start here. World 0 gets scale / 100 and world 29
      // scale / 970, so a starting cost of 1000 spreads the temperatures from 10 down to about
      // 1.03. Tmin and Tmax do not limit this ladder.
      return scale / (world / 30.0 * 900.0 + 100.0);
    }
  }
}

// Amplitudes shrink towards the cold worlds like the temperatures, but these formulas use 29
// instead of 30. Cauchy gives 29 aMin in world 1 and aMin in world 29; Boltzmann reaches aMin in
// world 28 and 0.99 aMin in world 29.
double TemperingAmplitudeFormula(int schedule, int world, float aMin, float aMax) {
  switch (schedule) {
    case SCHEDULE_BOLTZMANN:
      return aMin * std::log(29.0) / std::log(world + 1.0);
    case SCHEDULE_CAUCHY:
      return aMin * 29.0 / world;
    case SCHEDULE_EXPONENTIAL:
      return aMax * std::pow(static_cast<double>(aMin) / aMax, world / 29.0);
    default:
      // Constant and smart schedules give every world the same start, the geometric mean of the
      // bounds: 0.125 and 8 give 1.
      return std::sqrt(static_cast<double>(aMin) * aMax);
  }
}
}  // namespace

float TemperingStartTemperature(int schedule, int world, float tMin, float tMax, float startCost) {
  double value = TemperingTemperatureFormula(schedule, world, tMin, tMax, startCost);
  if (world == 0 && schedule == SCHEDULE_BOLTZMANN) {
    // ln(1) = 0: world 0 has no finite value. It continues the ladder
    // geometrically (T0 = T1 * T1 / T2), so it stays the hottest world.
    const double t1 = TemperingTemperatureFormula(schedule, 1, tMin, tMax, startCost);
    const double t2 = TemperingTemperatureFormula(schedule, 2, tMin, tMax, startCost);
    // With Boltzmann, T1 is 4.91 tMin and T2 is 3.10 tMin, so world 0 gets about 7.78 tMin.
    value = t1 * t1 / t2;
  }
  // Last resort for bounds that make a formula undefined, such as a tMin of 0. The result is then
  // tMin or 1, so MetropolisAccept gets a positive temperature to divide by.
  if (!IsSoundPositive(value)) value = IsSoundPositive(tMin) ? tMin : 1.0;
  return static_cast<float>(value);
}

float TemperingStartAmplitude(int schedule, int world, float aMin, float aMax) {
  double value = TemperingAmplitudeFormula(schedule, world, aMin, aMax);
  if (world == 0 && (schedule == SCHEDULE_BOLTZMANN || schedule == SCHEDULE_CAUCHY)) {
    // Division by ln(1) or by 0: world 0 continues the ladder geometrically.
    const double a1 = TemperingAmplitudeFormula(schedule, 1, aMin, aMax);
    const double a2 = TemperingAmplitudeFormula(schedule, 2, aMin, aMax);
    // For Cauchy, A1 = 29 aMin and A2 = 14.5 aMin give 58 aMin; for Boltzmann the result is about
    // 7.7 aMin. aMax does not cap either of them.
    value = a1 * a1 / a2;
  }
  if (!IsSoundPositive(value)) value = IsSoundPositive(aMin) ? aMin : 1.0;
  return static_cast<float>(value);
}

float TemperingSmartTemperature(float previous, double rate) {
  double value = previous;
  if (rate > 0.3) value *= 2.0 / 3.0;
  if (rate > 0.8) value *= 0.5;
  if (rate > 0.95) value *= 0.25;
  if (rate < 0.1) value *= 1.5;
  if (rate < 0.04) value *= 2.0;
  if (rate < 0.01) value *= 4.0;
  return static_cast<float>(value);
}

float TemperingSmartAmplitude(float previous, float aMin, float aMax, double rate) {
  return static_cast<float>(SmartStep(previous, rate, 2.0, 0.5, aMin, aMax));
}

// Accepts an increase with probability of about exp(-increase / t). For an increase of 2 at t = 1
// the bound is exp(-2) = 0.135, so r up to 4433 accepts. Adding 1 to r keeps the logarithm finite
// for r = 0. The exchange of worlds uses the same test with the sign of the difference turned.
bool MetropolisAccept(double costIncrease, float t, int r) {
  // Written as a negation so that a NaN temperature lands here as well as 0 and negative ones.
  // Without a usable temperature only a real decrease is accepted.
  if (!(t > 0)) return costIncrease < 0;
  return std::log((r + 1) / 32767.0) < -costIncrease / t;
}

}  // namespace OptimSchedule

std::string BestConfigFileName(const std::string& objectName, const std::string& dateText,
                               float cost) {
  // A name read from a file must not lead the save out of the working folder.
  std::string name = objectName;
  for (char& c : name) {
    // Where char is signed, the bytes of a UTF-8 name above 0x7f are negative and would pass the
    // test for control characters; as unsigned values they are kept.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  // The length is measured first because %f writes out all digits before the point, which can be
  // nearly forty for a large float. The second call is given one byte more than the text for the
  // terminator that the string already reserves.
  const int size = std::snprintf(nullptr, 0, "-Cost-%f", static_cast<double>(cost));
  std::string costText(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0)
    std::snprintf(&costText[0], costText.size() + 1, "-Cost-%f", static_cast<double>(cost));
  // ConsiderPeriodicSave cuts the last four characters off again to get the stem, so the extension
  // has to keep that length.
  return name + dateText + costText + ".xml";
}

// ---------------------------------------------------------------------------
// OptimizationObj

OptimizationObj::OptimizationObj(const std::string& name)
    // The aggregate list is private to this object: it must not be found in
    // the global registry of refinable objects.
    : mRefParList(*this),
      mName(name),
      mSaveFileName("GlobalOptim.save"),
      mNbTrial(0),
      mBestCost(-1),
      mBestParSavedSetIndex(-1),
      mCurrentWorld(0),
      mIsOptimizing(false),
      mStopAfterCycle(false),
      mRefinedObjList("OptimizationObj: " + name + " RefinableObj registry"),
      mRecursiveRefinedObjList("OptimizationObj: " + name + " recursive RefinableObj registry") {
  DebugEnter(5, "OptimizationObj::OptimizationObj()");
  // Built before any optimisation object, the global list is destroyed after
  // all of them, so every destructor finds it.
  GlobalOptimizationObjRegistry();
  // The entries of the aggregate list belong to the refined objects. Emptying or destroying this
  // list must leave them alone.
  mRefParList.SetOwnsPars(false);
  DebugExit(5, "OptimizationObj::OptimizationObj()");
}

// Only the links are undone here; the refined objects themselves are not deleted and live on. Each
// DeregisterClient answers the RegisterClient made in AddRefinableObj.
OptimizationObj::~OptimizationObj() {
  DebugMessage(5, "OptimizationObj::~OptimizationObj():" << mName);
  // The refined objects (all alive: a destroyed one has left the list) stop
  // telling this object about their end.
  for (int i = 0; i < mRefinedObjList.GetNb(); ++i)
    mRefinedObjList.GetObj(i).DeregisterClient(mRefParList);
  gOptimizationObjRegistry.Deregister(*this);
}

// A limited parameter is set to an absolute value between its limits, so its old value has no
// influence: limits 1 and 5 with r = 8192 give about 2. A periodic one is shifted by up to one
// period from where it stands. Parameters with neither property keep their values, since there is
// no range to draw from.
void OptimizationObj::RandomizeStartingConfig() {
  DebugEnter(5, "OptimizationObj::RandomizeStartingConfig()");
  PrepareRefParList();
  const long nb = mRefParList.GetNbRefinedPar();
  for (long i = 0; i < nb; ++i) {
    RefinablePar& par = mRefParList.GetRefinedPar(i);
    if (par.IsLimited()) {
      const float r = static_cast<float>(VeskRand());
      par.MutateTo(par.GetMin() + r * (par.GetMax() - par.GetMin()) / 32767.f);
    } else if (par.IsPeriodic()) {
      const float r = static_cast<float>(VeskRand());
      par.Mutate(r * par.GetPeriod() / 32767.f);
    }
  }
  DebugExit(5, "OptimizationObj::RandomizeStartingConfig()");
}

void OptimizationObj::DisplayReport() {}

const std::string& OptimizationObj::GetClassName() const {
  static const std::string name("OptimizationObj");
  return name;
}

void OptimizationObj::Print() const { XMLOutput(std::cout, 0); }

void OptimizationObj::InitOptions() {
  DebugMessage(5, "OptimizationObj::InitOptions()");
  const AutoSaveTexts& texts = GetAutoSaveTexts();
  mXMLAutoSave.Init(5, &texts.name, texts.choices);
  DebugMessage(5, "OptimizationObj::InitOptions():End");
}

void OptimizationObj::UpdateDisplay() {
  PanelHooks<OptimizationObj, WXOptimizationObj>::Update(WXGet());
  for (int i = 0; i < mRefinedObjList.GetNb(); ++i) mRefinedObjList.GetObj(i).UpdateDisplay();
}

// The recursive list is brought up to date before the new object's subtree is appended. Appending
// renews that list's clock, so a change still pending from before could no longer be recognised by
// BuildRecursiveRefObjList.
void OptimizationObj::AddRefinableObj(RefinableObj& obj) {
  DebugMessage(5, "OptimizationObj::AddRefinableObj():" << obj.GetName());
  BuildRecursiveRefObjList();
  mRefinedObjList.Register(obj);
  obj.RegisterClient(mRefParList);
  RefObjRegisterRecursive(obj, mRecursiveRefinedObjList);
  OptimizationPanelHooks::AddOptimizedObject(WXGet(), obj);
}

void OptimizationObj::RefinedObjectDestroyed(RefinableObj& gone) {
  // An object that is not refined directly, or was already removed, changes nothing.
  if (mRefinedObjList.Find(gone) < 0) return;
  DebugMessage(5, "OptimizationObj::RefinedObjectDestroyed():" << mName);
  // The parameter list and the recursive list pointed into the object and
  // its sub-objects (which it may have deleted already): both are emptied,
  // and only then the object leaves the refined list, whose clock is so the
  // newest: the next preparation makes both again from what remains.
  mRefParList.ResetParList();
  mRecursiveRefinedObjList.DeRegisterAll();
  mRefinedObjList.Deregister(gone);
  // Statistics and weights are keyed by object address. Since sub-objects may already be gone, it
  // cannot be told which keys are still good, so all are dropped; GetLogLikelihood makes new
  // entries when it needs them.
  for (auto& world : mLogLikelihoodStats) world.second.clear();
  mDynamicObjWeight.clear();
}

void OptimizationObj::BuildRecursiveRefObjList() {
  RefinableObjClock newest;
  MaxRegistryClockRecursive(mRefinedObjList, newest);
  // Rebuilds only when some registry in the tree is newer than the flattened list. This cheap way
  // out matters because the method is called before many operations.
  if (!(newest > mRecursiveRefinedObjList.GetClock())) return;
  DebugEnter(5, "OptimizationObj::BuildRecursiveRefObjList()");
  mRecursiveRefinedObjList.DeRegisterAll();
  for (int i = 0; i < mRefinedObjList.GetNb(); ++i)
    RefObjRegisterRecursive(mRefinedObjList.GetObj(i), mRecursiveRefinedObjList);
  DebugExit(5, "OptimizationObj::BuildRecursiveRefObjList()");
}

void OptimizationObj::PrepareRefParList() {
  DebugEnter(6, "OptimizationObj::PrepareRefParList()");
  BuildRecursiveRefObjList();
  RefinableObjClock newest;
  MaxRefParListClockRecursive(mRecursiveRefinedObjList, newest);
  // The first test notices parameters added to or removed from an object that is still listed. The
  // second notices objects joining or leaving, which the clocks of the remaining objects would not
  // show.
  if (newest > mRefParList.GetParListClock() ||
      mRecursiveRefinedObjList.GetClock() > mRefParList.GetParListClock()) {
    DebugMessage(6, "OptimizationObj::PrepareRefParList():Rebuild list");
    mRefParList.ResetParList();
    for (int i = 0; i < mRecursiveRefinedObjList.GetNb(); ++i)
      mRefParList.AddPar(mRecursiveRefinedObjList.GetObj(i));
  }
  // Done on every call, also when the list was kept, because which parameters are fixed can change
  // without the lists changing.
  mRefParList.PrepareForRefinement();
  for (int i = 0; i < mRecursiveRefinedObjList.GetNb(); ++i)
    mRecursiveRefinedObjList.GetObj(i).PrepareForRefinement();
  DebugExit(6, "OptimizationObj::PrepareRefParList()");
}

// Sums over the recursive list as it stands and does not refresh it, so PrepareRefParList must
// have run after the last change of objects. The statistics go to mCurrentWorld and hold the
// unweighted costs, while the result is weighted: costs of 120 and 30 with weights 1 and 0.5 give
// 135. Each call counts in the statistics, including those made for the history or a save.
float OptimizationObj::GetLogLikelihood() {
  float cost = 0;
  // Looked up only when an object has a cost, so that costs of 0 leave no
  // statistics entry at all.
  std::map<const RefinableObj*, LogLikelihoodStats>* worldStats = nullptr;
  const int nb = mRecursiveRefinedObjList.GetNb();
  for (int i = 0; i < nb; ++i) {
    const RefinableObj& obj = mRecursiveRefinedObjList.GetObj(i);
    const float llk = obj.GetLogLikelihood();
    if (llk != 0) {
      if (worldStats == nullptr) worldStats = &mLogLikelihoodStats[mCurrentWorld];
      LogLikelihoodStats& stats = (*worldStats)[&obj];
      stats.mTotalLogLikelihood += llk;
      const float change = llk - stats.mLastLogLikelihood;
      stats.mTotalLogLikelihoodDeltaSq += change * change;
      stats.mLastLogLikelihood = llk;
    }
    auto weight = mDynamicObjWeight.find(&obj);
    if (weight == mDynamicObjWeight.end())
      weight = mDynamicObjWeight.emplace(&obj, DynamicObjWeight()).first;
    cost += weight->second.mWeight * llk;
  }
  return cost;
}

void OptimizationObj::TagNewBestConfig() {
  for (int i = 0; i < mRecursiveRefinedObjList.GetNb(); ++i)
    mRecursiveRefinedObjList.GetObj(i).TagNewBestConfig();
}

void OptimizationObj::SetParIsFixed(const RefParType* type, bool fix) {
  BuildRecursiveRefObjList();
  for (int i = 0; i < mRecursiveRefinedObjList.GetNb(); ++i)
    mRecursiveRefinedObjList.GetObj(i).SetIsFixed(type, fix);
}

// Does nothing but a lock-free atomic store, which is what a signal handler may do; printing or
// locking must not be added here.
void StopAllOptimizations() noexcept { sStopAll.store(true); }
bool AllOptimizationsStopped() noexcept { return sStopAll.load(); }

void OptimizationObj::StopAfterCycle() {
  DebugMessage(5, "OptimizationObj::StopAfterCycle()");
  // A request outside a run is ignored. During a run annealing looks at the flag after each trial,
  // tempering only after a full sweep of 300 trials.
  if (mIsOptimizing.load()) mStopAfterCycle.store(true);
}

void OptimizationObj::InitRandomSeedFromTime() const {
  DebugMessage(3, "OptimizationObj::InitRandomSeedFromTime()");
  // The generator is seeded once per process; later calls leave it running
  // so that nested optimisers do not restart the same sequence.
  SeedRandomOnce();
}

// ---------------------------------------------------------------------------
// MonteCarloObj

// Everything one run needs besides the object's fields: kept on the stack of
// Optimize, so that a run nested inside another run's move shares nothing.
struct MonteCarloObj::RunState {
  std::ofstream history;
  Chronometer chrono;
  // Whole seconds on this run's chrono, not a time of day; 0 makes the first interval count from
  // the start of the run.
  long timeOfLastSave = 0;
  // The refined objects this run brought into optimisation. An object that
  // an outer run is already optimising (a run started from inside that
  // run's move) is left as the outer run set it.
  std::vector<RefinableObj*> entered;
};

// The fields both constructors share get their values in the class; each
// constructor sets only its bounds.
MonteCarloObj::MonteCarloObj(const std::string& name)
    : OptimizationObj(name),
      mTemperatureMax(1),
      mTemperatureMin(1e-6f),
      mMutationAmplitudeMax(8) {
  InitMonteCarlo(true, "MonteCarloObj::MonteCarloObj()");
}

// This overload is needed for string literals: the built-in conversion from a pointer to bool is
// preferred to the one to std::string, so without it MonteCarloObj("name") would choose the bool
// constructor. A null pointer becomes an empty name, as std::string cannot be built from it.
MonteCarloObj::MonteCarloObj(const char* name)
    : MonteCarloObj(std::string(name != nullptr ? name : "")) {}

// An object for internal use stays out of the global registry, and therefore the flag is turned
// round when passed on. Its temperature range is much narrower, 0.03 to 0.003 against 1 to 1e-6.
MonteCarloObj::MonteCarloObj(bool internalUse)
    : OptimizationObj(""),
      mTemperatureMax(0.03f),
      mTemperatureMin(0.003f),
      mMutationAmplitudeMax(16) {
  InitMonteCarlo(!internalUse, "MonteCarloObj::MonteCarloObj(bool)");
}

void MonteCarloObj::InitMonteCarlo(bool listed, const char* traceName) {
  DebugEnter(5, traceName);
  // The options need their texts before a choice can be set, so this comes first. The call is
  // qualified because it runs during construction and should mean this class's version.
  MonteCarloObj::InitOptions();
  mGlobalOptimType.SetChoice(1);
  mTemperatureSchedule.SetChoice(SCHEDULE_SMART);
  mMutationAmplitudeSchedule.SetChoice(SCHEDULE_EXPONENTIAL);
  if (listed) gOptimizationObjRegistry.Register(*this);
  InitRandomSeedFromTime();
  DebugExit(5, traceName);
}

MonteCarloObj::~MonteCarloObj() {
  DebugMessage(5, "MonteCarloObj::~MonteCarloObj():" << mName);
  // Leaving a mirrored list destroys the panel there; a panel made outside
  // a list must not outlive its object either.
  gOptimizationObjRegistry.Deregister(*this);
  WXDelete();
}

void MonteCarloObj::InitOptions() {
  DebugMessage(5, "MonteCarloObj::InitOptions()");
  OptimizationObj::InitOptions();
  const MonteCarloTexts& texts = GetMonteCarloTexts();
  mGlobalOptimType.Init(2, &texts.algorithm, texts.algorithmChoices);
  mTemperatureSchedule.Init(5, &texts.temperature, texts.scheduleChoices);
  mMutationAmplitudeSchedule.Init(5, &texts.amplitude, texts.scheduleChoices);
  mSaveTrackedData.Init(4, &texts.history, texts.historyChoices);
  DebugMessage(5, "MonteCarloObj::InitOptions():End");
}

const std::string& MonteCarloObj::GetClassName() const {
  static const std::string name("MonteCarloObj");
  return name;
}

// A restartTrialCount above 0 makes annealing start again from random values when more trials than
// that have been done and the current cost is still above restartCostThreshold. maxTrialsSinceBest
// also governs tempering, and SetAlgorithmParallTempering leaves it as it was set here. A count of
// 0 or less switches the respective behaviour off.
void MonteCarloObj::SetAlgorithmSimulAnnealing(int temperatureSchedule, float temperatureMax,
                                               float temperatureMin, int amplitudeSchedule,
                                               float amplitudeMax, float amplitudeMin,
                                               long restartTrialCount, float restartCostThreshold,
                                               long maxTrialsSinceBest) {
  DebugMessage(5, "MonteCarloObj::SetAlgorithmSimulAnnealing()");
  SetAlgorithm(0, temperatureSchedule, temperatureMax, temperatureMin, amplitudeSchedule,
               amplitudeMax, amplitudeMin);
  mNbTrialRetry = restartTrialCount;
  mMinCostRetry = restartCostThreshold;
  mMaxNbTrialSinceBest = maxTrialsSinceBest;
  DebugMessage(3, "MonteCarloObj::SetAlgorithmSimulAnnealing():End");
}

void MonteCarloObj::SetAlgorithmParallTempering(int temperatureSchedule, float temperatureMax,
                                                float temperatureMin, int amplitudeSchedule,
                                                float amplitudeMax, float amplitudeMin) {
  DebugMessage(5, "MonteCarloObj::SetAlgorithmParallTempering()");
  SetAlgorithm(1, temperatureSchedule, temperatureMax, temperatureMin, amplitudeSchedule,
               amplitudeMax, amplitudeMin);
  DebugMessage(3, "MonteCarloObj::SetAlgorithmParallTempering():End");
}

void MonteCarloObj::SetAlgorithm(int algorithm, int temperatureSchedule, float temperatureMax,
                                 float temperatureMin, int amplitudeSchedule, float amplitudeMax,
                                 float amplitudeMin) {
  mGlobalOptimType.SetChoice(algorithm);
  mTemperatureMax = temperatureMax;
  mTemperatureMin = temperatureMin;
  mTemperatureSchedule.SetChoice(temperatureSchedule);
  mMutationAmplitudeMax = amplitudeMax;
  mMutationAmplitudeMin = amplitudeMin;
  mMutationAmplitudeSchedule.SetChoice(amplitudeSchedule);
}

// Returns 0 for a rejected trial, 1 for an accepted one and 2 for a new best; the history, the
// saves and the displays depend on these marks. An accepted configuration goes to walkSet and its
// cost to currentCost together. After a 0 the rejected values are still in place and the caller
// has to restore the former ones. A NaN cost fails every comparison and is rejected.
int MonteCarloObj::AcceptTrial(float cost, float& currentCost, unsigned long walkSet,
                               unsigned long bestSet) {
  if (cost < currentCost) {
    currentCost = cost;
    mRefParList.SaveRefParSet(walkSet);
    // The best is tested only for moves that go down: mBestCost is not above the walk's current
    // cost, so a move that does not improve on the latter cannot be a new best.
    if (!(cost < mBestCost)) return 1;
    mBestCost = cost;
    TagNewBestConfig();
    mRefParList.SaveRefParSet(bestSet);
    return 2;
  }
  if (!OptimSchedule::MetropolisAccept(static_cast<double>(cost) - currentCost, mTemperature,
                                       VeskRand()))
    return 0;
  currentCost = cost;
  mRefParList.SaveRefParSet(walkSet);
  return 1;
}

void MonteCarloObj::NewConfiguration(const RefParType* type) {
  DebugEnter(4, "MonteCarloObj::NewConfiguration()");
  const int nb = mRefinedObjList.GetNb();
  // All marks are cleared before the first move. In a single loop, clearing a later object could
  // wipe a mark already set while an earlier object moved something they share.
  for (int i = 0; i < nb; ++i) mRefinedObjList.GetObj(i).ClearRandomMoveDone();
  for (int i = 0; i < nb; ++i)
    mRefinedObjList.GetObj(i).GlobalOptRandomMove(mMutationAmplitude, type);
  DebugExit(4, "MonteCarloObj::NewConfiguration()");
}

// nbTrial is the budget on entry and is counted down with each trial, so the caller finds the
// remainder in it. The run ends early once the best cost is below finalCost. On return the refined
// objects hold the best configuration, unless an exception ended the run.
void MonteCarloObj::Optimize(long& nbTrial, bool silent, float finalCost) {
  if (sStopAll.load()) return;
  DebugEnter(5, "MonteCarloObj::Optimize()");
  RunState run;
  // One way out: whatever a trial throws, the run state is cleared and every
  // refined object leaves the optimisation before the error goes on.
  try {
    for (int i = 0; i < mRefinedObjList.GetNb(); ++i) {
      RefinableObj& obj = mRefinedObjList.GetObj(i);
      if (obj.IsInOptimization()) continue;
      // Noted before entering, so that an object whose EnterOptimization throws halfway is still
      // asked to leave by LeaveRun.
      run.entered.push_back(&obj);
      obj.EnterOptimization(true, false);
    }
    PrepareRefParList();
    if (!silent) mRefParList.Print();
    mNbTrial = 0;
    // Sets from an earlier run go first: the parameter list may just have been rebuilt, and their
    // values would no longer match its entries.
    mRefParList.ClearParamSet();
    // A stop requested just as the previous run ended must not stop this one.
    mStopAfterCycle.store(false);
    mIsOptimizing.store(true);
    if (mSaveTrackedData.GetChoice() > 0) {
      // A file of this run's own: runs side by side in one folder, or one
      // after another, never truncate each other's history.
      const std::string made = CreateNewFile("GlobalOptim_history", ".out");
      if (!made.empty()) {
        mHistoryFileName = made;
        run.history.open(made.c_str(), std::ios::out | std::ios::trunc);
      }
      if (!run.history.is_open())
        std::cout << "MonteCarloObj::Optimize(): cannot write the history file "
                     "\"GlobalOptim_history.out\"; the run goes on without it"
                  << std::endl;
      // If the file could not be opened, the stream is in a failed state and drops what is written
      // to it, here and in WriteHistoryLine, so no further test is needed.
      run.history << "Trial World Accept OverallCost ";
      for (long i = 0; i < mRefParList.GetNbRefinedPar(); ++i)
        run.history << mRefParList.GetRefinedPar(i).GetName() << " ";
      run.history << std::endl;
    }
    run.timeOfLastSave = 0;
    TagNewBestConfig();
    mDynamicObjWeight.clear();
    // Needs the recursive list made by PrepareRefParList above. Weights start anew in every run,
    // whereas statistics of objects still listed are carried over.
    DropStatsOfUnlistedObjects(mLogLikelihoodStats, mRecursiveRefinedObjList);
    switch (mGlobalOptimType.GetChoice()) {
      case 0:
        RunSimulatedAnnealing(nbTrial, silent, finalCost, run);
        break;
      case 1:
        RunParallelTempering(nbTrial, silent, finalCost, run);
        break;
      default:
        break;
    }
  } catch (...) {
    // The returned failure is ignored on purpose here, as the exception being handled is the one
    // to pass on.
    LeaveRun(run);
    DebugExit(5, "MonteCarloObj::Optimize()");
    throw;
  }
  const std::exception_ptr leaveFailure = LeaveRun(run);
  DebugExit(5, "MonteCarloObj::Optimize()");
  if (leaveFailure) std::rethrow_exception(leaveFailure);
}

std::exception_ptr MonteCarloObj::LeaveRun(RunState& run) noexcept {
  // The running flag goes down first, so that StopAfterCycle ignores new requests, and then the
  // pending one is wiped. A request that passed its check just before may still arrive afterwards;
  // that is why Optimize clears the flag at its start as well.
  mIsOptimizing.store(false);
  mStopAfterCycle.store(false);
  if (run.history.is_open()) run.history.close();
  // Every object leaves, even if one of them fails. The first failure is
  // returned; when the run is already unwinding with another error, that
  // error wins and the failure is only printed.
  std::exception_ptr first;
  for (RefinableObj* obj : run.entered) {
    try {
      obj->LeaveOptimization();
    } catch (...) {
      std::cout << "MonteCarloObj::Optimize(): " << obj->GetName()
                << " failed to leave the optimization" << std::endl;
      if (!first) first = std::current_exception();
    }
  }
  return first;
}

void MonteCarloObj::WriteHistoryLine(RunState& run, long trial, int world, int acceptMark) {
  const int choice = mSaveTrackedData.GetChoice();
  if (choice == 0) return;
  if (choice == 1 && acceptMark != 2) return;
  if (choice == 2 && acceptMark == 0) return;
  // The cost is computed again from the values in place, and the parameters are read from them
  // too. The algorithms therefore call this before undoing a rejected trial, and the line shows
  // the configuration that was tried.
  const float cost = GetLogLikelihood();
  run.history << trial << " " << world << " " << acceptMark << " " << cost << " ";
  const long nb = mRefParList.GetNbRefinedPar();
  for (long i = 0; i < nb; ++i) run.history << " " << mRefParList.GetRefinedPar(i).GetHumanValue();
  run.history << '\n';
}

void MonteCarloObj::ConsiderPeriodicSave(RunState& run, int acceptMark, unsigned long walkSet) {
  const int choice = mXMLAutoSave.GetChoice();
  if (choice == 0) return;
  const float elapsed = run.chrono.ElapsedSeconds();
  const float sinceSave = elapsed - static_cast<float>(run.timeOfLastSave);
  bool save = false;
  switch (choice) {
    case 1: save = sinceSave > 86400; break;
    case 2: save = sinceSave > 3600; break;
    case 3: save = sinceSave > 600; break;
    case 4: save = acceptMark == 2; break;
    default: break;
  }
  if (!save) return;
  // The fraction is dropped, so a save at 600.9 s counts as made at 600 s and the next one is due
  // just after 1200 s.
  run.timeOfLastSave = static_cast<long>(elapsed);
  const std::string dateText = LocalDateText();
  const bool newBest = acceptMark == 2;
  // A new best is already in place right after its acceptance. On a timed save the walk is
  // elsewhere, so the best values are brought in first, for the cost in the file name as well as
  // for the file.
  if (!newBest) mRefParList.RestoreRefParSet(mBestParSavedSetIndex);
  const float cost = GetLogLikelihood();
  std::string fileName = BestConfigFileName(mName, dateText, cost);
  SaveAllObjectsFunction saveAll = GetSaveAllObjectsHook();
  if (saveAll != nullptr) {
    // Made new under a name of its own (saves of the same cost in the same
    // second, here or in another process, each keep their file); should no
    // file be made, the save says why.
    const std::string made = CreateNewFile(fileName.substr(0, fileName.size() - 4), ".xml");
    if (!made.empty()) fileName = made;
    if (!saveAll(fileName)) {
      // Removes only a file created for this save. When CreateNewFile gave none, the plain name
      // could belong to an existing file, which must stay.
      if (!made.empty()) std::remove(made.c_str());
      std::cout << "MonteCarloObj: could not save the best configuration to \"" << fileName
                << "\"; the run goes on" << std::endl;
    }
  }
  // Takes the objects back to the walk's last accepted configuration; without it the walk would go
  // on from the best one with a cost that belongs to another.
  if (!newBest) mRefParList.RestoreRefParSet(walkSet);
}

void MonteCarloObj::RunSimulatedAnnealing(long& nbTrial, bool silent, float finalCost,
                                          RunState& run) {
  if (!silent) {
    std::cout << "Starting Simulated Annealing Optimization" << std::endl;
    DisplayReport();
  }
  // nbTrial is counted down inside the loop, so the length of the schedule is taken from this
  // copy. After a random restart the trials are counted from 1 to the full budget again, while
  // nbTrial goes on falling.
  const long nbTrialInitial = nbTrial;
  const int temperatureSchedule = mTemperatureSchedule.GetChoice();
  const int amplitudeSchedule = mMutationAmplitudeSchedule.GetChoice();
  const bool smart = temperatureSchedule == SCHEDULE_SMART || amplitudeSchedule == SCHEDULE_SMART;
  bool restart = true;
  while (restart) {
    restart = false;
    // Every pass starts clean, with its own best cost, sets, schedule and chrono. The set indices
    // are therefore fetched again below and those of the former pass are void.
    mRefParList.ClearParamSet();
    mCurrentCost = mBestCost = GetLogLikelihood();
    mBestParSavedSetIndex = static_cast<long>(mRefParList.CreateParamSet("MonteCarloObj:Best parameters"));
    mLastParSavedSetIndex = static_cast<long>(mRefParList.CreateParamSet("MonteCarloObj:Last parameters"));
    const unsigned long bestSet = static_cast<unsigned long>(mBestParSavedSetIndex);
    const unsigned long lastSet = static_cast<unsigned long>(mLastParSavedSetIndex);
    long accepted = 0;
    long acceptedForReport = 0;
    long trialsSinceBest = 0;
    // Only the smart schedule builds on this geometric mean: bounds of 1 and 1e-6 give 0.001. At
    // trial 1 nothing has been accepted yet, so the rate is 0 and the smart step raises it at once
    // to 0.0015; a smart amplitude is halved in the same way, within its bounds.
    mTemperature = static_cast<float>(std::sqrt(static_cast<double>(mTemperatureMin) * mTemperatureMax));
    mMutationAmplitude =
        static_cast<float>(std::sqrt(static_cast<double>(mMutationAmplitudeMin) * mMutationAmplitudeMax));
    run.chrono.Restart();
    mNbTrial = 1;
    while (mNbTrial <= nbTrialInitial) {
      const long t = mNbTrial;
      // True for trials 1, 301, 601 and so on: the schedule is set before the first move, and each
      // later rate covers exactly 300 trials.
      if (t % 300 == 1) {
        DebugMessage(3, "-> Updating temperature and mutation amplitude.");
        const double rate = static_cast<double>(accepted) / 300.0;
        mTemperature = OptimSchedule::AnnealingTemperature(temperatureSchedule, mTemperature,
                                                           mTemperatureMin, mTemperatureMax, t,
                                                           nbTrialInitial, rate);
        mMutationAmplitude = OptimSchedule::AnnealingAmplitude(
            amplitudeSchedule, mMutationAmplitude, mMutationAmplitudeMin, mMutationAmplitudeMax, t,
            nbTrialInitial, rate);
        // The other schedules do not read the rate, so for them the count may simply run on. The
        // report has its own counter because this one can be reset ten times between reports.
        if (smart) accepted = 0;
      }
      NewConfiguration(gRefParTypeVarnex);
      const int acceptMark = AcceptTrial(GetLogLikelihood(), mCurrentCost, lastSet, bestSet);
      if (acceptMark == 2) {
        if (!silent)
          std::cout << "Trial :" << t << " Temp=" << mTemperature
                    << " Mutation Ampl.: " << mMutationAmplitude << " NEW Best Cost=" << mBestCost
                    << std::endl;
        trialsSinceBest = 0;
        UpdateDisplay();
      }
      if (acceptMark > 0) {
        ++accepted;
        ++acceptedForReport;
      }
      WriteHistoryLine(run, t, 0, acceptMark);
      // Comes after the history line, which needs the tried values. lastSet holds the last
      // accepted configuration, as AcceptTrial saves into it only on acceptance.
      if (acceptMark == 0) mRefParList.RestoreRefParSet(lastSet);
      if (t % kReportInterval == 0) {
        if (!silent)
          std::cout << "Trial :" << t << " Temp=" << mTemperature
                    << " Mutation Ampl.: " << mMutationAmplitude << " Best Cost=" << mBestCost
                    << " Current Cost=" << mCurrentCost << " Accepting "
                    << PercentOf3000(acceptedForReport) << "% moves" << std::endl;
        acceptedForReport = 0;
        OptimizationPanelHooks::UpdateDisplayNbTrial(mpWXCrystObj);
      }
      // Raised before the checks, so it now names the next trial: with mNbTrialRetry at 1000 the
      // restart test can first hold after trial 1000.
      mNbTrial = t + 1;
      --nbTrial;
      if (mBestCost < finalCost || mStopAfterCycle.load() || sStopAll.load()) {
        if (!silent) std::cout << std::endl << std::endl << "Refinement Stopped." << std::endl;
        break;
      }
      if (mMaxNbTrialSinceBest > 0 && trialsSinceBest > mMaxNbTrialSinceBest) {
        if (!silent)
          std::cout << trialsSinceBest
                    << " trials since best configuration. Going back to Best config." << std::endl;
        mRefParList.RestoreRefParSet(bestSet);
        trialsSinceBest = 0;
      }
      if (mNbTrialRetry > 0 && mCurrentCost > mMinCostRetry && mNbTrial > mNbTrialRetry) {
        if (!silent)
          std::cout << mNbTrial << " trials done and still above" << mMinCostRetry
                    << "Randomizing and restarting" << std::endl;
        RandomizeStartingConfig();
        restart = true;
        break;
      }
      ++trialsSinceBest;
      ConsiderPeriodicSave(run, acceptMark, lastSet);
    }
  }
  // The walk may have ended anywhere, so the best values are put in place, and computing the cost
  // once more brings mCurrentCost in line with them.
  mRefParList.RestoreRefParSet(static_cast<unsigned long>(mBestParSavedSetIndex));
  mCurrentCost = GetLogLikelihood();
  if (!silent) {
    DisplayReport();
    WriteElapsedTime(std::cout, run.chrono.ElapsedSeconds());
  }
}

// Thirty worlds take turns on the one set of objects: each restores its own saved configuration,
// makes ten trials at its temperature and amplitude, and then neighbouring worlds may exchange
// configurations. Hot worlds explore and cold ones refine what reaches them. Every ten sweeps the
// report block adapts the smart schedules and deals with a search that has stalled.
void MonteCarloObj::RunParallelTempering(long& nbTrial, bool silent, float finalCost,
                                         RunState& run) {
  if (!silent) std::cout << "Starting Parallel Tempering Optimization" << std::endl;
  const long nbTrialInitial = nbTrial;
  const int temperatureSchedule = mTemperatureSchedule.GetChoice();
  const int amplitudeSchedule = mMutationAmplitudeSchedule.GetChoice();

  mCurrentCost = mBestCost = GetLogLikelihood();
  VeskVector<float> worldCost(kNbWorld);
  VeskVector<float> worldTemperature(kNbWorld);
  VeskVector<float> worldAmplitude(kNbWorld);
  VeskVector<long> worldSet(kNbWorld);
  VeskVector<long> worldAccepted(kNbWorld);
  for (int i = 0; i < kNbWorld; ++i) {
    worldCost(i) = mCurrentCost;
    worldTemperature(i) = OptimSchedule::TemperingStartTemperature(
        temperatureSchedule, i, mTemperatureMin, mTemperatureMax, mCurrentCost);
    worldAmplitude(i) = OptimSchedule::TemperingStartAmplitude(
        amplitudeSchedule, i, mMutationAmplitudeMin, mMutationAmplitudeMax);
  }
  // A newly made set holds the values in place, so all worlds begin with the same configuration,
  // matching the common cost above.
  for (int i = 0; i < kNbWorld; ++i) worldSet(i) = static_cast<long>(mRefParList.CreateParamSet(""));
  mBestParSavedSetIndex = static_cast<long>(mRefParList.CreateParamSet("MonteCarloObj:Best parameters"));
  mLastParSavedSetIndex = static_cast<long>(mRefParList.CreateParamSet("MonteCarloObj:Last parameters"));
  const unsigned long bestSet = static_cast<unsigned long>(mBestParSavedSetIndex);
  const unsigned long lastSet = static_cast<unsigned long>(mLastParSavedSetIndex);
  const unsigned long exchangeSet = mRefParList.CreateParamSet("Tmp Par Set");
  worldAccepted = 0;

  VeskVector<unsigned int> geneGroup(mRefParList.GetNbPar());
  geneGroup = 0u;
  unsigned int firstGroup = 1;
  for (int i = 0; i < mRecursiveRefinedObjList.GetNb(); ++i)
    mRecursiveRefinedObjList.GetObj(i).GetGeneGroup(mRefParList, geneGroup, firstGroup);
  if (!silent)
    for (long k = 0; k < mRefParList.GetNbPar(); ++k) {
      std::cout << "Gene Group:" << geneGroup(k) << " :";
      mRefParList.GetParByIndex(k).Print();
    }

  long trialOfLastBest = 0;
  int revertCount = 0;
  // Negative means that no best configuration has been put aside yet. It is needed because a
  // random restart replaces mBestCost and bestSet, and the best of the run must survive that.
  float runBestCost = -1;
  const unsigned long runBestSet = mRefParList.CreateParamSet("");
  bool reportDue = false;
  run.chrono.Restart();

  // Copies the values of one saved set into another (both sized to the
  // list), with the time they were saved.
  auto copySet = [this](unsigned long from, unsigned long to) {
    mRefParList.CopyParamSet(from, to);
  };

  // Checked only between sweeps, so a run does a multiple of 300 trials: a budget of 1000 starts
  // sweeps at 0, 300, 600 and 900, makes 1200 trials and leaves nbTrial at -200.
  while (mNbTrial < nbTrialInitial) {
    for (int w = 0; w < kNbWorld; ++w) {
      mCurrentWorld = w;
      const unsigned long ownSet = static_cast<unsigned long>(worldSet(w));
      mRefParList.RestoreRefParSet(ownSet);
      mMutationAmplitude = worldAmplitude(w);
      mTemperature = worldTemperature(w);
      for (int k = 0; k < kNbTrialPerWorld; ++k) {
        // Taken anew before every move, so that a rejected one is undone to exactly the state it
        // began from.
        mRefParList.SaveRefParSet(lastSet);
        NewConfiguration(gRefParTypeVarnex);
        // Each world walks with its own cost and set, but mBestCost and bestSet are shared, so a
        // mark of 2 means best of all worlds.
        const int acceptMark = AcceptTrial(GetLogLikelihood(), worldCost(w), ownSet, bestSet);
        if (acceptMark == 2) {
          if (!silent)
            std::cout << "->Trial :" << mNbTrial << " World=" << w << " Temp=" << mTemperature
                      << " Mutation Ampl.: " << mMutationAmplitude
                      << " NEW Best Cost=" << mBestCost << std::endl;
          trialOfLastBest = mNbTrial;
          if (!silent) DisplayReport();
          UpdateDisplay();
        }
        if (acceptMark > 0) ++worldAccepted(w);
        WriteHistoryLine(run, mNbTrial, w, acceptMark);
        // A save that had to put the best configuration in place returns to
        // this world's own configuration, which holds an accepted move.
        ConsiderPeriodicSave(run, acceptMark, ownSet);
        if (acceptMark == 0) mRefParList.RestoreRefParSet(lastSet);
        ++mNbTrial;
        --nbTrial;
        if (mNbTrial % kReportInterval == 0) reportDue = true;
      }
    }
    for (int i = 1; i < kNbWorld; ++i) {
      const int r = VeskRand();
      // World i is the colder of the pair. If its cost is the higher one, d is positive and the
      // exchange practically certain, which sends good configurations to the cold side. With costs
      // 100 in i - 1 and 90 in i and T = 10, d is -10 and the chance about exp(-1) = 0.37. As i
      // rises, one configuration can pass down several worlds in one go.
      const double d = static_cast<double>(worldCost(i)) - worldCost(i - 1);
      // Exchange when d / T(i) > ln((r + 1) / 32767).
      if (OptimSchedule::MetropolisAccept(-d, worldTemperature(i), r)) {
        const unsigned long upper = static_cast<unsigned long>(worldSet(i));
        const unsigned long lower = static_cast<unsigned long>(worldSet(i - 1));
        // Three copies through a spare set, since either direct copy would overwrite a
        // configuration still needed. Temperature and amplitude stay with the world; only the
        // values and their cost change places.
        copySet(upper, exchangeSet);
        copySet(lower, upper);
        copySet(exchangeSet, lower);
        const float c = worldCost(i);
        worldCost(i) = worldCost(i - 1);
        worldCost(i - 1) = c;
      }
    }
    if (reportDue) {
      reportDue = false;
      // Each world made 100 of the last 3000 trials, so the count is scaled up to 3000 to fit the
      // percentage and the rates below: 25 accepted moves become 750, that is 25% and a rate of
      // 0.25.
      for (int w = 0; w < kNbWorld; ++w) worldAccepted(w) *= 30;
      if (!silent) {
        for (int w = 0; w < kNbWorld; ++w) {
          std::cout << "   World :" << w << ":";
          auto world = mLogLikelihoodStats.find(w);
          if (world != mLogLikelihoodStats.end())
            for (auto& entry : world->second) {
              auto weight = mDynamicObjWeight.find(entry.first);
              const float wgt = weight != mDynamicObjWeight.end() ? weight->second.mWeight : 1.0f;
              std::cout << entry.first->GetName() << "(LLK=" << entry.second.mLastLogLikelihood
                        << ", w=" << wgt << ")  ";
              entry.second.mTotalLogLikelihood = 0;
              entry.second.mTotalLogLikelihoodDeltaSq = 0;
            }
          std::cout << std::endl;
        }
        for (int w = 0; w < kNbWorld; ++w)
          std::cout << "   World :" << w << " Temp.: " << worldTemperature(w)
                    << " Mutation Ampl.: " << worldAmplitude(w) << " Current Cost=" << worldCost(w)
                    << " Accepting " << PercentOf3000(worldAccepted(w)) << "% moves "
                    << std::endl;
        std::cout << "Trial :" << mNbTrial << " Best Cost=" << mBestCost << " ";
        WriteElapsedTime(std::cout, run.chrono.ElapsedSeconds());
      }
      // The smart steps come after the printing, so the report shows the values the counted trials
      // were made with. The counts are reset only when both schedules have used them.
      if (amplitudeSchedule == SCHEDULE_SMART)
        for (int w = 0; w < kNbWorld; ++w)
          worldAmplitude(w) = OptimSchedule::TemperingSmartAmplitude(
              worldAmplitude(w), mMutationAmplitudeMin, mMutationAmplitudeMax,
              static_cast<double>(worldAccepted(w)) / kReportInterval);
      if (temperatureSchedule == SCHEDULE_SMART)
        for (int w = 0; w < kNbWorld; ++w)
          worldTemperature(w) = OptimSchedule::TemperingSmartTemperature(
              worldTemperature(w), static_cast<double>(worldAccepted(w)) / kReportInterval);
      worldAccepted = 0;
      if (mMaxNbTrialSinceBest > 0 && mNbTrial - trialOfLastBest > mMaxNbTrialSinceBest) {
        // The first two stalls in a run send all worlds back to the best configuration; later ones
        // start from random values. The counter is not reset, so the two chances are for the whole
        // run.
        if (revertCount < 2) {
          if (!silent)
            std::cout << std::endl << "More than " << mMaxNbTrialSinceBest << "trials since best!:"
                      << " reverting all worlds to best config" << std::endl;
          for (int w = 0; w < kNbWorld; ++w)
            copySet(bestSet, static_cast<unsigned long>(worldSet(w)));
          trialOfLastBest = mNbTrial;
          ++revertCount;
        } else {
          if (!silent)
            std::cout << std::endl << "More than " << mMaxNbTrialSinceBest << "trials since best!:"
                      << " Again!!! Restart from random config" << std::endl;
          // The best found before a random restart is put aside only if it beats the one already
          // kept, so several restarts in one run leave the lowest cost in runBestSet.
          if (runBestCost < 0 || (runBestCost > 0 && mBestCost < runBestCost)) {
            runBestCost = mBestCost;
            copySet(bestSet, runBestSet);
          }
          RandomizeStartingConfig();
          mCurrentCost = mBestCost = GetLogLikelihood();
          for (int w = 0; w < kNbWorld; ++w) {
            worldCost(w) = mCurrentCost;
            mRefParList.SaveRefParSet(static_cast<unsigned long>(worldSet(w)));
          }
          // bestSet has to describe the configuration mBestCost was just computed from; left as it
          // was, the cost and the saved values would no longer belong together.
          mRefParList.SaveRefParSet(bestSet);
        }
      }
      OptimizationPanelHooks::UpdateDisplayNbTrial(mpWXCrystObj);
    }
    if (mBestCost < finalCost || mStopAfterCycle.load() || sStopAll.load()) {
      if (!silent)
        std::cout << std::endl << std::endl << "Refinement Stopped:" << mBestCost << std::endl;
      break;
    }
  }

  if (!silent) DisplayReport();
  // After a random restart bestSet covers only the trials since then, so the configuration put
  // aside earlier wins if its cost is lower.
  if (runBestCost > 0 && runBestCost < mBestCost)
    mRefParList.RestoreRefParSet(runBestSet);
  else
    mRefParList.RestoreRefParSet(bestSet);
  mCurrentCost = GetLogLikelihood();
  if (!silent) {
    std::cout << "Overall cost:" << mCurrentCost << "(" << mBestCost << ")" << std::endl;
    WriteElapsedTime(std::cout, run.chrono.ElapsedSeconds());
  }
  UpdateDisplay();
}

// ---------------------------------------------------------------------------
// XML

void MonteCarloObj::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "MonteCarloObj::XMLOutput():" << mName);
  // Numbers in the stream's default format, whatever the stream was left at.
  const std::ios::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  os.flags(std::ios::dec | std::ios::skipws);
  os.precision(6);

  XMLVeskTag tag("GlobalOptimObj");
  tag.AddAttribute("Name", mName);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;

  mGlobalOptimType.XMLOutput(os, indent + 1);
  os << std::endl;
  mTemperatureSchedule.XMLOutput(os, indent + 1);
  os << std::endl;
  mXMLAutoSave.XMLOutput(os, indent + 1);
  os << std::endl;
  // <name>max min</name>
  auto writeRange = [&os, indent](const char* name, float max, float min) {
    XMLVeskTag child(name);
    XMLWriteIndent(os, indent + 1);
    os << child << max << " " << min;
    child.SetIsEndTag(true);
    os << child << std::endl;
  };
  writeRange("TempMaxMin", mTemperatureMax, mTemperatureMin);
  mMutationAmplitudeSchedule.XMLOutput(os, indent + 1);
  os << std::endl;
  writeRange("MutationMaxMin", mMutationAmplitudeMax, mMutationAmplitudeMin);
  for (int i = 0; i < mRefinedObjList.GetNb(); ++i) {
    const RefinableObj& obj = mRefinedObjList.GetObj(i);
    // Only the class and the name of a refined object are written, not its contents. When read
    // back, the object must already be in the global registry under both.
    XMLVeskTag child("RefinedObject", false, true);
    child.AddAttribute("ObjectType", obj.GetClassName());
    child.AddAttribute("ObjectName", obj.GetName());
    XMLWriteIndent(os, indent + 1);
    os << child << std::endl;
  }
  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;

  os.flags(flags);
  os.precision(precision);
  DebugExit(5, "MonteCarloObj::XMLOutput():" << mName);
}

namespace {
// The text up to the next tag, which must be exactly two numbers.
void ReadTwoNumbers(std::istream& is, const std::string& element, float& first, float& second) {
  const std::string what = "GlobalOptimObj " + element;
  const std::string text = XMLReadText(is, what);
  std::istringstream in(text);
  // The third word is there to catch surplus text: "2" leaves b empty and "2 1 5" fills rest, and
  // both are refused. The parsing comes last and may throw after first was set, so the caller
  // passes local variables.
  std::string a, b, rest;
  in >> a >> b >> rest;
  if (a.empty() || b.empty() || !rest.empty())
    throw XMLInputError(what + ": two numbers expected, found \"" + text + "\"");
  first = XMLParseFloat(a, what);
  second = XMLParseFloat(b, what);
}
}  // namespace

void MonteCarloObj::XMLInput(std::istream& is, const XMLVeskTag& openingTag) {
  DebugEnter(5, "MonteCarloObj::XMLInput():" << mName);
  // Read into these first: the object changes only once the whole element
  // has been read and checked.
  std::string name = mName;
  RefObjOpt* const options[4] = {&mGlobalOptimType, &mTemperatureSchedule,
                                 &mMutationAmplitudeSchedule, &mXMLAutoSave};
  int choice[4];
  // Starts from the present choices, so an option absent from the element keeps its setting; the
  // names, the ranges and their defaults are handled alike.
  for (int k = 0; k < 4; ++k) choice[k] = options[k]->GetChoice();
  float temperatureMax = mTemperatureMax, temperatureMin = mTemperatureMin;
  float amplitudeMax = mMutationAmplitudeMax, amplitudeMin = mMutationAmplitudeMin;
  std::vector<RefinableObj*> refined;
  try {
    for (int i = 0; i < openingTag.GetNbAttribute(); ++i)
      if (openingTag.GetAttributeName(i) == "Name") name = openingTag.GetAttributeValue(i);
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, openingTag)) {
      if (tag.IsEndTag()) continue;
      if (tag.GetName() == "Option") {
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          for (int k = 0; k < 4; ++k)
            if (tag.GetAttributeValue(i) == options[k]->GetName())
              choice[k] = options[k]->XMLReadChoice(tag);
          break;  // an option naming none of the four is skipped
        }
      } else if (tag.GetName() == "TempMaxMin" || tag.GetName() == "MutationMaxMin") {
        const bool temperature = tag.GetName() == "TempMaxMin";
        // The destination is chosen by the element name, with the maximum as first number in both
        // cases.
        ReadTwoNumbers(is, tag.GetName(), temperature ? temperatureMax : amplitudeMax,
                       temperature ? temperatureMin : amplitudeMin);
        // Its own end tag, checked: "<TempMaxMin>2 1</GlobalOptimObj>" must
        // not end this element's reading past its end.
        if (!tag.IsEmptyTag()) XMLReadEndTag(is, tag.GetName(), "GlobalOptimObj " + name);
      } else if (tag.GetName() == "RefinedObject") {
        // Both attributes are collected before the lookup because they may come in either order.
        std::string objName, type;
        for (int i = 0; i < tag.GetNbAttribute(); ++i) {
          if (tag.GetAttributeName(i) == "ObjectName") objName = tag.GetAttributeValue(i);
          if (tag.GetAttributeName(i) == "ObjectType") type = tag.GetAttributeValue(i);
        }
        // The lookup prints what it did not find and the list.
        const int k = gGlobalRefinableObjRegistry.Find(objName, type, true);
        if (k < 0)
          throw XMLInputError("XML: GlobalOptimObj " + name + ": there is no " + type +
                              " named \"" + objName + "\" to optimise");
        refined.push_back(&gGlobalRefinableObjRegistry.GetObj(k));
      }
    }
  } catch (...) {
    DebugExit(5, "MonteCarloObj::Exit():" << mName);
    throw;
  }
  // From here on the gathered values are taken over. The objects are added to those already
  // refined; none is removed by reading.
  SetName(name);
  for (int k = 0; k < 4; ++k) options[k]->SetChoice(choice[k]);
  mTemperatureMax = temperatureMax;
  mTemperatureMin = temperatureMin;
  mMutationAmplitudeMax = amplitudeMax;
  mMutationAmplitudeMin = amplitudeMin;
  for (RefinableObj* obj : refined) AddRefinableObj(*obj);
  DebugExit(5, "MonteCarloObj::Exit():" << mName);
  UpdateDisplay();
}

// ---------------------------------------------------------------------------
// Panel

WXOptimizationObj* MonteCarloObj::WXCreate(wxWindow* parent) {
  DebugMessage(5, "MonteCarloObj::WXCreate()");
  // An object has at most one panel. A second call ignores the given parent and returns the
  // existing one.
  if (mpWXCrystObj == nullptr)
    mpWXCrystObj = PanelHooks<MonteCarloObj, WXMonteCarloObj>::Create(parent, *this);
  return WXGet();
}

WXOptimizationObj* MonteCarloObj::WXGet() {
  return MonteCarloPanelCastHook::ToOptimizationPanel(mpWXCrystObj);
}

void MonteCarloObj::WXDelete() {
  WXMonteCarloObj* panel = mpWXCrystObj;
  // Forget it first: the panel's destructor calls WXNotifyDelete.
  mpWXCrystObj = nullptr;
  if (panel != nullptr) {
    DebugMessage(5, "MonteCarloObj::WXDelete()");
    PanelHooks<MonteCarloObj, WXMonteCarloObj>::Destroy(panel);
  }
}

// For a panel that is being destroyed from its own side: forgetting it here keeps WXDelete from
// destroying it a second time.
void MonteCarloObj::WXNotifyDelete() {
  DebugMessage(5, "MonteCarloObj::WXNotifyDelete()");
  mpWXCrystObj = nullptr;
}

}  // namespace Varnex
