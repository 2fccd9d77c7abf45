/*
 * Provides the panels for what a powder pattern is made of: the interpolated background, the
 * crystalline phase, its March-Dollase texture and one row per texture phase. They nest, the phase
 * panel holding the texture panel, which holds the registry of rows. The objects create their
 * panels through hooks, so AddPowderComponentPanels and InstallPowderComponentHooks have to run
 * before such panels are asked for. Fields are built on the objects' own parameters, and menu
 * commands are refused while a run is active.
 */
#include "gui/wxPowderPatternComponents.h"

#include <wx/filedlg.h>

#include <sstream>

#include "core/FileSave.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxRegistry.h"
#include "gui/wxScatteringDataCrystal.h"

namespace Varnex {

namespace {

// The green of the component names.
const wxColour kComponentNameColour(0, 255, 0);

// Widths of the phase's profile fields.
constexpr int kProfileWidth = 90;
constexpr int kEtaWidth = 50;
constexpr int kTextureFieldWidth = 50;

}  // namespace

// Drawn on the first call and kept, so later callers get the same four identifiers.
const std::array<int, 4>& PowderComponentIds() {
  static const std::array<int, 4> ids = DrawModuleIds<4>();
  return ids;
}

// Returns null when the parameter gives no field or one of another class; the callers then leave
// that field out.
WXFieldRefPar* MakeLabelledParField(wxWindow* parent, RefinablePar& par, const std::string& label,
                                    int width) {
  WXFieldRefPar* opaque = par.WXCreate(parent);
  auto* field = opaque ? dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(opaque)) : nullptr;
  if (field == nullptr) return nullptr;
  // The width is set before the label because setting the label does the layout, which has to see
  // the final size.
  field->GetTextCtrl()->SetInitialSize(wxSize(width, -1));
  // An "R" is appended to the caller's text, so "U:" becomes "U:R".
  field->SetLabel(label + "R");  // also lays the field out again
  return field;
}

// ---- WXPowderPatternBackground --------------------------------------------

const VeskEventTable& WXPowderPatternBackground::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, ID_POWDERBACKGD_IMPORT,
                 &WXPowderPatternBackground::OnMenuImportUserBackground),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI)},
      nullptr};
  return table;
}

WXPowderPatternBackground::WXPowderPatternBackground(wxWindow* parent,
                                                     PowderPatternBackground* background)
    : WXRefinableObj(parent, background), mpBackground(background) {
  BindVeskEvents(EventTable());
  mpNameField->SetForegroundColour(kComponentNameColour);
  mpObjMenuBar->AddMenu("Object", KEY_MENU_OBJECT);
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, ID_POWDERBACKGD_IMPORT, "Import");
  Layout();
}

void WXPowderPatternBackground::OnMenuImportUserBackground(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose background file with 2Theta Ibackgd", "", "", "*.*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Cancel leaves the background as it is.
  if (dialog.ShowModal() != wxID_OK) return;
  // The reader keeps the old points when the file cannot be read; its
  // exception reaches the user through the command's message box.
  mpBackground->ImportUserBackground(dialog.GetPath().utf8_string());
}

// ---- WXPowderPatternDiffraction -------------------------------------------

const VeskEventTable& WXPowderPatternDiffraction::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, ID_POWDERDIFF_CRYSTAL, &WXPowderPatternDiffraction::OnChangeCrystal),
       VeskEntry(wxEVT_MENU, ID_POWDERDIFF_SAVEHKLFCALC,
                 &WXPowderPatternDiffraction::OnMenuSaveHKLFcalc),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI)},
      nullptr};
  return table;
}

