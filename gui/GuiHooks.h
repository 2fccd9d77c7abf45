#ifndef VARNEX_GUI_GUIHOOKS_H
#define VARNEX_GUI_GUIHOOKS_H
// The GUI's side of core/Hooks.h: one installer, run at GUI start-up before
// any panel exists and undone at its end.
//
// The library holds panels as opaque pointers of several declared types (a
// WXRefinableObj*, a WXFieldRefPar*, ...), and some of them are not what the
// type says (the radiation row is a bare WXVeskObjBasic). So every panel
// handed to the library is its WXVeskObjBasic*, converted to the opaque type
// by ToOpaquePanel and back by FromOpaquePanel, and by nothing else.
//
// The pairs:
//   create   builds the panel; for refinable objects (all of which go through
//            RefinableObj::WXCreate) the panel of the most-derived class
//            that has one
//   update   VeskUpdate, in the caller's thread
//   enable   Enable posted through the panel's own CallAfter (dropped when the
//            panel is destroyed before it runs); nothing during a GUI run,
//            whose panel disables and enables the refined objects' panels
//            itself (a posted enable would land before the run's end save)
//   destroy  deletes the panel at once; GUI thread only
#include <type_traits>

#include "core/RefinableObj.h"
#include "gui/GuiRunState.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

template <class Opaque>
Opaque* ToOpaquePanel(WXVeskObjBasic* panel) {
  return reinterpret_cast<Opaque*>(panel);
}
template <class Opaque>
WXVeskObjBasic* FromOpaquePanel(Opaque* panel) {
  return reinterpret_cast<WXVeskObjBasic*>(panel);
}

// The panel of a refinable object as a given panel class, or null.
template <class Panel>
Panel* PanelOf(const RefinableObj& obj) {
  return dynamic_cast<Panel*>(FromOpaquePanel(obj.GetWXObj()));
}

// Installs every hook of the GUI; RemoveGuiHooks puts the library back to
// no GUI. GUI thread, with no panel in existence.
void InstallGuiHooks();
void RemoveGuiHooks();

// ---- Panels of refinable classes ------------------------------------------
// Registers the panel class of refinable class Obj: Panel(parent, &obj). A
// class without its own panel gets the panel of its nearest registered base.
namespace detail {
using RefinablePanelCreate = WXVeskObjBasic* (*)(wxWindow* parent, RefinableObj& obj);
void AddRefinablePanel(bool (*matches)(RefinableObj&), void (*throwNull)(),
                       bool (*catchesNull)(void (*thrower)()), RefinablePanelCreate create);
}  // namespace detail

template <class Obj, class Panel>
void AddRefinableObjPanel() {
  detail::AddRefinablePanel(
      [](RefinableObj& o) {
        if constexpr (std::is_same_v<Obj, RefinableObj>)
          return true;  // the plain panel fits every refinable object
        else
          return dynamic_cast<Obj*>(&o) != nullptr;
      },
      [] { throw static_cast<Obj*>(nullptr); },
      [](void (*thrower)()) {
        // True when the thrower's class derives from Obj (or is Obj): a
        // handler for Obj* catches a pointer to any public derived class.
        try {
          thrower();
        } catch (Obj*) {
          return true;
        } catch (...) {
        }
        return false;
      },
      [](wxWindow* parent, RefinableObj& o) -> WXVeskObjBasic* {
        return new Panel(parent, &dynamic_cast<Obj&>(o));
      });
}

// update, enable and destroy of one (object, panel) pair.
template <class Obj, class Opaque>
void InstallPanelCallHooks() {
  using H = PanelHooks<Obj, Opaque>;
  H::update = [](Opaque* p) { FromOpaquePanel(p)->VeskUpdate(); };
  H::enable = [](Opaque* p, bool on) {
    if (GuiRunIsActive()) return;
    WXVeskObjBasic* w = FromOpaquePanel(p);
    w->CallAfter([w, on] { w->Enable(on); });
  };
  H::destroy = [](Opaque* p) {
    wxASSERT_MSG(wxThread::IsMain(), "a panel is destroyed in the GUI thread only");
    DestroyVeskChild(FromOpaquePanel(p));
  };
}

// All hooks of a pair outside the refinable tree (molecule rows, Z-matrix
// rows, ...), whose panel is Panel(parent, &obj).
template <class Obj, class Opaque, class Panel>
void InstallPanelHooks() {
  PanelHooks<Obj, Opaque>::create = [](wxWindow* parent, Obj& obj) -> Opaque* {
    return ToOpaquePanel<Opaque>(new Panel(parent, &obj));
  };
  InstallPanelCallHooks<Obj, Opaque>();
}

template <class Obj, class Opaque>
void RemovePanelHooks() {
  using H = PanelHooks<Obj, Opaque>;
  H::create = nullptr;
  H::update = nullptr;
  H::enable = nullptr;
  H::destroy = nullptr;
}

}  // namespace Varnex

#endif
