/*
 * Builds the panel of one crystal and turns its menus and fields into changes of that crystal. The
 * constructor lays out menus and fields over identifiers drawn once per process, and the event
 * table maps those identifiers to handlers. A handler first checks that no run is active, then
 * gathers its answers through modal dialogs, and touches the crystal only when all of them are in,
 * so a cancel leaves it as it was. Refreshing goes through VeskUpdate, which copies values from
 * the crystal and requests new display lists, and UpdateUI, which puts the copies on screen.
 * Objects made here stay in a unique_ptr until they are released to the crystal.
 */
#include "gui/wxCrystal.h"

#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>

#include "core/InputFile.h"
#include "core/VarnexException.h"
#include "gui/FieldText.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/ZScattererToMolecule.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/Polyhedra.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"
#include "model/ScatteringPowerSphere.h"
#include "model/SpaceGroup.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {

// The identifiers this module draws: the panel's 24, then the view's 15.
constexpr std::size_t kNbCrystalModuleIds = 24 + 15;

// The eight coordination polyhedra of the "Scatterers" menu, in menu order.
struct Polyhedron {
  // Menu label, also the only text that tells the shapes apart for the user; the handler works by
  // position in the array.
  const char* item;
  const char* centralMessage;
  const char* cornerMessage;
  // Number of corner atoms as text, appended to the names of the two powers to name the molecule.
  // It need not be unique: tetrahedron and square plane both use "4", cube and tetragonal
  // antiprism both "8".
  const char* suffix;
  // Takes the crystal, the molecule's name, the central and corner powers and the bond length. The
  // caller owns the molecule returned, which is not yet in the crystal.
  Molecule* (*make)(Crystal&, const std::string&, const ScatteringPower*, const ScatteringPower*,
                    float);
};

// The prompts differ between shapes (":" or "))") as the program has
// always shown them.
const std::array<Polyhedron, 8>& Polyhedra() {
  static const char* const kColon = "Central atom type (ScatteringPower):";
  static const char* const kParen = "Central atom type (ScatteringPower))";
  static const char* const kCornerColon = "Corner atom type (ScatteringPower):";
  static const char* const kCornerParen = "Corner atom type (ScatteringPower))";
  // The position of a row is its link to the menu: row i is shown under menuAddPolyhedron[i] and
  // looked up by the same i when the item is chosen. A row added, dropped or moved must keep the
  // array size equal to that of menuAddPolyhedron.
  static const std::array<Polyhedron, 8> shapes{{
      {"Add Tetrahedron", kColon, kCornerColon, "4", &MakeTetrahedron},
      {"Add Octahedron", kColon, kCornerParen, "6", &MakeOctahedron},
      {"Add Triangle Plane", kParen, kCornerParen, "3", &MakeTriangle},
      {"Add Square Plane", kParen, kCornerParen, "4", &MakeSquarePlane},
      {"Add Cube", kColon, kCornerParen, "8", &MakeCube},
      {"Add Antiprism Tetragonal", kColon, kCornerParen, "8", &MakeAntiPrismTetragonal},
      {"Add Prism Trigonal", kParen, kCornerParen, "6", &MakePrismTrigonal},
      {"Add Icosahedron", kColon, kCornerColon, "12", &MakeIcosahedron},
  }};
  return shapes;
}

// Whether the space-group library can build a group from the symbol, asked
// of a scratch group so that the crystal's stays as it is.
bool SpaceGroupSymbolIsUsable(const std::string& symbol) {
  // The verdict is an exact comparison of names after the change: a symbol counts as usable only
  // if the scratch group then carries it letter for letter. A spelling that the library replaced
  // by another would therefore be refused too.
  SpaceGroup scratch;
  scratch.ChangeSpaceGroup(symbol);
  return scratch.GetName() == symbol;
}

}  // namespace