WXPowderPatternDiffraction::WXPowderPatternDiffraction(wxWindow* parent,
                                                       PowderPatternDiffraction* phase)
    : WXRefinableObj(parent, phase), mpPowderPatternDiffraction(phase) {
  BindVeskEvents(EventTable());
  mpNameField->SetForegroundColour(kComponentNameColour);
  mpObjMenuBar->AddMenu("Object", KEY_MENU_OBJECT);
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, ID_POWDERDIFF_SAVEHKLFCALC, "Save HKL Fcalc");

  // Created without a crystal name; UpdateUI fills it in from the phase.
  mpFieldCrystal = new WXFieldChoice(this, ID_POWDERDIFF_CRYSTAL, "Crystal:", 300);
  AddChild(mpFieldCrystal);

  struct ProfileField {
    const char* label;
    const char* name;
    int width;
  };
  // The label is what the user sees, the name is the key for GetPar. A name that does not match a
  // parameter of the phase makes its field disappear without a message.
  static const ProfileField kProfile[5] = {{"U:", "U", kProfileWidth},
                                           {"V:", "V", kProfileWidth},
                                           {"W:", "W", kProfileWidth},
                                           {"Eta0:", "Eta0", kEtaWidth},
                                           {"Eta1:", "Eta1", kEtaWidth}};
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (const ProfileField& f : kProfile) {
    RefinablePar* par = phase->GetPar(f.name);
    if (par == nullptr) continue;
    if (WXFieldRefPar* field = MakeLabelledParField(this, *par, f.label, f.width)) {
      row->Add(field, 0, 0, 0);
      // The fields share one row sizer, so they are entered in the child list by hand for the
      // updates to reach them.
      mList.Add(field);
    }
  }
  mpSizer->Add(row, 0, 0, 0);

  // Optional like the profile fields: without this parameter the panel is built without the line.
  if (RefinablePar* biso = phase->GetPar("Global Biso"))
    if (WXFieldRefPar* opaque = biso->WXCreate(this)) AddChild(FromOpaquePanel(opaque));

  // Made through the texture's own panel hook, so the texture keeps it as
  // its panel (and forgets it when it goes).
  TextureMarchDollase& texture = phase->GetTexture();
  // The qualified call selects the base-class function even where TextureMarchDollase declares a
  // WXCreate of its own.
  if (WXRefinableObj* opaque = texture.RefinableObj::WXCreate(this)) {
    // The typed pointer is null if the hook made a panel of another class; that panel is still
    // added as a child.
    mpTexturePanel = dynamic_cast<WXTextureMarchDollase*>(FromOpaquePanel(opaque));
    AddChild(FromOpaquePanel(opaque));
  }
  // Runs once the fields and the texture panel exist, so that they hold current values before the
  // layout.
  VeskUpdate();
  Layout();
}

void WXPowderPatternDiffraction::UpdateUI() {
  // Asked again at each refresh, so the field follows a crystal that was chosen or renamed
  // elsewhere.
  ShowCrystalOf(*mpPowderPatternDiffraction, mpFieldCrystal);
  WXRefinableObj::UpdateUI();
}

void WXPowderPatternDiffraction::OnChangeCrystal(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // The update is skipped when no crystal was chosen, as nothing has changed then.
  if (ChooseCrystalFor(*mpPowderPatternDiffraction, this)) VeskUpdate();
}

void WXPowderPatternDiffraction::OnMenuSaveHKLFcalc(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file to save to", "", "", "*.txt",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  // The reflections are printed to memory first, so an exception on the way leaves the chosen file
  // untouched.
  std::ostringstream text;
  mpPowderPatternDiffraction->PrintFhklCalc(text);
  const std::string path = dialog.GetPath().utf8_string();
  if (!WriteFileReplacing(path, text.str()))
    ShowWhooops(this, "Could not write " + path + ": nothing was saved.");
}

// ---- WXTextureMarchDollase ------------------------------------------------

const VeskEventTable& WXTextureMarchDollase::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, ID_TEXTURE_ADDPHASE, &WXTextureMarchDollase::OnAddTexturePhase),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI)},
      nullptr};
  return table;
}

WXTextureMarchDollase::WXTextureMarchDollase(wxWindow* parent, TextureMarchDollase* texture)
    : WXRefinableObj(parent, texture), mpTextureMarchDollase(texture) {
  BindVeskEvents(EventTable());
  mpObjMenuBar->AddMenu("Phases", KEY_MENU_OBJECT);
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, ID_TEXTURE_ADDPHASE, "Add Phase");
  // The registry's panel shows the texture phases, whose rows come from the hook set in
  // InstallPowderComponentHooks.
  if (WXRegistry<TexturePhaseMarchDollase>* phases = texture->GetPhaseRegistry().WXCreate(this))
    AddChild(phases);
  Layout();
}

void WXTextureMarchDollase::OnAddTexturePhase(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // No dialog is shown: the phase starts from these fixed values, and the user edits them in its
  // row.
  mpTextureMarchDollase->AddPhase(0.f, 1.f, 1.f, 0.f, 0.f);
}

// ---- WXTexturePhaseMarchDollase -------------------------------------------

