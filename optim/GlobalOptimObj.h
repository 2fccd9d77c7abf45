#ifndef VARNEX_OPTIM_GLOBALOPTIMOBJ_H
#define VARNEX_OPTIM_GLOBALOPTIMOBJ_H
// Optimisation objects: what a user creates to solve a structure. An
// OptimizationObj names the refinable objects to vary, gathers them and all
// their sub-objects into one recursive list and all their parameters into one
// aggregate list, defines the cost as the weighted sum of the objects'
// log-likelihoods and keeps the best configuration of a run as a saved set.
// MonteCarloObj runs simulated annealing or parallel tempering over it.
//
// Threads: Optimize runs in the caller's thread (batch run, internal users)
// or in a GUI worker thread; StopAfterCycle and IsOptimizing may be called
// from another thread while a run is in progress (the two flags are atomics).
// Nothing else is locked: the lists must not change during a run.
//
// Re-entrancy: a run keeps all its per-run state (history file, chronometer,
// world vectors, counters) on the stack of Optimize, so a private optimiser
// started from inside another run's random move (molecule conformation
// search, Z-matrix minimiser) leaves the outer run untouched.
#include <atomic>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>

#include "core/Hooks.h"
#include "core/ObjRegistry.h"
#include "core/RefinableObj.h"

class wxWindow;

namespace Varnex {

// Asks every run, the running ones and those still to start, to stop after
// the current trial, as StopAfterCycle does for one object (a run not yet
// started returns at once): for a program that is ending, the batch run
// interrupted by a signal. Safe in a signal handler; nothing clears it.
void StopAllOptimizations() noexcept;
bool AllOptimizationsStopped() noexcept;

class XMLVeskTag;
class OptimizationObj;
class MonteCarloObj;

// "List of all Optimization objects": every optimisation object the user can
// see, in creation order. Built on first use, whatever the link order; the
// macro gOptimizationObjRegistry below names it.
ObjRegistry<OptimizationObj>& GlobalOptimizationObjRegistry();

// Panels. The panel of a MonteCarloObj is a WXMonteCarloObj, made and
// deleted through PanelHooks<MonteCarloObj, WXMonteCarloObj> (create,
// destroy); it is also the object's WXOptimizationObj, which receives
// VeskUpdate through PanelHooks<OptimizationObj, WXOptimizationObj>::update
// and new rows through OptimizationPanelHooks::AddOptimizedObject; the trial
// count goes to OptimizationPanelHooks::UpdateDisplayNbTrial. core/ cannot
// convert between the two opaque pointer types, so the GUI installs this
// conversion together with its creator.
struct MonteCarloPanelCastHook {
  using CastFunction = WXOptimizationObj* (*)(WXMonteCarloObj* panel);
  static inline std::atomic<CastFunction> toOptimizationPanel{nullptr};
  static WXOptimizationObj* ToOptimizationPanel(WXMonteCarloObj* panel) {
    CastFunction f = toOptimizationPanel.load();
    return (f && panel) ? f(panel) : nullptr;
  }
};

class OptimizationObj {
 public:
  // Cost statistics of one object in one world.
  struct LogLikelihoodStats {
    float mLastLogLikelihood = 0.0f;
    float mTotalLogLikelihood = 0.0f;
    float mTotalLogLikelihoodDeltaSq = 0.0f;
  };
  // Weight of one object's term in the cost (always 1.0).
  struct DynamicObjWeight {
    float mWeight = 1.0f;
  };

  explicit OptimizationObj(const std::string& name);
  OptimizationObj(const OptimizationObj&) = delete;
  OptimizationObj& operator=(const OptimizationObj&) = delete;
  virtual ~OptimizationObj();

