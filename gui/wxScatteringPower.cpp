/*
 * Builds the panels of the atomic and the spherical scattering power by adding a colour menu and
 * parameter fields to the refinable-object panel. The fields are made through their parameters,
 * and a parameter that is not found simply leaves its field out. The atom panel also has a symbol
 * field: its text arrives in OnChangeName, is checked against the element tables, goes into the
 * power through Init and comes back to the screen through VeskUpdate. Both colour commands share
 * AskColour, which stores a colour once three valid components are in hand.
 */
#include "gui/wxScatteringPower.h"

#include <wx/textdlg.h>

#include <cstdio>

#include "gui/FieldText.h"
#include "gui/GuiRunState.h"
#include "gui/wxScatterer.h"
#include "model/ElementTables.h"
#include "model/ScatteringPower.h"
#include "model/ScatteringPowerSphere.h"

namespace Varnex {

namespace {

// A field for the power's parameter of that name, made through the
// parameter; null (with the library's message) when there is none.
WXFieldRefPar* PowerParField(wxWindow* parent, RefinableObj& power, const std::string& parName,
                             const std::string& label) {
  RefinablePar* par = power.GetPar(parName);
  // MakeLabelledParField appends "R" to the label, so "Biso:" is shown as "Biso:R".
  return par != nullptr ? MakeLabelledParField(parent, *par, label) : nullptr;
}

// Asks for the three colour components in turn; Cancel at any of them
// changes nothing. A text that is not a finite number is refused, as the
// number fields refuse it, and so is a value outside 0..1, which the
// dialog asks for.
void AskColour(wxWindow* parent, ScatteringPower& power) {
  if (RefuseDuringRun(parent)) return;
  struct Component {
    const char* title;
    const char* prompt;
  };
  const Component components[3] = {{"Enter Red component (0.<r<1.)", "Red"},
                                   {"Enter Green component (0.<g<1.)", "Green"},
                                   {"Enter Blue component (0.<b<1.)", "Blue"}};
  static const char* const bounds[3] = {"(0.<r<1.)", "(0.<g<1.)", "(0.<b<1.)"};
  const float* current = power.GetColourRGB();
  float rgb[3];
  for (int i = 0; i < 3; ++i) {
    char text[64];
    // "%g" keeps six significant digits, so confirming the proposed text can round the stored
    // value: 0.12345678 is offered, and read back, as 0.123457.
    std::snprintf(text, sizeof text, "%g", current[i]);
    wxTextEntryDialog dialog(parent, components[i].prompt, components[i].title, text, wxOK | wxCANCEL);
    if (dialog.ShowModal() != wxID_OK) return;
    if (!ReadFieldReal(dialog.GetValue().utf8_string(), 1.f, rgb[i])) {
      ShowWhooops(parent, "A colour component must be a finite number: the colour is unchanged.");
      return;
    }
    // Both ends are accepted: 1 passes, while 1.2 ends the command and drops the components
    // already entered.
    if (!(rgb[i] >= 0.f && rgb[i] <= 1.f)) {
      ShowWhooops(parent, std::string("The ") + components[i].prompt +
                              " component must lie between 0 and 1 " + bounds[i] +
                              ": the colour is unchanged.");
      return;
    }
  }
  power.SetColour(rgb[0], rgb[1], rgb[2]);
}

// The three lookups ScatteringPowerAtom::Init needs to succeed.
bool IsKnownSymbol(const std::string& symbol) {
  const char* label = symbol.c_str();
  // A symbol must be found in all three tables; an element with a radius but no form factor counts
  // as unknown.
  return LookupElement(label) != nullptr && LookupAtomRadius(label) != nullptr &&
         LookupFormFactorWK95(label) != nullptr;
}

}  // namespace

// ---- WXScatteringPowerAtom ----------------------------------------------

const std::array<int, 3>& WXScatteringPowerAtom::Ids() {
  // Drawn once, at the first call, so the event table and the constructor work with the same ids.
  static const std::array<int, 3> ids = DrawModuleIds<3>();
  return ids;
}

const VeskEventTable& WXScatteringPowerAtom::EventTable() {
  // With an update entry of its own, this panel handles a queued update itself instead of letting
  // it travel up to a parent.
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, Ids()[kSetRGBId], &WXScatteringPowerAtom::OnChangeColour),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXScatteringPowerAtom::OnUpdateUI)},
      nullptr};
  return table;
}

