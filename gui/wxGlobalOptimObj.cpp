#include "gui/wxGlobalOptimObj.h"

#include <wx/textdlg.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "core/VarnexException.h"
#include "diffraction/DiffractionParTypes.h"
#include "gui/FieldText.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui/wxRegistry.h"
#include "io/XMLVeskFile.h"
#include "model/UnitCell.h"

namespace Varnex {

const char* const kLastOptimizationStopFile = "Drel-LastOptimizationStop.xml";

namespace {

// The panel whose run is going on (one at a time), GUI thread.
WXMonteCarloObj* gpRunningPanel = nullptr;
std::function<void()>& RunFinishedListener() {
  static std::function<void()> listener;
  return listener;
}

// The parameter types a run started from the panel never moves.
std::vector<const RefParType*> TypesFixedForRun() {
  return {gRefParTypeUnitCell,  gRefParTypeScaleFactor,  gRefParTypeProfile,
          gRefParTypeAbsorption, gRefParTypePolarization, gRefParTypeExtinction,
          gRefParTypeReflectionsPositions, gRefParTypeBackground, gRefParTypeRadiation};
}

std::string RowText(const RefinableObj& obj) { return obj.GetClassName() + ":" + obj.GetName(); }

WXOptimizationObj* OptimizationPanel(WXOptimizationObj* opaque) {
  return dynamic_cast<WXOptimizationObj*>(FromOpaquePanel(opaque));
}
WXMonteCarloObj* MonteCarloPanel(WXMonteCarloObj* opaque) {
  return dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(opaque));
}

// A cost in the run's messages.
std::string FormatCost(float cost) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(cost));
  return text;
}

}  // namespace

// ---- WXGlobalOptimRunThread ---------------------------------------------

WXGlobalOptimRunThread::WXGlobalOptimRunThread(OptimizationObj* obj, long* nbTrial,
                                               float finalCost)
    : mpOptimizationObj(obj), mpNbTrial(nbTrial), mFinalCost(finalCost) {}

WXGlobalOptimRunThread::~WXGlobalOptimRunThread() { Join(); }

