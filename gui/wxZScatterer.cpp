/*
 * Shows a Z-matrix scatterer as a panel with menus and orientation fields, and each of its atoms
 * as a one-line row, and carries the user's edits back to the model. Numbers travel through
 * parameter fields kept in child lists, while atom names and scattering powers are read from the
 * atom whenever UpdateUI runs. The commands defined here stop at once during an optimisation run
 * and collect all their input in modal dialogs before touching the model, so a cancel changes
 * nothing. The identifiers from Ids() tie menu items and row buttons to the event tables.
 * Converting to a molecule is deferred, because it destroys the panel that started it.
 */
#include "gui/wxZScatterer.h"

#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/FileSave.h"
#include "core/InputFile.h"
#include "gui/FieldText.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/ZScattererToMolecule.h"
#include "gui/wxRegistry.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {

// Dialogs take angles in degrees and the model gets radians: 110 degrees becomes about 1.92.
constexpr double kDegToRad = 0.017453292519943295;

// Asks for a number; false when cancelled or when the text does not read as
// a finite number (then said so).
bool AskNumber(wxWindow* parent, const char* prompt, const char* title, const char* shown,
               float& out) {
  wxTextEntryDialog dialog(parent, prompt, title, shown, wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return false;
  // The title doubles as the name of the value in the refusal, as in "Bond Angle: the value must
  // be a finite number." On false, callers return without using out.
  if (!ReadFieldReal(dialog.GetValue().utf8_string(), 1.f, out)) {
    ShowWhooops(parent, std::string(title) + ": the value must be a finite number.");
    return false;
  }
  return true;
}

// The table continues in no other, so these two entries are all that the name field handles.
const VeskEventTable& ZAtomNameTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_TEXT_ENTER, ID_FIELD_CONTROL, &WXFieldZAtomName::OnEnter),
       VeskEntry(wxEVT_TEXT, ID_FIELD_CONTROL, &WXFieldZAtomName::OnText)},
      nullptr};
  return table;
}

// Lets a caller test membership first, since WXVeskObjBasicList::Remove throws for a pointer that
// is not in the list.
bool ListHolds(const WXVeskObjBasicList& list, const WXVeskObjBasic* obj) {
  for (unsigned i = 0; i < list.GetNb(); ++i)
    if (list.Get(i) == obj) return true;
  return false;
}

}  // namespace

// ---- WXFieldZAtomName ---------------------------------------------------

WXFieldZAtomName::WXFieldZAtomName(wxWindow* parent, ZAtom& atom, int fieldId, int width)
    : WXField(parent, "", fieldId), mpZAtom(&atom), mShownName(atom.GetName()) {
  BindVeskEvents(ZAtomNameTable());
  mpTextCtrl = AddTextCtrl(width, wxTE_PROCESS_ENTER, wxTextValidator(wxFILTER_ASCII), mShownName);
}

// Writes the control only when the atom's name differs from the one last shown. A refresh with an
// unchanged name therefore leaves half-typed text alone.
void WXFieldZAtomName::UpdateUI() {
  if (mpZAtom->GetName() == mShownName) return;
  mShownName = mpZAtom->GetName();
  WriteControl(mpTextCtrl, mShownName, mIsWritingUI);
}

// Drops the typed text in favour of mShownName, the name last shown or validated; no older name is
// kept.
void WXFieldZAtomName::Revert() { WriteControl(mpTextCtrl, mShownName, mIsWritingUI); }

void WXFieldZAtomName::ValidateUserInput() {
  if (RefuseDuringRun(this)) {
    Revert();
    return;
  }
  // mShownName is set along with the atom's name, so the next UpdateUI finds them equal and does
  // not rewrite the control. Should the atom end up with another name, that UpdateUI shows it.
  mShownName = mpTextCtrl->GetValue().utf8_string();
  mpZAtom->SetName(mShownName);
}

// Goes through the pending-field mechanism rather than validating directly, so the pending pointer
// is cleared first and the same text is not validated a second time by the next command.
void WXFieldZAtomName::OnEnter(wxCommandEvent&) { WXVeskValidateAllUserInput(); }
// The flag is set while WriteControl writes, which keeps text written by the program from making
// this field pending.
void WXFieldZAtomName::OnText(wxCommandEvent&) { NoteTyping(mIsWritingUI); }

// ---- WXZAtom ------------------------------------------------------------

const VeskEventTable& WXZAtom::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, WXZScatterer::Ids()[WXZScatterer::kZAtomScattPow],
                 &WXZAtom::OnChangeScattPow)},
      nullptr};
  return table;
}

