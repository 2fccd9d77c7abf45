/*
 * Builds the control panel of a powder pattern and turns its menu commands into calls on the
 * PowderPattern it holds. The constructor draws the identifiers, fills the menus and creates the
 * fields, several of which point straight at members of the panel. VeskUpdate then prepares the
 * pattern, refreshes those members, feeds the graph and lets the base class pass the values on to
 * the child fields; UpdateUI brings the window itself up to date. A command checks for an active
 * run, asks for its input, and changes the pattern once that input is accepted. The graph pointer
 * is shared between threads and is read or written under mGraphLock.
 */
#include "gui/wxPowderPattern.h"

#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <tuple>
#include <utility>

#include "core/FileSave.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "gui/FieldText.h"
#include "gui/GuiRunState.h"
#include "gui/wxPowderPatternGraph.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

// Pi / 180. The dialogs take degrees while the pattern is given radians, so 180 typed becomes
// about 3.14159.
constexpr double kDegToRad = 0.017453292519943295;

// One text-entry dialog at the default place; false on Cancel.
bool AskText(wxWindow* parent, const char* prompt, const char* title, const char* initial, std::string& text) {
  wxTextEntryDialog dialog(parent, prompt, title, initial, wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Reached on OK alone, so the caller's string keeps its old content after Cancel.
  text = dialog.GetValue().utf8_string();
  return true;
}

// A typed number (prefix rule, "abc" reads 0); false with a message when it
// is not a finite value.
bool ReadReal(wxWindow* parent, const std::string& text, float& value) {
  // On success nothing is shown; on failure the user has already been told, and the caller just
  // returns.
  if (ReadFieldReal(text, 1.f, value)) return true;
  ShowWhooops(parent, "\"" + text + "\" is not a finite number: nothing is changed.");
  return false;
}

}  // namespace

// The identifiers are drawn on the first call and kept in a static, so the menus, the event table
// and the handlers see the same numbers. The enumerators of the header are indexes into this
// array, not identifiers themselves: ID_POWDER_MENU_GRAPH is 2 and stands for the third number
// drawn.
const std::array<int, WXPowderPattern::kNbId>& WXPowderPattern::Ids() {
  static const std::array<int, kNbId> ids = DrawModuleIds<kNbId>();
  return ids;
}

const VeskEventTable& WXPowderPattern::EventTable() {
  using W = WXPowderPattern;
  const auto& id = Ids();
  // Built once and shared by all panels of this class. A new command needs an enumerator before
  // kNbId, an entry here and a menu item in the constructor; with one of the last two left out,
  // the item does nothing or cannot be chosen.
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, ID_COLLAPSE_BUTTON, &WXVeskObj::OnCollapseButton),
       VeskEntry(wxEVT_MENU, ID_MENU_FIX_ALL, &WXRefinableObj::OnMenuFixAll),
       VeskEntry(wxEVT_MENU, ID_MENU_UNFIX_ALL, &WXRefinableObj::OnMenuUnfixAll),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_COMP_ADDBACKGD], &W::OnMenuAddCompBackgd),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_COMP_ADDCRYSTAL], &W::OnMenuAddCompVesk),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_GRAPH], &W::OnMenuShowGraph),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_SAVETEXT], &W::OnMenuSaveText),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_SIMULATE], &W::OnMenuSimulate),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_FULLPROF], &W::OnMenuImportFullProf),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_PSI], &W::OnMenuImportPSI),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_ILL], &W::OnMenuImportILL),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_XDD], &W::OnMenuImportXdd),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_CPI], &W::OnMenuImportCPI),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_FULLPROF4], &W::OnMenuImportFullProf4),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_MULTIDETECTORLLBG42], &W::OnMenuImportMultiDetectorLLBG42),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_2THETAOBSSIGMA], &W::OnMenuImport2ThetaObsSigma),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_IMPORT_2THETAOBS], &W::OnMenuImport2ThetaObs),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_FITSCALE_R], &W::OnMenuFitScaleForR),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_FITSCALE_RW], &W::OnMenuFitScaleForRw),
       // The thirteen radiation items, one handler (their identifiers follow
       // one another).
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_RADIATION_XRAY], &W::OnMenuSetWavelength,
                 id[ID_POWDER_MENU_TUBE_CRA1]),
       VeskEntry(wxEVT_MENU, id[ID_POWDER_MENU_ADD_2THETA_EXCLUDE], &W::OnMenuAdd2ThetaExclude),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI)},
      nullptr};
  return table;
}

