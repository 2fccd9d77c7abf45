#ifndef VARNEX_GUI_WXMOLECULE_H
#define VARNEX_GUI_WXMOLECULE_H
// The panel of a molecule (WXMolecule) and its one-line rows: one per atom
// (WXMolAtom), bond-length restraint (WXMolBond), bond-angle restraint
// (WXMolBondAngle) and dihedral-angle restraint (WXMolDihedralAngle); and the
// list from which a command picks one atom or restraint
// (WXDialogChooseFromList).
//
// Rows belong to their items: MolAtom::WXCreate and its twins make them with
// the molecule panel as parent, WXDelete destroys them. The panel decides
// when, in its VeskUpdate, and only in the GUI thread: a VeskUpdate from a
// worker (a run's updates, and the one LeaveOptimization makes at its end)
// refreshes the existing rows' values and leaves the set of rows alone.
//
// Neither the rows nor the panel handle the queued update event: the panel's
// table has no entry for it, so it travels up to the crystal panel, which
// refreshes its children, this panel and its rows among them.
#include <wx/choicdlg.h>
#include <wx/wx.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/wxRefinableObj.h"
#include "gui/wxScatterer.h"
#include "model/Molecule.h"

namespace Varnex {

// ---- The rows ---------------------------------------------------------------

// What the four rows share: the horizontal sizer, the child list of the
// fields that follow the item, and the row's Layout.
class WXMolRow : public WXVeskObjBasic {
 public:
  explicit WXMolRow(wxWindow* parent);
  // Sizes the fields, the row to them and the row's place in the panel, then
  // lays out the panel. Unlike the panels' Layout it writes no control.
  bool Layout() override;
  void VeskUpdate() override;
  const WXVeskObjBasicList& GetChildren() const { return mList; }

 protected:
  // Adds a control or field to the row (and to the child list when it
  // follows the item).
  void AddControl(wxWindow* control, bool inList);

  wxBoxSizer* mpSizer;
  WXVeskObjBasicList mList;

 private:
  bool mIsLayingOut = false;
};

// "Atom", the name (edited in place), the power button ("Dummy" for an atom
// without one) and the x, y, z fields of the atom's coordinate parameters.
class WXMolAtom : public WXMolRow {
 public:
  WXMolAtom(wxWindow* parent, MolAtom* atom);
  void UpdateUI() override;
  void OnChangeScattPow(wxCommandEvent&);

  MolAtom& GetAtom() const { return *mpAtom; }
  WXFieldString* GetNameField() const { return mpFieldName; }
  WXFieldChoice* GetPowerButton() const { return mpFieldScattPower; }
  // x, y or z (i = 0, 1, 2); null when the molecule has no parameter for it.
  WXFieldRefPar* GetCoordField(int i) const { return mpFieldXYZ[i]; }
  static const VeskEventTable& EventTable();

 private:
  MolAtom* mpAtom;
  WXFieldString* mpFieldName;
  WXFieldChoice* mpFieldScattPower;
  WXFieldRefPar* mpFieldXYZ[3] = {nullptr, nullptr, nullptr};
};

// The N atom buttons of a restraint and the field of its ideal value (a
// length in Angstrom, or an angle stored in radians and shown in degrees).
// R is MolBond, MolBondAngle or MolDihedralAngle.
template <class R, int N>
class WXMolRestraintRow : public WXMolRow {
 public:
  WXMolRestraintRow(wxWindow* parent, R* restraint, const char* firstLabel,
                    const char* valueLabel, float* value, float displayScale);
  void UpdateUI() override;
  // An atom button: the user picks the new atom among the molecule's.
  void OnChangeAtom(wxCommandEvent&);

  R& GetRestraint() const { return *mpRestraint; }
  WXFieldChoice* GetAtomButton(int i) const { return mpFieldAtom[i]; }
  WXFieldPar<float>* GetValueField() const { return mpFieldValue; }
  static const VeskEventTable& EventTable();

 private:
  MolAtom& Atom(int i) const;
  void SetAtom(int i, MolAtom& atom);