  // Virtual operations, in this order.
  virtual void RandomizeStartingConfig();
  virtual void Optimize(long& nbTrial, bool silent = false, float finalCost = 0) = 0;
  virtual void DisplayReport();
  virtual void XMLOutput(std::ostream& os, int indent = 0) const = 0;
  virtual void XMLInput(std::istream& is, const XMLVeskTag& openingTag) = 0;
  virtual const std::string& GetClassName() const;
  virtual void Print() const;
  virtual void InitOptions();
  virtual void UpdateDisplay();
  virtual WXOptimizationObj* WXCreate(wxWindow* parent) = 0;
  virtual WXOptimizationObj* WXGet() = 0;
  virtual void WXDelete() = 0;
  virtual void WXNotifyDelete() = 0;

  void AddRefinableObj(RefinableObj& obj);
  void BuildRecursiveRefObjList();
  void PrepareRefParList();
  float GetLogLikelihood();
  void TagNewBestConfig();
  void SetParIsFixed(const RefParType* type, bool fix);
  void StopAfterCycle();
  bool IsOptimizing() const { return mIsOptimizing.load(); }
  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  void InitRandomSeedFromTime() const;

  // A refined object is being destroyed: it leaves the lists of refined
  // objects, the recursive list is made again from the others and the
  // parameter list is emptied (it pointed into the object); the next run or
  // report finds no trace of it. Called through the aggregate list, which
  // every refined object keeps as a client.
  void RefinedObjectDestroyed(RefinableObj& obj);

  // Read access for panels, reports and tests.
  ObjRegistry<RefinableObj>& GetRefinedObjRegistry() { return mRefinedObjList; }
  const ObjRegistry<RefinableObj>& GetRefinedObjRegistry() const { return mRefinedObjList; }
  const ObjRegistry<RefinableObj>& GetRecursiveRefObjRegistry() const {
    return mRecursiveRefinedObjList;
  }
  RefinableObj& GetRefParList() { return mRefParList; }
  const RefinableObj& GetRefParList() const { return mRefParList; }
  RefObjOpt& GetXMLAutoSaveOption() { return mXMLAutoSave; }
  const RefObjOpt& GetXMLAutoSaveOption() const { return mXMLAutoSave; }
  long GetNbTrial() const { return mNbTrial; }
  float GetBestCost() const { return mBestCost; }
  long GetBestParSavedSetIndex() const { return mBestParSavedSetIndex; }
  int GetCurrentWorld() const { return mCurrentWorld; }
  const std::string& GetSaveFileName() const { return mSaveFileName; }
  const std::map<int, std::map<const RefinableObj*, LogLikelihoodStats>>& GetLogLikelihoodStats()
      const {
    return mLogLikelihoodStats;
  }
  const std::map<const RefinableObj*, DynamicObjWeight>& GetDynamicObjWeights() const {
    return mDynamicObjWeight;
  }

 protected:
  // The aggregate list: shares (never owns) the parameters of the recursive
  // list; its saved sets hold whole configurations. It is also the client
  // that each refined object tells when it is destroyed.
  class RefParListObj : public RefinableObj {
   public:
    explicit RefParListObj(OptimizationObj& owner) : RefinableObj(true), mOwner(owner) {}
    void SubObjectDestroyed(RefinableObj& obj) override { mOwner.RefinedObjectDestroyed(obj); }

   private:
    OptimizationObj& mOwner;
  };
  RefParListObj mRefParList;
  std::string mName;
  std::string mSaveFileName;
  long mNbTrial;
  float mBestCost;
  long mBestParSavedSetIndex;
  int mCurrentWorld;
  std::map<int, std::map<const RefinableObj*, LogLikelihoodStats>> mLogLikelihoodStats;
  std::map<const RefinableObj*, DynamicObjWeight> mDynamicObjWeight;
  std::atomic<bool> mIsOptimizing;
  std::atomic<bool> mStopAfterCycle;
  ObjRegistry<RefinableObj> mRefinedObjList;
  ObjRegistry<RefinableObj> mRecursiveRefinedObjList;
  RefObjOpt mXMLAutoSave;  // "Save Best Config Regularly"
};

class MonteCarloObj : public OptimizationObj {
 public:
  // A named object with the default settings, listed in
  // gOptimizationObjRegistry.
  explicit MonteCarloObj(const std::string& name);
  // Same; keeps MonteCarloObj("x") from choosing the bool constructor.
  explicit MonteCarloObj(const char* name);
  // Unnamed object with the settings of the library's internal users; listed
  // in gOptimizationObjRegistry only when internalUse is false.
  explicit MonteCarloObj(bool internalUse);
  ~MonteCarloObj() override;

