#include "gui/wxMolecule.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxRegistry.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

// The module's identifiers, drawn together at first use: the rows' first
// (atom power button, atom name field, the bond's two atom buttons, the bond
// angle's three, the dihedral's four), then the panel's ("File" and
// "Formula" menu keys, the nine "Formula" commands in menu order).
enum {
  kAtomPowerId,
  kAtomNameId,
  kBondAtomId,
  kBondAngleAtomId = kBondAtomId + 2,
  kDihedralAtomId = kBondAngleAtomId + 3,
  kFileMenuKey = kDihedralAtomId + 4,
  kFormulaMenuKey,
  kOptimizeConformationId,
  kAddAtomId,
  kAddBondId,
  kAddBondAngleId,
  kAddDihedralAngleId,
  kRemoveAtomId,
  kRemoveBondId,
  kRemoveBondAngleId,
  kRemoveDihedralAngleId,
  kNbIds
};

int Id(int which) {
  static const std::array<int, kNbIds> ids = DrawModuleIds<kNbIds>();
  return ids[which];
}

// 180/pi in single precision: angle fields show and take degrees.
constexpr float kDegreeScale = 57.29578f;

// Whether any two of the atoms are the same.
bool AnyTwoSame(std::initializer_list<const MolAtom*> atoms) {
  for (auto a = atoms.begin(); a != atoms.end(); ++a)
    for (auto b = a + 1; b != atoms.end(); ++b)
      if (*a == *b) return true;
  return false;
}

// The restraint of kind R on these atoms (in either order) that the
// molecule holds already, or null.
template <class R>
const R* HeldRestraint(const Molecule& mol, MolAtom* const* a) {
  if constexpr (std::is_same_v<R, MolBond>) {
    const auto it = mol.FindBond(*a[0], *a[1]);
    return it == mol.GetBondList().end() ? nullptr : *it;
  } else if constexpr (std::is_same_v<R, MolBondAngle>) {
    const auto it = mol.FindBondAngle(*a[0], *a[1], *a[2]);
    return it == mol.GetBondAngleList().end() ? nullptr : *it;
  } else {
    const auto it = mol.FindDihedralAngle(*a[0], *a[1], *a[2], *a[3]);
    return it == mol.GetDihedralAngleList().end() ? nullptr : *it;
  }
}

// A second restraint on the same atoms would count twice: refused with a
// message naming the one held (other than `except`, the one being edited).
// True when refused.
template <class R>
bool RefuseHeldRestraint(wxWindow* parent, const Molecule& mol, MolAtom* const* a,
                         const R* except = nullptr) {
  const R* held = HeldRestraint<R>(mol, a);
  if (held == nullptr || held == except) return false;
  const char* kind = std::is_same_v<R, MolBond>        ? "bond"
                     : std::is_same_v<R, MolBondAngle> ? "bond angle"
                                                       : "dihedral angle";
  ShowWhooops(parent, std::string("The ") + kind + " restraint " + held->GetName() +
                          " exists already !");
  return true;
}

}  // namespace

// ---- WXMolRow ---------------------------------------------------------------

WXMolRow::WXMolRow(wxWindow* parent) : WXVeskObjBasic(parent) {
  // A size event lays out only the row's own sizer: the climb to the panel
  // is Layout's, once per change (else the panel's layout, which sizes the
  // row, would come back here).
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { wxWindow::Layout(); });
  mpSizer = new wxBoxSizer(wxHORIZONTAL);
}

void WXMolRow::AddControl(wxWindow* control, bool inList) {
  if (auto* field = dynamic_cast<WXVeskObjBasic*>(control)) {
    mpSizer->Add(field, 0, wxALIGN_CENTER, 0);
    if (inList) mList.Add(field);
  } else {
    mpSizer->Add(control, 0, 0, 0);
  }
}

bool WXMolRow::Layout() { return LayoutVeskRow(*this, *mpSizer, &mIsLayingOut); }

void WXMolRow::VeskUpdate() { mList.VeskUpdate(); }

// ---- WXMolAtom --------------------------------------------------------------

const VeskEventTable& WXMolAtom::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, Id(kAtomPowerId), &WXMolAtom::OnChangeScattPow)}, nullptr};
  return table;
}

namespace {

std::string PowerLabel(const MolAtom& atom) {
  return atom.IsDummy() ? std::string("Dummy") : atom.GetScatteringPower()->GetName();
}

// The button shows name; only a change is written.
void ShowChoice(WXFieldChoice& choice, const std::string& name) {
  if (choice.GetButton()->GetLabel().utf8_string() != name) choice.SetValue(name);
}

}  // namespace