WXPowderPattern::WXPowderPattern(wxWindow* parent, PowderPattern* pattern)
    : WXRefinableObj(parent, pattern), mpPowderPattern(pattern) {
  BindVeskEvents(EventTable());
  mpNameField->SetForegroundColour(wxColour(255, 0, 0));
  const auto& id = Ids();
  // The menu bar belongs to the base class and exists by now. An item is filed under the key of
  // its menu, so AddMenu comes before the items that use that key.
  WXVeskMenuBar& bar = *mpObjMenuBar;
  bar.AddMenu("Data", KEY_MENU_OBJECT);
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_SAVETEXT], "Save spectrum (text)");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_SIMULATE], "Simulation mode (no obs. spectrum)");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_FULLPROF], "Import Fullprof Pattern");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_PSI], "Import PSI(DMC) Pattern");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_ILL], "Import ILL(D1A-D1B) Pattern (D1A5)");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_XDD], "Import Xdd Pattern");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_CPI], "Import Sietronics CPI Pattern");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_FULLPROF4], "Import FullProf format #4");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_MULTIDETECTORLLBG42],
                  "Import Multi-Detector Format (LLB G42)");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_2THETAOBSSIGMA], "Import 2Theta-Obs-Sigma Pattern");
  bar.AddMenuItem(KEY_MENU_OBJECT, id[ID_POWDER_MENU_IMPORT_2THETAOBS], "Import 2Theta-Obs Pattern");
  bar.AddMenu("Parameters", KEY_MENU_PARAMETERS);
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
  // The Components, Radiation and Pattern menus take their keys from the same drawn array as the
  // items, while Data and Parameters use shared constants.
  const int components = id[KEY_POWDER_MENU_COMPONENTS];
  bar.AddMenu("Components", components);
  bar.AddMenuItem(components, id[ID_POWDER_MENU_COMP_ADDBACKGD], "Add Interpolated Background");
  bar.AddMenuItem(components, id[ID_POWDER_MENU_COMP_ADDCRYSTAL], "Add Crystalline Phase");
  const int radiation = id[KEY_POWDER_MENU_RADIATION];
  bar.AddMenu("Radiation", radiation);
  bar.AddMenuItem(radiation, id[ID_POWDER_MENU_RADIATION_NEUTRON], "Neutron");
  bar.AddMenuItem(radiation, id[ID_POWDER_MENU_RADIATION_XRAY], "X-Rays");
  bar.AddMenuItem(radiation, id[ID_POWDER_MENU_WAVELENGTH_MONO], "Monochromatic Wavelength");
  const char* tubes[] = {"Ag", "Mo", "Cu", "Fe", "Cr"};
  // Relies on the enumerators listing both tube groups in the order of this array. For i = 2 the
  // identifiers are those of TUBE_CU and TUBE_CUA1, with the labels "X-Ray Tube Cu Ka12" and
  // "X-Ray Tube Cu Ka1".
  for (int i = 0; i < 5; ++i) {
    bar.AddMenuItem(radiation, id[ID_POWDER_MENU_TUBE_AG + i], std::string("X-Ray Tube ") + tubes[i] + " Ka12");
    bar.AddMenuItem(radiation, id[ID_POWDER_MENU_TUBE_AGA1 + i], std::string("X-Ray Tube ") + tubes[i] + " Ka1");
  }
  const int patternMenu = id[KEY_POWDER_MENU_PATTERN];
  bar.AddMenu("Pattern", patternMenu);
  bar.AddMenuItem(patternMenu, id[ID_POWDER_MENU_GRAPH], "Show Graph");
  bar.AddMenuItem(patternMenu, id[ID_POWDER_MENU_FITSCALE_R], "Fit Scale for R");
  bar.AddMenuItem(patternMenu, id[ID_POWDER_MENU_FITSCALE_RW], "Fit Scale for Rw");
  bar.AddMenuItem(patternMenu, id[ID_POWDER_MENU_ADD_2THETA_EXCLUDE], "Add 2Theta excluded region");

  // The radiation row.
  if (WXRefinableObj* row = pattern->GetRadiation().WXCreate(this)) AddChild(FromOpaquePanel(row));
  // The three 2theta corrections in one row.
  auto* corrections = new wxBoxSizer(wxHORIZONTAL);
  mpSizer->Add(corrections, 0, 0, 0);
  const std::pair<const char*, const char*> pars[] = {
      {"2Theta0", "2theta zero:"}, {"2ThetaDispl", "2theta displacement:"}, {"2ThetaTransp", "2theta transparency:"}};
  // The parameters are looked up by name; one that the pattern does not have, or whose field is of
  // another class, is left out and the rest of the row is still built.
  for (const auto& [name, label] : pars) {
    RefinablePar* par = pattern->GetPar(name);
    if (par == nullptr) continue;
    auto* field = dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(par->WXCreate(this)));
    if (field == nullptr) continue;
    field->SetLabel(std::string(label));
    field->GetTextCtrl()->SetMinSize(wxSize(90, -1));
    field->GetTextCtrl()->SetSize(90, -1);
    field->Layout();
    corrections->Add(field, 0, 0, 0);
    // The field sits in the row's sizer, not directly in the panel's, so it is entered in the
    // child list by hand.
    mList.Add(field);
  }
  // The cut-off: a plain member of the pattern that no clock follows. An
  // edit stores it and clicks the 2theta-correction clock, so that the
  // profiles, the points used and chi-square are computed again.
  mMaxSinThetaOvLambda = pattern->GetMaxSinThetaOvLambda();
  AddChild(new WXFieldPar<float>(this, "Max Sin(theta)/lambda:", -1, &mMaxSinThetaOvLambda, 50, [this] {
    mpPowderPattern->SetMaxSinThetaOvLambda(mMaxSinThetaOvLambda);
    if (RefinablePar* zero = mpPowderPattern->GetPar("2Theta0")) zero->Click();
  }));
  // The read-outs.
  auto* stats = new wxBoxSizer(wxHORIZONTAL);
  mpSizer->Add(stats, 0, 0, 0);
  // The fields are given the addresses of the members, so VeskUpdate has only to assign the
  // members for new figures to be available to them.
  const std::tuple<const char*, float*, int> readouts[] = {
      {"Chi^2", &mChi2, 100}, {"GoF", &mGoF, 70}, {"Rwp", &mRwp, 70}, {"Rp", &mRp, 70}};
  for (const auto& [label, value, width] : readouts) {
    auto* field = new WXFieldPar<float>(this, label, -1, value, width);
    stats->Add(field, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
    mList.Add(field);
  }
  // The components.
  mpComponentRegistryPanel = pattern->GetPowderPatternComponentRegistry().WXCreate(this);
  if (mpComponentRegistryPanel != nullptr) AddChild(mpComponentRegistryPanel);
  // Comes after all children are in place, so that the read-outs and fields have real values
  // before the first layout.
  VeskUpdate();
  Layout();
}

