// The molecule panel and its rows: the rows follow the molecule's lists, the
// "Formula" commands add and remove atoms and restraints, the rows edit their
// items, the conformation search, refusals during a run.
#include <wx/testing.h>

#include <memory>
#include <set>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "gui/FieldText.h"
#include "gui/GuiRunState.h"
#include "molecule_fixture.h"
#include "scatterer_fixture.h"
#include "support/molecule_checks.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// A menu's items ("-" for a separator), without the title line and its
// separator that the toolkit shows at the top of a titled menu.
std::vector<std::string> MenuItems(wxMenu& menu) {
  std::vector<std::string> items;
  // GetItemLabelText gives the label without mnemonic marks and accelerator text, so the tests
  // compare the plain words a user reads.
  for (wxMenuItem* item : menu.GetMenuItems())
    items.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
  // Both lines must match before anything is erased: a first item equal to the title, then a
  // separator. The size test comes first because the other two conditions index items 0 and 1, and
  // a menu may be empty, as "File" is.
  if (items.size() >= 2 && items[0] == menu.GetTitle().utf8_string() && items[1] == "-")
    items.erase(items.begin(), items.begin() + 2);
  return items;
}

// The rows' top edges in the panel, in the order of the given rows.
template <class Row>
std::vector<int> Tops(const std::vector<Row*>& rows) {
  // GetPosition is relative to the parent window, so the values compare only between rows that
  // share a parent, as the rows of one panel do here.
  std::vector<int> tops;
  for (Row* r : rows) tops.push_back(r->GetPosition().y);
  return tops;
}

// Checks the panel against a molecule filled before the panel exists, so the rows come from the
// creation pass and not from later commands.
TEST_F(MoleculePanelTest, ANewPanelShowsOneRowPerItemInListOrderWithTheItemsValues) {
  AddAtoms(4);
  mpMol->AddBond(Atom(0), Atom(1), 1.5f, 0.01f, 0.05f, 1.f);
  mpMol->AddBond(Atom(1), Atom(2), 1.4f, 0.01f, 0.05f, 1.f);
  // Restraint angles are held in radians: 1.9024088 * 57.29578 is 109 degrees, the value the row
  // is expected to show.
  mpMol->AddBondAngle(Atom(0), Atom(1), Atom(2), 1.9024088f, 0.01f, 0.05f);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);

  // The menus: File (empty), Parameters, Formula.
  WXVeskMenuBar& bar = *panel->GetMenuBar();
  // An ASSERT, because the lines below index buttons and menus up to 2.
  ASSERT_EQ(bar.GetNbMenu(), 3);
  EXPECT_EQ(bar.GetButtonAt(0)->GetLabel(), "File");
  EXPECT_TRUE(MenuItems(*bar.GetMenuAt(0)).empty());
  EXPECT_EQ(bar.GetButtonAt(1)->GetLabel(), "Parameters");
  EXPECT_EQ(MenuItems(*bar.GetMenuAt(1)),
            (std::vector<std::string>{"Fix all", "Unfix all", "Randomize Configuration"}));
  EXPECT_EQ(bar.GetButtonAt(2)->GetLabel(), "Formula");
  EXPECT_EQ(MenuItems(*bar.GetMenuAt(2)), (std::vector<std::string>{
                         "Optimize Starting Conformation", "Add an Atom", "Add Bond Restraint",
                         "Add Bond Angle Restraint", "Add Dihedral Angle Restraint", "-",
                         "Remove an Atom", "Remove a Bond Restraint",
                         "Remove a Bond Angle Restraint", "Remove a Dihedral Angle Restraint"}));

  const auto atoms = panel->GetAtomRows();
  const auto bonds = panel->GetBondRows();
  const auto angles = panel->GetBondAngleRows();
  // The three sizes are asserted before the rows are indexed; a missing row would otherwise be
  // read past the end of its vector.
  ASSERT_EQ(atoms.size(), 4u);
  ASSERT_EQ(bonds.size(), 2u);
  ASSERT_EQ(angles.size(), 1u);
  EXPECT_TRUE(panel->GetDihedralAngleRows().empty());
  for (int i = 0; i < 4; ++i) {
    // Addresses are compared, not values: the row must refer to the molecule's own atom, and the
    // atom must point back to that same row.
    EXPECT_EQ(&atoms[i]->GetAtom(), &Atom(i));
    EXPECT_EQ(Atom(i).GetWXObj(), atoms[i]);
    EXPECT_EQ(Text(atoms[i]->GetNameField()->GetTextCtrl()), Atom(i).GetName());
  }
  EXPECT_EQ(Label(atoms[0]->GetPowerButton()), "C");
  // The label for an atom that has no scattering power; the fixture's fourth atom shows it here.
  EXPECT_EQ(Label(atoms[3]->GetPowerButton()), "Dummy");
  // The coordinate fields are the molecule's parameters of the atom, without
  // boxes.
  ASSERT_NE(atoms[2]->GetCoordField(0), nullptr);
  // The parameter is looked up by the address of the coordinate it refines, so the same pointer on
  // both sides shows that the field edits the atom itself.
  EXPECT_EQ(&atoms[2]->GetCoordField(0)->GetPar(), mpMol->GetPar(&Atom(2).X()));
  EXPECT_EQ(atoms[2]->GetCoordField(0)->GetFixedBox(), nullptr);
  EXPECT_EQ(atoms[2]->GetCoordField(0)->GetLimitedBox(), nullptr);
  EXPECT_EQ(ShownText(*atoms[2]->GetCoordField(0)), "2.400000");
  EXPECT_EQ(ShownText(*atoms[2]->GetCoordField(1)), "0.400000");
  EXPECT_EQ(Label(bonds[1]->GetAtomButton(0)), "B");
  EXPECT_EQ(Label(bonds[1]->GetAtomButton(1)), "C");
  EXPECT_EQ(Text(bonds[1]->GetValueField()->GetTextCtrl()), "1.400000");
  EXPECT_EQ(Label(angles[0]->GetAtomButton(1)), "B");
  // Compared as a number with a tolerance, since a float radian value turned back into degrees
  // need not print as exactly 109.
  EXPECT_NEAR(std::stod(Text(angles[0]->GetValueField()->GetTextCtrl())), 109.0, 1e-4);

  // Atoms, then bonds, then angles, each in list order, one below the other.
  std::vector<int> tops = Tops(atoms);
  for (int t : Tops(bonds)) tops.push_back(t);
  for (int t : Tops(angles)) tops.push_back(t);
  // The 4 + 2 + 1 tops form one list, so this also checks the steps from the last atom to the
  // first bond and from the last bond to the angle. Rows left unplaced would share a top and fail
  // the strict comparison.
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << i;
  EXPECT_GT(angles[0]->GetSize().y, 0);
  // The buttons keep their width (60) through the layouts.
  EXPECT_EQ(atoms[0]->GetPowerButton()->GetButton()->GetSize().x, 60);
  EXPECT_EQ(angles[0]->GetAtomButton(2)->GetButton()->GetSize().x, 60);
  SaveScreenshot(*mpFrame, "molecule-panel.png");
}