WXMolAtom::WXMolAtom(wxWindow* parent, MolAtom* atom) : WXMolRow(parent), mpAtom(atom) {
  BindVeskEvents(EventTable());
  AddControl(new wxStaticText(this, wxID_ANY, "Atom"), false);
  mpFieldName = new WXFieldString(this, atom->GetName(), Id(kAtomNameId), 80, true);
  AddControl(mpFieldName, false);
  mpFieldScattPower = new WXFieldChoice(this, Id(kAtomPowerId), "Type:", 60);
  mpFieldScattPower->SetValue(PowerLabel(*atom));
  AddControl(mpFieldScattPower, true);
  Molecule& mol = atom->GetMolecule();
  const float* coords[3] = {&atom->X(), &atom->Y(), &atom->Z()};
  static const char* const labels[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    // A molecule always has these; without one the row shows no field
    // rather than one bound to nothing.
    RefinablePar* par = mol.GetPar(coords[i]);
    if (par == nullptr) continue;
    mpFieldXYZ[i] = new WXFieldRefPar(this, labels[i], par, 50, false, false);
    AddControl(mpFieldXYZ[i], true);
  }
  SetSizer(mpSizer);
  VeskUpdate();
  Layout();
}

void WXMolAtom::UpdateUI() {
  mList.UpdateUI();
  mpFieldName->SetValue(mpAtom->GetName());
  mpFieldName->UpdateUI();
  ShowChoice(*mpFieldScattPower, PowerLabel(*mpAtom));
}

void WXMolAtom::OnChangeScattPow(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  Molecule& mol = mpAtom->GetMolecule();
  int index = -1;
  ScatteringPower* pow = WXDialogChooseFromRegistry(mol.GetCrystal().GetScatteringPowerRegistry(),
                                                    this, "Choose a new Scattering Power", index);
  if (pow == nullptr) return;
  mpAtom->SetScatteringPower(pow);
  // The atom's setter clicks no clock: without this the molecule's
  // scattering components would keep the old power.
  mol.GetClockScatterer().Click();
  VeskUpdate();
  UpdateUI();
}

// ---- Restraint rows -----------------------------------------------------------

namespace {

// The index of a restraint row's first atom button among the module's ids.
constexpr int FirstAtomButton(int nbAtom) {
  return nbAtom == 2 ? kBondAtomId : nbAtom == 3 ? kBondAngleAtomId : kDihedralAtomId;
}

const char* DifferentAtomsMessage(int nbAtom) {
  return nbAtom == 2   ? "The two atoms must be different !"
         : nbAtom == 3 ? "The three atoms must be different !"
                       : "The four atoms must be different !";
}

}  // namespace

template <class R, int N>
const VeskEventTable& WXMolRestraintRow<R, N>::EventTable() {
  static const VeskEventTable table = [] {
    VeskEventTable t;
    for (int i = 0; i < N; ++i)
      t.entries.push_back(
          VeskEntry(wxEVT_BUTTON, Id(FirstAtomButton(N) + i), &WXMolRestraintRow::OnChangeAtom));
    return t;
  }();
  return table;
}

template <class R, int N>
WXMolRestraintRow<R, N>::WXMolRestraintRow(wxWindow* parent, R* restraint, const char* firstLabel,
                                           const char* valueLabel, float* value,
                                           float displayScale)
    : WXMolRow(parent), mpRestraint(restraint) {
  BindVeskEvents(EventTable());
  for (int i = 0; i < N; ++i) {
    mpFieldAtom[i] = new WXFieldChoice(this, Id(FirstAtomButton(N) + i), i == 0 ? firstLabel : "-", 60);
    mpFieldAtom[i]->SetValue(Atom(i).GetName());
    AddControl(mpFieldAtom[i], true);
  }
  // The restraint's cost is cached on the molecule's clocks: an edited
  // ideal value must be seen by the next cost.
  Molecule* mol = &restraint->GetMolecule();
  mpFieldValue = new WXFieldPar<float>(this, valueLabel, wxID_ANY, value, 50,
                                       [mol] { mol->NoteRestraintEdited(); });
  mpFieldValue->SetDisplayScale(displayScale);
  AddControl(mpFieldValue, true);
  SetSizer(mpSizer);
  VeskUpdate();
  Layout();
}