// The graph has to be detached here, in the body. The members, mGraphLock included, are destroyed
// before the wxWindow base deletes its child windows, so a graph still attached would call
// NotifyDeleteGraph on a panel whose lock is gone.
WXPowderPattern::~WXPowderPattern() {
  WXPowderPatternGraph* graph;
  {
    // The pointer is taken and cleared under the lock, but DetachPanel is called after the block.
    // std::mutex is not recursive, so a call back into this panel with the lock still held would
    // hang.
    std::lock_guard<std::mutex> lock(mGraphLock);
    graph = mpGraph;
    mpGraph = nullptr;
  }
  // Its frame is a child window of this panel and goes with it.
  if (graph != nullptr) graph->DetachPanel();
}

void WXPowderPattern::NotifyDeleteGraph() {
  // Waits for a VeskUpdate that is feeding the graph in another thread, so the graph is not
  // destroyed while its data is being set.
  std::lock_guard<std::mutex> lock(mGraphLock);
  mpGraph = nullptr;
}

WXPowderPatternGraph* WXPowderPattern::GetGraph() {
  // The lock covers the read of the pointer, not its later use. Code that goes on to use the graph
  // from a worker must hold mGraphLock throughout, as VeskUpdate does.
  std::lock_guard<std::mutex> lock(mGraphLock);
  return mpGraph;
}

