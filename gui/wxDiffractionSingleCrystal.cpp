/*
 * Shows and edits one single-crystal diffraction data set: menus to import, simulate and save
 * reflections and to choose the radiation, a crystal chooser, and a row of fit statistics. A menu
 * choice arrives through one event table shared by the panels; its handler stops during a run,
 * asks the user for what it needs, and acts on the data set. Handlers that change the data then
 * call VeskUpdate, which copies the results into the members that the fields point to. Menu, event
 * table and handlers must use the same identifiers, so they take them from DiffSingleIds.
 */
#include "gui/wxDiffractionSingleCrystal.h"

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/FileSave.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxScatteringDataCrystal.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace Varnex {

namespace {

// Pi divided by 180: the user types degrees and the data set takes radians, so 50 degrees becomes
// about 0.8727.
constexpr double kDegToRad = 0.017453292519943295;

// Asks for a text; false on Cancel.
bool AskText(wxWindow* parent, const char* prompt, const char* title, const char* initial,
             std::string& out) {
  wxTextEntryDialog dialog(parent, prompt, title, initial, wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Written only after OK, so a cancelled dialog leaves the caller's text as it was. An empty text
  // confirmed with OK still returns true: checking the content is the caller's part.
  out = dialog.GetValue().utf8_string();
  return true;
}

// strtod from the start of the text (0 for a text that is not a number);
// false when the result is not a finite number above 0.
bool ReadPositive(const std::string& text, double& out) {
  // The output is overwritten even when the check below fails, so callers use it only after true.
  // Text after the number is ignored: "1.5 A" reads as 1.5, while "abc" reads as 0 and is refused.
  out = std::strtod(text.c_str(), nullptr);
  // The callers narrow the value to float, whose largest value is about 3.4028e38. A text such as
  // "1e39" is finite as a double but is refused here, since it would not fit.
  return std::isfinite(out) && out > 0 && out <= 3.4e38;
}

// A file the user picks for writing; false on Cancel.
bool AskSavePath(wxWindow* parent, std::string& path) {
  wxFileDialog dialog(parent, "Choose a file", "", "", "*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = dialog.GetPath().utf8_string();
  return true;
}

// The status-bar line after an import: what the asked count did. The
// reader reads at most that many rows, so a file may hold fewer (all are
// taken) or more (the rest is left unread).
std::string ImportCountMessage(bool withSigma, long nbImported, long nbAsked) {
  const std::string what = withSigma ? "Imported HKLIobsSigma: " : "Imported HKLIobs: ";
  // With 50 asked for and 30 read, the message says the file holds no more. With 50 read, the
  // other message is used, also for a file of exactly 50 rows.
  if (nbImported < nbAsked)
    return what + std::to_string(nbImported) + " reflections, fewer than the " +
           std::to_string(nbAsked) + " asked for: the file holds no more";
  return what + "the first " + std::to_string(nbImported) +
         " reflections of the file, as asked; rows after them were not read";
}

void ReportWriteFailure(wxWindow* parent, const std::string& path) {
  ShowWhooops(parent, "Could not write " + path + ": nothing was saved.");
}

// The tube items and the names they give the radiation.
struct TubeItem {
  // A position in the array from DiffSingleIds, not the window identifier itself; that one is
  // looked up when the table is used.
  int idIndex;
  const char* label;
  const char* tube;
};
// This table feeds the event entries, the menu items and the wavelength lookup, so a tube added
// here reaches all three. The fixed size must grow with it.
const TubeItem kTubeItems[10] = {
    {kDiffSingleTubeAg, "X-Ray Tube Ag Ka12", "Ag"},  {kDiffSingleTubeAgA1, "X-Ray Tube Ag Ka1", "AgA1"},
    {kDiffSingleTubeMo, "X-Ray Tube Mo Ka12", "Mo"},  {kDiffSingleTubeMoA1, "X-Ray Tube Mo Ka1", "MoA1"},
    {kDiffSingleTubeCu, "X-Ray Tube Cu Ka12", "Cu"},  {kDiffSingleTubeCuA1, "X-Ray Tube Cu Ka1", "CuA1"},
    {kDiffSingleTubeFe, "X-Ray Tube Fe Ka12", "Fe"},  {kDiffSingleTubeFeA1, "X-Ray Tube Fe Ka1", "FeA1"},
    {kDiffSingleTubeCr, "X-Ray Tube Cr Ka12", "Cr"},  {kDiffSingleTubeCrA1, "X-Ray Tube Cr Ka1", "CrA1"}};

}  // namespace

const std::array<int, kNbDiffSingleIds>& DiffSingleIds() {
  // Drawn once, at the first call, and kept: a second draw could give the menu items other
  // identifiers than the event table holds.
  static const std::array<int, kNbDiffSingleIds> ids = DrawModuleIds<kNbDiffSingleIds>();
  return ids;
}

const VeskEventTable& WXDiffractionSingleCrystal::EventTable() {
  using W = WXDiffractionSingleCrystal;
  // Built once and shared by the panels of this class, which is possible because the entries hold
  // member function pointers and no object. Several items share a handler, which tells them apart
  // by the event's identifier.
  static const VeskEventTable table = [] {
    const auto& id = DiffSingleIds();
    VeskEventTable t;
    t.entries = {VeskEntry(wxEVT_MENU, id[kDiffSingleSaveHKLIobsIcalc], &W::OnMenuSaveHKLIobsIcalc),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleSaveHKLFcalc], &W::OnMenuSaveHKLFcalc),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleSimulate], &W::OnMenuSimulate),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleImportHKLIobs], &W::OnMenuImport),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleImportHKLIobsSigma], &W::OnMenuImport),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleImportJanaM91], &W::OnMenuImport),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleRadiationNeutron], &W::OnMenuSetWavelength),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleRadiationXRay], &W::OnMenuSetWavelength),
                 VeskEntry(wxEVT_MENU, id[kDiffSingleWavelengthMono], &W::OnMenuSetWavelength)};
    for (const TubeItem& item : kTubeItems)
      t.entries.push_back(VeskEntry(wxEVT_MENU, id[item.idIndex], &W::OnMenuSetWavelength));
    t.entries.push_back(VeskEntry(wxEVT_BUTTON, id[kDiffSingleCrystal], &W::OnChangeCrystal));
    t.entries.push_back(VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI));
    return t;
  }();
  return table;
}