bool WXGlobalOptimRunThread::Run(wxEvtHandler* owner, FinishFunction onFinish) {
  mpOwner = owner;
  mOnFinish = std::move(onFinish);
  try {
    mThread = std::thread([this] {
      Entry();
      OnExit();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WXGlobalOptimRunThread::Join() {
  if (mThread.joinable()) mThread.join();
}

void WXGlobalOptimRunThread::Entry() {
  std::cout << std::endl << "Entering refinement thread " << std::endl << std::endl;
  // Optimize leaves the run cleanly whatever a trial throws (every object
  // leaves the optimisation, the running flag is cleared); the error is
  // shown by the GUI thread and the end save is still written.
  try {
    mpOptimizationObj->Optimize(*mpNbTrial, false, mFinalCost);
  } catch (...) {
    mOutcome.error = DescribeCurrentException();
  }
}

void WXGlobalOptimRunThread::OnExit() {
  std::cout << std::endl << "Exiting refinement thread " << std::endl << std::endl;
  try {
    mOutcome.saved = XMLVeskFileSaveGlobal(kLastOptimizationStopFile);
  } catch (const std::exception& e) {
    std::cout << "Could not save \"" << kLastOptimizationStopFile << "\": " << e.what()
              << std::endl;
    mOutcome.saved = false;
  } catch (...) {
    mOutcome.saved = false;
  }
  // The last thing the worker does: after it, the GUI thread owns everything
  // again. Dropped with the panel if the panel is destroyed first.
  mpOwner->CallAfter([finish = mOnFinish, outcome = mOutcome] { finish(outcome); });
}

// ---- WXOptimizationObj --------------------------------------------------

const std::array<int, 5>& WXOptimizationObj::Ids() {
  static const std::array<int, 5> ids = DrawModuleIds<5>();
  return ids;
}

WXOptimizationObj::WXOptimizationObj(wxWindow* parent, OptimizationObj* obj)
    : WXVeskObj(parent, wxHORIZONTAL, true), mpOptObj(obj) {
  mpNameField->SetLabel(std::string("Global Optimization:"));
  mpNameField->SetForegroundColour(wxColour(255, 0, 0));
  mpSizer->SetItemMinSize(mpNameField, mpNameField->GetSize());
  mpObjMenuBar = new WXVeskMenuBar(this, this);
  AddChild(mpObjMenuBar);
  mpObjMenuBar->AddMenu("Optimized Objects", Ids()[kMenuObjects]);
  mpObjMenuBar->AddMenuItem(Ids()[kMenuObjects], Ids()[kAddObject], "Add object to optimize");
  mpObjMenuBar->AddMenu("Run/Stop", Ids()[kMenuRunStop]);
  mpObjMenuBar->AddMenuItem(Ids()[kMenuRunStop], Ids()[kRun], "Run Optimization");
  mpObjMenuBar->AddMenuItem(Ids()[kMenuRunStop], Ids()[kStop], "Stop Optimization");
  mpSizer->SetItemMinSize(mpObjMenuBar, mpObjMenuBar->GetSize());
  SyncObjectRows();
}

WXOptimizationObj::~WXOptimizationObj() = default;

void WXOptimizationObj::VeskUpdate() {
  WXVeskObj::VeskUpdate();
  RequestUpdateUI();
}

void WXOptimizationObj::UpdateUI() {
  mpNameField->SetValue(mpOptObj->GetName());
  mpNameField->UpdateUI();
  // Names may have changed; a list that grew or shrank gets its rows made
  // again outside this update (which a layout may be running).
  const ObjRegistry<RefinableObj>& list = mpOptObj->GetRefinedObjRegistry();
  if (static_cast<std::size_t>(list.GetNb()) == mObjectRows.size()) {
    for (int i = 0; i < list.GetNb(); ++i) mObjectRows[i]->SetValue(RowText(list.GetObj(i)));
  } else if (!mRowSyncPosted) {
    mRowSyncPosted = true;
    CallAfter([this] {
      mRowSyncPosted = false;
      SyncObjectRows();
    });
  }
  WXVeskObj::UpdateUI();
}

bool WXOptimizationObj::OnChangeName(int fieldId) {
  if (fieldId != ID_NAME_FIELD) return false;
  mpOptObj->SetName(mpNameField->GetValue());
  return true;
}

void WXOptimizationObj::OnAddObjectToOptimize(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  WXVeskValidateAllUserInput();
  int choice = -1;
  RefinableObj* obj = WXDialogChooseFromRegistry(gGlobalTopRefinableObjRegistry, this,
                                                 "Choose object to optimize:", choice);
  if (obj == nullptr) return;
  GetOptimizationObj().AddRefinableObj(*obj);
}

void WXOptimizationObj::AddOptimizedObject(RefinableObj&) {
  WXVeskValidateAllUserInput();
  SyncObjectRows();
}

void WXOptimizationObj::SyncObjectRows() {
  // The child list is the worker's during a run (its VeskUpdate walks it):
  // the rows follow at the first update after the run.
  if (GuiRunIsActive()) return;
  const ObjRegistry<RefinableObj>& list = mpOptObj->GetRefinedObjRegistry();
  const std::size_t nb = static_cast<std::size_t>(list.GetNb());
  bool changed = false;
  while (mObjectRows.size() > nb) {
    DestroyVeskChild(mObjectRows.back());
    mObjectRows.pop_back();
    changed = true;
  }
  for (std::size_t i = 0; i < nb; ++i) {
    const std::string text = RowText(list.GetObj(static_cast<int>(i)));
    if (i < mObjectRows.size()) {
      mObjectRows[i]->SetValue(text);
      continue;
    }
    auto* row = new WXFieldName(this, "Optimized object:", this, -1, 300, false);
    row->SetValue(text);
    AddChild(row);
    mObjectRows.push_back(row);
    changed = true;
  }
  if (changed) Layout();
}

void WXOptimizationObj::OnStopOptimization(wxCommandEvent&) { RequestStop(); }

void WXOptimizationObj::RequestStop() {
  mStopRequested = true;
  GetOptimizationObj().StopAfterCycle();
}

void WXOptimizationObj::RepeatStopRequest() {
  // The library takes a stop only once the run has begun (a stop before
  // that is cleared at its start): the worker repeats it from inside.
  if (mStopRequested.load() && !wxThread::IsMain()) GetOptimizationObj().StopAfterCycle();
}

// ---- WXMonteCarloObj ----------------------------------------------------

const VeskEventTable& WXMonteCarloObj::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, ID_COLLAPSE_BUTTON, &WXVeskObj::OnCollapseButton),
       VeskEntry(wxEVT_MENU, Ids()[kAddObject], &WXOptimizationObj::OnAddObjectToOptimize),
       VeskEntry(wxEVT_MENU, Ids()[kRun], &WXOptimizationObj::OnRunOptimization),
       VeskEntry(wxEVT_MENU, Ids()[kStop], &WXOptimizationObj::OnStopOptimization),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXVeskObjBasic::OnUpdateUI)},
      nullptr};
  return table;
}