void WXPowderPattern::VeskUpdate() {
  // Typed text reaches the library first; the widgets belong to the GUI
  // thread, so a worker skips this.
  if (wxThread::IsMain()) WXVeskValidateAllUserInput();
  PowderPattern& p = *mpPowderPattern;
  // Comes before the figures are read, so that they belong to the pattern as it stands now,
  // including text validated just above.
  p.Prepare();
  mChi2 = p.GetChi2();
  const unsigned long used = p.GetNbPointUsed();
  // Chi-square per point used: 1500 over 1000 points gives 1.5. With no point used the result is 0
  // instead of a division by zero.
  mGoF = used > 0 ? mChi2 / static_cast<float>(used) : 0.f;
  mRwp = p.GetRw();
  mRp = p.GetR();
  // Phases without a reflection in the range contribute nothing: the
  // figures would read 0, which is no fit. They are not available.
  int nbPhase = 0, nbWithout = 0;
  // Counts the crystalline phases alone; a background fails the cast and is passed over.
  for (int i = 0; i < p.GetNbPowderPatternComponent(); ++i)
    if (const auto* phase = dynamic_cast<const PowderPatternDiffraction*>(&p.GetPowderPatternComponent(i))) {
      ++nbPhase;
      nbWithout += phase->HasNoReflectionInRange() ? 1 : 0;
    }
  // One phase with reflections is enough to keep the figures: 1 of 2 without leaves them, 2 of 2
  // replaces them with NaN. A pattern holding just a background has nbPhase 0 and keeps its
  // figures too.
  if (nbPhase > 0 && nbWithout == nbPhase) mChi2 = mGoF = mRwp = mRp = std::numeric_limits<float>::quiet_NaN();
  {
    // Held for the whole hand-over and not just for the test, because the graph's destructor needs
    // the same lock and so cannot finish in between.
    std::lock_guard<std::mutex> lock(mGraphLock);
    if (mpGraph != nullptr) {
      VeskVector<float> sigma(p.GetPowderPatternVariance());
      float* s = sigma.data();
      // The graph wants standard deviations, not variances: 4 becomes 2. A negative variance,
      // which has no real root, becomes 0.
      for (long i = 0; i < sigma.size(); ++i) s[i] = s[i] >= 0 ? std::sqrt(s[i]) : 0.f;
      mpGraph->SetPattern(p.GetPowderPatternObs(), p.GetPowderPatternCalc(), p.Get2ThetaMin(), p.Get2ThetaStep(),
                          sigma);
    }
  }
  // Read back so that the field also follows a cut-off that was changed elsewhere than in this
  // panel.
  mMaxSinThetaOvLambda = p.GetMaxSinThetaOvLambda();
  // Comes last because the base class has the children take their copies; run earlier, the
  // read-outs would show the figures of the previous update.
  WXRefinableObj::VeskUpdate();
}