// The fields made here keep the addresses of this panel's members, so those members must stay in
// place as long as the fields use them. The maximum is copied from the data set before its field
// is made, so that the field starts from a real value.
WXDiffractionSingleCrystal::WXDiffractionSingleCrystal(wxWindow* parent,
                                                       DiffractionDataSingleCrystal* data)
    : WXRefinableObj(parent, data), mpData(data), mMaxSinThetaOvLambda(data->GetMaxSinThetaOvLambda()) {
  BindVeskEvents(EventTable());
  const auto& id = DiffSingleIds();
  mpNameField->SetForegroundColour(wxColour(255, 0, 0));

  mpObjMenuBar->AddMenu("File", KEY_MENU_OBJECT);
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleSaveHKLIobsIcalc], "Save HKL Iobs Icalc (text)");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleSaveHKLFcalc], "Save HKL Fcalc (text)");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleSimulate], "Simulation mode (generate HKL list)");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleImportHKLIobs], "Import HKL Iobs");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleImportHKLIobsSigma], "Import HKL Iobs Sigma");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, id[kDiffSingleImportJanaM91], "Import Jana M91");
  const int radiation = id[kDiffSingleMenuRadiation];
  mpObjMenuBar->AddMenu("Radiation", radiation);
  mpObjMenuBar->AddMenuItem(radiation, id[kDiffSingleRadiationNeutron], "Neutron");
  mpObjMenuBar->AddMenuItem(radiation, id[kDiffSingleRadiationXRay], "X-Rays");
  mpObjMenuBar->AddMenuItem(radiation, id[kDiffSingleWavelengthMono], "Monochromatic Wavelength");
  for (const TubeItem& item : kTubeItems)
    mpObjMenuBar->AddMenuItem(radiation, id[item.idIndex], item.label);

  // The radiation may give no row; the panel is then built without one.
  if (WXRefinableObj* row = data->GetRadiation().WXCreate(this)) {
    mpRadiationRow = FromOpaquePanel(row);
    AddChild(mpRadiationRow);
  }
  mpFieldCrystal = new WXFieldChoice(this, id[kDiffSingleCrystal], "Crystal:", 300);
  AddChild(mpFieldCrystal);
  // The data set recounts its used reflections at its next calculation, so
  // the new maximum reaches chi-square at the next update.
  mpFieldMaxSinThetaOvLambda = new WXFieldPar<float>(
      this, "Max Sin(theta)/lambda:", -1, &mMaxSinThetaOvLambda, 50,
      [this] { mpData->SetMaxSinThetaOvLambda(mMaxSinThetaOvLambda); });
  AddChild(mpFieldMaxSinThetaOvLambda);

  struct StatField {
    const char* label;
    float* value;
    int width;
  };
  const StatField stats[4] = {
      {"Chi^2", &mChi2, 100}, {"GoF", &mGoF, 70}, {"Rwp", &mRwp, 70}, {"Rp", &mRp, 70}};
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The four statistics stand side by side in one row, so each is put in the row's sizer and
  // entered in mList here. They carry no identifier of their own (-1).
  for (int i = 0; i < 4; ++i) {
    mpStatFields[i] = new WXFieldPar<float>(this, stats[i].label, -1, stats[i].value, stats[i].width);
    row->Add(mpStatFields[i], 0, wxALIGN_CENTER, 0);
    mList.Add(mpStatFields[i]);
  }
  mpSizer->Add(row, 0, 0, 0);
  // Called once the fields exist, so that they start with computed values.
  VeskUpdate();
  Layout();
}