WXMonteCarloObj::WXMonteCarloObj(wxWindow* parent, MonteCarloObj* obj)
    : WXOptimizationObj(parent, obj), mpMonteCarloObj(obj), mNbTrial(100000000) {
  BindVeskEvents(EventTable());
  auto option = [this](RefObjOpt& opt) {
    // Through the option, so that the option knows its field.
    if (WXFieldOption* opaque = opt.WXCreate(this)) AddChild(FromOpaquePanel(opaque));
  };
  option(obj->GetAlgorithmOption());
  option(obj->GetTemperatureScheduleOption());
  AddPairRow("Temperature Max:", &obj->TemperatureMax(), "Temperature Min:", &obj->TemperatureMin());
  option(obj->GetAmplitudeScheduleOption());
  AddPairRow("Amplitude Max:", &obj->AmplitudeMax(), "Amplitude Min:", &obj->AmplitudeMin());
  option(obj->GetXMLAutoSaveOption());
  mpWXFieldNbTrial = new WXFieldPar<long>(this, "Number of trials to go:", -1, &mNbTrial, 70);
  AddChild(mpWXFieldNbTrial);
  VeskUpdate();
  Layout();
}

WXMonteCarloObj::~WXMonteCarloObj() {
  if (mpRunThread) {
    // Only when the window goes while a run still writes into it (a forced
    // close): stop it and wait, then drop the run state. While this thread
    // waits it serves no display-list request: a worker waiting for one is
    // released.
    RequestStop();
    gCrystalGLRequestsReleased.store(true);
    mpRunThread->Join();
    gCrystalGLRequestsReleased.store(false);
    mpRunThread.reset();
    if (gpRunningPanel == this) gpRunningPanel = nullptr;
    SetGuiRunActive(false);
  }
  mpMonteCarloObj->WXNotifyDelete();
}

void WXMonteCarloObj::AddPairRow(const char* labelMax, float* max, const char* labelMin,
                                 float* min) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  mpSizer->Add(row, 0, 0, 0);
  for (auto [label, value] : {std::pair{labelMax, max}, std::pair{labelMin, min}}) {
    auto* field = new WXFieldPar<float>(this, label, -1, value, 50);
    row->Add(field, 0, 0, 0);
    mList.Add(field);
  }
}

OptimizationObj& WXMonteCarloObj::GetOptimizationObj() { return *mpMonteCarloObj; }
const OptimizationObj& WXMonteCarloObj::GetOptimizationObj() const { return *mpMonteCarloObj; }

void WXMonteCarloObj::VeskUpdate() {
  RepeatStopRequest();
  // During a run only the worker reads the counter: the GUI thread leaves
  // the trial field as the worker's last copy left it.
  const bool skipCounter = wxThread::IsMain() && IsRunning();
  for (unsigned i = 0; i < mList.GetNb(); ++i) {
    WXVeskObjBasic* child = mList.Get(i);
    if (skipCounter && child == mpWXFieldNbTrial) continue;
    child->VeskUpdate();
  }
  RequestUpdateUI();
}

void WXMonteCarloObj::UpdateDisplayNbTrial() {
  RepeatStopRequest();
  mpWXFieldNbTrial->VeskUpdate();
  RequestUpdateUI();
  // The worker's progress, in the status bar (the console has it in full).
  if (!wxThread::IsMain())
    InformUserHook.load()("Optimization running: " + std::to_string(mRunStartTrials - mNbTrial) +
                          " trials done, best cost so far " +
                          FormatCost(mpMonteCarloObj->GetBestCost()));
}

void WXMonteCarloObj::OnRunOptimization(wxCommandEvent&) {
  // Any run, of any object: every end save reads all objects.
  if (GuiRunIsActive() || mpMonteCarloObj->IsOptimizing() || IsRunning()) {
    wxMessageDialog dialog(this, "The optimization is already running !", "Huh ?",
                           wxOK | wxICON_EXCLAMATION);
    dialog.ShowModal();
    return;
  }
  float finalCost = 0;
  if (mNbTrial < 0) {
    // A negative count asks for a goal cost; Cancel, or a text that is not
    // a number, starts nothing and leaves the count as typed.
    wxTextEntryDialog dialog(this, "Enter desired cost for the optimization to stop", "Goal Cost",
                             ".20", wxOK | wxCANCEL);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string text = dialog.GetValue().utf8_string();
    if (!ReadFieldReal(text, 1.f, finalCost)) {
      ShowWhooops(this, "Goal Cost: \"" + text + "\" is not a number; no run was started.");
      return;
    }
    mNbTrial = mNbTrial == LONG_MIN ? LONG_MAX : -mNbTrial;
    mpWXFieldNbTrial->VeskUpdate();
  }
  for (const RefParType* type : TypesFixedForRun()) mpMonteCarloObj->SetParIsFixed(type, true);
  mpMonteCarloObj->UpdateDisplay();
  // The run state first, before anything of the run exists: from here on
  // every writing command is refused.
  SetGuiRunActive(true);
  gpRunningPanel = this;
  mStopRequested = false;
  mRunStartTrials = mNbTrial;
  mpRunThread = std::make_unique<WXGlobalOptimRunThread>(mpMonteCarloObj, &mNbTrial, finalCost);
  const bool started = mpRunThread->Run(
      this, [this](const WXGlobalOptimRunThread::Outcome& outcome) { OnRunFinished(outcome); });
  if (!started) {
    mpRunThread.reset();
    gpRunningPanel = nullptr;
    SetGuiRunActive(false);
    wxLogError("Can't create optimization thread");
  }
}

