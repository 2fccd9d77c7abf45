#ifndef VARNEX_GUI_WXREGISTRY_H
#define VARNEX_GUI_WXREGISTRY_H
// WXRegistry<T>: the GUI mirror of an ObjRegistry<T>, a coloured title with
// the registry's name above the panels of the registered objects, kept in
// step by the registry through RegistryMirrorHooks<T> (core/ObjRegistry.h).
// WXDialogChooseFromRegistry<T>: the modal list from which a command picks
// one object of a registry.
//
// Everything here makes, moves or destroys windows: GUI thread only. A
// mirrored registry refuses changes from other threads (changeAllowed).
#include <wx/choicdlg.h>
#include <wx/wx.h>

#include <iostream>
#include <string>
#include <type_traits>
#include <utility>

#include "core/ObjRegistry.h"
#include "gui/GuiHooks.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

class ZAtom;

namespace detail {

// The object's panel, made or looked up, as its WXVeskObjBasic (the library
// holds it as an opaque pointer; null when the class has no panel yet).
template <class T>
WXVeskObjBasic* MakeObjectPanel(T& obj, wxWindow* parent) {
  return FromOpaquePanel(obj.WXCreate(parent));
}

template <class T, class = void>
struct HasGetWXObj : std::false_type {};
template <class T>
struct HasGetWXObj<T, std::void_t<decltype(std::declval<T&>().GetWXObj())>> : std::true_type {};

template <class T>
WXVeskObjBasic* ObjectPanelOf(T& obj) {
  if constexpr (HasGetWXObj<T>::value)
    return FromOpaquePanel(obj.GetWXObj());
  else
    return FromOpaquePanel(obj.WXGet());  // the optimisation objects
}

}  // namespace detail

template <class T>
class WXRegistry : public WXVeskObj {
 public:
  WXRegistry(wxWindow* parent, ObjRegistry<T>* registry)
      : WXVeskObj(parent, wxHORIZONTAL, false), mpRegistry(registry) {
    // The title keeps the name the registry has now.
    mpTitle = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(registry->GetName()));
    mpTitle->SetBackgroundColour(wxColour(250, 250, 200));
    mpTitle->SetForegroundColour(wxColour(0, 0, 255));
    mpSizer->Add(mpTitle, 0, 0, 0);
    Layout();
  }
  // Tells the registry its mirror is gone.
  ~WXRegistry() override { mpRegistry->WXNotifyDelete(); }

  // Adopts an object panel made with this panel as parent.
  void AddWXVeskObj(WXVeskObjBasic* objectPanel) {
    AddChild(objectPanel);
    objectPanel->Show(mIsExpanded);
    Layout();
  }

  // Takes an object panel out and destroys it at once. A panel this mirror
  // does not hold is reported and left alone.
  void RemoveWXVeskObj(WXVeskObjBasic* objectPanel) {
    if (!Holds(objectPanel)) {
      std::cout << "WXRegistry(" << mpRegistry->GetName()
                << ")::RemoveWXVeskObj(): this panel is not shown here; nothing removed"
                << std::endl;
      return;
    }
    DetachChild(objectPanel);
    objectPanel->Destroy();
    Layout();
  }

  bool OnChangeName(int fieldId) override {
    if (fieldId != ID_NAME_FIELD || mpNameField == nullptr) return false;
    mpRegistry->SetName(mpNameField->GetValue());
    return true;
  }

  ObjRegistry<T>& GetRegistry() const { return *mpRegistry; }
  wxStaticText* GetTitle() const { return mpTitle; }

 private:
  bool Holds(WXVeskObjBasic* panel) const {
    for (unsigned i = 0; i < mList.GetNb(); ++i)
      if (mList.Get(i) == panel) return true;
    return false;
  }

  ObjRegistry<T>* mpRegistry;
  wxStaticText* mpTitle;
};

// Installs and removes the mirror hooks of ObjRegistry<T>.
template <class T>
void InstallRegistryMirror() {
  using H = RegistryMirrorHooks<T>;
  H::create = [](wxWindow* parent, ObjRegistry<T>& registry) -> WXRegistry<T>* {
    return new WXRegistry<T>(parent, &registry);
  };
  H::addObject = [](WXRegistry<T>& mirror, T& obj) {
    // A class whose panel is not built yet makes none.
    if (WXVeskObjBasic* panel = detail::MakeObjectPanel(obj, &mirror)) mirror.AddWXVeskObj(panel);
  };
  H::removeObject = [](WXRegistry<T>& mirror, T& obj) {
    if (WXVeskObjBasic* panel = detail::ObjectPanelOf(obj)) mirror.RemoveWXVeskObj(panel);
  };
  H::destroy = [](WXRegistry<T>* mirror) { DestroyVeskChild(mirror); };
  H::changeAllowed = [] { return wxThread::IsMain(); };
}

template <class T>
void RemoveRegistryMirror() {
  using H = RegistryMirrorHooks<T>;
  H::create = nullptr;
  H::addObject = nullptr;
  H::removeObject = nullptr;
  H::destroy = nullptr;
  H::changeAllowed = nullptr;
}

// The mirrors of every registry that has a panel (crystals, scatterers,
// scattering powers, powder patterns and their components, single-crystal
// data sets, optimisation objects, Z-matrix rows, texture phases).
void InstallRegistryMirrors();
void RemoveRegistryMirrors();

// Shows the registry's objects as "<class name>:<name>" and returns the one
// the user picks (its index in chosenIndex), or null when the user cancels
// or confirms an empty list (chosenIndex then unchanged). Any number of
// objects.
template <class T>
T* WXDialogChooseFromRegistry(ObjRegistry<T>& registry, wxWindow* parent,
                              const std::string& message, int& chosenIndex) {
  wxArrayString entries;
  for (int i = 0; i < registry.GetNb(); ++i) {
    const T& obj = registry.GetObj(i);
    entries.Add(wxString::FromUTF8(obj.GetClassName() + ":" + obj.GetName()));
  }
  wxSingleChoiceDialog dialog(parent, wxString::FromUTF8(message), "Choose", entries,
                              static_cast<void**>(nullptr), wxCHOICEDLG_STYLE);
  // The Z-matrix rows keep the toolkit's size.
  if constexpr (!std::is_same_v<T, ZAtom>) dialog.SetSize(300, 300);
  if (dialog.ShowModal() != wxID_OK) return nullptr;
  const int choice = dialog.GetSelection();
  if (choice < 0 || choice >= registry.GetNb()) return nullptr;
  chosenIndex = choice;
  return &registry.GetObj(choice);
}

}  // namespace Varnex

#endif
