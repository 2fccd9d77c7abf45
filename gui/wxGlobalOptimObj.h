#ifndef VARNEX_GUI_WXGLOBALOPTIMOBJ_H
#define VARNEX_GUI_WXGLOBALOPTIMOBJ_H
// The panels of the optimisation objects (WXOptimizationObj, and
// WXMonteCarloObj for a MonteCarloObj) and the worker that runs an
// optimisation outside the GUI thread (WXGlobalOptimRunThread).
//
// One run at a time, in the whole program: Run sets the GUI's run state
// (GuiRunState.h) before the worker starts, and only the finish handler,
// which the worker posts after its end-of-run save, clears it. Between the
// two, every command that writes a library object is refused (the panels
// stay enabled: the graph and the 3D view can be opened and follow the run),
// and only the worker touches the trial counter; the panel joins the worker in the finish handler (the GUI thread
// never waits for a run).
#include <wx/wx.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/wxRefinableObj.h"
#include "gui/wxVeskObj.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

class WXOptimizationObj;

// Runs Optimize of an optimisation object in its own thread, then saves all
// objects to "Drel-LastOptimizationStop.xml" and hands the end of the run to
// the GUI thread (the panel's finish handler). Joinable: the panel owns it.
class WXGlobalOptimRunThread {
 public:
  // What the worker reports when it is done (called in the GUI thread).
  struct Outcome {
    std::string error;  // empty when the run ended without an error
    bool saved = false;
  };
  using FinishFunction = std::function<void(const Outcome&)>;

  WXGlobalOptimRunThread(OptimizationObj* obj, long* nbTrial, float finalCost);
  ~WXGlobalOptimRunThread();
  WXGlobalOptimRunThread(const WXGlobalOptimRunThread&) = delete;
  WXGlobalOptimRunThread& operator=(const WXGlobalOptimRunThread&) = delete;

  // Starts the system thread; false (nothing started) when it cannot be
  // made. The finish function is posted to the owner window's thread.
  bool Run(wxEvtHandler* owner, FinishFunction onFinish);
  // Waits for the thread, which has already posted its end. GUI thread.
  void Join();

  // The worker's two steps.
  void Entry();
  void OnExit();

 private:
  OptimizationObj* mpOptimizationObj;
  long* mpNbTrial;
  float mFinalCost;
  std::thread mThread;
  wxEvtHandler* mpOwner = nullptr;
  FinishFunction mOnFinish;
  Outcome mOutcome;
};

// The file the end of every run writes, in the working folder.
extern const char* const kLastOptimizationStopFile;

class WXOptimizationObj : public WXVeskObj {
 public:
  WXOptimizationObj(wxWindow* parent, OptimizationObj* obj);
  ~WXOptimizationObj() override;

  void VeskUpdate() override;
  void UpdateUI() override;
  bool OnChangeName(int fieldId) override;

  virtual void OnAddObjectToOptimize(wxCommandEvent& event);
  // A row for an object just added to the optimisation (none when it has
  // one already). GUI thread.
  virtual void AddOptimizedObject(RefinableObj& obj);
  virtual void OnRunOptimization(wxCommandEvent& event) = 0;
  virtual void OnStopOptimization(wxCommandEvent& event);
  virtual OptimizationObj& GetOptimizationObj() = 0;
  virtual const OptimizationObj& GetOptimizationObj() const = 0;

  // Stop: asks the optimiser to stop at its next check (repeated by the
  // worker if the run had not begun yet).
  void RequestStop();
  // Makes the rows follow the optimisation object's list of refined objects
  // (a row per object, in order; none for an object that is gone). GUI
  // thread; nothing during a run.
  void SyncObjectRows();

  WXVeskMenuBar* GetMenuBar() const { return mpObjMenuBar; }
  // The rows of the optimised objects, in order.
  const std::vector<WXFieldName*>& GetObjectRows() const { return mObjectRows; }

  // The identifiers of this module, drawn at first use in this order: the
  // menu keys of "Optimized Objects" and "Run/Stop", then the items "Add
  // object to optimize", "Run Optimization" and "Stop Optimization".
  enum { kMenuObjects, kMenuRunStop, kAddObject, kRun, kStop };
  static const std::array<int, 5>& Ids();

 protected:
  // In the worker: a stop asked before the run began is asked again.
  void RepeatStopRequest();

  WXVeskMenuBar* mpObjMenuBar;
  OptimizationObj* mpOptObj;
  std::atomic<bool> mStopRequested{false};

 private:
  std::vector<WXFieldName*> mObjectRows;
  bool mRowSyncPosted = false;
};

class WXMonteCarloObj : public WXOptimizationObj {
 public:
  WXMonteCarloObj(wxWindow* parent, MonteCarloObj* obj);
  // Tells the object its panel is gone. A run still going is stopped and
  // waited for: the worker writes into this panel's counter.
  ~WXMonteCarloObj() override;

  void VeskUpdate() override;
  void OnRunOptimization(wxCommandEvent& event) override;
  OptimizationObj& GetOptimizationObj() override;
  const OptimizationObj& GetOptimizationObj() const override;
  // The worker's refresh of the trials-to-go field: a copy of the counter
  // and one queued refresh of the panel.
  void UpdateDisplayNbTrial();

  // True from Run until this panel's finish handler has run.
  bool IsRunning() const { return mpRunThread != nullptr; }
  long GetNbTrial() const { return mNbTrial; }
  WXFieldPar<long>* GetNbTrialField() const { return mpWXFieldNbTrial; }

  static const VeskEventTable& EventTable();

 private:
  // The end of a run, in the GUI thread: join, clear the run state, report
  // the end, an error or a failed save.
  void OnRunFinished(const WXGlobalOptimRunThread::Outcome& outcome);
  // A row of two number fields (maximum, minimum).
  void AddPairRow(const char* labelMax, float* max, const char* labelMin, float* min);

  MonteCarloObj* mpMonteCarloObj;
  long mNbTrial;
  // The counter at the start of the run (trials done = start - counter).
  long mRunStartTrials = 0;
  WXFieldPar<long>* mpWXFieldNbTrial;
  std::unique_ptr<WXGlobalOptimRunThread> mpRunThread;
};

// Called by the main window's close: true while some panel's run has not
// finished; RequestStopAllRuns asks every running optimisation to stop.
bool AnyOptimizationRunning();
void RequestStopAllRuns();
// Called once per finished run (GUI thread, after the run state is cleared);
// the main window uses it to close once a run it stopped has ended.
void SetRunFinishedListener(std::function<void()> listener);

// The hooks of the optimisation panels.
void InstallOptimizationPanelHooks();
void RemoveOptimizationPanelHooks();

}  // namespace Varnex

#endif