WXZAtom::WXZAtom(wxWindow* parent, ZAtom* zatom) : WXVeskObjBasic(parent), mpZAtom(zatom) {
  BindVeskEvents(EventTable());
  // A size event lays out the row only; the climb to the parents is Layout's.
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { wxWindow::Layout(); });
  const auto& ids = WXZScatterer::Ids();
  mpSizer = new wxBoxSizer(wxHORIZONTAL);
  mpFieldName = new WXFieldZAtomName(this, *zatom, ids[WXZScatterer::kZAtomName], 80);
  mpSizer->Add(mpFieldName, 0, 0, 0);
  mpFieldScattPower = new WXFieldChoice(this, ids[WXZScatterer::kZAtomScattPow], "Type:", 60);
  mpSizer->Add(mpFieldScattPower, 0, 0, 0);
  // Only the type button and the value fields are listed. The name field stays out of the list, so
  // UpdateUI has to refresh it separately.
  mList.Add(mpFieldScattPower);

  ZScatterer& zs = zatom->GetZScatterer();
  const ObjRegistry<ZAtom>& rows = zs.GetZAtomRegistry();
  // The position in the registry decides which coordinates a row has: row 0 shows none, row 1 a
  // bond, row 2 a bond and an angle, and row 3 onwards a dihedral angle as well. The labels take
  // the names that the reference atoms have at this moment.
  const int index = rows.Find(*zatom);
  if (index >= 1)
    AddValueField(&zatom->GetZBondLength(), "Bond(w/" + rows.GetObj(zatom->GetZBondAtom()).GetName() + ")");
  if (index >= 2)
    AddValueField(&zatom->GetZAngle(), "Angle(w/" + rows.GetObj(zatom->GetZAngleAtom()).GetName() + ")");
  if (index >= 3)
    AddValueField(&zatom->GetZDihedralAngle(),
                  "DihedralAngle(w/" + rows.GetObj(zatom->GetZDihedralAngleAtom()).GetName() + ")");
  AddValueField(&zatom->GetOccupancy(), "Occup.");
  SetSizer(mpSizer);
  // Values are copied, then written into the controls, and only then is the row laid out, because
  // the layout takes the windows' current sizes as their minimum.
  VeskUpdate();
  UpdateUI();
  Layout();
}

// Left to the base window's destructor, the children would die after mList, and their destroy
// handlers would search a list that no longer exists.
WXZAtom::~WXZAtom() {
  // The fields' destroy handlers use the child list: they run while it lives.
  DestroyChildren();
}

void WXZAtom::AddValueField(const float* value, const std::string& label) {
  ZScatterer& zs = mpZAtom->GetZScatterer();
  // The address of the model's float identifies the parameter, so value must point into the atom
  // itself and not to a copy.
  const long p = zs.FindPar(value);
  if (p < 0) return;  // a dummy row read from a file has no occupancy
  WXFieldRefPar* field = MakeLabelledParField(this, zs.GetParByIndex(p), label);
  if (field == nullptr) return;
  // A field goes with its parameter; the row must not keep it listed.
  field->Bind(wxEVT_DESTROY, [this, field](wxWindowDestroyEvent& e) {
    // Destroy events propagate upwards from child windows, so this handler also sees those of the
    // field's own label and text control. Only the field's own event may take it off the list.
    if (e.GetEventObject() == field) Forget(field);
    e.Skip();
  });
  mpSizer->Add(field, 0, 0, 0);
  mList.Add(field);
}

// Forgetting a window that is not listed does nothing. Removal moves the last member into the gap,
// so the list order need not match the order on screen.
void WXZAtom::Forget(WXVeskObjBasic* child) {
  if (ListHolds(mList, child)) mList.Remove(child);
}

// No guard is passed. The size handler bound in the constructor calls wxWindow::Layout directly,
// so a resize does not climb to the parents again.
bool WXZAtom::Layout() { return LayoutVeskRow(*this, *mpSizer); }

// Refreshes the copies only and queues no update event; the caller has to see to it that UpdateUI
// follows in the GUI thread.
void WXZAtom::VeskUpdate() { mList.VeskUpdate(); }

void WXZAtom::UpdateUI() {
  mList.UpdateUI();
  mpFieldName->UpdateUI();
  // An atom without a scattering power is a dummy atom and is shown as such.
  const ScatteringPower* power = mpZAtom->GetScatteringPower();
  mpFieldScattPower->SetValue(power != nullptr ? power->GetName() : "Dummy");
}