  void Optimize(long& nbTrial, bool silent = false, float finalCost = 0) override;
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& openingTag) override;
  const std::string& GetClassName() const override;
  void InitOptions() override;
  WXOptimizationObj* WXCreate(wxWindow* parent) override;
  WXOptimizationObj* WXGet() override;
  void WXDelete() override;
  void WXNotifyDelete() override;
  // One random move of every refined object.
  virtual void NewConfiguration(const RefParType* type);

  void SetAlgorithmSimulAnnealing(int temperatureSchedule, float temperatureMax,
                                  float temperatureMin, int amplitudeSchedule,
                                  float amplitudeMax, float amplitudeMin,
                                  long restartTrialCount = 0, float restartCostThreshold = 0,
                                  long maxTrialsSinceBest = 0);
  void SetAlgorithmParallTempering(int temperatureSchedule, float temperatureMax,
                                   float temperatureMin, int amplitudeSchedule,
                                   float amplitudeMax, float amplitudeMin);

  // The Monte-Carlo panel itself (null without GUI).
  WXMonteCarloObj* WXGetMonteCarloPanel() { return mpWXCrystObj; }

  // Options and values bound to the panel.
  RefObjOpt& GetAlgorithmOption() { return mGlobalOptimType; }
  RefObjOpt& GetTemperatureScheduleOption() { return mTemperatureSchedule; }
  RefObjOpt& GetAmplitudeScheduleOption() { return mMutationAmplitudeSchedule; }
  RefObjOpt& GetHistoryOption() { return mSaveTrackedData; }
  const RefObjOpt& GetAlgorithmOption() const { return mGlobalOptimType; }
  const RefObjOpt& GetTemperatureScheduleOption() const { return mTemperatureSchedule; }
  const RefObjOpt& GetAmplitudeScheduleOption() const { return mMutationAmplitudeSchedule; }
  const RefObjOpt& GetHistoryOption() const { return mSaveTrackedData; }
  float& TemperatureMax() { return mTemperatureMax; }
  float& TemperatureMin() { return mTemperatureMin; }
  float& AmplitudeMax() { return mMutationAmplitudeMax; }
  float& AmplitudeMin() { return mMutationAmplitudeMin; }
  float GetTemperatureMax() const { return mTemperatureMax; }
  float GetTemperatureMin() const { return mTemperatureMin; }
  float GetAmplitudeMax() const { return mMutationAmplitudeMax; }
  float GetAmplitudeMin() const { return mMutationAmplitudeMin; }

  // State a run leaves behind (reports, panels, tests).
  float GetCurrentCost() const { return mCurrentCost; }
  float GetTemperature() const { return mTemperature; }
  float GetAmplitude() const { return mMutationAmplitude; }
  long GetLastParSavedSetIndex() const { return mLastParSavedSetIndex; }
  long GetRestartTrialCount() const { return mNbTrialRetry; }
  float GetRestartCostThreshold() const { return mMinCostRetry; }
  long GetMaxTrialsSinceBest() const { return mMaxNbTrialSinceBest; }
  // The history file the last run wrote ("GlobalOptim_history.out", or
  // with "-2", "-3", ... when that name was taken); before any run, the
  // name the first one takes.
  const std::string& GetHistoryFileName() const { return mHistoryFileName; }