// The command asks for a scattering power, then puts the new atom at the origin and at the end of
// both the atom list and the rows.
TEST_F(MoleculePanelTest, AddAnAtomNamesItAfterThePowerAndTheAtomCount) {
  AddAtoms(5);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  std::vector<std::string> entries;
  std::string message;
  // wxTEST_DIALOG answers the modal dialogs in the order given and reports a failure when one is
  // missing or an unexpected one opens. The chooser's prompt and entries are copied out through
  // the pointers for the checks below.
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Add an Atom")),
                ExpectChoice(1, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose a new Scattering Power");
  EXPECT_EQ(entries, (std::vector<std::string>{"ScatteringPowerAtom:C", "ScatteringPowerAtom:O",
                                               "ScatteringPowerAtom:N"}));
  ASSERT_EQ(mpMol->GetAtomList().size(), 6u);
  MolAtom& added = Atom(5);
  // The number is the atom count before the addition: five atoms were present and entry 1 is the
  // power O, giving "O_5".
  EXPECT_EQ(added.GetName(), "O_5");
  EXPECT_EQ(added.GetScatteringPower(), mPowers[1]);
  EXPECT_EQ(added.GetX(), 0.f);
  EXPECT_EQ(added.GetY(), 0.f);
  EXPECT_EQ(added.GetZ(), 0.f);
  const auto rows = panel->GetAtomRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(&rows.back()->GetAtom(), &added);
  EXPECT_GT(rows[5]->GetPosition().y, rows[4]->GetPosition().y);
  EXPECT_EQ(Label(rows[5]->GetPowerButton()), "O");

  // Cancel adds nothing.
  wxTEST_DIALOG(Choose(*panel, "Add an Atom"), ExpectChoice(0, nullptr, wxID_CANCEL));
  EXPECT_EQ(mpMol->GetAtomList().size(), 6u);
  EXPECT_EQ(panel->GetAtomRows().size(), 6u);
}

// Walks each "Add ... Restraint" command through success, a repeated atom and a cancelled chooser,
// then tries commands on a molecule without atoms.
TEST_F(MoleculePanelTest, RestraintsAreAddedWithTheirDefaultsAndRefusedForRepeatedAtoms) {
  AddAtoms(4);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  std::string message, text;

  // A bond between two different atoms: a row with their names and 1.5.
  wxTEST_DIALOG(Choose(*panel, "Add Bond Restraint"),
                ExpectChoice(0, &message), ExpectChoice(2));
  ASSERT_EQ(mpMol->GetBondList().size(), 1u);
  const MolBond& bond = *mpMol->GetBondList()[0];
  EXPECT_EQ(bond.GetName(), "A-C");
  EXPECT_EQ(bond.GetLength0(), 1.5f);
  EXPECT_EQ(bond.GetSigma(), 0.01f);
  EXPECT_EQ(bond.GetDelta(), 0.05f);
  EXPECT_EQ(bond.GetBondOrder(), 1.f);
  ASSERT_EQ(panel->GetBondRows().size(), 1u);
  EXPECT_EQ(Label(panel->GetBondRows()[0]->GetAtomButton(0)), "A");
  EXPECT_EQ(Label(panel->GetBondRows()[0]->GetAtomButton(1)), "C");
  EXPECT_EQ(Text(panel->GetBondRows()[0]->GetValueField()->GetTextCtrl()), "1.500000");

  // One refused or cancelled command. The number of picks equals the number of atoms the restraint
  // needs, and each pick answers one chooser in order.
  struct Case {
    const char* command;
    std::vector<int> picks;  // -1: cancel that chooser
    const char* refusal;     // null: nothing shown
  };
  // The repeated atom is placed in the last pick, once equal to the first atom and once to the
  // second, so the comparison has to cover more than neighbours. The cancelled cases stop at the
  // last chooser, when the other atoms are already known, and must still add nothing.
  const Case refused[] = {
      {"Add Bond Restraint", {1, 1}, "The two atoms must be different !"},
      {"Add Bond Restraint", {1, -1}, nullptr},
      {"Add Bond Angle Restraint", {0, 1, 0}, "The three atoms must be different !"},
      {"Add Bond Angle Restraint", {0, 1, 1}, "The three atoms must be different !"},
      {"Add Bond Angle Restraint", {0, 1, -1}, nullptr},
      {"Add Dihedral Angle Restraint", {0, 1, 2, 0}, "The atoms must be different !"},
      {"Add Dihedral Angle Restraint", {0, 1, 2, 1}, "The atoms must be different !"},
      {"Add Dihedral Angle Restraint", {0, 1, 2, -1}, nullptr},
  };
  for (const Case& c : refused) {
    // Counts the panel's direct child windows, not only the rows its getters return, so a row
    // created and then abandoned would be noticed too.
    const size_t nbRows = panel->GetChildren().GetNb();
    // A cancelled case writes nothing into text, so without this the previous refusal would still
    // be there and the comparison with "" would fail.
    text.clear();
    // Builds the answer for chooser i: a negative pick becomes Cancel, anything else is the index
    // to select. It captures the current case by reference, so it is valid only within this pass
    // of the loop.
    auto pick = [&](size_t i) {
      return c.picks[i] < 0 ? ExpectChoice(0, nullptr, wxID_CANCEL) : ExpectChoice(c.picks[i]);
    };
    // The dialogs of one command, in order.
    if (c.picks.size() == 2 && c.refusal) {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1), ExpectMessageText(&text));
    } else if (c.picks.size() == 2) {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1));
    } else if (c.picks.size() == 3 && c.refusal) {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1), pick(2), ExpectMessageText(&text));
    } else if (c.picks.size() == 3) {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1), pick(2));
    } else if (c.refusal) {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1), pick(2), pick(3),
                    ExpectMessageText(&text));
    } else {
      wxTEST_DIALOG(Choose(*panel, c.command), pick(0), pick(1), pick(2), pick(3));
    }
    EXPECT_EQ(text, c.refusal ? c.refusal : "") << c.command;
    // The one bond is A-C from the start of the test; the cases in the table must leave it as the
    // only restraint.
    EXPECT_EQ(mpMol->GetBondList().size(), 1u);
    EXPECT_TRUE(mpMol->GetBondAngleList().empty());
    EXPECT_TRUE(mpMol->GetDihedralAngleList().empty());
    EXPECT_EQ(panel->GetChildren().GetNb(), nbRows) << c.command;
  }

  // An angle (vertex second) at 109 degrees, a dihedral at 180.
  wxTEST_DIALOG(Choose(*panel, "Add Bond Angle Restraint"), ExpectChoice(0),
                ExpectChoice(1, &message), ExpectChoice(2));
  EXPECT_EQ(message, "Choose the second Atom");
  ASSERT_EQ(mpMol->GetBondAngleList().size(), 1u);
  const MolBondAngle& angle = *mpMol->GetBondAngleList()[0];
  // Atom 2 of the angle is its vertex, so the second pick must land there.
  EXPECT_EQ(&angle.GetAtom2(), &Atom(1));
  EXPECT_EQ(angle.GetAngle0(), 1.9024088f);
  EXPECT_EQ(angle.GetSigma(), 0.01f);
  EXPECT_EQ(angle.GetDelta(), 0.05f);
  wxTEST_DIALOG(Choose(*panel, "Add Dihedral Angle Restraint"), ExpectChoice(0), ExpectChoice(1),
                ExpectChoice(2), ExpectChoice(3, &message));
  EXPECT_EQ(message, "Choose the fourth Atom");
  ASSERT_EQ(mpMol->GetDihedralAngleList().size(), 1u);
  EXPECT_EQ(mpMol->GetDihedralAngleList()[0]->GetName(), "A-B-C-D");
  // The default is stored as pi in radians, and the row shows it as 180 degrees below.
  EXPECT_EQ(mpMol->GetDihedralAngleList()[0]->GetAngle0(), 3.1415927f);
  ASSERT_EQ(panel->GetDihedralAngleRows().size(), 1u);
  EXPECT_NEAR(std::stod(Text(panel->GetDihedralAngleRows()[0]->GetValueField()->GetTextCtrl())),
              180.0, 1e-4);
  EXPECT_EQ(Label(panel->GetDihedralAngleRows()[0]->GetAtomButton(3)), "D");
  // Commands over an empty list end quietly.
  Molecule empty(*mpCrystal, "empty");
  WXMolecule* emptyPanel = dynamic_cast<WXMolecule*>(FromOpaquePanel(empty.WXCreate(mpFrame)));
  ASSERT_NE(emptyPanel, nullptr);
  // A single chooser is expected although a bond needs two atoms: with nothing to select in the
  // first one the command must end, and a second chooser would be reported as unexpected.
  wxTEST_DIALOG(Choose(*emptyPanel, "Add Bond Restraint"), ExpectChoice(-1));
  wxTEST_DIALOG(Choose(*emptyPanel, "Remove a Dihedral Angle Restraint"), ExpectChoice(-1));
  EXPECT_TRUE(empty.GetBondList().empty());
}