void WXZAtom::OnChangeScattPow(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  Crystal& crystal = mpZAtom->GetZScatterer().GetCrystal();
  int choice = -1;
  ScatteringPower* power = WXDialogChooseFromRegistry(crystal.GetScatteringPowerRegistry(), this,
                                                      "Choose a new Scattering Power", choice);
  if (power == nullptr) return;
  mpZAtom->SetScatteringPower(power);
  // Both calls are needed, since the row's VeskUpdate does not ask for UpdateUI and the button
  // would keep the old name.
  VeskUpdate();
  UpdateUI();
}

// ---- WXZScatterer -------------------------------------------------------

const std::array<int, WXZScatterer::kNbIds>& WXZScatterer::Ids() {
  // Drawn once, at the first call. Menus, rows and event tables must all take their identifiers
  // from this one array, or events would not find their handlers.
  static const std::array<int, kNbIds> ids = DrawModuleIds<kNbIds>();
  return ids;
}

// Binding this table replaces what the base constructors bound and it continues in no other table,
// so the inherited fix, unfix and randomize commands have to be listed here too.
const VeskEventTable& WXZScatterer::EventTable() {
  // No entry for the update event: a queued update travels up to the
  // crystal panel, which refreshes its children.
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, Ids()[kMenuImportFHZ], &WXZScatterer::OnMenuImportZMatrix),
       VeskEntry(wxEVT_MENU, Ids()[kMenuExportFHZ], &WXZScatterer::OnMenuExportZMatrix),
       VeskEntry(wxEVT_MENU, Ids()[kMenuConvertMolecule], &WXZScatterer::OnMenuConvertToMolecule),
       VeskEntry(wxEVT_MENU, ID_MENU_FIX_ALL, &WXRefinableObj::OnMenuFixAll),
       VeskEntry(wxEVT_MENU, ID_MENU_UNFIX_ALL, &WXRefinableObj::OnMenuUnfixAll),
       VeskEntry(wxEVT_MENU, ID_MENU_RANDOMIZE, &WXRefinableObj::OnMenuRandomize),
       VeskEntry(wxEVT_MENU, Ids()[kMenuLimitsBond], &WXZScatterer::OnMenuSetLimits),
       VeskEntry(wxEVT_MENU, Ids()[kMenuLimitsAngle], &WXZScatterer::OnMenuSetLimits),
       VeskEntry(wxEVT_MENU, Ids()[kMenuLimitsDihed], &WXZScatterer::OnMenuSetLimits),
       VeskEntry(wxEVT_MENU, Ids()[kMenuAddAtom], &WXZScatterer::OnMenuAddZAtom),
       VeskEntry(wxEVT_MENU, Ids()[kMenuChangePivot], &WXZScatterer::OnMenuChangePivotAtom)},
      nullptr};
  return table;
}

WXZScatterer::WXZScatterer(wxWindow* parent, ZScatterer* zscatterer)
    : WXScatterer(parent, zscatterer), mpZScatterer(zscatterer) {
  BindVeskEvents(EventTable());
  const auto& ids = Ids();
  // Each item added below relies on an entry with the same identifier in EventTable; without one,
  // the command reaches no handler of this panel.
  WXVeskMenuBar& bar = *mpObjMenuBar;
  bar.AddMenu("Import/Export", ids[kMenuFile]);
  bar.AddMenuItem(ids[kMenuFile], ids[kMenuImportFHZ], "Import Fenske-Hall Zmatrix");
  bar.AddMenuItem(ids[kMenuFile], ids[kMenuExportFHZ], "Save as Fenske-Hall Zmatrix");
  bar.AddMenuItem(ids[kMenuFile], ids[kMenuConvertMolecule], "Convert to Molecule");
  bar.AddMenu("Parameters", KEY_MENU_PARAMETERS);
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_UNFIX_ALL, "Unfix all");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_RANDOMIZE, "Randomize Configuration");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ids[kMenuLimitsBond], "Set limits (relative) on all bondlengths");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ids[kMenuLimitsAngle], "Set limits (relative) on all bond angles");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ids[kMenuLimitsDihed],
                  "Set limits (relative) on all dihedral angles");
  bar.AddMenu("Atom", ids[kMenuAtom]);
  bar.AddMenuItem(ids[kMenuAtom], ids[kMenuAddAtom], "Add an Atom");
  bar.AddMenuItem(ids[kMenuAtom], ids[kMenuChangePivot], "Change Pivot Atom");

  // The qualified call runs RefinableObj's own Print, even where a derived class overrides it.
  zscatterer->RefinableObj::Print();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (const char* angle : {"Phi", "Chi", "Psi"}) {
    RefinablePar* par = zscatterer->GetPar(angle);
    if (par == nullptr) continue;
    if (WXFieldRefPar* field = MakeLabelledParField(this, *par, std::string(angle) + ":")) {
      row->Add(field, 0, wxALIGN_CENTER, 0);
      // Added to the list directly, because AddChild would also put the field into the column
      // instead of this horizontal row. An angle without a parameter is left out.
      mList.Add(field);
    }
  }
  mpSizer->Add(row, 0, 0, 0);
  mpWXZAtomRegistry = zscatterer->GetZAtomRegistry().WXCreate(this);
  // WXCreate may give no panel, and then the scatterer is shown without its atom rows.
  if (mpWXZAtomRegistry != nullptr) AddChild(mpWXZAtomRegistry);
  VeskUpdate();
  Layout();
}

