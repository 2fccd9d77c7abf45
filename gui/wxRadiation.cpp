#include "gui/wxRadiation.h"

#include "diffraction/Radiation.h"
#include "gui/GuiHooks.h"
#include "gui/wxRefinableObj.h"

namespace Varnex {

const VeskEventTable& WXRadiation::EventTable() {
  static const VeskEventTable table{{VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRadiation::OnUpdateUI)},
                                    nullptr};
  return table;
}

WXRadiation::WXRadiation(wxWindow* parent, Radiation* radiation)
    : WXVeskObjBasic(parent), mpRadiation(radiation), mpSizer(new wxBoxSizer(wxHORIZONTAL)) {
  BindVeskEvents(EventTable());
  auto add = [this](WXVeskObjBasic* field) {
    if (field == nullptr) return;
    mpSizer->Add(field, 0, 0, 0);
    mList.Add(field);
  };
  // The option and parameter fields go through their library objects, so
  // that each knows its field and a field never outlives what it shows.
  for (int i = 0; i < 2; ++i) add(FromOpaquePanel(radiation->GetOption(i).WXCreate(this)));
  if (RefinablePar* par = radiation->GetPar(radiation->GetWavelength().data())) {
    auto* field = dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(par->WXCreate(this)));
    // The "R" of the refined box, as on every parameter row.
    if (field != nullptr) field->SetLabel(std::string("Wavelength:R"));
    add(field);
  }
  // Three plain members that no parameter clocks: a typed value clicks the
  // wavelength clock, so that what depends on the beam is computed again.
  auto clickBeam = [radiation] {
    if (RefinablePar* par = radiation->GetPar(radiation->GetWavelength().data())) par->Click();
  };
  add(new WXFieldPar<float>(this, "Linear Polar Rate:", -1, &radiation->LinearPolarRate(), 50, clickBeam));
  add(new WXFieldPar<float>(this, "Tube-DeltaLambda:", -1, &radiation->XRayTubeDeltaLambda(), 50, clickBeam));
  add(new WXFieldPar<float>(this, "Tube-Alpha2/Alpha1:", -1, &radiation->XRayTubeAlpha2Alpha1Ratio(), 50,
                            clickBeam));
  VeskUpdate();
  SetSizer(mpSizer);
  mpSizer->Layout();
  mpSizer->Fit(this);
}

WXRadiation::~WXRadiation() { mpRadiation->WXNotifyDelete(); }

WXField* WXRadiation::GetField(unsigned i) const { return dynamic_cast<WXField*>(mList.Get(i)); }

void WXRadiation::VeskUpdate() {
  mList.VeskUpdate();
  RequestUpdateUI();
}

void WXRadiation::UpdateUI() { mList.UpdateUI(); }

bool WXRadiation::Layout() {
  mpSizer->Layout();
  mpSizer->Fit(this);
  if (wxSizer* parentSizer = GetParent()->GetSizer()) parentSizer->SetItemMinSize(this, GetSize());
  return wxWindow::Layout();
}

}  // namespace Varnex