void WXMonteCarloObj::OnRunFinished(const WXGlobalOptimRunThread::Outcome& outcome) {
  // The worker posted this as its very last step: the join is immediate.
  mpRunThread->Join();
  mpRunThread.reset();
  gpRunningPanel = nullptr;
  const long done = mRunStartTrials - mNbTrial;
  // Parallel tempering spends whole cycles and may overshoot the budget:
  // a negative remainder would ask for a goal cost at the next Run.
  if (mNbTrial < 0) mNbTrial = 0;
  mStopRequested = false;
  SetGuiRunActive(false);
  mpMonteCarloObj->UpdateDisplay();
  InformUserHook.load()(
      std::string(outcome.error.empty() ? "Optimization ended" : "Optimization stopped on an error") +
      " after " + std::to_string(done) + " trials, best cost " +
      FormatCost(mpMonteCarloObj->GetBestCost()) + "; " +
      (outcome.saved ? std::string("all objects saved to ") + kLastOptimizationStopFile
                     : std::string("the objects could not be saved to ") + kLastOptimizationStopFile));
  if (!outcome.error.empty())
    wxMessageBox(wxString::FromUTF8("The optimization stopped on an error: " + outcome.error +
                                    "\nThe objects were left as the run left them."),
                 "Drel", wxOK | wxICON_ERROR, this);
  if (!outcome.saved)
    wxMessageBox(wxString::FromUTF8(std::string("Could not save the objects to \"") +
                                    kLastOptimizationStopFile + "\" at the end of the run."),
                 "Drel", wxOK | wxICON_ERROR, this);
  if (RunFinishedListener()) RunFinishedListener()();
}

// ---- The main window's side ---------------------------------------------

bool AnyOptimizationRunning() { return GuiRunIsActive(); }

void RequestStopAllRuns() {
  if (gpRunningPanel != nullptr) gpRunningPanel->RequestStop();
}

void SetRunFinishedListener(std::function<void()> listener) {
  RunFinishedListener() = std::move(listener);
}

// ---- Hooks --------------------------------------------------------------

void InstallOptimizationPanelHooks() {
  PanelHooks<MonteCarloObj, WXMonteCarloObj>::create = [](wxWindow* parent,
                                                          MonteCarloObj& obj) -> WXMonteCarloObj* {
    return ToOpaquePanel<WXMonteCarloObj>(new WXMonteCarloObj(parent, &obj));
  };
  InstallPanelCallHooks<MonteCarloObj, WXMonteCarloObj>();
  InstallPanelCallHooks<OptimizationObj, WXOptimizationObj>();
  MonteCarloPanelCastHook::toOptimizationPanel = [](WXMonteCarloObj* p) -> WXOptimizationObj* {
    return ToOpaquePanel<WXOptimizationObj>(FromOpaquePanel(p));
  };
  OptimizationPanelHooks::addOptimizedObject = [](WXOptimizationObj* p, RefinableObj& obj) {
    WXOptimizationObj* panel = OptimizationPanel(p);
    if (panel == nullptr) return;
    if (wxThread::IsMain())
      panel->AddOptimizedObject(obj);
    else
      panel->CallAfter([panel] { panel->SyncObjectRows(); });
  };
  OptimizationPanelHooks::updateDisplayNbTrial = [](WXMonteCarloObj* p) {
    if (WXMonteCarloObj* panel = MonteCarloPanel(p)) panel->UpdateDisplayNbTrial();
  };
}

void RemoveOptimizationPanelHooks() {
  RemovePanelHooks<MonteCarloObj, WXMonteCarloObj>();
  RemovePanelHooks<OptimizationObj, WXOptimizationObj>();
  MonteCarloPanelCastHook::toOptimizationPanel = nullptr;
  OptimizationPanelHooks::addOptimizedObject = nullptr;
  OptimizationPanelHooks::updateDisplayNbTrial = nullptr;
}

}  // namespace Varnex