void WXDiffractionSingleCrystal::VeskUpdate() {
  // The controls belong to the GUI thread.
  if (wxThread::IsMain()) WXVeskValidateAllUserInput();
  // This member is the field's working copy and the data set holds the value in force. It is
  // copied back after pending input has been handled, so that a maximum changed elsewhere shows
  // too.
  mMaxSinThetaOvLambda = mpData->GetMaxSinThetaOvLambda();
  // Without a crystal there is nothing to compute from.
  if (mpData->GetCrystal() != nullptr) {
    mChi2 = mpData->Chi2();
    const long nbObs = mpData->GetIobs().size();
    // Chi-square per observed reflection, with no allowance for the number of refined parameters:
    // 300 over 150 reflections gives 2. An empty list gives 0 instead of a division by zero.
    mGoF = nbObs > 0 ? mpData->Chi2() / static_cast<float>(nbObs) : 0.f;
    mRwp = mpData->Rw();
    mRp = mpData->R();
  } else {
    // Zeros replace the figures of a crystal that is no longer set, which would otherwise stay on
    // display.
    mChi2 = mGoF = mRwp = mRp = 0.f;
  }
  // Comes last, so that the base class works from the figures just stored.
  WXRefinableObj::VeskUpdate();
}

void WXDiffractionSingleCrystal::UpdateUI() {
  ShowCrystalOf(*mpData, mpFieldCrystal);
  WXRefinableObj::UpdateUI();
}

void WXDiffractionSingleCrystal::OnMenuSimulate(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  std::string text;
  if (!AskText(this, "Theta Max", "Enter maximum Theta (degrees)", "50", text)) return;
  double thetaMax = 0;
  if (!ReadPositive(text, thetaMax)) {
    ShowWhooops(this, "The maximum theta must be a finite number of degrees above 0: "
                      "the reflection list is unchanged.");
    return;
  }
  wxArrayString choices;
  choices.Add("all reflections (keep Friedel&Bijvoet mates)");
  choices.Add("only unique reflections");
  wxSingleChoiceDialog dialog(this, "Choose method", "Choose method for Reflection generation",
                              choices, static_cast<void**>(nullptr), wxCHOICEDLG_STYLE);
  if (dialog.ShowModal() != wxID_OK) return;
  // The index follows the order in which the choices were added: 1 is "only unique reflections".
  // Reordering them would swap the two methods.
  const bool useMultiplicity = dialog.GetSelection() == 1;
  mpData->GenHKLFullSpace(static_cast<float>(thetaMax * kDegToRad), useMultiplicity);
  VeskUpdate();
}