void WXZScatterer::OnMenuAddZAtom(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  ZScatterer& zs = *mpZScatterer;
  ObjRegistry<ZAtom>& rows = zs.GetZAtomRegistry();
  const int n = rows.GetNb();
  int chosen = -1;
  const ScatteringPower* power = WXDialogChooseFromRegistry(
      zs.GetCrystal().GetScatteringPowerRegistry(), this, "Choose an atom type (ScatteringPower):", chosen);
  if (power == nullptr) return;
  // References that are not asked for stay 0. The first atom needs none, the second a bond, the
  // third also an angle, and later ones a dihedral angle too.
  int bondAtom = 0, angleAtom = 0, dihedAtom = 0;
  float bond = 0, angle = 0, dihed = 0;
  if (n > 0) {
    if (WXDialogChooseFromRegistry(rows, this, "Choose the bonded atom", bondAtom) == nullptr) return;
    if (!AskNumber(this, "Enter bond length (Angstroems)", "Bond length", "1.5", bond)) return;
  }
  if (n > 1) {
    if (WXDialogChooseFromRegistry(rows, this, "Angle Atom", angleAtom) == nullptr) return;
    if (!AskNumber(this, "Enter bond angle (degrees)", "Bond Angle", "110", angle)) return;
  }
  if (n > 2) {
    if (WXDialogChooseFromRegistry(rows, this, "Dihedral angle Atom", dihedAtom) == nullptr) return;
    if (!AskNumber(this, "Enter dihedral angle (degrees)", "Dihedral Angle", "0", dihed)) return;
  }
  // The comparisons depend on n because unasked indexes are 0: with one row, bondAtom and
  // angleAtom are both 0 and would be refused wrongly.
  if ((n > 1 && bondAtom == angleAtom) ||
      (n > 2 && (bondAtom == dihedAtom || angleAtom == dihedAtom))) {
    ShowWhooops(this, "Bond, angle an dihedral atoms *must* be different");
    return;
  }
  char number[16];
  // The new atom is named after its scattering power and the next component number: with power "C"
  // and 4 components it becomes "C5".
  std::snprintf(number, sizeof number, "%d", zs.GetNbComponent() + 1);
  zs.AddAtom(power->GetName() + number, power, bondAtom, bond, angleAtom,
             static_cast<float>(angle * kDegToRad), dihedAtom, static_cast<float>(dihed * kDegToRad), 1.f);
  VeskUpdate();
}

void WXZScatterer::OnMenuSetLimits(wxCommandEvent& event) {
  if (RefuseDuringRun(this)) return;
  static const char* const kAnglePrompt =
      "Enter maximum shift in Degrees\n The limits are taken symmetrically around current position:\n "
      "X0-l < X < X0+l ";
  // One handler serves three menu items, and the identifier selects title, prompt and parameter
  // type. Another identifier returns before the still unset title and type are used.
  const int id = event.GetId();
  const char* title;
  const char* prompt = kAnglePrompt;
  const RefParType* type;
  bool isAngle = true;
  if (id == Ids()[kMenuLimitsBond]) {
    title = "Set limits (relative) for bondlengths";
    prompt =
        "Enter maximum shift in Angstroems\n The limits are taken symmetrically around current "
        "position:\n X0-l < X < X0+l ";
    type = gRefParTypeBondLengths;
    isAngle = false;
  } else if (id == Ids()[kMenuLimitsAngle]) {
    title = "Set limits (relative) for bond angles";
    type = gRefParTypeBondAngles;
  } else if (id == Ids()[kMenuLimitsDihed]) {
    title = "Set limits (relative) for dihedral angles";
    type = gRefParTypeDihedralAngles;
  } else {
    return;
  }
  float limit = 0;
  if (!AskNumber(this, prompt, title, ".1", limit)) return;
  if (!(limit > 0)) {
    ShowWhooops(this, "Limit must be > 0 !");
    return;
  }
  // Bond limits stay in Angstroems, while angle limits are converted. An entry of .1 for angles
  // becomes about 0.00175, passed on as -0.00175 and +0.00175.
  if (isAngle) limit = static_cast<float>(limit * kDegToRad);
  mpZScatterer->SetLimitsRelative(type, -limit, limit);
}

