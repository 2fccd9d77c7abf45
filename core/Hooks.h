#ifndef VARNEX_CORE_HOOKS_H
#define VARNEX_CORE_HOOKS_H
// Upward calls of the class library. core/ knows nothing of the XML file
// writer, the GUI toolkit or the panel classes: where a library object must
// save everything, create, refresh, enable or delete its panel, it calls a
// hook here. A higher layer installs the hooks at start-up; until then (batch
// runs, tests) every hook does nothing and the panel creators return null.
//
// Panel pointers are opaque: the classes below are only declared, so the
// library can store, compare and hand back panel pointers but never touch a
// panel itself. Hooks are atomics so that a worker thread may call them while
// the GUI thread installs them.
#include <atomic>
#include <string>

class wxWindow;  // parent window of every panel (GUI toolkit, never included here)

namespace Varnex {

// The panels and fields of the objects, defined in gui/: only declared here.
class WXVeskObj;
class WXRefinableObj;
class WXFieldRefPar;
class WXFieldOption;
class WXOptimizationObj;
class WXMonteCarloObj;

class RefinableObj;
class RefinablePar;
class RefObjOpt;

// ---- Saving all objects (the whole-file XML save) -------------------------
// Returns true when the file was written completely.
using SaveAllObjectsFunction = bool (*)(const std::string& fileName);
// Installs the save used by the exception dump; returns the previous hook.
// Installing null turns the dump off (tests that provoke exceptions do this).
SaveAllObjectsFunction SetSaveAllObjectsHook(SaveAllObjectsFunction f);
SaveAllObjectsFunction GetSaveAllObjectsHook();

// ---- Panels of library objects --------------------------------------------
// One set of hooks per (object class, panel class) pair. For example
// RefinableObj::WXCreate calls PanelHooks<RefinableObj, WXRefinableObj>::Create;
// the GUI installs a creator that builds the panel that fits the object's
// most-derived class. Classes outside the RefinableObj tree (molecule rows,
// Z-matrix rows, texture phases, optimisation objects) use their own pairs,
// e.g. PanelHooks<MolAtom, WXMolAtom>.
//   create(parent, obj)   make the panel under parent, return it
//   update(panel)         VeskUpdate: copy the object's values into the panel
//                         (any thread; the GUI hands the screen work over)
//   enable(panel, on)     enable or disable the panel's window (any thread;
//                         the GUI posts it to its own thread)
//   destroy(panel)        delete the panel
template <class Obj, class Panel>
struct PanelHooks {
  using CreateFunction = Panel* (*)(wxWindow* parent, Obj& obj);
  using PanelFunction = void (*)(Panel* panel);
  using EnableFunction = void (*)(Panel* panel, bool enable);

  static inline std::atomic<CreateFunction> create{nullptr};
  static inline std::atomic<PanelFunction> update{nullptr};
  static inline std::atomic<EnableFunction> enable{nullptr};
  static inline std::atomic<PanelFunction> destroy{nullptr};

  static Panel* Create(wxWindow* parent, Obj& obj) {
    CreateFunction f = create.load();
    return f ? f(parent, obj) : nullptr;
  }
  static void Update(Panel* panel) {
    PanelFunction f = update.load();
    if (f && panel) f(panel);
  }
  static void Enable(Panel* panel, bool on) {
    EnableFunction f = enable.load();
    if (f && panel) f(panel, on);
  }
  static void Destroy(Panel* panel) {
    PanelFunction f = destroy.load();
    if (f && panel) f(panel);
  }
};

// The panel of any refinable object; the parameter field; the option field.
using RefinableObjPanelHooks = PanelHooks<RefinableObj, WXRefinableObj>;
using RefinableParFieldHooks = PanelHooks<RefinablePar, WXFieldRefPar>;
using RefObjOptFieldHooks = PanelHooks<RefObjOpt, WXFieldOption>;

// ---- Calls into the optimisation panels -----------------------------------
struct OptimizationPanelHooks {
  // WXOptimizationObj::AddOptimizedObject: a row for a newly refined object.
  using AddObjectFunction = void (*)(WXOptimizationObj* panel, RefinableObj& obj);
  // WXMonteCarloObj::UpdateDisplayNbTrial: refresh the trials-to-go field.
  using NbTrialFunction = void (*)(WXMonteCarloObj* panel);

  static inline std::atomic<AddObjectFunction> addOptimizedObject{nullptr};
  static inline std::atomic<NbTrialFunction> updateDisplayNbTrial{nullptr};

  static void AddOptimizedObject(WXOptimizationObj* panel, RefinableObj& obj) {
    AddObjectFunction f = addOptimizedObject.load();
    if (f && panel) f(panel, obj);
  }
  static void UpdateDisplayNbTrial(WXMonteCarloObj* panel) {
    NbTrialFunction f = updateDisplayNbTrial.load();
    if (f && panel) f(panel);
  }
};

}  // namespace Varnex

#endif