template <class R, int N>
MolAtom& WXMolRestraintRow<R, N>::Atom(int i) const {
  switch (i) {
    case 0:
      return mpRestraint->GetAtom1();
    case 1:
      return mpRestraint->GetAtom2();
    default:
      if constexpr (N >= 3) {
        if (i == 2) return mpRestraint->GetAtom3();
      }
      if constexpr (N >= 4) return mpRestraint->GetAtom4();
      return mpRestraint->GetAtom1();  // not reached: i < N
  }
}

template <class R, int N>
void WXMolRestraintRow<R, N>::SetAtom(int i, MolAtom& atom) {
  switch (i) {
    case 0:
      mpRestraint->SetAtom1(atom);
      break;
    case 1:
      mpRestraint->SetAtom2(atom);
      break;
    default:
      if constexpr (N >= 3) {
        if (i == 2) mpRestraint->SetAtom3(atom);
      }
      if constexpr (N >= 4) {
        if (i == 3) mpRestraint->SetAtom4(atom);
      }
  }
}

template <class R, int N>
void WXMolRestraintRow<R, N>::UpdateUI() {
  mList.UpdateUI();
  for (int i = 0; i < N; ++i) ShowChoice(*mpFieldAtom[i], Atom(i).GetName());
}

template <class R, int N>
void WXMolRestraintRow<R, N>::OnChangeAtom(wxCommandEvent& event) {
  if (RefuseDuringRun(this)) return;
  Molecule& mol = mpRestraint->GetMolecule();
  const std::vector<MolAtom*> atoms = mol.GetAtomList();
  int index = -1;
  MolAtom* chosen = WXDialogChooseFromList(atoms, this, "Choose a new Atom", index);
  if (chosen == nullptr) return;
  const int which = event.GetId() - Id(FirstAtomButton(N));
  if (which < 0 || which >= N) return;
  for (int i = 0; i < N; ++i) {
    if (i != which && &Atom(i) == chosen) {
      ShowWhooops(this, DifferentAtomsMessage(N));
      return;
    }
  }
  MolAtom* picked[N];
  for (int i = 0; i < N; ++i) picked[i] = i == which ? chosen : &Atom(i);
  if (RefuseHeldRestraint<R>(this, mol, picked, mpRestraint)) return;
  SetAtom(which, *chosen);
  // The setters click no clock; the cost, the connectivity and the rotor
  // groups must follow the new atom.
  mol.NoteRestraintEdited();
  VeskUpdate();
  UpdateUI();
}

template class WXMolRestraintRow<MolBond, 2>;
template class WXMolRestraintRow<MolBondAngle, 3>;
template class WXMolRestraintRow<MolDihedralAngle, 4>;

WXMolBond::WXMolBond(wxWindow* parent, MolBond* bond)
    : WXMolRestraintRow(parent, bond, "Bond:", "Length:", &bond->Length0(), 1.f) {}

WXMolBondAngle::WXMolBondAngle(wxWindow* parent, MolBondAngle* angle)
    : WXMolRestraintRow(parent, angle, "Bond Angle:", "Angle:", &angle->Angle0(), kDegreeScale) {}

WXMolDihedralAngle::WXMolDihedralAngle(wxWindow* parent, MolDihedralAngle* angle)
    : WXMolRestraintRow(parent, angle, "Dihedral Angle:", "Angle:", &angle->Angle0(),
                        kDegreeScale) {}

// ---- WXMolecule -------------------------------------------------------------

namespace {

// The base commands of the "Parameters" menu, refused during a run like
// every other edit.
template <void (WXRefinableObj::*handler)(wxCommandEvent&)>
VeskEventEntry CheckedBaseEntry(int id) {
  return {wxEVT_MENU, id, wxID_ANY, [](wxWindow& w, wxEvent& e) {
            auto& panel = static_cast<WXMolecule&>(w);
            if (RefuseDuringRun(&panel)) return;
            (panel.*handler)(static_cast<wxCommandEvent&>(e));
          }};
}

}  // namespace