// A local static, so the draw happens once, at the first call from whichever thread, and each
// later call returns the same numbers. Menus, event table and handlers can all compare against
// them.
const WXCrystalIds& CrystalIds() {
  static const WXCrystalIds ids = [] {
    const std::array<int, kNbCrystalModuleIds> drawn = DrawModuleIds<kNbCrystalModuleIds>();
    std::size_t k = 0;
    // Hands out the drawn identifiers one by one without a bounds check. The assignments below use
    // 13 + 8 + 3 = 24 for the panel and 15 for the view; a new member needs both its own next()
    // and a higher kNbCrystalModuleIds, or the last call reads past the array.
    auto next = [&] { return drawn[k++]; };
    WXCrystalIds r{};
    r.menuSaveCIF = next();
    r.menuSaveText = next();
    r.menuDisplayKey = next();
    r.menuCrystalGL = next();
    r.menuScatterersKey = next();
    r.menuAddAntiBumpDist = next();
    r.menuSetRelativeXYZLimits = next();
    r.menuRemoveScattPow = next();
    r.menuAddScattPowAtom = next();
    r.menuAddScattPowSphere = next();
    r.menuAddAtom = next();
    r.menuAddMolecule = next();
    r.menuImportFenskeHallZMatrix = next();
    for (int& id : r.menuAddPolyhedron) id = next();
    r.menuRemoveScatterer = next();
    r.menuDuplicateScatterer = next();
    r.fieldSpaceGroup = next();
    // Pointers to the members, so that the loop writes into r itself; the order of this list
    // decides which view identifier gets which number.
    for (int* id : {&r.ID_GL_UPDATE, &r.ID_GL_SHOW_ATOM_LABELS, &r.ID_GL_SHOW_CURSOR,
                    &r.ID_GL_SET_VIEW_CENTRE, &r.ID_GL_UPDATE_UI, &r.ID_GL_CHANGE_LIMITS,
                    &r.ID_GL_SHOW_CRYSTAL, &r.ID_GL_LOAD_FOURIER, &r.ID_GL_CHANGE_CONTOUR,
                    &r.ID_GL_ADD_CONTOUR, &r.ID_GL_SHOW_FOURIER, &r.ID_GL_FOURIER_COLOUR,
                    &r.ID_GL_WIREFRAME, &r.ID_GL_UNLOAD_FOURIER, &r.ID_GL_FOURIER_LIMITS})
      *id = next();
    return r;
  }();
  return ids;
}

const VeskEventTable& WXCrystal::EventTable() {
  // Built once and shared by all crystal panels, which works because the entries hold member
  // function pointers and identifiers, not a particular panel.
  static const VeskEventTable table = [] {
    const WXCrystalIds& ids = CrystalIds();
    VeskEventTable t;
    t.entries = {
        VeskEntry(wxEVT_MENU, ids.menuSaveText, &WXCrystal::OnMenuWriteText),
        VeskEntry(wxEVT_MENU, ids.menuSaveCIF, &WXCrystal::OnMenuWriteCIF),
        VeskEntry(wxEVT_MENU, ids.menuAddAntiBumpDist, &WXCrystal::OnMenuAddAntiBumpDist),
        VeskEntry(wxEVT_MENU, ids.menuSetRelativeXYZLimits, &WXCrystal::OnMenuSetRelativeXYZLimits),
        VeskEntry(wxEVT_MENU, ids.menuAddScattPowAtom, &WXCrystal::OnMenuAddScattPowAtom),
        VeskEntry(wxEVT_MENU, ids.menuAddScattPowSphere, &WXCrystal::OnMenuAddScattPowSphere),
        VeskEntry(wxEVT_MENU, ids.menuRemoveScattPow, &WXCrystal::OnButtonRemoveScattPow),
        VeskEntry(wxEVT_MENU, ids.menuAddAtom, &WXCrystal::OnMenuAddScatterer),
        VeskEntry(wxEVT_MENU, ids.menuAddMolecule, &WXCrystal::OnMenuAddScatterer),
        VeskEntry(wxEVT_MENU, ids.menuImportFenskeHallZMatrix,
                  &WXCrystal::OnMenuImportFenskeHallZMatrix),
        VeskEntry(wxEVT_MENU, ids.menuRemoveScatterer, &WXCrystal::OnButtonRemoveScatterer),
        VeskEntry(wxEVT_MENU, ids.menuDuplicateScatterer, &WXCrystal::OnMenuDuplicateScatterer),
        VeskEntry(wxEVT_MENU, ids.menuCrystalGL, &WXCrystal::OnMenuCrystalGL),
        VeskEntry(wxEVT_BUTTON, ID_COLLAPSE_BUTTON, &WXVeskObj::OnCollapseButton),
    };
    // The polyhedra share the handler of "Add Atom" and "Add Molecule", so each of the eight
    // identifiers needs an entry of its own; one left out would give a menu item that does nothing
    // here.
    for (int id : ids.menuAddPolyhedron)
      t.entries.push_back(VeskEntry(wxEVT_MENU, id, &WXCrystal::OnMenuAddScatterer));
    // Fix all, Unfix all, Randomize Configuration and the update event.
    t.base = &WXRefinableObj::EventTable();
    return t;
  }();
  return table;
}