void WXDiffractionSingleCrystal::OnMenuImport(wxCommandEvent& event) {
  const auto& id = DiffSingleIds();
  const bool withSigma = event.GetId() == id[kDiffSingleImportHKLIobsSigma];
  if (!withSigma && event.GetId() != id[kDiffSingleImportHKLIobs]) return;  // Jana M91
  if (RefuseDuringRun(this)) return;
  wxFileDialog fileDialog(this, "Choose file to import from", "", "", "*.*",
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (fileDialog.ShowModal() != wxID_OK) return;
  std::string text;
  if (!AskText(this, "Number of reflections", "Enter The number of reflections to import", "50",
               text))
    return;
  // Reads the leading whole number: "50.7" gives 50, and "abc" gives 0, which is refused below. A
  // number too large for a long becomes the largest long, which in effect asks for the whole file.
  const long nbRefl = std::strtol(text.c_str(), nullptr, 10);
  if (nbRefl <= 0) {
    ShowWhooops(this, "The number of reflections to import must be a number above 0: "
                      "nothing was imported.");
    return;
  }
  // The importer reads into temporaries: a file it refuses leaves the data
  // set as it was, and its message reaches the user.
  const std::string path = fileDialog.GetPath().utf8_string();
  if (withSigma)
    mpData->ImportHklIobsSigma(path, nbRefl, 0);
  else
    mpData->ImportHklIobs(path, nbRefl, 0);
  // The count comes from the data set after the import, not from the request, so a file shorter
  // than asked is reported as such.
  InformUserHook.load()(ImportCountMessage(withSigma, mpData->GetNbRefl(), nbRefl));
  VeskUpdate();
}

void WXDiffractionSingleCrystal::OnMenuSaveHKLIobsIcalc(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  std::string path;
  if (!AskSavePath(this, path)) return;
  if (!mpData->SaveHKLIobsIcalc(path)) ReportWriteFailure(this, path);
}

void WXDiffractionSingleCrystal::OnMenuSaveHKLFcalc(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  std::string path;
  if (!AskSavePath(this, path)) return;
  // The whole text is made in memory first, so the file is not touched until the table is
  // complete.
  std::ostringstream text;
  mpData->PrintFhklCalcDetail(text);
  if (!WriteFileReplacing(path, text.str())) ReportWriteFailure(this, path);
  // Runs whether or not the file could be written, and is skipped when the data set has no
  // crystal.
  if (const Crystal* crystal = mpData->GetCrystal()) crystal->GetScatteringComponentList().Print();
}

// Serves the two radiation types, the typed wavelength and the tube items. A cancelled or refused
// wavelength returns before anything is set; the other paths end in the update, since the
// statistics depend on the radiation.
void WXDiffractionSingleCrystal::OnMenuSetWavelength(wxCommandEvent& event) {
  if (RefuseDuringRun(this)) return;
  const auto& id = DiffSingleIds();
  const int item = event.GetId();
  if (item == id[kDiffSingleRadiationXRay]) {
    mpData->SetRadiationType(1);
  } else if (item == id[kDiffSingleRadiationNeutron]) {
    mpData->SetRadiationType(0);
  } else if (item == id[kDiffSingleWavelengthMono]) {
    std::string text;
    if (!AskText(this, "new Wavelength)", "Enter new Wavelength (Angstroems)", "1", text)) return;
    double lambda = 0;
    if (!ReadPositive(text, lambda)) {
      ShowWhooops(this, "The wavelength must be a finite number of Angstroems above 0: "
                        "the radiation is unchanged.");
      return;
    }
    mpData->SetWavelength(static_cast<float>(lambda));
  } else {
    // Finds the tube by its menu identifier: the item "X-Ray Tube Cu Ka1" passes "CuA1" to the
    // data set. An identifier that matches no row sets nothing.
    for (const TubeItem& tube : kTubeItems)
      if (item == id[tube.idIndex]) mpData->SetWavelength(tube.tube, 0.5f);
  }
  VeskUpdate();
}

void WXDiffractionSingleCrystal::OnChangeCrystal(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // The figures are computed again only when the chooser reports true; otherwise the panel stays
  // as it is.
  if (ChooseCrystalFor(*mpData, this)) VeskUpdate();
}

void AddDiffractionSingleCrystalPanel() {
  AddRefinableObjPanel<DiffractionDataSingleCrystal, WXDiffractionSingleCrystal>();
}

}  // namespace Varnex