  R* mpRestraint;
  WXFieldChoice* mpFieldAtom[N];
  WXFieldPar<float>* mpFieldValue;
};

class WXMolBond : public WXMolRestraintRow<MolBond, 2> {
 public:
  WXMolBond(wxWindow* parent, MolBond* bond);
};

class WXMolBondAngle : public WXMolRestraintRow<MolBondAngle, 3> {
 public:
  WXMolBondAngle(wxWindow* parent, MolBondAngle* angle);
};

class WXMolDihedralAngle : public WXMolRestraintRow<MolDihedralAngle, 4> {
 public:
  WXMolDihedralAngle(wxWindow* parent, MolDihedralAngle* angle);
};

extern template class WXMolRestraintRow<MolBond, 2>;
extern template class WXMolRestraintRow<MolBondAngle, 3>;
extern template class WXMolRestraintRow<MolDihedralAngle, 4>;

// ---- The chooser ------------------------------------------------------------

namespace detail {
inline std::string ChooserLabel(const MolAtom& atom) { return atom.GetName(); }
template <class R>
std::string ChooserLabel(const R& restraint) {
  return restraint.GetName();
}
}  // namespace detail

// Lists the items by name (an atom's name; a restraint's atom names joined
// by "-") and returns the one picked (its index in chosenIndex), or null when
// the user cancels, closes the dialog or confirms an empty list (chosenIndex
// unchanged).
template <class T>
T* WXDialogChooseFromList(const std::vector<T*>& list, wxWindow* parent, const std::string& message,
                          int& chosenIndex) {
  wxArrayString labels;
  for (const T* item : list) labels.Add(wxString::FromUTF8(detail::ChooserLabel(*item)));
  wxSingleChoiceDialog dialog(parent, wxString::FromUTF8(message), "Choose", labels,
                              static_cast<void**>(nullptr), wxCHOICEDLG_STYLE);
  dialog.SetSize(300, 300);
  if (dialog.ShowModal() != wxID_OK) return nullptr;
  const int choice = dialog.GetSelection();
  if (choice < 0 || choice >= static_cast<int>(list.size())) return nullptr;
  chosenIndex = choice;
  return list[choice];
}

// ---- The panel --------------------------------------------------------------

class WXMolecule : public WXScatterer {
 public:
  WXMolecule(wxWindow* parent, Molecule* molecule);
  ~WXMolecule() override;

  // In the GUI thread, and while the molecule is not being optimised: drops
  // the rows of items that left the molecule and makes rows for new ones.
  // Then every field's and row's copy, and UpdateUI (GUI thread) or one
  // queued update event.
  void VeskUpdate() override;
  void UpdateUI() override;
  bool Layout() override;

  void OnMenuOptimizeConformation(wxCommandEvent&);
  void OnMenuAddAtom(wxCommandEvent&);
  void OnMenuAddBond(wxCommandEvent&);
  void OnMenuAddBondAngle(wxCommandEvent&);
  void OnMenuAddDihedralAngle(wxCommandEvent&);
  void OnMenuRemoveAtom(wxCommandEvent&);
  void OnMenuRemoveBond(wxCommandEvent&);
  void OnMenuRemoveAngle(wxCommandEvent&);
  void OnMenuRemoveDihedralAngle(wxCommandEvent&);

  Molecule& GetMolecule() const { return *mpMolecule; }
  // The rows in the order they were made (atoms, bonds, bond angles,
  // dihedral angles).
  std::vector<WXMolAtom*> GetAtomRows() const;
  std::vector<WXMolBond*> GetBondRows() const;
  std::vector<WXMolBondAngle*> GetBondAngleRows() const;
  std::vector<WXMolDihedralAngle*> GetDihedralAngleRows() const;
  static const VeskEventTable& EventTable();

 private:
  // The items the panel holds a row for, each with its row, in the order
  // the rows were made.
  template <class Item, class Row>
  struct RowList {
    wxBoxSizer* sizer = nullptr;
    std::vector<std::pair<Item*, Row*>> rows;
  };
  template <class Item, class Row>
  bool DropGoneRows(RowList<Item, Row>& list, const std::vector<Item*>& current);
  template <class Item, class Row>
  bool AddNewRows(RowList<Item, Row>& list, const std::vector<Item*>& current);
  template <class Item, class Row>
  static std::vector<Row*> RowsOf(const RowList<Item, Row>& list);
  void RebuildRows();

  Molecule* mpMolecule;
  RowList<MolAtom, WXMolAtom> mAtoms;
  RowList<MolBond, WXMolBond> mBonds;
  RowList<MolBondAngle, WXMolBondAngle> mBondAngles;
  RowList<MolDihedralAngle, WXMolDihedralAngle> mDihedralAngles;
  bool mIsMakingRows = false;
};

// The row hooks of the four molecule items (the panel itself is registered
// with AddRefinableObjPanel).
void InstallMoleculeRowHooks();
void RemoveMoleculeRowHooks();

}  // namespace Varnex

#endif