// The steps depend on each other: menus and fields are created from top to bottom in display
// order, and the first VeskUpdate comes last, when the pointers it reaches through UpdateUI are
// set.
WXCrystal::WXCrystal(wxWindow* parent, Crystal* crystal)
    : WXRefinableObj(parent, crystal), mpCrystalObj(crystal) {
  BindVeskEvents(EventTable());
  const WXCrystalIds& ids = CrystalIds();
  mpNameField->SetForegroundColour(wxColour(255, 0, 0));

  // The second argument is the key under which the following AddMenuItem calls find the menu, so a
  // menu is added before its items.
  mpObjMenuBar->AddMenu("File", KEY_MENU_OBJECT);
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, ids.menuSaveText, "Save as text");
  mpObjMenuBar->AddMenuItem(KEY_MENU_OBJECT, ids.menuSaveCIF, "Save as CIF");
  mpObjMenuBar->AddMenu("Parameters", KEY_MENU_PARAMETERS);
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ids.menuAddAntiBumpDist, "Add Antibump distance");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_UNFIX_ALL, "Unfix all");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_RANDOMIZE, "Randomize Configuration");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ids.menuSetRelativeXYZLimits,
                            "Set Relative Limits On All XYZ Parameters");
  const int scatt = ids.menuScatterersKey;
  mpObjMenuBar->AddMenu("Scatterers", scatt);
  mpObjMenuBar->AddMenuItem(scatt, ids.menuAddScattPowAtom, "Add Atomic Scattering Power");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuAddScattPowSphere, "Add Sphere Scattering Power");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuRemoveScattPow, "Remove Scattering Power");
  mpObjMenuBar->GetMenu(scatt)->AppendSeparator();
  mpObjMenuBar->AddMenuItem(scatt, ids.menuAddAtom, "Add Atom");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuAddMolecule, "Add Molecule");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuImportFenskeHallZMatrix,
                            "Import Molecule from Fenske-Hall Z-Matrix");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuRemoveScatterer, "Remove Scatterer");
  mpObjMenuBar->AddMenuItem(scatt, ids.menuDuplicateScatterer, "Duplicate Scatterer");
  mpObjMenuBar->GetMenu(scatt)->AppendSeparator();
  // The same index picks the identifier and the label, which is what lets OnMenuAddScatterer go
  // back from an event to the shape.
  for (std::size_t i = 0; i < Polyhedra().size(); ++i)
    mpObjMenuBar->AddMenuItem(scatt, ids.menuAddPolyhedron[i], Polyhedra()[i].item);
  mpObjMenuBar->AddMenu("Display", ids.menuDisplayKey);
  mpObjMenuBar->AddMenuItem(ids.menuDisplayKey, ids.menuCrystalGL, "3D Display");

  // The cost copy is shown twice; what is typed there changes only the copy.
  auto* costRow = new wxBoxSizer(wxHORIZONTAL);
  // Both cost fields are bound to the address of mShownBumpMergeCost, so the one copy made in
  // VeskUpdate feeds the two of them. This one sits in a row sizer, hence the separate calls to
  // the sizer and to mList where the second uses AddChild.
  mpCostFields[0] = new WXFieldPar<float>(this, "Antibump cost", -1, &mShownBumpMergeCost, 70);
  costRow->Add(mpCostFields[0], 0, wxALIGN_CENTER);
  mList.Add(mpCostFields[0]);
  mpSizer->Add(costRow, 0, 0, 0);

  auto* latticeRow = new wxBoxSizer(wxHORIZONTAL);
  static const char* const kLatticePars[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // A lattice parameter may yield no field, either because the crystal has none of that name or
  // because its panel is of another type. Its slot in mpLatticeFields then stays null and the row
  // closes up, so users of the array must check for null.
  for (int i = 0; i < 6; ++i) {
    RefinablePar* par = crystal->GetPar(kLatticePars[i]);
    WXFieldRefPar* opaque = par != nullptr ? par->WXCreate(this) : nullptr;
    // WXCreate hands back a pointer that has to go through FromOpaquePanel before it is a real
    // panel; only then can dynamic_cast check its type.
    auto* field = opaque != nullptr ? dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(opaque)) : nullptr;
    if (field == nullptr) continue;
    field->SetLabel(std::string(kLatticePars[i]) + ":R");
    latticeRow->Add(field, 0, wxALIGN_CENTER);
    mList.Add(field);
    mpLatticeFields[i] = field;
  }
  latticeRow->Layout();
  mpSizer->Add(latticeRow, 0, 0, 0);

  // The identifier passed here is the one OnChangeName compares with to recognise an edit of the
  // space group.
  mpSpaceGroupField = new WXFieldName(this, "SpaceGroup:", this, ids.fieldSpaceGroup, 50, true);
  AddChild(mpSpaceGroupField);

  mpScattPowRegistryPanel = crystal->GetScatteringPowerRegistry().WXCreate(this);
  if (mpScattPowRegistryPanel != nullptr) AddChild(mpScattPowRegistryPanel);

  mpCostFields[1] = new WXFieldPar<float>(this, "AntiBump", -1, &mShownBumpMergeCost, 100);
  AddChild(mpCostFields[1]);

  mpScattererRegistryPanel = crystal->GetScattererRegistry().WXCreate(this);
  if (mpScattererRegistryPanel != nullptr) AddChild(mpScattererRegistryPanel);

  // Fills the fields for the first time. No view can be open yet, so the display-list part of the
  // update does nothing.
  VeskUpdate();
  Layout();
}