void WXPowderPattern::UpdateUI() {
  {
    // The title follows the pattern's name, which can change while the graph is open. The graph's
    // parent is the frame made in OnMenuShowGraph.
    std::lock_guard<std::mutex> lock(mGraphLock);
    if (mpGraph != nullptr)
      if (auto* frame = dynamic_cast<wxFrame*>(mpGraph->GetParent()))
        frame->SetTitle(wxString::FromUTF8(mpPowderPattern->GetName()));
  }
  WXRefinableObj::UpdateUI();
}

// ---- Data ---------------------------------------------------------------

void WXPowderPattern::OnMenuSaveText(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file", "", "", "*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string path = dialog.GetPath().utf8_string();
  std::ostringstream text;
  // The text is completed in memory first, so an exception while printing leaves the chosen file
  // untouched.
  mpPowderPattern->PrintObsCalcData(text);
  // A file that cannot be written is said so; the old one is kept.
  if (!WriteFileReplacing(path, text.str())) ShowWhooops(this, "Could not write the file " + path);
}

void WXPowderPattern::OnMenuSimulate(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  std::string minText, maxText, nbText;
  // The three answers are collected and checked before the pattern is touched, so Cancel at any
  // dialog leaves it as it was.
  if (!AskText(this, "2Theta Min", "Enter minimum 2Theta (degrees)", "0", minText)) return;
  if (!AskText(this, "2Theta Max", "Enter maximum 2Theta (degrees)", "100", maxText)) return;
  if (!AskText(this, "Number of points", "Enter the number of points", "1000", nbText)) return;
  float min = 0, max = 0;
  long nb = 0;
  if (!ReadReal(this, minText, min) || !ReadReal(this, maxText, max)) return;
  // At least two points are needed because the step below divides by nb - 1.
  if (!ReadFieldLong(nbText, 1, nb) || nb < 2 || nb > kMaxSimulationPoints) {
    ShowWhooops(this, "The number of points must be from 2 to " + std::to_string(kMaxSimulationPoints) +
                          ": nothing is changed.");
    return;
  }
  // Equal bounds are refused as well, since they would give a step of 0.
  if (!(max > min)) {
    ShowWhooops(this, "The maximum 2Theta must be above the minimum: nothing is changed.");
    return;
  }
  // Both ends belong to the grid, hence nb - 1 steps. The default answers 0, 100 and 1000 give 100
  // / 999 = 0.1001 degrees, or about 0.001747 radians, and the last point falls on 100 degrees
  // within rounding.
  mpPowderPattern->Set2ThetaGrid(static_cast<float>(min * kDegToRad),
                                 static_cast<float>((max - min) / (nb - 1) * kDegToRad),
                                 static_cast<unsigned long>(nb));
  // The observed data get one value per grid point, so they are set after the grid and with the
  // same nb.
  VeskVector<float> ones(nb);
  ones = 1.0f;
  mpPowderPattern->SetPowderPatternObs(ones);
}

// Shared by the importers that take just a path: the handler supplies the file filter and the
// member function to call.
void WXPowderPattern::Import(const char* wildcard, void (PowderPattern::*importer)(const std::string&)) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file", "", "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  // A failed import throws, the command's message says why, and the
  // pattern keeps its data (the importers read everything first).
  (mpPowderPattern->*importer)(dialog.GetPath().utf8_string());
}

// The same for importers with a second, integer argument, which is passed as 0. The compiler picks
// the overload from the arguments, and the filter is fixed to all files.
void WXPowderPattern::Import(void (PowderPattern::*importer)(const std::string&, int)) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file", "", "", "*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  (mpPowderPattern->*importer)(dialog.GetPath().utf8_string(), 0);
}