const VeskEventTable& WXMolecule::EventTable() {
  // Replaces the refinable panel's table: no entry for the update event.
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, ID_COLLAPSE_BUTTON, &WXVeskObj::OnCollapseButton),
       CheckedBaseEntry<&WXRefinableObj::OnMenuFixAll>(ID_MENU_FIX_ALL),
       CheckedBaseEntry<&WXRefinableObj::OnMenuUnfixAll>(ID_MENU_UNFIX_ALL),
       CheckedBaseEntry<&WXRefinableObj::OnMenuRandomize>(ID_MENU_RANDOMIZE),
       VeskEntry(wxEVT_MENU, Id(kOptimizeConformationId), &WXMolecule::OnMenuOptimizeConformation),
       VeskEntry(wxEVT_MENU, Id(kAddAtomId), &WXMolecule::OnMenuAddAtom),
       VeskEntry(wxEVT_MENU, Id(kAddBondId), &WXMolecule::OnMenuAddBond),
       VeskEntry(wxEVT_MENU, Id(kAddBondAngleId), &WXMolecule::OnMenuAddBondAngle),
       VeskEntry(wxEVT_MENU, Id(kAddDihedralAngleId), &WXMolecule::OnMenuAddDihedralAngle),
       VeskEntry(wxEVT_MENU, Id(kRemoveAtomId), &WXMolecule::OnMenuRemoveAtom),
       VeskEntry(wxEVT_MENU, Id(kRemoveBondId), &WXMolecule::OnMenuRemoveBond),
       VeskEntry(wxEVT_MENU, Id(kRemoveBondAngleId), &WXMolecule::OnMenuRemoveAngle),
       VeskEntry(wxEVT_MENU, Id(kRemoveDihedralAngleId), &WXMolecule::OnMenuRemoveDihedralAngle)},
      nullptr};
  return table;
}

WXMolecule::WXMolecule(wxWindow* parent, Molecule* molecule)
    : WXScatterer(parent, molecule), mpMolecule(molecule) {
  BindVeskEvents(EventTable());
  WXVeskMenuBar& bar = *mpObjMenuBar;
  bar.AddMenu("File", Id(kFileMenuKey));
  bar.AddMenu("Parameters", KEY_MENU_PARAMETERS);
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_UNFIX_ALL, "Unfix all");
  bar.AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_RANDOMIZE, "Randomize Configuration");
  bar.AddMenu("Formula", Id(kFormulaMenuKey));
  static const std::pair<int, const char*> formula[] = {
      {kOptimizeConformationId, "Optimize Starting Conformation"},
      {kAddAtomId, "Add an Atom"},
      {kAddBondId, "Add Bond Restraint"},
      {kAddBondAngleId, "Add Bond Angle Restraint"},
      {kAddDihedralAngleId, "Add Dihedral Angle Restraint"},
      {kRemoveAtomId, "Remove an Atom"},
      {kRemoveBondId, "Remove a Bond Restraint"},
      {kRemoveBondAngleId, "Remove a Bond Angle Restraint"},
      {kRemoveDihedralAngleId, "Remove a Dihedral Angle Restraint"}};
  for (const auto& [which, text] : formula) {
    if (which == kRemoveAtomId) bar.GetMenu(Id(kFormulaMenuKey))->AppendSeparator();
    bar.AddMenuItem(Id(kFormulaMenuKey), Id(which), text);
  }
  for (wxBoxSizer** sizer :
       {&mAtoms.sizer, &mBonds.sizer, &mBondAngles.sizer, &mDihedralAngles.sizer}) {
    *sizer = new wxBoxSizer(wxVERTICAL);
    mpSizer->Add(*sizer, 0, 0, 0);
  }
  VeskUpdate();
  Layout();
}

// The rows are child windows and go with the panel.
WXMolecule::~WXMolecule() = default;

template <class Item, class Row>
bool WXMolecule::DropGoneRows(RowList<Item, Row>& list, const std::vector<Item*>& current) {
  bool changed = false;
  for (auto it = list.rows.begin(); it != list.rows.end();) {
    if (std::find(current.begin(), current.end(), it->first) != current.end()) {
      ++it;
      continue;
    }
    // The molecule keeps a removed item allocated until it is destroyed, so
    // its row is dropped through it.
    auto [item, row] = *it;
    list.sizer->Detach(row);
    DetachChild(row);
    if (FromOpaquePanel(item->GetWXObj()) == static_cast<WXVeskObjBasic*>(row))
      item->WXDelete();
    else
      row->Destroy();
    it = list.rows.erase(it);
    changed = true;
  }
  return changed;
}