// The cost is copied before the base class runs, because the base refreshes the children and may
// go straight on to UpdateUI; the other way round the cost fields would show the previous value.
void WXCrystal::VeskUpdate() {
  mShownBumpMergeCost = mpCrystalObj->GetBumpMergeCost();
  WXRefinableObj::VeskUpdate();
  // False asks for all atoms, not just the independent ones. The box reaches a tenth of a cell
  // beyond each face, so atoms lying on a face appear on both sides.
  UpdateGL(false, -0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f);
}

// The field's text is set before the base call, which then redraws it along with the other
// children.
void WXCrystal::UpdateUI() {
  // Called by the base constructor before this panel has its fields.
  if (mpSpaceGroupField != nullptr)
    mpSpaceGroupField->SetValue(mpCrystalObj->GetSpaceGroup().GetName());
  UpdateCrystalGLTitle();
  WXRefinableObj::UpdateUI();
}

// The base class gets the first chance, for the crystal's own name. The return value says whether
// the field was recognised, not whether the change was accepted: a refused symbol also returns
// true, and false is left for fields that are not known here.
bool WXCrystal::OnChangeName(int fieldId) {
  if (WXRefinableObj::OnChangeName(fieldId)) return true;
  if (mpSpaceGroupField == nullptr || fieldId != mpSpaceGroupField->GetFieldId()) return false;
  const std::string symbol = mpSpaceGroupField->GetValue();
  // A copy taken before anything changes, used both to restore the field and to name the kept
  // group in the message.
  const std::string stored = mpCrystalObj->GetSpaceGroup().GetName();
  // Needed on each refusal, since the field still holds what was typed and would otherwise show a
  // group the crystal does not have.
  auto showStored = [&] {
    mpSpaceGroupField->SetValue(stored);
    mpSpaceGroupField->UpdateUI();
  };
  if (RefuseDuringRun(this)) {
    showStored();
    return true;
  }
  // Checked first: the crystal is re-initialised only with a usable group.
  if (!SpaceGroupSymbolIsUsable(symbol)) {
    showStored();
    Tell("The space-group symbol \"" + symbol +
         "\" is not understood: the crystal keeps the space group " + stored + ".");
    return true;
  }
  Crystal& c = *mpCrystalObj;
  // Init sets everything at once, so the six current lattice parameters and the name are passed
  // back in and only the symbol is new.
  c.Init(c.LatticePar(0), c.LatticePar(1), c.LatticePar(2), c.LatticePar(3), c.LatticePar(4),
         c.LatticePar(5), symbol, c.GetName());
  VeskUpdate();
  Layout();
  return true;
}

