#include "gui/wxScatterer.h"

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxRegistry.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Scatterer.h"

namespace Varnex {

WXFieldRefPar* MakeLabelledParField(wxWindow* parent, RefinablePar& par, const std::string& label) {
  WXFieldRefPar* field = nullptr;
  if (WXFieldRefPar* opaque = par.WXCreate(parent))
    field = dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(opaque));
  if (field != nullptr) field->SetLabel(label + "R");
  return field;
}

// ---- WXScatterer --------------------------------------------------------

WXScatterer::WXScatterer(wxWindow* parent, Scatterer* scatterer)
    : WXRefinableObj(parent, scatterer), mpScatterer(scatterer) {
  mpNameField->SetForegroundColour(wxColour(0, 100, 0));
  scatterer->RefinableObj::Print();
  mPositionFields = {PositionField{scatterer->GetXYZAddress(0), "x:", nullptr, nullptr},
                     PositionField{scatterer->GetXYZAddress(1), "y:", nullptr, nullptr},
                     PositionField{scatterer->GetXYZAddress(2), "z:", nullptr, nullptr},
                     PositionField{scatterer->GetOccupancyAddress(), "Occup:", nullptr, nullptr}};
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (PositionField& slot : mPositionFields) {
    slot.place = new wxBoxSizer(wxHORIZONTAL);
    row->Add(slot.place, 0, wxALIGN_CENTER, 0);
    MakePositionField(slot);
  }
  mpSizer->Add(row, 0, 0, 0);
  Layout();
  VeskUpdate();
}

bool WXScatterer::MakePositionField(PositionField& slot) {
  // A dummy atom has no occupancy (or no parameter at all): no field.
  const long index = mpScatterer->FindPar(slot.value);
  if (index < 0) return false;
  slot.field = MakeLabelledParField(this, mpScatterer->GetParByIndex(index), slot.label);
  if (slot.field == nullptr) return false;
  slot.place->Add(slot.field, 0, wxALIGN_CENTER, 0);
  mList.Add(slot.field);
  slot.field->VeskUpdate();
  return true;
}

void WXScatterer::UpdateUI() {
  bool made = false;
  for (PositionField& slot : mPositionFields)
    if (slot.field == nullptr && MakePositionField(slot)) made = true;
  // Layout runs UpdateUI again, which then finds every field in place.
  if (made) Layout();
  WXRefinableObj::UpdateUI();
}

void WXScatterer::DetachChild(WXVeskObjBasic* child) {
  WXRefinableObj::DetachChild(child);
  for (PositionField& slot : mPositionFields)
    if (slot.field == child) slot.field = nullptr;
}

// ---- WXAtom -------------------------------------------------------------

int WXAtom::ScattPowId() {
  static const std::array<int, 1> ids = DrawModuleIds<1>();
  return ids[0];
}

const VeskEventTable& WXAtom::EventTable() {
  // No entry for the update event: a queued update travels up to the
  // crystal panel, which refreshes its children.
  static const VeskEventTable table{{VeskEntry(wxEVT_BUTTON, ScattPowId(), &WXAtom::OnChangeScattPow)},
                                    nullptr};
  return table;
}

WXAtom::WXAtom(wxWindow* parent, Atom* atom) : WXScatterer(parent, atom), mpAtom(atom) {
  BindVeskEvents(EventTable());
  mpFieldScattPower = new WXFieldChoice(this, ScattPowId(), "Scattering Power:", 80);
  AddChild(mpFieldScattPower);
  VeskUpdate();
  Layout();
}

void WXAtom::UpdateUI() {
  const ScatteringPower* power = mpAtom->GetScatteringPower();
  mpFieldScattPower->SetValue(power != nullptr ? power->GetName() : "Dummy");
  WXScatterer::UpdateUI();
}

void WXAtom::OnChangeScattPow(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  if (!mpAtom->HasCrystal()) return;  // no crystal, no powers to choose from
  int choice = -1;
  ScatteringPower* power = WXDialogChooseFromRegistry(
      mpAtom->GetCrystal().GetScatteringPowerRegistry(), this, "Choose a new Scattering Power", choice);
  if (power == nullptr) return;
  // A dummy's occupancy 0 only marks it as a dummy: the atom it becomes
  // scatters fully.
  const float occupancy = mpAtom->IsDummy() ? 1.f : mpAtom->GetOccupancy();
  // The atom deletes its parameters and makes new ones: their fields go at
  // once, and the UpdateUI that ends VeskUpdate makes them again.
  mpAtom->Init(mpAtom->GetX(), mpAtom->GetY(), mpAtom->GetZ(), mpAtom->GetName(), power, occupancy);
  VeskUpdate();
}

}  // namespace Varnex