template <class Item, class Row>
bool WXMolecule::AddNewRows(RowList<Item, Row>& list, const std::vector<Item*>& current) {
  bool changed = false;
  for (Item* item : current) {
    const bool shown = std::any_of(list.rows.begin(), list.rows.end(),
                                   [item](const auto& entry) { return entry.first == item; });
    if (shown) continue;
    auto* row = dynamic_cast<Row*>(FromOpaquePanel(item->WXCreate(this)));
    if (row == nullptr) continue;  // no row hook installed
    // Placed by the panel's Layout below, which first makes room: laying
    // out the kind's sizer alone, at its old size, would squeeze the new
    // row to nothing, and the panel takes its rows' sizes as they are.
    list.sizer->Add(row, 0, 0, 0);
    mList.Add(row);
    list.rows.emplace_back(item, row);
    changed = true;
  }
  return changed;
}

bool WXMolecule::Layout() {
  // Every new row lays out its parent; while a batch of rows is made, the
  // panel is laid out once, at the end.
  if (mIsMakingRows) return wxWindow::Layout();
  return WXScatterer::Layout();
}

void WXMolecule::RebuildRows() {
  Molecule& mol = *mpMolecule;
  bool changed = false;
  {
    struct MakingRows {
      bool& flag;
      explicit MakingRows(bool& f) : flag(f) { flag = true; }
      ~MakingRows() { flag = false; }
    } making(mIsMakingRows);
    changed |= DropGoneRows(mAtoms, mol.GetAtomList());
    changed |= DropGoneRows(mBonds, mol.GetBondList());
    changed |= DropGoneRows(mBondAngles, mol.GetBondAngleList());
    changed |= DropGoneRows(mDihedralAngles, mol.GetDihedralAngleList());
    changed |= AddNewRows(mAtoms, mol.GetAtomList());
    changed |= AddNewRows(mBonds, mol.GetBondList());
    changed |= AddNewRows(mBondAngles, mol.GetBondAngleList());
    changed |= AddNewRows(mDihedralAngles, mol.GetDihedralAngleList());
  }
  if (changed) Layout();
}

void WXMolecule::VeskUpdate() {
  // Rows are windows: made, destroyed and laid out in the GUI thread only.
  // During a run the lists cannot change (the molecule is being optimised,
  // and every edit is refused), so a worker's update, also the one at the
  // run's end, only refreshes the rows that exist.
  if (wxThread::IsMain() && !mpMolecule->IsInOptimization()) RebuildRows();
  WXScatterer::VeskUpdate();
}

void WXMolecule::UpdateUI() { WXScatterer::UpdateUI(); }

template <class Item, class Row>
std::vector<Row*> WXMolecule::RowsOf(const RowList<Item, Row>& list) {
  std::vector<Row*> rows;
  for (const auto& entry : list.rows) rows.push_back(entry.second);
  return rows;
}

std::vector<WXMolAtom*> WXMolecule::GetAtomRows() const { return RowsOf(mAtoms); }
std::vector<WXMolBond*> WXMolecule::GetBondRows() const { return RowsOf(mBonds); }
std::vector<WXMolBondAngle*> WXMolecule::GetBondAngleRows() const { return RowsOf(mBondAngles); }
std::vector<WXMolDihedralAngle*> WXMolecule::GetDihedralAngleRows() const {
  return RowsOf(mDihedralAngles);
}

// ---- Formula commands -------------------------------------------------------

namespace {

const char* const kChooseAtom[4] = {"Choose the first Atom", "Choose the second Atom",
                                    "Choose the third Atom", "Choose the fourth Atom"};

// Lets the user pick n atoms of the molecule in turn; false as soon as one
// chooser ends without a pick.
bool ChooseAtoms(WXMolecule* panel, int n, MolAtom** out) {
  const std::vector<MolAtom*> atoms = panel->GetMolecule().GetAtomList();
  wxWindow* parent = panel;
  for (int i = 0; i < n; ++i) {
    int index = -1;
    out[i] = WXDialogChooseFromList(atoms, parent, kChooseAtom[i], index);
    if (out[i] == nullptr) return false;
  }
  return true;
}

}  // namespace

void WXMolecule::OnMenuOptimizeConformation(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxBusyCursor busy;
  mpMolecule->OptimizeConformation(100000, static_cast<float>(mpMolecule->GetAtomList().size()));
  mpMolecule->GetCrystal().UpdateDisplay();
}