// The nine import handlers differ only in the importer they name and, for Xdd and CPI, in the file
// filter.
void WXPowderPattern::OnMenuImportFullProf(wxCommandEvent&) {
  Import("*.*", &PowderPattern::ImportPowderPatternFullprof);
}
void WXPowderPattern::OnMenuImportPSI(wxCommandEvent&) { Import("*.*", &PowderPattern::ImportPowderPatternPSI_DMC); }
void WXPowderPattern::OnMenuImportILL(wxCommandEvent&) {
  Import("*.*", &PowderPattern::ImportPowderPatternILL_D1AD2B);
}
void WXPowderPattern::OnMenuImportXdd(wxCommandEvent&) { Import("*.xdd", &PowderPattern::ImportPowderPatternXdd); }
void WXPowderPattern::OnMenuImportCPI(wxCommandEvent&) {
  Import("*.cpi", &PowderPattern::ImportPowderPatternSietronicsCPI);
}
void WXPowderPattern::OnMenuImportFullProf4(wxCommandEvent&) {
  Import("*.*", &PowderPattern::ImportPowderPatternFullprof4);
}
void WXPowderPattern::OnMenuImportMultiDetectorLLBG42(wxCommandEvent&) {
  Import("*.*", &PowderPattern::ImportPowderPatternMultiDetectorLLBG42);
}
void WXPowderPattern::OnMenuImport2ThetaObsSigma(wxCommandEvent&) {
  Import(&PowderPattern::ImportPowderPattern2ThetaObsSigma);
}
void WXPowderPattern::OnMenuImport2ThetaObs(wxCommandEvent&) { Import(&PowderPattern::ImportPowderPattern2ThetaObs); }

// ---- Components ---------------------------------------------------------

void WXPowderPattern::AddComponent(PowderPatternComponent* component) {
  // Owned from the first line on, so an exception from the pattern deletes the component instead
  // of leaking it.
  std::unique_ptr<PowderPatternComponent> owned(component);
  // A refused component (the 21st) stays ours and goes.
  mpPowderPattern->AddPowderPatternComponent(*owned);
  // Given up only after the call has returned: from here on the component is the pattern's.
  // Released earlier, a refused component would have no owner.
  owned.release();
  // Without a graph the calculation is left to the next VeskUpdate, which prepares the pattern
  // itself.
  if (GetGraph() != nullptr) mpPowderPattern->Prepare();
  Layout();
}

void WXPowderPattern::OnMenuAddCompBackgd(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  AddComponent(new PowderPatternBackground);
}

void WXPowderPattern::OnMenuAddCompVesk(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // Held by a unique_ptr because the dialog can be cancelled, in which case the unused phase is
  // deleted on return.
  auto phase = std::make_unique<PowderPatternDiffraction>();
  int choice = -1;
  Crystal* crystal = WXDialogChooseFromRegistry(gCrystalRegistry, this, "Choose a Crystal Structure:", choice);
  if (crystal == nullptr) return;
  // The crystal is set before the phase joins the pattern, because AddComponent may prepare the
  // pattern at once.
  phase->SetCrystal(*crystal);
  AddComponent(phase.release());
}

// ---- Radiation ----------------------------------------------------------