void WXZScatterer::OnMenuChangePivotAtom(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  int chosen = -1;
  if (WXDialogChooseFromRegistry(mpZScatterer->GetZAtomRegistry(), this, "Choose the new Pivot atom",
                                 chosen) == nullptr)
    return;
  // The chooser has set chosen to the index of the picked row, which is how the Z-matrix
  // identifies its pivot.
  mpZScatterer->SetPivotAtom(chosen);
}

void WXZScatterer::OnMenuImportZMatrix(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file", "", "", "*.fhz", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string path = dialog.GetPath().utf8_string();
  // A FIFO or a device would never end.
  const std::string refusal = DataFileRefusal(path);
  std::ifstream in;
  if (refusal.empty()) in.open(path);
  // A stream that was never opened still tests as good, so the refusal has to be tested as well as
  // the stream.
  if (!refusal.empty() || !in) {
    ShowWhooops(this, "WXZScatterer::OnMenuImportZMatrix() : Error opening file for input:" + path +
                          (refusal.empty() ? "" : ": " + refusal));
    return;
  }
  // The import checks the whole file before it adds a row: a refused file
  // leaves the Z-matrix as it was.
  try {
    mpZScatterer->ImportFenskeHallZMatrix(in);
  } catch (const std::exception& e) {
    ShowWhooops(this, "The Z-matrix could not be read from " + path + ": " + e.what());
    return;
  }
  VeskUpdate();
}

void WXZScatterer::OnMenuExportZMatrix(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file", "", "", "*.fhz", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string path = dialog.GetPath().utf8_string();
  // The text is completed in memory first, so an export that throws has not yet touched the chosen
  // file.
  std::ostringstream text;
  mpZScatterer->ExportFenskeHallZMatrix(text);
  // Written whole: a failed write keeps the previous file.
  if (!WriteFileReplacing(path, text.str()))
    ShowWhooops(this, "WXZScatterer::OnMenuExportZMatrix() : Error opening file for output:" + path);
}

void WXZScatterer::OnMenuConvertToMolecule(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  if (mpZScatterer->GetNbZAtom() == 0) {
    ShowWhooops(this, "This Z-matrix has no atom: there is no molecule to make from it.");
    return;
  }
  // This command runs inside this panel's own menu, and removing the
  // Z-matrix from its crystal destroys this panel: the work is posted to the
  // crystal's panel, which outlives it, and runs once the menu has returned.
  // Nothing of this panel is used there.
  Crystal* crystal = &mpZScatterer->GetCrystal();
  // Copied into a local so that the posted lambda captures the pointer and not this panel.
  ZScatterer* zscatterer = mpZScatterer;
  wxWindow* runner = FromOpaquePanel(crystal->GetWXObj());
  // Without a crystal panel the top-level window runs the work, as it too is not destroyed along
  // with this panel.
  if (runner == nullptr) runner = wxGetTopLevelParent(this);
  runner->CallAfter([runner, crystal, zscatterer] {
    // The deferred call is outside the event table's wrapper, so it needs its own catch. Pending
    // input was already validated when the menu command started, hence false.
    RunVeskCommand(runner, [crystal, zscatterer] {
      // Removed meanwhile (the call waited in the queue): nothing to do.
      if (crystal->GetScattererRegistry().Find(*zscatterer) < 0) return;
      // The molecule is built before anything is removed, so a failed conversion leaves the
      // crystal unchanged. Until release hands it to the crystal, the unique_ptr deletes it if a
      // step throws.
      std::unique_ptr<Molecule> molecule(ZScatterer2Molecule(zscatterer));
      crystal->RemoveScatterer(zscatterer);
      crystal->AddScatterer(molecule.release());
      crystal->UpdateDisplay();
    }, false);
  });
}

// ---- Hooks --------------------------------------------------------------

void InstallZAtomRowHooks() { InstallPanelHooks<ZAtom, WXZAtom, WXZAtom>(); }
// Names the same model and row types as the installation, so that both concern the same hooks.
void RemoveZAtomRowHooks() { RemovePanelHooks<ZAtom, WXZAtom>(); }

}  // namespace Varnex