// Children can go before the panel does. Each pointer kept beside the child list is cleared here,
// so that UpdateUI, OnChangeName and the getters find null and not a destroyed field.
void WXCrystal::DetachChild(WXVeskObjBasic* child) {
  WXRefinableObj::DetachChild(child);
  // A reference to the pointer, since the array's own slot has to be cleared and not a copy of it.
  for (WXFieldRefPar*& field : mpLatticeFields)
    if (field == child) field = nullptr;
  for (WXFieldPar<float>*& field : mpCostFields)
    if (field == child) field = nullptr;
  if (child == mpSpaceGroupField) mpSpaceGroupField = nullptr;
  if (child == mpScattPowRegistryPanel) mpScattPowRegistryPanel = nullptr;
  if (child == mpScattererRegistryPanel) mpScattererRegistryPanel = nullptr;
}

// The extension stays: "/data/quartz.fhz" gives "quartz.fhz" and "C:mol.fhz" gives "mol.fhz". The
// three separators count on every platform, so a file called "a:b.fhz" gives "b.fhz", and a path
// ending in a separator gives an empty name.
std::string WXCrystal::MoleculeNameFromPath(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

// ---- dialogs ------------------------------------------------------------

ScatteringPower* WXCrystal::ChoosePower(const std::string& message) {
  // Required as an output by the dialog function; the callers here need only the returned pointer,
  // which still belongs to the crystal's registry.
  int index = -1;
  return WXDialogChooseFromRegistry(mpCrystalObj->GetScatteringPowerRegistry(), this, message,
                                    index);
}

Scatterer* WXCrystal::ChooseScatterer(const std::string& message) {
  int index = -1;
  return WXDialogChooseFromRegistry(mpCrystalObj->GetScattererRegistry(), this, message, index);
}

bool WXCrystal::AskNumber(const std::string& message, const std::string& caption,
                          const std::string& defaultText, float& value) {
  wxTextEntryDialog dialog(this, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                           wxString::FromUTF8(defaultText), wxOK | wxCANCEL);
  // On cancel value is not written, so the caller must go by the result. Zero and negative numbers
  // are accepted; a caller for whom the sign matters handles it itself.
  if (dialog.ShowModal() != wxID_OK) return false;
  // The prefix rule of the fields ("1,5" reads 1, text reads 0); a value
  // that is not a finite number is refused.
  if (!ReadFieldReal(dialog.GetValue().utf8_string(), 1.f, value)) {
    Tell("\"" + dialog.GetValue().utf8_string() + "\" is not a finite number: nothing was changed.");
    return false;
  }
  return true;
}

void WXCrystal::Tell(const std::string& text, const std::string& caption) {
  // Modal: the handler goes on only after the user has closed the box.
  wxMessageDialog dialog(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                         wxOK | wxICON_EXCLAMATION);
  dialog.ShowModal();
}

// ---- commands -----------------------------------------------------------

namespace {

// A path from a file dialog, or "" when cancelled.
std::string AskPath(wxWindow* parent, const char* message, const char* wildcard, long style) {
  // An empty string can stand for cancel because the callers have no other use for an empty path.
  wxFileDialog dialog(parent, message, "", "", wildcard, style);
  if (dialog.ShowModal() != wxID_OK) return "";
  return dialog.GetPath().utf8_string();
}

}  // namespace

void WXCrystal::OnMenuWriteText(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  const std::string path =
      AskPath(this, "Choose a file", "*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (path.empty()) return;
  if (!mpCrystalObj->PrintToFile(path, 0.05f))
    Tell("Could not write " + path + ": nothing was saved (an existing file is unchanged).");
}

void WXCrystal::OnMenuWriteCIF(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  const std::string path =
      AskPath(this, "Choose a file", "*.cif", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (path.empty()) return;
  if (!mpCrystalObj->OutputCIF(path))
    Tell("Could not write " + path + ": nothing was saved (an existing file is unchanged).");
}

void WXCrystal::OnMenuAddAntiBumpDist(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // Both pointers are borrowed from the crystal. The same power may be picked twice, which sets
  // the distance between atoms of one type.
  ScatteringPower* first = ChoosePower("Atom type (ScatteringPower) #1");
  if (first == nullptr) return;
  ScatteringPower* second = ChoosePower("Atom type (ScatteringPower) #2");
  if (second == nullptr) return;
  float dist = 0;
  if (!AskNumber("Antibump Distance", "Enter antibmup distance (<bond length) (Angstroems)", "1.2",
                 dist))
    return;
  // Reached only with two powers and a number, so leaving any of the three dialogs keeps the old
  // distances.
  mpCrystalObj->SetBumpMergeDistance(*first, *second, dist);
}

void WXCrystal::OnMenuSetRelativeXYZLimits(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  float value = 0;
  if (!AskNumber("Relative limits", "Enter relative limits for x,y,z (Angstroems)", "0.5", value))
    return;
  // The sign is dropped because d is used for both bounds: with -0.5 taken as it is, the lower
  // limit would end up above the upper one.
  const float d = std::fabs(value);
  // In the order of LatticePar(0) to LatticePar(2), since the loop below pairs x with a, y with b
  // and z with c.
  const RefParType* types[3] = {gRefParTypeTranslationX, gRefParTypeTranslationY,
                                gRefParTypeTranslationZ};
  for (int i = 0; i < 3; ++i) {
    // The distance is in Angstroems but the coordinates are fractions of the cell edge. With d =
    // 0.5 and an edge of 10 the limits are -0.05 and 0.05; with an edge of 5 they are -0.1 and
    // 0.1.
    const float edge = mpCrystalObj->LatticePar(i);
    mpCrystalObj->SetLimitsRelative(types[i], -d / edge, d / edge);
  }
}

void WXCrystal::OnMenuAddScattPowAtom(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  // The crystal keeps the new object, so there is no delete here. Name and element are
  // placeholders for the user to edit in the registry panel.
  mpCrystalObj->AddScatteringPower(new ScatteringPowerAtom("Change me", "H", 1.0f));
  Layout();
}

void WXCrystal::OnMenuAddScattPowSphere(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  mpCrystalObj->AddScatteringPower(new ScatteringPowerSphere());
  Layout();
}

void WXCrystal::OnButtonRemoveScattPow(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  ScatteringPower* power = ChoosePower("Choose Scattering Power to remove:");
  if (power == nullptr) return;
  // Copied before the removal, so that the message does not depend on the pointer after the call.
  const std::string name = power->GetName();
  if (!mpCrystalObj->RemoveScatteringPower(power)) {
    Tell("The scattering power " + name +
         " is still used by a scatterer of this crystal: it was not removed.");
    return;
  }
  // Writes the remaining crystal to standard output as XML, only after a removal that succeeded.
  mpCrystalObj->XMLOutput(std::cout, 0);
  Layout();
}

// Three ways lead to one AddScatterer at the end: an atom needs a power, an empty molecule needs
// nothing, and a polyhedron needs two powers and a bond length. Each missing answer returns before
// anything has been built.
void WXCrystal::OnMenuAddScatterer(wxCommandEvent& event) {
  if (RefuseDuringRun(this)) return;
  const WXCrystalIds& ids = CrystalIds();
  const int id = event.GetId();
  std::unique_ptr<Scatterer> scatt;
  if (id == ids.menuAddAtom) {
    ScatteringPower* power = ChoosePower("Choose an atom type (ScatteringPower):");
    if (power == nullptr) return;
    // Placed at the origin under a name that invites editing; power is only referred to and stays
    // with the crystal.
    scatt = std::make_unique<Atom>(0.f, 0.f, 0.f, "Change Me!", power);
  } else if (id == ids.menuAddMolecule) {
    scatt = std::make_unique<Molecule>(*mpCrystalObj, "Molecule");
  } else {
    // Finds the shape by the position of its identifier. The bound is tested first, so an
    // identifier that is none of the eight stops at the array's size and the handler leaves
    // without a change.
    std::size_t shape = 0;
    while (shape < ids.menuAddPolyhedron.size() && ids.menuAddPolyhedron[shape] != id) ++shape;
    if (shape == ids.menuAddPolyhedron.size()) return;
    const Polyhedron& p = Polyhedra()[shape];
    ScatteringPower* central = ChoosePower(p.centralMessage);
    if (central == nullptr) return;
    ScatteringPower* corner = ChoosePower(p.cornerMessage);
    if (corner == nullptr) return;
    float bond = 0;
    if (!AskNumber("Bond length", "Enter bond length (Angstroems)", "1", bond)) return;
    // Powers named "Si" and "O" give "SiO4" for a tetrahedron and "SiO6" for an octahedron.
    const std::string name = central->GetName() + corner->GetName() + p.suffix;
    // Owned from the moment it is made, so the molecule is freed should the status report throw.
    std::unique_ptr<Molecule> mol(p.make(*mpCrystalObj, name, central, corner, bond));
    mol->RestraintStatus(std::cout);
    scatt = std::move(mol);
  }
  // From here the crystal owns the scatterer; release() keeps the unique_ptr from deleting it as
  // well.
  mpCrystalObj->AddScatterer(scatt.release());
  VeskUpdate();
}

void WXCrystal::OnMenuImportFenskeHallZMatrix(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  const std::string path = AskPath(this, "Choose a file with a Fenske-Hall Z-matrix", "*.fhz",
                                   wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (path.empty()) return;
  // A FIFO or a device would never end.
  const std::string refusal = DataFileRefusal(path);
  std::ifstream in;
  // Opening is skipped for a refused path because opening a FIFO can already block. The stream is
  // then merely unopened, which is why the test below looks at the refusal as well as at the
  // stream.
  if (refusal.empty()) in.open(path);
  if (!refusal.empty() || !in) {
    Tell("Could not open " + path + " for reading" + (refusal.empty() ? "" : " (" + refusal + ")") +
         ": nothing was imported.");
    return;
  }
  const std::string name = MoleculeNameFromPath(path);
  // Declared outside the block so that it outlives the scratch Z-matrix, which is destroyed before
  // the molecule enters the crystal.
  std::unique_ptr<Molecule> mol;
  {
    // Only a scratch row holder: never added to the crystal.
    ZScatterer zmatrix(name, *mpCrystalObj, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f);
    try {
      // A malformed file is reported by exception. The crystal has not been given anything by
      // then, so returning from the handler is all the undoing needed.
      zmatrix.ImportFenskeHallZMatrix(in);
    } catch (const VarnexException& e) {
      Tell(std::string("Could not import ") + path + ":\n" + e.what());
      return;
    }
    // The conversion returns a new molecule, and reset() takes charge of it until it is released
    // to the crystal below.
    mol.reset(ZScatterer2Molecule(&zmatrix));
  }
  mpCrystalObj->AddScatterer(mol.release());
  VeskUpdate();
}

void WXCrystal::OnButtonRemoveScatterer(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  Scatterer* scatt = ChooseScatterer("Select the Scatterer to remove:");
  if (scatt == nullptr) return;
  // scatt must not be used after this call: the crystal no longer holds it.
  mpCrystalObj->RemoveScatterer(scatt);
  Layout();
  VeskUpdate();
}

void WXCrystal::OnMenuDuplicateScatterer(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  Scatterer* scatt = ChooseScatterer("Select the Scatterer to duplicate:");
  if (scatt == nullptr) return;
  // Copied before the renaming, so the suffix goes to the scatterer that was picked and is not
  // carried into the new one. The unique_ptr frees the copy if the renaming throws.
  std::unique_ptr<Scatterer> copy(scatt->CreateCopy());
  scatt->SetName(scatt->GetName() + "(copy)");
  mpCrystalObj->AddScatterer(copy.release());
  Layout();
}

}  // namespace Varnex
