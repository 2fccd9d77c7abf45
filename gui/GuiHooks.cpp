#include "gui/GuiHooks.h"

#include <wx/weakref.h>

#include <vector>

#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/Radiation.h"
#include "gui/wxCrystal.h"
#include "gui/wxDiffractionSingleCrystal.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxMolecule.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternComponents.h"
#include "gui/wxRadiation.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxRegistry.h"
#include "gui/wxScatterer.h"
#include "gui/wxScatteringPower.h"
#include "gui/wxZScatterer.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPowerSphere.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {

struct RefinablePanelEntry {
  bool (*matches)(RefinableObj&);
  void (*throwNull)();
  bool (*catchesNull)(void (*)());
  detail::RefinablePanelCreate create;
};

// Most-derived classes first, so the first match is the nearest panel.
std::vector<RefinablePanelEntry>& RefinablePanels() {
  static std::vector<RefinablePanelEntry> entries;
  return entries;
}

WXRefinableObj* CreateRefinablePanel(wxWindow* parent, RefinableObj& obj) {
  for (const RefinablePanelEntry& e : RefinablePanels())
    if (e.matches(obj)) return ToOpaquePanel<WXRefinableObj>(e.create(parent, obj));
  return nullptr;
}

// The refinable classes that have a panel of their own, each registered with
// AddRefinableObjPanel<Class, Panel>() by the module that builds the panel.
void AddRefinablePanels() {
  AddRefinableObjPanel<RefinableObj, WXRefinableObj>();
  AddRefinableObjPanel<Scatterer, WXScatterer>();
  AddRefinableObjPanel<Atom, WXAtom>();
  AddRefinableObjPanel<ScatteringPowerAtom, WXScatteringPowerAtom>();
  AddRefinableObjPanel<ScatteringPowerSphere, WXScatteringPowerSphere>();
  AddRefinableObjPanel<Radiation, WXRadiation>();
  AddRefinableObjPanel<Crystal, WXCrystal>();
  AddRefinableObjPanel<ZScatterer, WXZScatterer>();
  AddRefinableObjPanel<Molecule, WXMolecule>();
  AddPowderComponentPanels();
  AddDiffractionSingleCrystalPanel();
  AddRefinableObjPanel<PowderPattern, WXPowderPattern>();
}

}  // namespace

namespace detail {

void AddRefinablePanel(bool (*matches)(RefinableObj&), void (*throwNull)(),
                       bool (*catchesNull)(void (*)()), RefinablePanelCreate create) {
  auto& entries = RefinablePanels();
  auto it = entries.begin();
  // Before the first registered class that is a base of the new one.
  while (it != entries.end() && !it->catchesNull(throwNull)) ++it;
  entries.insert(it, RefinablePanelEntry{matches, throwNull, catchesNull, create});
}

}  // namespace detail

namespace {

// A change from the GUI may change what a data set computes: its panel
// computes its figures again and feeds its open graph (nothing is computed
// when no clock moved).
void RefreshDataSetPanels() {
  // A field being typed in stays as it is: only what was validated counts.
  wxWeakRef<WXField> pending = gPendingInputField;
  gPendingInputField = nullptr;
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i)
    if (WXVeskObjBasic* panel = FromOpaquePanel(gPowderPatternRegistry.GetObj(i).GetWXObj()))
      panel->VeskUpdate();
  for (int i = 0; i < gDiffractionDataSingleCrystalRegistry.GetNb(); ++i)
    if (WXVeskObjBasic* panel =
            FromOpaquePanel(gDiffractionDataSingleCrystalRegistry.GetObj(i).GetWXObj()))
      panel->VeskUpdate();
  if (gPendingInputField == nullptr) gPendingInputField = pending.get();
}

}  // namespace

void InstallGuiHooks() {
  SetAfterGuiChangeHook(&RefreshDataSetPanels);
  RefinablePanels().clear();
  AddRefinablePanels();
  InstallPanelCallHooks<RefinableObj, WXRefinableObj>();
  RefinableObjPanelHooks::create = &CreateRefinablePanel;
  InstallRefinableFieldHooks();
  InstallZAtomRowHooks();
  InstallPowderComponentHooks();
  InstallOptimizationPanelHooks();
  InstallRegistryMirrors();
  InstallMoleculeRowHooks();
}

void RemoveGuiHooks() {
  SetAfterGuiChangeHook(nullptr);
  RemoveMoleculeRowHooks();
  RemoveRegistryMirrors();
  RemoveZAtomRowHooks();
  RemovePowderComponentHooks();
  RemoveOptimizationPanelHooks();
  RemoveRefinableFieldHooks();
  RemovePanelHooks<RefinableObj, WXRefinableObj>();
  RefinablePanels().clear();
}

}  // namespace Varnex