void WXPowderPattern::OnMenuSetWavelength(wxCommandEvent& event) {
  if (RefuseDuringRun(this)) return;
  const auto& id = Ids();
  // One handler serves all thirteen items, so the identifier of the event tells which was chosen.
  // The range tests further down rely on the identifiers being consecutive.
  const int which = event.GetId();
  PowderPattern& p = *mpPowderPattern;
  static const char* const tubes[] = {"Ag", "Mo", "Cu", "Fe", "Cr"};
  if (which == id[ID_POWDER_MENU_RADIATION_XRAY]) {
    // The radiation type is passed as a number: 1 for X-rays, 0 for neutrons.
    p.SetRadiationType(1);
  } else if (which == id[ID_POWDER_MENU_RADIATION_NEUTRON]) {
    p.SetRadiationType(0);
  } else if (which == id[ID_POWDER_MENU_WAVELENGTH_MONO]) {
    std::string text;
    if (!AskText(this, "new Wavelength)", "Enter new Wavelength (Angstroems)", "1", text)) return;
    float lambda = 0;
    if (!ReadReal(this, text, lambda)) return;
    // ReadReal lets 0 and negative numbers through, and text such as "abc" reads as 0, so both end
    // here.
    if (!(lambda > 0)) {
      ShowWhooops(this, "A wavelength must be above 0: nothing is changed.");
      return;
    }
    p.SetWavelength(lambda);
  } else if (which >= id[ID_POWDER_MENU_TUBE_AG] && which <= id[ID_POWDER_MENU_TUBE_CR]) {
    // The distance from the first tube is the index of the name: TUBE_CU lies 2 after TUBE_AG and
    // gives "Cu".
    p.SetWavelength(tubes[which - id[ID_POWDER_MENU_TUBE_AG]], 0.5f);
  } else if (which >= id[ID_POWDER_MENU_TUBE_AGA1] && which <= id[ID_POWDER_MENU_TUBE_CRA1]) {
    // The same index with "A1" appended, so TUBE_CUA1 gives "CuA1".
    p.SetWavelength(std::string(tubes[which - id[ID_POWDER_MENU_TUBE_AGA1]]) + "A1", 0.5f);
  } else {
    return;
  }
  // Reached after a change only; a cancelled or refused wavelength has returned before.
  VeskUpdate();
}

// ---- Pattern ------------------------------------------------------------

void WXPowderPattern::OnMenuShowGraph(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // A panel has one graph at most; while it is open the command does nothing.
  if (GetGraph() != nullptr) return;
  mpPowderPattern->Prepare();
  // A child of this panel, so the frame is destroyed with it at the latest. The graph in turn is a
  // child of the frame.
  auto* frame = new wxFrame(this, wxID_ANY, wxString::FromUTF8(mpPowderPattern->GetName()), wxDefaultPosition,
                            wxSize(500, 300));
  auto* graph = new WXPowderPatternGraph(frame, this);
  {
    // From this point a VeskUpdate in another thread can reach the graph, so the pointer is
    // published once the graph is fully constructed.
    std::lock_guard<std::mutex> lock(mGraphLock);
    mpGraph = graph;
  }
  frame->Show();
  frame->CreateStatusBar(2);
  // Gives the new graph its first data, which it receives through mpGraph and so not before that
  // is set.
  VeskUpdate();
}

void WXPowderPattern::FitScale(bool forR) {
  if (RefuseDuringRun(this)) return;
  // The fit is tied to an open graph; without one the command returns and the scale factors stay
  // as they are.
  if (GetGraph() == nullptr) return;
  if (forR)
    mpPowderPattern->FitScaleFactorForR();
  else
    mpPowderPattern->FitScaleFactorForRw();
  // The fit changes the calculated pattern, so the read-outs and the graph are refreshed.
  VeskUpdate();
}

void WXPowderPattern::OnMenuFitScaleForR(wxCommandEvent&) { FitScale(true); }
void WXPowderPattern::OnMenuFitScaleForRw(wxCommandEvent&) { FitScale(false); }

void WXPowderPattern::OnMenuAdd2ThetaExclude(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  std::string minText, maxText;
  if (!AskText(this, "Min 2Theta", "Enter Min 2Theta to exclude (degrees):", "0", minText)) return;
  if (!AskText(this, "Max 2Theta", "Enter Max 2Theta to exclude (degrees):", "5", maxText)) return;
  float min = 0, max = 0;
  if (!ReadReal(this, minText, min) || !ReadReal(this, maxText, max)) return;
  // A reversed range is dropped without a message, while equal bounds are passed on.
  if (max < min) return;
  // The default answers 0 and 5 degrees become 0 and about 0.0873 radians.
  mpPowderPattern->Add2ThetaExcludedRegion(static_cast<float>(min * kDegToRad), static_cast<float>(max * kDegToRad));
}

}  // namespace Varnex