// Removal cascades from an atom to the restraints that use it, and the rows that stay must be the
// same windows as before.
TEST_F(MoleculePanelTest, RemovingAnItemDropsItsRowAndTheRowsOfTheRestraintsThatUseIt) {
  AddAtoms(4);
  mpMol->AddBond(Atom(0), Atom(1), 1.5f, 0.01f, 0.05f, 1.f);
  mpMol->AddBond(Atom(1), Atom(2), 1.5f, 0.01f, 0.05f, 1.f);
  mpMol->AddBond(Atom(2), Atom(3), 1.5f, 0.01f, 0.05f, 1.f);
  mpMol->AddBondAngle(Atom(0), Atom(1), Atom(2), 1.9f, 0.01f, 0.05f);
  mpMol->AddBondAngle(Atom(1), Atom(2), Atom(3), 1.9f, 0.01f, 0.05f);
  mpMol->AddDihedralAngle(Atom(0), Atom(1), Atom(2), Atom(3), 3.f, 0.01f, 0.05f);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  // Taken with all rows present, so that the drop in child windows can be compared with the number
  // of rows that should go.
  const unsigned nbChildren = panel->GetChildren().GetNb();
  std::vector<std::string> entries;
  std::string message;

  // A, used by one bond, one angle and the dihedral.
  MolAtom* a = &Atom(0);
  // The row of B-C, which does not use A. Its pointer is compared later to show that the panel
  // drops single rows and does not rebuild the others.
  WXMolBond* keptBondRow = panel->GetBondRows()[1];
  wxTEST_DIALOG(Choose(*panel, "Remove an Atom"), ExpectChoice(0, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose the Atom to be removed");
  EXPECT_EQ(entries, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(a->GetWXObj(), nullptr);
  ASSERT_EQ(panel->GetAtomRows().size(), 3u);
  // The old second row must now be the first of two, and the same window object as before.
  EXPECT_EQ(panel->GetBondRows(), (std::vector<WXMolBond*>{keptBondRow, panel->GetBondRows()[1]}));
  EXPECT_EQ(panel->GetBondAngleRows().size(), 1u);
  EXPECT_TRUE(panel->GetDihedralAngleRows().empty());
  // Four windows go: the rows of atom A, bond A-B, angle A-B-C and dihedral A-B-C-D.
  EXPECT_EQ(panel->GetChildren().GetNb(), nbChildren - 4);
  for (WXMolBond* row : panel->GetBondRows()) EXPECT_NE(&row->GetRestraint().GetAtom1(), a);

  // The remove choosers list the restraints by their atoms' names.
  wxTEST_DIALOG(Choose(*panel, "Remove a Bond Restraint"),
                ExpectChoice(1, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose the Bond to be removed");
  EXPECT_EQ(entries, (std::vector<std::string>{"B-C", "C-D"}));
  EXPECT_EQ(panel->GetBondRows(), (std::vector<WXMolBond*>{keptBondRow}));
  wxTEST_DIALOG(Choose(*panel, "Remove a Bond Angle Restraint"),
                ExpectChoice(0, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose the Bond Angle to be removed");
  EXPECT_EQ(entries, (std::vector<std::string>{"B-C-D"}));
  EXPECT_TRUE(panel->GetBondAngleRows().empty());
  EXPECT_TRUE(mpMol->GetBondAngleList().empty());
  // Cancel removes nothing.
  wxTEST_DIALOG(Choose(*panel, "Remove an Atom"), ExpectChoice(0, nullptr, wxID_CANCEL));
  EXPECT_EQ(panel->GetAtomRows().size(), 3u);

  // A dihedral removed through its own command.
  mpMol->AddDihedralAngle(Atom(0), Atom(1), Atom(2), Atom(0), 3.f, 0.01f, 0.05f);
  ASSERT_EQ(panel->GetDihedralAngleRows().size(), 1u);
  wxTEST_DIALOG(Choose(*panel, "Remove a Dihedral Angle Restraint"),
                ExpectChoice(0, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose the Dihedral Angle to be removed");
  EXPECT_EQ(entries, (std::vector<std::string>{"B-C-D-B"}));
  EXPECT_TRUE(panel->GetDihedralAngleRows().empty());
  // A layout after the removals visits the windows still held by the sizers, so a row left behind
  // in one of them would be used here.
  mpCrystalPanel->Layout();
  Flush();
}

// Follows edits made in the rows down to the molecule, and back up to the labels, the chooser
// entries and the cost.
TEST_F(MoleculePanelTest, RowsEditTheirItemsAndRefuseARepeatedAtom) {
  AddAtoms(5);
  AddOneRestraintOfEachKind();
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  WXMolBond* bondRow = panel->GetBondRows()[0];
  WXMolBondAngle* angleRow = panel->GetBondAngleRows()[0];
  WXMolDihedralAngle* dihedralRow = panel->GetDihedralAngleRows()[0];
  std::string text, message;

  // Atom 2 of the bond made atom 1: refused, nothing changes.
  wxTEST_DIALOG(ClickButton(*bondRow->GetAtomButton(1)->GetButton()),
                ExpectChoice(0, &message), ExpectMessageText(&text));
  EXPECT_EQ(message, "Choose a new Atom");
  EXPECT_EQ(text, "The two atoms must be different !");
  EXPECT_EQ(&mpMol->GetBondList()[0]->GetAtom2(), &Atom(1));
  // The same atom again: accepted, nothing changes.
  wxTEST_DIALOG(ClickButton(*bondRow->GetAtomButton(1)->GetButton()), ExpectChoice(1));
  EXPECT_EQ(&mpMol->GetBondList()[0]->GetAtom2(), &Atom(1));
  // Atom C: the button and the remove chooser's name follow.
  wxTEST_DIALOG(ClickButton(*bondRow->GetAtomButton(1)->GetButton()), ExpectChoice(2));
  EXPECT_EQ(&mpMol->GetBondList()[0]->GetAtom2(), &Atom(2));
  EXPECT_EQ(Label(bondRow->GetAtomButton(1)), "C");
  std::vector<std::string> entries;
  // The chooser is opened only to read its entries and is then cancelled, so the bond stays for
  // the edits that follow.
  wxTEST_DIALOG(Choose(*panel, "Remove a Bond Restraint"),
                ExpectChoice(0, nullptr, wxID_CANCEL, &entries));
  EXPECT_EQ(entries, (std::vector<std::string>{"A-C"}));

  // The angle's ends against the vertex, the dihedral's four against each
  // other.
  text.clear();
  // Button 2 is the end atom C; picking entry 1 would make it equal to the vertex B.
  wxTEST_DIALOG(ClickButton(*angleRow->GetAtomButton(2)->GetButton()), ExpectChoice(1),
                ExpectMessageText(&text));
  EXPECT_EQ(text, "The three atoms must be different !");
  text.clear();
  // Sets the first atom to D, the fourth, so the two ends of the dihedral are compared as well as
  // its neighbours.
  wxTEST_DIALOG(ClickButton(*dihedralRow->GetAtomButton(0)->GetButton()), ExpectChoice(3),
                ExpectMessageText(&text));
  EXPECT_EQ(text, "The four atoms must be different !");
  EXPECT_EQ(mpMol->GetDihedralAngleList()[0]->GetName(), "A-B-C-D");
  // E is not used by the dihedral, so the change goes through without a message box.
  wxTEST_DIALOG(ClickButton(*dihedralRow->GetAtomButton(3)->GetButton()), ExpectChoice(4));
  EXPECT_EQ(&mpMol->GetDihedralAngleList()[0]->GetAtom4(), &Atom(4));
  EXPECT_EQ(Label(dihedralRow->GetAtomButton(3)), "E");
  // The chooser is closed with no entry selected, which must leave the atom as it was.
  wxTEST_DIALOG(ClickButton(*dihedralRow->GetAtomButton(0)->GetButton()), ExpectChoice(-1));
  EXPECT_EQ(Label(dihedralRow->GetAtomButton(0)), "A");

  // The ideal values: the bond row shows the ideal length, not the distance;
  // angles are typed in degrees; the cost follows an edit at once.
  Atom(1).X() += 0.3f;
  panel->VeskUpdate();
  EXPECT_EQ(Text(bondRow->GetValueField()->GetTextCtrl()), "1.500000");
  // Read after the atom was moved and the panel refreshed, so a difference below can come only
  // from the angle typed next.
  const float costBefore = mpMol->GetLogLikelihood();
  EnterText(*angleRow->GetValueField()->GetTextCtrl(), "120");
  // The typed degrees are divided by 57.29578 before they are stored: 120 becomes about 2.0944
  // radians.
  EXPECT_FLOAT_EQ(mpMol->GetBondAngleList()[0]->GetAngle0(), 120.f / 57.29578f);
  EXPECT_NE(mpMol->GetLogLikelihood(), costBefore);
  EnterText(*bondRow->GetValueField()->GetTextCtrl(), "1.3");
  // Lengths are stored as typed, without the conversion that angles need.
  EXPECT_FLOAT_EQ(mpMol->GetBondList()[0]->GetLength0(), 1.3f);

  // The atom row: its name field renames the atom (the parameters keep
  // their names, the restraint rows show the new name); its power button
  // changes the power.
  EnterText(*panel->GetAtomRows()[2]->GetNameField()->GetTextCtrl(), "Cee");
  EXPECT_EQ(Atom(2).GetName(), "Cee");
  // The lookup goes by the coordinate's address, so it still finds the parameter after the
  // renaming, under the name "C_x" made from the old atom name.
  EXPECT_EQ(mpMol->GetPar(&Atom(2).X())->GetName(), "C_x");
  // The bond row belongs to another item than the one edited, so its button label is checked after
  // a refresh.
  panel->VeskUpdate();
  EXPECT_EQ(Label(bondRow->GetAtomButton(1)), "Cee");
  EXPECT_EQ(Text(panel->GetAtomRows()[2]->GetNameField()->GetTextCtrl()), "Cee");
  WXMolAtom* atomRow = panel->GetAtomRows()[3];
  EXPECT_EQ(Label(atomRow->GetPowerButton()), "Dummy");
  // Turns the dummy atom into a real one: entry 2 of the chooser is the third power, N.
  wxTEST_DIALOG(ClickButton(*atomRow->GetPowerButton()->GetButton()),
                ExpectChoice(2, &message, wxID_OK, &entries));
  EXPECT_EQ(message, "Choose a new Scattering Power");
  EXPECT_EQ(Atom(3).GetScatteringPower(), mPowers[2]);
  EXPECT_EQ(Label(atomRow->GetPowerButton()), "N");
  // The molecule's components follow the new power.
  EXPECT_EQ(mpMol->GetScatteringComponentList()(3).mpScattPow, mPowers[2]);
  wxTEST_DIALOG(ClickButton(*atomRow->GetPowerButton()->GetButton()), ExpectChoice(0, nullptr, wxID_CANCEL));
  EXPECT_EQ(Atom(3).GetScatteringPower(), mPowers[2]);
}

// An atom swapped inside an existing bond leaves the number of atoms and bonds unchanged, so the
// connectivity has to react to the edit itself.
TEST_F(MoleculePanelTest, AnAtomChangedInABondIsSeenByTheConnectivity) {
  AddAtoms(3);
  mpMol->AddBond(Atom(0), Atom(1), 1.5f, 0.01f, 0.05f, 1.f);
  // Asking for the table before the edit matters: if it is kept between calls, it is now filled
  // with the old bond, and a stale copy would show up below.
  EXPECT_EQ(mpMol->GetConnectivityTable().at(0), (std::set<unsigned long>{1}));
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  wxTEST_DIALOG(ClickButton(*panel->GetBondRows()[0]->GetAtomButton(1)->GetButton()),
                ExpectChoice(2));
  EXPECT_EQ(mpMol->GetConnectivityTable().at(0), (std::set<unsigned long>{2}));
  // Atom 1 has lost its only bond, so it has no entry at all instead of an empty set.
  EXPECT_EQ(mpMol->GetConnectivityTable().count(1), 0u);
}

// Runs the conformation search on a badly distorted chain and checks the cost, the traces it
// leaves outside the molecule, and the refresh of the rows.
TEST_F(MoleculePanelTest, OptimizeStartingConformationBringsTheCostBelowTheNumberOfAtoms) {
  DrelTest::MakeDistortedChainOfTwelve(*mpMol, mPowers[0]);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  // Makes sure there is something to optimise: a start already below the target would let the test
  // pass without any search.
  ASSERT_GT(mpMol->GetLogLikelihood(), 1000.f);
  const int nbOptimizers = gOptimizationObjRegistry.GetNb();
  const float x0 = Atom(5).GetX();
  // A fixed seed makes the random search repeat the same moves in each run of the test.
  SetRandomSeed(7);
  EXPECT_TRUE(Choose(*panel, "Optimize Starting Conformation"));
  // The bound is one unit of cost per atom, hence 12 for the chain of twelve.
  EXPECT_LT(mpMol->GetLogLikelihood(), 12.f);
  // The search's optimiser never entered the list of optimisation objects.
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), nbOptimizers);
  EXPECT_FALSE(mpMol->IsInOptimization());
  // The rows show the new conformation.
  EXPECT_NE(Atom(5).GetX(), x0);
  EXPECT_EQ(ShownText(*panel->GetAtomRows()[5]->GetCoordField(0)),
            FormatFieldReal(Atom(5).GetX(), 1.f));
}

// The user's own four-atom chain, made through the panel's commands, and a
// twelve-atom chain: after the command the molecule in memory is the one a
// save writes (a unit orientation, the component list at the atoms' scale),
// and the crystal's components meet the restraints.
TEST_F(MoleculePanelTest, OptimizeStartingConformationLeavesTheStructureThatASaveWrites) {
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  // The command places each new atom at the origin, so the four atoms start on top of each other
  // and the search has to spread them out from there.
  for (int i = 0; i < 4; ++i) {
    wxTEST_DIALOG(Choose(*panel, "Add an Atom"), ExpectChoice(0));
  }
  // Makes the bonds 0-1, 1-2 and 2-3; the next loop adds the angles 0-1-2 and 1-2-3. All carry the
  // commands' default targets.
  for (int i = 0; i < 3; ++i) {
    wxTEST_DIALOG(Choose(*panel, "Add Bond Restraint"), ExpectChoice(i), ExpectChoice(i + 1));
  }
  for (int i = 0; i < 2; ++i) {
    wxTEST_DIALOG(Choose(*panel, "Add Bond Angle Restraint"), ExpectChoice(i),
                  ExpectChoice(i + 1), ExpectChoice(i + 2));
  }
  wxTEST_DIALOG(Choose(*panel, "Add Dihedral Angle Restraint"), ExpectChoice(0), ExpectChoice(1),
                ExpectChoice(2), ExpectChoice(3));
  ASSERT_EQ(mpMol->GetAtomList().size(), 4u);
  ASSERT_EQ(mpMol->GetBondList().size(), 3u);
  ASSERT_EQ(mpMol->GetDihedralAngleList().size(), 1u);
  EXPECT_EQ(mpMol->GetAtom(3).GetName(), "C_3");

  Molecule* twelve = new Molecule(*mpCrystal, "Twelve");
  // The crystal takes over the molecule, so the test does not delete it.
  mpCrystal->AddScatterer(twelve);
  DrelTest::MakeDistortedChainOfTwelve(*twelve, mPowers[0]);
  twelve->SetX(0.5f);
  // The crystal's panel is refreshed before the new molecule's panel is asked for, as the molecule
  // was added after that panel was made.
  mpCrystalPanel->VeskUpdate();
  WXMolecule* twelvePanel = PanelOf<WXMolecule>(*twelve);
  ASSERT_NE(twelvePanel, nullptr);

  std::uint32_t seed = 3;
  for (WXMolecule* p : {panel, twelvePanel}) {
    Molecule& mol = p->GetMolecule();
    SCOPED_TRACE(mol.GetName());
    SetRandomSeed(seed++);
    EXPECT_TRUE(Choose(*p, "Optimize Starting Conformation"));
    // One unit of cost per atom again: 4 for the first molecule, 12 for the second. The same bound
    // is then handed to the check of the bond lengths.
    const float stopCost = static_cast<float>(mol.GetAtomList().size());
    ASSERT_LE(mol.GetLogLikelihood(), stopCost);
    DrelTest::ExpectStructureAsSaved(mol);
    DrelTest::ExpectBondsMeetTheirTargets(mol, stopCost);
  }
  // The crystal's list is the molecules' lists, one after the other.
  const ScatteringComponentList& all = mpCrystal->GetScatteringComponentList();
  // 4 + 12 components. Index 3 is the last atom of the first molecule, and index 15 = 4 + 11 the
  // last atom of the second, so both ends of the joined list are checked.
  ASSERT_EQ(all.GetNbComponent(), 16);
  EXPECT_FLOAT_EQ(all(3).mX, mpMol->GetScatteringComponentList()(3).mX);
  EXPECT_FLOAT_EQ(all(15).mZ, twelve->GetScatteringComponentList()(11).mZ);
}

// A restraint on atoms that already carry one of its kind, in the same or
// the reverse order, would count twice: the commands and the rows' atom
// buttons refuse it and name the one held.
TEST_F(MoleculePanelTest, ARestraintThatExistsInEitherOrderIsRefused) {
  AddAtoms(5);
  AddOneRestraintOfEachKind();
  mpMol->AddBond(Atom(1), Atom(2), 1.5f, 0.01f, 0.05f, 1.f);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  struct Case {
    const char* command;
    std::vector<int> picks;
    const char* message;
  };
  // Each kind is tried in the held order and reversed. The message gives the held restraint's own
  // order, so picking B then A still reports "A-B". Reversing an angle keeps its vertex in the
  // middle, which is why it is the same restraint.
  const Case cases[] = {
      {"Add Bond Restraint", {0, 1}, "The bond restraint A-B exists already !"},
      {"Add Bond Restraint", {1, 0}, "The bond restraint A-B exists already !"},
      {"Add Bond Angle Restraint", {0, 1, 2}, "The bond angle restraint A-B-C exists already !"},
      {"Add Bond Angle Restraint", {2, 1, 0}, "The bond angle restraint A-B-C exists already !"},
      {"Add Dihedral Angle Restraint", {0, 1, 2, 3},
       "The dihedral angle restraint A-B-C-D exists already !"},
      {"Add Dihedral Angle Restraint", {3, 2, 1, 0},
       "The dihedral angle restraint A-B-C-D exists already !"},
  };
  for (const Case& c : cases) {
    // The first pick is enough to tell the two orders of one command apart in a failure report.
    SCOPED_TRACE(c.command + std::string(" ") + std::to_string(c.picks[0]));
    std::string text;
    const auto& p = c.picks;
    // As the dialogs are fixed in each macro call, there is one branch per number of atoms, each
    // ending with the message box.
    if (p.size() == 2) {
      wxTEST_DIALOG(Choose(*panel, c.command), ExpectChoice(p[0]), ExpectChoice(p[1]),
                    ExpectMessageText(&text));
    } else if (p.size() == 3) {
      wxTEST_DIALOG(Choose(*panel, c.command), ExpectChoice(p[0]), ExpectChoice(p[1]),
                    ExpectChoice(p[2]), ExpectMessageText(&text));
    } else {
      wxTEST_DIALOG(Choose(*panel, c.command), ExpectChoice(p[0]), ExpectChoice(p[1]),
                    ExpectChoice(p[2]), ExpectChoice(p[3]), ExpectMessageText(&text));
    }
    EXPECT_EQ(text, c.message);
  }
  // Two bonds: A-B from the fixture and B-C added above. None of the six attempts may change the
  // counts.
  EXPECT_EQ(mpMol->GetBondList().size(), 2u);
  EXPECT_EQ(mpMol->GetBondAngleList().size(), 1u);
  EXPECT_EQ(mpMol->GetDihedralAngleList().size(), 1u);
  EXPECT_EQ(panel->GetBondRows().size(), 2u);

  // B-C made A-B through its first atom button: refused, B-C kept.
  std::string text;
  // Button 1 holds C, the second atom of B-C. Picking A would make it B-A, which is A-B in reverse
  // order.
  wxTEST_DIALOG(ClickButton(*panel->GetBondRows()[1]->GetAtomButton(1)->GetButton()),
                ExpectChoice(0), ExpectMessageText(&text));
  EXPECT_EQ(text, "The bond restraint A-B exists already !");
  EXPECT_EQ(mpMol->GetBondList()[1]->GetName(), "B-C");
  // A new restraint on other atoms, and a row edit that makes no twin, go
  // through.
  wxTEST_DIALOG(Choose(*panel, "Add Bond Restraint"), ExpectChoice(4), ExpectChoice(0));
  EXPECT_EQ(mpMol->GetBondList().size(), 3u);
  wxTEST_DIALOG(ClickButton(*panel->GetBondRows()[1]->GetAtomButton(1)->GetButton()),
                ExpectChoice(3));
  EXPECT_EQ(mpMol->GetBondList()[1]->GetName(), "B-D");
  // D-C-B-E shares three atoms with the reversed A-B-C-D, but the fourth differs, so it is a
  // restraint of its own.
  wxTEST_DIALOG(Choose(*panel, "Add Dihedral Angle Restraint"), ExpectChoice(3), ExpectChoice(2),
                ExpectChoice(1), ExpectChoice(4));
  EXPECT_EQ(mpMol->GetDihedralAngleList().size(), 2u);
}

// A typed value that the parameter's limits change is stored clamped and
// the status bar says why.
TEST_F(MoleculePanelTest, AValueClampedByItsLimitsIsReported) {
  AddAtoms(2);
  // A reference to the molecule's own parameter, so the limits set here are those the coordinate
  // field meets when a value is typed.
  RefinablePar& x = *mpMol->GetPar(&Atom(1).X());
  x.SetHumanMin(1.057f);
  x.SetHumanMax(1.12f);
  x.SetIsLimited(true);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  // The lambda below captures nothing, so it can reach the list only because the list is static.
  // Being static, it also outlives the test, which is why it is cleared before use.
  static std::vector<std::string> messages;
  messages.clear();
  // Installs the recording function and keeps the previous one in a single step, so that it can be
  // put back.
  const InformUserFunction old = InformUserHook.exchange(
      [](const std::string& text) { messages.push_back(text); });
  WXFieldRefPar& field = *panel->GetAtomRows()[1]->GetCoordField(0);
  EnterText(*field.GetTextCtrl(), "1.20");
  EXPECT_FLOAT_EQ(Atom(1).GetX(), 1.12f);
  // The field must show the stored 1.12 and not the typed 1.20.
  EXPECT_EQ(ShownText(field), FormatFieldReal(1.12f, 1.f));
  ASSERT_EQ(messages.size(), 1u);
  // Values in the message have three decimals, so 1.12 reads 1.120. The name is the parameter's,
  // made of the atom's name and the axis.
  EXPECT_EQ(messages[0],
            "B_x: limited to 1.120 by its limits 1.057-1.120; right-click the label to change them");
  // Within the limits, or a field without limits: nothing said.
  EnterText(*field.GetTextCtrl(), "1.1");
  EXPECT_FLOAT_EQ(Atom(1).GetX(), 1.1f);
  // The y coordinate was given no limits, so even 25 is taken without a message and the count
  // stays at 1.
  EnterText(*panel->GetAtomRows()[1]->GetCoordField(1)->GetTextCtrl(), "25");
  EXPECT_EQ(messages.size(), 1u);
  // Now the lower side: -3 is below 1.057 and is raised to it.
  EnterText(*field.GetTextCtrl(), "-3");
  // Put back before the ASSERT below, which leaves the test body when it fails.
  InformUserHook = old;
  EXPECT_FLOAT_EQ(Atom(1).GetX(), 1.057f);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1],
            "B_x: limited to 1.057 by its limits 1.057-1.120; right-click the label to change them");
}

// With the run flag set, the listed commands and the atom and power buttons must answer with the
// same refusal and leave the molecule untouched.
TEST_F(MoleculePanelTest, EveryEditIsRefusedDuringARun) {
  AddAtoms(4);
  AddOneRestraintOfEachKind();
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  // The coordinate would be changed by "Randomize Configuration" and the fixed flag by "Fix all"
  // or "Unfix all", so both are remembered for comparison at the end.
  const float x1 = Atom(1).GetX();
  const bool fixed = mpMol->GetPar(&Atom(1).X())->IsFixed();
  // Only the flag is set; no optimisation is started, so a change in the molecule can come only
  // from a command that was not refused.
  SetGuiRunActive(true);
  const std::string refusal = "An optimization is running: stop it first.";
  for (const char* command :
       {"Optimize Starting Conformation", "Add an Atom", "Add Bond Restraint",
        "Add Bond Angle Restraint", "Add Dihedral Angle Restraint", "Remove an Atom",
        "Remove a Bond Restraint", "Remove a Bond Angle Restraint",
        "Remove a Dihedral Angle Restraint", "Fix all", "Unfix all", "Randomize Configuration"}) {
    std::string text;
    // The message box is the only dialog expected, so the refusal has to come before any chooser
    // opens.
    wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, command)), ExpectMessageText(&text));
    EXPECT_EQ(text, refusal) << command;
  }
  // Gathers ten buttons: one power button, then two, three and four atom buttons of the bond,
  // angle and dihedral rows.
  std::vector<wxButton*> buttons = {panel->GetAtomRows()[0]->GetPowerButton()->GetButton()};
  for (int i = 0; i < 2; ++i) buttons.push_back(panel->GetBondRows()[0]->GetAtomButton(i)->GetButton());
  for (int i = 0; i < 3; ++i)
    buttons.push_back(panel->GetBondAngleRows()[0]->GetAtomButton(i)->GetButton());
  for (int i = 0; i < 4; ++i)
    buttons.push_back(panel->GetDihedralAngleRows()[0]->GetAtomButton(i)->GetButton());
  for (wxButton* button : buttons) {
    std::string text;
    wxTEST_DIALOG(ClickButton(*button), ExpectMessageText(&text));
    EXPECT_EQ(text, refusal);
  }
  EXPECT_EQ(mpMol->GetAtomList().size(), 4u);
  EXPECT_EQ(mpMol->GetBondList().size(), 1u);
  EXPECT_EQ(mpMol->GetBondAngleList().size(), 1u);
  EXPECT_EQ(mpMol->GetDihedralAngleList().size(), 1u);
  EXPECT_EQ(Atom(1).GetX(), x1);
  EXPECT_EQ(mpMol->GetPar(&Atom(1).X())->IsFixed(), fixed);
  EXPECT_EQ(panel->GetAtomRows().size(), 4u);
}


// There is no EXPECT after the deletion: the test passes when the layout and the remaining events
// run without touching freed objects.
TEST_F(MoleculePanelTest, AMoleculeDeletedWithItsPanelShownLeavesNothingDangling) {
  // Not in the crystal, so the test deletes it.
  auto mol = std::make_unique<Molecule>(*mpCrystal, "Loose");
  mol->AddAtom(0.f, 0.f, 0.f, mPowers[0], "A");
  mol->AddAtom(1.f, 0.f, 0.f, mPowers[1], "B");
  mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 1.f, 0.01f, 0.05f, 1.f);
  // Done before the panel is created, so the molecule holds a removed atom that never had a row,
  // next to atom B that gets one.
  mol->RemoveAtom(mol->GetAtom(0));  // kept allocated until the molecule goes
  auto* panel = dynamic_cast<WXMolecule*>(FromOpaquePanel(mol->WXCreate(mpFrame)));
  ASSERT_NE(panel, nullptr);
  // The frame's sizer now refers to the panel, so the deletion below must also leave the sizer in
  // a usable state.
  mpFrame->GetSizer()->Add(panel);
  mol.reset();
  // The layout goes through the frame's sizer again, so a leftover pointer to a destroyed panel
  // would be used here.
  mpFrame->Layout();
  Flush();
}

}  // namespace