WXScatteringPowerAtom::WXScatteringPowerAtom(wxWindow* parent, ScatteringPowerAtom* power)
    : WXRefinableObj(parent, power), mpScatteringPower(power) {
  BindVeskEvents(EventTable());
  mpNameField->SetForegroundColour(wxColour(0, 200, 0));
  // The item below finds its menu by id, so the menu is added first.
  mpObjMenuBar->AddMenu("Colour", Ids()[kMenuColourId]);
  mpObjMenuBar->AddMenuItem(Ids()[kMenuColourId], Ids()[kSetRGBId], "Set RGB Colour");

  mpFieldSymbol = new WXFieldName(this, "Symbol:", this, Ids()[kSymbolId], 50, true);
  WXFieldRefPar* biso = PowerParField(this, *power, "Biso", "Biso:");
  WXFieldRefPar* mlError = PowerParField(this, *power, "ML Error", "ML Error:");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // On screen the order is symbol, Biso, ML Error. The casts give the braced list one element
  // type, and the test skips a parameter field that could not be made.
  for (WXField* field : {static_cast<WXField*>(mpFieldSymbol), static_cast<WXField*>(biso),
                         static_cast<WXField*>(mlError)})
    if (field != nullptr) row->Add(field, 0, wxALIGN_CENTER, 0);
  mpSizer->Add(row, 0, 0, 0);
  // The child list has its own order, ML Error first. The row's sizer already places these fields,
  // so they are entered in the list alone.
  for (WXField* field : {static_cast<WXField*>(mlError), static_cast<WXField*>(mpFieldSymbol),
                         static_cast<WXField*>(biso)})
    if (field != nullptr) mList.Add(field);
  // UpdateUI uses mpFieldSymbol without a null check, so this update has to follow the making of
  // that field.
  VeskUpdate();
  Layout();
}

void WXScatteringPowerAtom::UpdateUI() {
  mpFieldSymbol->SetValue(mpScatteringPower->GetSymbol());
  WXRefinableObj::UpdateUI();
}

// The base class gets the first try, for the name field; false tells the caller that the id
// belongs to neither.
bool WXScatteringPowerAtom::OnChangeName(int fieldId) {
  if (WXRefinableObj::OnChangeName(fieldId)) return true;
  if (fieldId != Ids()[kSymbolId]) return false;
  const std::string symbol = mpFieldSymbol->GetValue();
  // The library would raise its exception, with a dump of every object, at
  // each typing error: an unknown symbol is refused here. (During a run the
  // field itself refuses before this is asked.)
  if (!IsKnownSymbol(symbol)) {
    ShowWhooops(this, "Unknown chemical symbol: \"" + symbol + "\". The scattering power is unchanged.");
    mpFieldSymbol->Revert();
    mpFieldSymbol->UpdateUI();
    // True although the symbol was refused: the id was this panel's, and the user has already been
    // told.
    return true;
  }
  // Init takes the whole description, so the current name and Biso are passed back in to change
  // the symbol alone.
  mpScatteringPower->Init(mpScatteringPower->GetName(), symbol, mpScatteringPower->GetBiso());
  VeskUpdate();
  return true;
}

void WXScatteringPowerAtom::OnChangeColour(wxCommandEvent&) { AskColour(this, *mpScatteringPower); }

// ---- WXScatteringPowerSphere --------------------------------------------

const std::array<int, 2>& WXScatteringPowerSphere::Ids() {
  static const std::array<int, 2> ids = DrawModuleIds<2>();
  return ids;
}

const VeskEventTable& WXScatteringPowerSphere::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, Ids()[kSetRGBId], &WXScatteringPowerSphere::OnChangeColour),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXScatteringPowerSphere::OnUpdateUI)},
      nullptr};
  return table;
}

WXScatteringPowerSphere::WXScatteringPowerSphere(wxWindow* parent, ScatteringPowerSphere* power)
    : WXRefinableObj(parent, power), mpScatteringPower(power) {
  BindVeskEvents(EventTable());
  mpNameField->SetForegroundColour(wxColour(0, 200, 0));
  mpObjMenuBar->AddMenu("Colour", Ids()[kMenuColourId]);
  mpObjMenuBar->AddMenuItem(Ids()[kMenuColourId], Ids()[kSetRGBId], "Set RGB Colour");
  // Each string is both the parameter's name and the stem of its label: "Radius" becomes "Radius:"
  // here and "Radius:R" on screen.
  for (const char* name : {"Radius", "Biso"})
    if (WXFieldRefPar* field = PowerParField(this, *power, name, std::string(name) + ":"))
      AddChild(field);
  VeskUpdate();
  Layout();
}

void WXScatteringPowerSphere::OnChangeColour(wxCommandEvent&) { AskColour(this, *mpScatteringPower); }

}  // namespace Varnex