WXTexturePhaseMarchDollase::WXTexturePhaseMarchDollase(wxWindow* parent,
                                                       TexturePhaseMarchDollase* phase,
                                                       TextureMarchDollase* texture)
    : WXVeskObjBasic(parent), mpTexturePhase(phase) {
  mpSizer = new wxBoxSizer(wxHORIZONTAL);
  // The texture holds the phases' parameters five by five, in the order of
  // its phase registry: fraction, March coefficient, h, k, l.
  static const char* const kLabels[5] = {"fraction", "March Coeff.", "H", "K", "L"};
  // The position in the registry locates the phase's parameters, so the phase has to be registered
  // before its row is made. A negative index means it was not found, and the loop then adds no
  // field.
  const int index = texture->GetPhaseRegistry().Find(*phase);
  for (int j = 0; j < 5 && index >= 0; ++j) {
    // For the third phase, index 2, the parameters are 10 to 14; j = 1 gives 11, its March
    // coefficient.
    const long parIndex = 5L * index + j;
    // Stops when the texture holds fewer parameters than the registry suggests, so GetParByIndex
    // is not called past the end.
    if (parIndex >= texture->GetNbPar()) break;
    RefinablePar& par = texture->GetParByIndex(parIndex);
    if (WXFieldRefPar* field = MakeLabelledParField(this, par, kLabels[j], kTextureFieldWidth)) {
      mpSizer->Add(field, 0, 0, 0);
      mList.Add(field);
    }
  }
  SetSizer(mpSizer);
  VeskUpdate();
  Layout();
}

// Tells the phase that its row is gone. The call goes through the stored pointer, so the phase
// must outlive the row.
WXTexturePhaseMarchDollase::~WXTexturePhaseMarchDollase() { mpTexturePhase->WXNotifyDelete(); }

WXFieldRefPar* WXTexturePhaseMarchDollase::GetField(unsigned i) const {
  // The index counts the fields actually made. It matches the label order, 0 for the fraction up
  // to 4 for L, as long as none was skipped in the constructor. Past the end the result is null.
  return i < mList.GetNb() ? dynamic_cast<WXFieldRefPar*>(mList.Get(i)) : nullptr;
}

bool WXTexturePhaseMarchDollase::Layout() { return LayoutVeskRow(*this, *mpSizer, &mIsLayingOut); }

// The row has no values of its own to refresh, so this and UpdateUI just pass the call to the
// fields.
void WXTexturePhaseMarchDollase::VeskUpdate() { mList.VeskUpdate(); }

void WXTexturePhaseMarchDollase::UpdateUI() { mList.UpdateUI(); }

// ---- Hooks ------------------------------------------------------------------

void AddPowderComponentPanels() {
  // These three classes have panels derived from WXRefinableObj and share one registration helper;
  // the texture phase, whose row is not such a panel, gets its hooks separately below.
  AddRefinableObjPanel<PowderPatternBackground, WXPowderPatternBackground>();
  AddRefinableObjPanel<PowderPatternDiffraction, WXPowderPatternDiffraction>();
  AddRefinableObjPanel<TextureMarchDollase, WXTextureMarchDollase>();
}

void InstallPowderComponentHooks() {
  using RowHooks = PanelHooks<TexturePhaseMarchDollase, WXTexturePhaseMarchDollase>;
  // The hook receives the phase alone, while the row also needs the texture that holds the
  // parameters, so it is fetched from the phase.
  RowHooks::create = [](wxWindow* parent,
                        TexturePhaseMarchDollase& phase) -> WXTexturePhaseMarchDollase* {
    // Kept as a pointer to the base class, the type that is handed to ToOpaquePanel for the
    // conversion.
    WXVeskObjBasic* row = new WXTexturePhaseMarchDollase(parent, &phase, &phase.GetTexture());
    return ToOpaquePanel<WXTexturePhaseMarchDollase>(row);
  };
  // Adds the hooks for calls on an existing row; the creator above is set by hand because of its
  // extra argument.
  InstallPanelCallHooks<TexturePhaseMarchDollase, WXTexturePhaseMarchDollase>();
}

void RemovePowderComponentHooks() {
  // The counterpart of InstallPowderComponentHooks; it leaves the registrations of
  // AddPowderComponentPanels alone.
  RemovePanelHooks<TexturePhaseMarchDollase, WXTexturePhaseMarchDollase>();
}

}  // namespace Varnex