void WXMolecule::OnMenuAddAtom(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  int index = -1;
  ScatteringPower* pow =
      WXDialogChooseFromRegistry(mpMolecule->GetCrystal().GetScatteringPowerRegistry(), this,
                                 "Choose a new Scattering Power", index);
  if (pow == nullptr) return;
  const std::string name = pow->GetName() + "_" + std::to_string(mpMolecule->GetAtomList().size());
  mpMolecule->AddAtom(0.f, 0.f, 0.f, pow, name);
}

void WXMolecule::OnMenuAddBond(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  MolAtom* a[2];
  if (!ChooseAtoms(this, 2, a)) return;
  if (AnyTwoSame({a[0], a[1]})) {
    ShowWhooops(this, "The two atoms must be different !");
    return;
  }
  if (RefuseHeldRestraint<MolBond>(this, *mpMolecule, a)) return;
  mpMolecule->AddBond(*a[0], *a[1], 1.5f, 0.01f, 0.05f, 1.f);
}

void WXMolecule::OnMenuAddBondAngle(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  MolAtom* a[3];
  if (!ChooseAtoms(this, 3, a)) return;
  if (AnyTwoSame({a[0], a[1], a[2]})) {
    ShowWhooops(this, "The three atoms must be different !");
    return;
  }
  if (RefuseHeldRestraint<MolBondAngle>(this, *mpMolecule, a)) return;
  mpMolecule->AddBondAngle(*a[0], *a[1], *a[2], 1.9024088f, 0.01f, 0.05f);
}

void WXMolecule::OnMenuAddDihedralAngle(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  MolAtom* a[4];
  if (!ChooseAtoms(this, 4, a)) return;
  if (AnyTwoSame({a[0], a[1], a[2], a[3]})) {
    ShowWhooops(this, "The atoms must be different !");
    return;
  }
  if (RefuseHeldRestraint<MolDihedralAngle>(this, *mpMolecule, a)) return;
  mpMolecule->AddDihedralAngle(*a[0], *a[1], *a[2], *a[3], 3.1415927f, 0.01f, 0.05f);
}

namespace {

// Lets the user pick one item of a copy of the molecule's list, removes it
// from the molecule and drops its rows.
template <class Item, class Remove>
void RemoveChosen(WXMolecule& panel, const std::vector<Item*>& list, const char* message,
                  Remove remove) {
  if (RefuseDuringRun(&panel)) return;
  const std::vector<Item*> items = list;
  int index = -1;
  Item* item = WXDialogChooseFromList(items, &panel, message, index);
  if (item == nullptr) return;
  remove(*item);
  panel.VeskUpdate();
}

}  // namespace

void WXMolecule::OnMenuRemoveAtom(wxCommandEvent&) {
  RemoveChosen(*this, mpMolecule->GetAtomList(), "Choose the Atom to be removed",
               [this](MolAtom& atom) { mpMolecule->RemoveAtom(atom); });
}

void WXMolecule::OnMenuRemoveBond(wxCommandEvent&) {
  RemoveChosen(*this, mpMolecule->GetBondList(), "Choose the Bond to be removed",
               [this](MolBond& bond) { mpMolecule->RemoveBond(bond); });
}

void WXMolecule::OnMenuRemoveAngle(wxCommandEvent&) {
  RemoveChosen(*this, mpMolecule->GetBondAngleList(), "Choose the Bond Angle to be removed",
               [this](MolBondAngle& angle) { mpMolecule->RemoveBondAngle(angle); });
}

void WXMolecule::OnMenuRemoveDihedralAngle(wxCommandEvent&) {
  RemoveChosen(*this, mpMolecule->GetDihedralAngleList(), "Choose the Dihedral Angle to be removed",
               [this](MolDihedralAngle& angle) { mpMolecule->RemoveDihedralAngle(angle); });
}

// ---- Hooks ------------------------------------------------------------------

void InstallMoleculeRowHooks() {
  InstallPanelHooks<MolAtom, WXMolAtom, WXMolAtom>();
  InstallPanelHooks<MolBond, WXMolBond, WXMolBond>();
  InstallPanelHooks<MolBondAngle, WXMolBondAngle, WXMolBondAngle>();
  InstallPanelHooks<MolDihedralAngle, WXMolDihedralAngle, WXMolDihedralAngle>();
}

void RemoveMoleculeRowHooks() {
  RemovePanelHooks<MolAtom, WXMolAtom>();
  RemovePanelHooks<MolBond, WXMolBond>();
  RemovePanelHooks<MolBondAngle, WXMolBondAngle>();
  RemovePanelHooks<MolDihedralAngle, WXMolDihedralAngle>();
}

}  // namespace Varnex