 private:
  struct RunState;
  void InitMonteCarlo(bool listed, const char* traceName);
  // The part of both SetAlgorithm calls: algorithm choice, temperature and
  // amplitude ranges and schedules.
  void SetAlgorithm(int algorithm, int temperatureSchedule, float temperatureMax,
                    float temperatureMin, int amplitudeSchedule, float amplitudeMax,
                    float amplitudeMin);
  // The Metropolis rule for a trial of cost `cost` against the walk's
  // currentCost at mTemperature: a lower cost is kept, a higher one with
  // probability exp(-dC/T) (one random draw, taken only then). A kept trial
  // goes into currentCost and the saved set walkSet; a new best also into
  // mBestCost and the best set. Returns 0 rejected, 1 kept, 2 new best.
  int AcceptTrial(float cost, float& currentCost, unsigned long walkSet, unsigned long bestSet);
  void RunSimulatedAnnealing(long& nbTrial, bool silent, float finalCost, RunState& run);
  void RunParallelTempering(long& nbTrial, bool silent, float finalCost, RunState& run);
  void WriteHistoryLine(RunState& run, long trial, int world, int acceptMark);
  // After a save that had to put the best configuration in place, the walk
  // goes back to the configuration of set walkSet.
  void ConsiderPeriodicSave(RunState& run, int acceptMark, unsigned long walkSet);
  // Clears the run state and makes every refined object leave the
  // optimisation; returns the first error an object raised doing so.
  std::exception_ptr LeaveRun(RunState& run) noexcept;

  RefObjOpt mGlobalOptimType;  // "Algorithm"
  float mCurrentCost = -1;
  RefObjOpt mSaveTrackedData;  // "Save evolution of all parameters (for tests ONLY!!!)"
  std::string mHistoryFileName{"GlobalOptim_history.out"};
  long mLastParSavedSetIndex = -1;
  float mTemperature = 1;  // set at the start of every run
  float mTemperatureMax;
  float mTemperatureMin;
  RefObjOpt mTemperatureSchedule;
  float mMutationAmplitude = 1;  // set at the start of every run
  float mMutationAmplitudeMax;
  float mMutationAmplitudeMin = 0.125f;
  RefObjOpt mMutationAmplitudeSchedule;
  long mNbTrialRetry = 0;
  float mMinCostRetry = 0;
  long mMaxNbTrialSinceBest = 0;
  WXMonteCarloObj* mpWXCrystObj = nullptr;
};

// Schedule values, also used by the tests. Each returns the value the run
// uses; where a formula gives no finite positive value the nearest sound one
// is used instead (see GlobalOptimObj.cpp).
namespace OptimSchedule {
// Simulated annealing, at trial t of a budget of n trials; previous is the
// value before the step, rate the acceptance rate of the last 300 trials.
float AnnealingTemperature(int schedule, float previous, float tMin, float tMax, long t, long n,
                           double rate);
float AnnealingAmplitude(int schedule, float previous, float aMin, float aMax, long t, long n,
                         double rate);
// Parallel tempering: the starting value of world i of 30; startCost is the
// cost of the starting configuration.
float TemperingStartTemperature(int schedule, int world, float tMin, float tMax, float startCost);
float TemperingStartAmplitude(int schedule, int world, float aMin, float aMax);
// Parallel tempering, at a report: the new value for a world whose
// acceptance rate since the last report is rate.
float TemperingSmartTemperature(float previous, double rate);
float TemperingSmartAmplitude(float previous, float aMin, float aMax, double rate);
// The Metropolis rule for a move that raises the cost by costIncrease (or
// an exchange, with the cost change negated) at temperature t, with r from
// VeskRand(): accepted when ln((r + 1) / 32767) < -costIncrease / t. At a
// temperature that is not positive only a lower cost is accepted.
bool MetropolisAccept(double costIncrease, float t, int r);
}  // namespace OptimSchedule

// The best-configuration file name of a periodic save: the object's name with
// '/', '\\' and control characters replaced by '_', the date text, "-Cost-"
// and the cost with six decimals, ".xml".
std::string BestConfigFileName(const std::string& objectName, const std::string& dateText,
                               float cost);

}  // namespace Varnex

#define gOptimizationObjRegistry (::Varnex::GlobalOptimizationObjRegistry())

#endif
