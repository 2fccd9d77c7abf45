// The Z-matrix scatterer panel: rows added through "Add an Atom" and edited
// row by row, the pivot, relative limits, the Fenske-Hall export and import
// through the file dialogs, and the refusals.
#include <wx/filedlg.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <sstream>
#include <fstream>

#include "gui/FieldText.h"
#include "gui/GuiRunState.h"
#include "gui/wxZScatterer.h"
#include "model/ZScatterer.h"
#include "refobj_fixture.h"
#include "scatterer_fixture.h"
#include "support/capture.h"
#include "support/work_folder.h"

using DrelTest::ReadWholeFile;
using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// Radians per degree. The model stores angles in radians while the dialogs and fields take
// degrees: 95 typed is stored as about 1.658.
constexpr double kDeg = 0.017453292519943295;

// Gives the tests a Z-matrix without rows, already in the crystal's scatterer registry, so that
// Show() can open its panel. The crystal, mpTi and mpO come from the base fixture, which must be
// set up first. The fixture does not delete mpZ after handing it to the crystal.
class ZPanelTest : public CrystalGuiTest {
 protected:
  void SetUp() override {
    CrystalGuiTest::SetUp();
    mpZ = new ZScatterer("group", *mCrystal, 0.1f, 0.2f, 0.3f);
    mCrystal->AddScatterer(mpZ);
  }
  // The registry is shown first, because the panel is then read back from the scatterer itself.
  // The cast gives null for a panel of another type, so callers assert on the result before using
  // it.
  WXZScatterer* Show() {
    ShowRegistry(mCrystal->GetScattererRegistry());
    return dynamic_cast<WXZScatterer*>(FromOpaquePanel(mpZ->GetWXObj()));
  }
  // Row i is taken in registry order, counted from 0. The widget is looked up at the time of the
  // call, so rows added after Show() are found too.
  static WXZAtom* RowOf(ZScatterer& zs, int i) {
    return dynamic_cast<WXZAtom*>(FromOpaquePanel(zs.GetZAtomRegistry().GetObj(i).GetWXObj()));
  }
  // The labels of a row's parameter fields (its child list after "Type:").
  static std::vector<std::string> FieldLabels(WXZAtom& row) {
    std::vector<std::string> labels;
    // Child 0 is the "Type:" choice. On a fourth row, child 1 is the bond length, 2 the angle, 3
    // the dihedral and 4 the occupancy; the tests below pick fields by these positions.
    for (unsigned i = 1; i < row.GetChildren().GetNb(); ++i)
      labels.push_back(FieldLabel(*row.GetChildren().Get(i)));
    return labels;
  }
  // A four-row Z-matrix made from code: Ti, O, O, O.
  void FourRows(ZScatterer& zs) {
    // After the name and power come three pairs of reference row and value (bond, angle,
    // dihedral), then the occupancy. Early rows pass 0 for pairs they do not use. O4 is 2.0 from
    // row 0, at 95 degrees with row 1 and a dihedral of -120 degrees with row 2.
    zs.AddAtom("Ti1", mpTi, 0, 0, 0, 0, 0, 0, 1);
    zs.AddAtom("O2", mpO, 0, 1.8f, 0, 0, 0, 0, 1);
    zs.AddAtom("O3", mpO, 0, 1.9f, 1, 100 * kDeg, 0, 0, 1);
    zs.AddAtom("O4", mpO, 0, 2.0f, 1, 95 * kDeg, 2, -120 * kDeg, 0.5f);
  }
  ZScatterer* mpZ = nullptr;
};

// Builds the Z-matrix through the dialogs alone. The answers in wxTEST_DIALOG must stand in the
// order the questions appear: power, bonded row, length, angle row, angle, dihedral row, dihedral,
// cut short for the first three rows. A missing or an extra question fails the test.
TEST_F(ZPanelTest, RowsAreAddedOneByOneWithTheQuestionsTheirPlaceNeeds) {
  WXZScatterer* panel = Show();
  ASSERT_NE(panel, nullptr);
  WXVeskMenuBar& bar = *panel->GetMenuBar();
  ASSERT_EQ(bar.GetNbMenu(), 3);
  EXPECT_EQ(bar.GetButtonAt(0)->GetLabel(), "Import/Export");
  EXPECT_EQ(bar.GetButtonAt(1)->GetLabel(), "Parameters");
  EXPECT_EQ(bar.GetButtonAt(2)->GetLabel(), "Atom");
  for (const char* item : {"Import Fenske-Hall Zmatrix", "Save as Fenske-Hall Zmatrix", "Convert to Molecule"})
    EXPECT_NE(bar.GetMenuAt(0)->FindItem(item), wxNOT_FOUND) << item;
  for (const char* item : {"Fix all", "Unfix all", "Randomize Configuration",
                           "Set limits (relative) on all bondlengths",
                           "Set limits (relative) on all bond angles",
                           "Set limits (relative) on all dihedral angles"})
    EXPECT_NE(bar.GetMenuAt(1)->FindItem(item), wxNOT_FOUND) << item;
  for (const char* item : {"Add an Atom", "Change Pivot Atom"})
    EXPECT_NE(bar.GetMenuAt(2)->FindItem(item), wxNOT_FOUND) << item;
  // A failed assertion in here leaves only the lambda; the test itself goes on with the checks
  // after the call.
  auto add = [&] { ASSERT_TRUE(ChooseMenuItem(bar, "Add an Atom")); };

  // First row: only the power.
  std::string message;
  // In the list of powers, 0 is Ti and 1 is O; in the later atom lists the index is the row.
  wxTEST_DIALOG(add(), ExpectChoice(0, &message));
  EXPECT_EQ(message, "Choose an atom type (ScatteringPower):");
  ASSERT_EQ(mpZ->GetNbZAtom(), 1);
  EXPECT_EQ(mpZ->GetZAtomRegistry().GetObj(0).GetName(), "Ti1");
  // Second: the bonded row and the length.
  std::vector<TextEntrySeen> seen;
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0, &message), AnswerTextEntry("1.8", &seen));
  EXPECT_EQ(message, "Choose the bonded atom");
  // Third: also the angle.
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0), AnswerTextEntry("1.9", &seen),
                ExpectChoice(1, &message), AnswerTextEntry("100", &seen));
  EXPECT_EQ(message, "Angle Atom");
  // Fourth with a reference twice: refused after every question, nothing added.
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0), AnswerTextEntry("2", nullptr),
                ExpectChoice(1), AnswerTextEntry("95", nullptr), ExpectChoice(1),
                AnswerTextEntry("-120", nullptr), ExpectMessageText(&message));
  EXPECT_EQ(message, "Bond, angle an dihedral atoms *must* be different");
  // Angle and dihedral were both given row 1, so the new row is dropped although its bond row, 0,
  // is different. The next attempt takes row 2 for the dihedral and goes through.
  EXPECT_EQ(mpZ->GetNbZAtom(), 3);
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0), AnswerTextEntry("2", nullptr),
                ExpectChoice(1), AnswerTextEntry("95", nullptr), ExpectChoice(2, &message),
                AnswerTextEntry("-120", &seen));
  EXPECT_EQ(message, "Dihedral angle Atom");
  ASSERT_EQ(mpZ->GetNbZAtom(), 4);
  // Only answers given &seen are recorded: length 1.8, length 1.9, angle 100 and dihedral -120, in
  // that order. The texts of seen[1] would repeat those of seen[0], so they are not compared.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].caption, "Bond length");
  EXPECT_EQ(seen[0].prompt, "Enter bond length (Angstroems)");
  EXPECT_EQ(seen[0].shown, "1.5");
  EXPECT_EQ(seen[2].caption, "Bond Angle");
  EXPECT_EQ(seen[2].prompt, "Enter bond angle (degrees)");
  EXPECT_EQ(seen[2].shown, "110");
  EXPECT_EQ(seen[3].caption, "Dihedral Angle");
  EXPECT_EQ(seen[3].prompt, "Enter dihedral angle (degrees)");
  EXPECT_EQ(seen[3].shown, "0");

  const ZAtom& fourth = mpZ->GetZAtomRegistry().GetObj(3);
  EXPECT_EQ(fourth.GetName(), "O4");
  EXPECT_EQ(fourth.GetScatteringPower(), mpO);
  EXPECT_EQ(fourth.GetZBondAtom(), 0);
  EXPECT_EQ(fourth.GetZAngleAtom(), 1);
  EXPECT_EQ(fourth.GetZDihedralAngleAtom(), 2);
  EXPECT_FLOAT_EQ(fourth.GetZBondLength(), 2.f);
  EXPECT_FLOAT_EQ(fourth.GetZAngle(), static_cast<float>(95 * kDeg));
  EXPECT_FLOAT_EQ(fourth.GetZDihedralAngle(), static_cast<float>(-120 * kDeg));
  // No dialog asks for the occupancy; a row added from the menu starts at 1.
  EXPECT_FLOAT_EQ(fourth.GetOccupancy(), 1.f);

  // Each row shows the fields of its place, labelled by its references.
  const std::vector<std::vector<std::string>> labels = {
      {"Occup.R"},
      {"Bond(w/Ti1)R", "Occup.R"},
      {"Bond(w/Ti1)R", "Angle(w/O2)R", "Occup.R"},
      {"Bond(w/Ti1)R", "Angle(w/O2)R", "DihedralAngle(w/O3)R", "Occup.R"}};
  // The labels name the atoms the row refers to, not their numbers: the last row's references 0, 1
  // and 2 show as Ti1, O2 and O3.
  for (int i = 0; i < 4; ++i) {
    WXZAtom* row = RowOf(*mpZ, i);
    ASSERT_NE(row, nullptr) << i;
    EXPECT_EQ(FieldLabels(*row), labels[i]) << i;
    EXPECT_EQ(row->GetScattPowChoice()->GetButton()->GetLabel(), i == 0 ? "Ti" : "O");
    EXPECT_EQ(FieldLabel(*row->GetScattPowChoice()), "Type:");
  }
  // Rows stack below one another.
  EXPECT_LT(RowOf(*mpZ, 0)->GetScreenPosition().y, RowOf(*mpZ, 3)->GetScreenPosition().y);
  auto* dihedral = static_cast<WXFieldRefPar*>(RowOf(*mpZ, 3)->GetChildren().Get(3));
  // Compared with the formatter's output and not with a literal, since -120 degrees goes through a
  // float in radians and may not come back exactly.
  EXPECT_EQ(ShownText(*dihedral), FormatFieldReal(dihedral->GetPar().GetHumanValue(), 1.f));
  EXPECT_NEAR(dihedral->GetPar().GetHumanValue(), -120, 1e-4);

  // A dummy row does not count in the number of the next name.
  mpZ->AddAtom("X5", nullptr, 0, 1, 1, 90 * kDeg, 2, 0, 1);
  EXPECT_EQ(RowOf(*mpZ, 4)->GetScattPowChoice()->GetButton()->GetLabel(), "Dummy");
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0), AnswerTextEntry("1.5", nullptr),
                ExpectChoice(1), AnswerTextEntry("110", nullptr), ExpectChoice(2),
                AnswerTextEntry("0", nullptr));
  ASSERT_EQ(mpZ->GetNbZAtom(), 6);
  // Six rows, but only five with a power: the name is O5, where counting the dummy would give O6.
  EXPECT_EQ(mpZ->GetZAtomRegistry().GetObj(5).GetName(), "O5");

  SaveScreenshot(*mpFrame, "zmatrix_panel.png");

  // Cancel at any question adds nothing.
  wxTEST_DIALOG(add(), ExpectChoice(0, nullptr, wxID_CANCEL));
  // The cancel comes at the length, after two answered questions, so this also shows that no
  // half-described row is left behind.
  wxTEST_DIALOG(add(), ExpectChoice(1), ExpectChoice(0), AnswerTextEntry("1", nullptr, wxID_CANCEL));
  EXPECT_EQ(mpZ->GetNbZAtom(), 6);
}

// Follows changes both ways: what is typed or chosen in the panel reaches the Z-matrix at once,
// while what code changes in the Z-matrix reaches the fields through VeskUpdate(). The edits build
// on one another, so later checks rely on names and values set earlier.
TEST_F(ZPanelTest, RowsAreEditedInTheirFieldsAndThePivotChanges) {
  FourRows(*mpZ);
  WXZScatterer* panel = Show();
  ASSERT_NE(panel, nullptr);
  WXZAtom* second = RowOf(*mpZ, 1);
  WXZAtom* third = RowOf(*mpZ, 2);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second->GetNameField()->GetTextCtrl()->GetValue(), "O2");

  // The name is written through the row's setter; the values through the
  // Z-matrix's parameters.
  EnterText(*second->GetNameField()->GetTextCtrl(), "Oa");
  EXPECT_EQ(mpZ->GetZAtomRegistry().GetObj(1).GetName(), "Oa");
  EnterText(*static_cast<WXFieldRefPar*>(second->GetChildren().Get(1))->GetTextCtrl(), "1.75");
  EXPECT_FLOAT_EQ(mpZ->GetZBondLength(1), 1.75f);
  EnterText(*static_cast<WXFieldRefPar*>(third->GetChildren().Get(2))->GetTextCtrl(), "105");
  EXPECT_NEAR(mpZ->GetZAngle(2), 105 * kDeg, 1e-6);
  // A name given from code shows at the next update.
  mpZ->GetZAtomRegistry().GetObj(2).SetName("Ob");
  // Updating the scatterer's panel is enough; it passes the update on to the fields of its rows.
  panel->VeskUpdate();
  EXPECT_EQ(third->GetNameField()->GetTextCtrl()->GetValue(), "Ob");
  // A value moved from code too.
  mpZ->GetZAtomRegistry().GetObj(2).GetZBondLength() = 1.95f;
  panel->VeskUpdate();
  EXPECT_EQ(ShownText(*static_cast<WXFieldRefPar*>(third->GetChildren().Get(1))), "1.950000");

  // "Type:" changes the row's power.
  std::string message;
  // A copy, not a reference: choosing a power moves the scatterer's own clock, and the comparison
  // below needs the time from before.
  const RefinableObjClock before = mpZ->GetClockScatterer();
  wxTEST_DIALOG(ClickButton(*third->GetScattPowChoice()->GetButton()), ExpectChoice(0, &message));
  EXPECT_EQ(message, "Choose a new Scattering Power");
  EXPECT_EQ(mpZ->GetZAtomRegistry().GetObj(2).GetScatteringPower(), mpTi);
  EXPECT_EQ(third->GetScattPowChoice()->GetButton()->GetLabel(), "Ti");
  EXPECT_TRUE(mpZ->GetClockScatterer() > before);

  // The orientation angles, side by side below the position row.
  WXFieldRefPar* x = panel->GetPositionField(0);
  ASSERT_NE(x, nullptr);
  // The position fields are counted from 0; index 3, after the three coordinates, is the
  // occupancy.
  EXPECT_EQ(FieldLabel(*panel->GetPositionField(3)), "Occup:R");

  // The pivot.
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Change Pivot Atom")),
                ExpectChoice(2, &message));
  EXPECT_EQ(message, "Choose the new Pivot atom");
  EXPECT_EQ(mpZ->GetPivotAtom(), 2);
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Change Pivot Atom")),
                ExpectChoice(0, nullptr, wxID_CANCEL));
  // The cancelled dialog had row 0 selected, so a pivot of 0 here would mean the selection was
  // used in spite of the cancel.
  EXPECT_EQ(mpZ->GetPivotAtom(), 2);

  // During a run every edit is refused.
  SetGuiRunActive(true);
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Add an Atom")),
                ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  // Only the message is expected: the refusal has to come before the list of powers opens.
  wxTEST_DIALOG(ClickButton(*third->GetScattPowChoice()->GetButton()), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  EXPECT_EQ(mpZ->GetNbZAtom(), 4);
  wxTEST_DIALOG(EnterText(*second->GetNameField()->GetTextCtrl(), "Zz"), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  EXPECT_EQ(mpZ->GetZAtomRegistry().GetObj(1).GetName(), "Oa");
  // The refused text must leave the field as well, or the panel would show a name the atom does
  // not have.
  EXPECT_EQ(second->GetNameField()->GetTextCtrl()->GetValue(), "Oa");
}

// Goes through lengths, angles and dihedrals with the same steps: refused input, cancel, then a
// good value. The limits are centred on each parameter's own current value, so one typed number
// gives a different range for each bond.
TEST_F(ZPanelTest, RelativeLimitsAreSetAroundEachValueAndZeroIsRefused) {
  FourRows(*mpZ);
  WXZScatterer* panel = Show();
  ASSERT_NE(panel, nullptr);
  WXVeskMenuBar& bar = *panel->GetMenuBar();
  // The parameters of the rows' values, by kind.
  auto parsOf = [&](float& (ZAtom::*value)(), int firstRow) {
    std::vector<RefinablePar*> pars;
    // Rows before firstRow have no such value, so the four rows give three lengths, two angles and
    // one dihedral. GetPar finds the parameter by the address of the value, which is why the
    // getter must return a reference into the atom.
    for (int i = firstRow; i < 4; ++i)
      pars.push_back(mpZ->GetPar(&(mpZ->GetZAtomRegistry().GetObj(i).*value)()));
    return pars;
  };
  // What differs between the three menu items. "typed" is in the unit the dialog asks for, and
  // "scale" turns it into the unit the parameter is stored in.
  struct Case {
    const char* item;
    const char* caption;
    const char* unit;
    std::vector<RefinablePar*> pars;
    float typed;
    double scale;
  };
  // With these numbers O2's length of 1.8 gets limits 1.6 and 2.0, and O3's angle of 100 degrees
  // gets 95 and 105, stored as radians with a shift of about 0.0873.
  const Case cases[3] = {
      {"Set limits (relative) on all bondlengths", "Set limits (relative) for bondlengths",
       "Angstroems", parsOf(&ZAtom::GetZBondLength, 1), 0.2f, 1.},
      {"Set limits (relative) on all bond angles", "Set limits (relative) for bond angles",
       "Degrees", parsOf(&ZAtom::GetZAngle, 2), 5.f, kDeg},
      {"Set limits (relative) on all dihedral angles", "Set limits (relative) for dihedral angles",
       "Degrees", parsOf(&ZAtom::GetZDihedralAngle, 3), 3.f, kDeg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto choose = [&] { ASSERT_TRUE(ChooseMenuItem(bar, c.item)); };
    for (RefinablePar* p : c.pars) {
      ASSERT_NE(p, nullptr);
      // Limits are switched off first, so that a refusal that changed something, and later the
      // accepted value switching them on, can both be seen.
      p->SetIsLimited(false);
    }
    // 0 and below, or not a number: refused, no limit changes.
    for (const char* refused : {"0", "-1", "abc"}) {
      std::string message;
      wxTEST_DIALOG(choose(), AnswerTextEntry(refused, nullptr), ExpectMessageText(&message));
      EXPECT_EQ(message, refused[0] == 'a' ? std::string(c.caption) + ": the value must be a finite number."
                                           : std::string("Limit must be > 0 !"));
      for (RefinablePar* p : c.pars) EXPECT_FALSE(p->IsLimited());
    }
    // 1 would be accepted, so only the cancel can be what keeps the limits off.
    wxTEST_DIALOG(choose(), AnswerTextEntry("1", nullptr, wxID_CANCEL));
    for (RefinablePar* p : c.pars) EXPECT_FALSE(p->IsLimited());

    std::vector<TextEntrySeen> seen;
    wxTEST_DIALOG(choose(), AnswerTextEntry(std::to_string(c.typed), &seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, c.caption);
    EXPECT_EQ(seen[0].prompt, std::string("Enter maximum shift in ") + c.unit +
                                  "\n The limits are taken symmetrically around current position:"
                                  "\n X0-l < X < X0+l ");
    EXPECT_EQ(seen[0].shown, ".1");
    // Computed in double, while the parameters come from float values, hence the small tolerance
    // below.
    const double l = c.typed * c.scale;
    for (RefinablePar* p : c.pars) {
      EXPECT_TRUE(p->IsLimited());
      EXPECT_NEAR(p->GetMin(), p->GetValue() - l, 1e-5);
      EXPECT_NEAR(p->GetMax(), p->GetValue() + l, 1e-5);
    }
  }
}

// Exports one Z-matrix and imports the file into another that has no rows, then compares them row
// by row. The second half goes through failures on both sides, where the data that was there
// before, rows or file, must survive.
TEST_F(ZPanelTest, AnExportReadsBackIntoANewZMatrixAndBadFilesAreRefused) {
  FourRows(*mpZ);
  // A dummy whose references, 3, 0 and 1, do not follow the row order, so a reader or writer that
  // mixed up the three columns would be caught.
  mpZ->AddAtom("X5", nullptr, 3, 1.25f, 0, 80 * kDeg, 1, 33 * kDeg, 1);
  auto* copy = new ZScatterer("copy", *mCrystal);
  mCrystal->AddScatterer(copy);
  WXZScatterer* panel = Show();
  ASSERT_NE(panel, nullptr);
  auto* copyPanel = dynamic_cast<WXZScatterer*>(FromOpaquePanel(copy->GetWXObj()));
  ASSERT_NE(copyPanel, nullptr);
  const wxString file = wxGetCwd() + "/group.fhz";
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Save as Fenske-Hall Zmatrix")),
                AnswerFile(file));
  ASSERT_TRUE(wxFileExists(file));
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*copyPanel->GetMenuBar(), "Import Fenske-Hall Zmatrix")),
                AnswerFile(file));
  ASSERT_EQ(copy->GetNbZAtom(), 5);
  const char* names[5] = {"Ti1", "O2", "O3", "O4", "X5"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ZAtom& a = mpZ->GetZAtomRegistry().GetObj(i);
    const ZAtom& b = copy->GetZAtomRegistry().GetObj(i);
    EXPECT_EQ(b.GetName(), names[i]);
    EXPECT_EQ(b.GetScatteringPower(), a.GetScatteringPower());
    // The first row has no reference values, the second only a length and the third no dihedral.
    // The loop leaves early for them, since values a row does not use need not survive the file.
    if (i == 0) continue;
    EXPECT_EQ(b.GetZBondAtom(), a.GetZBondAtom());
    EXPECT_NEAR(b.GetZBondLength(), a.GetZBondLength(), 1e-5);
    if (i == 1) continue;
    EXPECT_EQ(b.GetZAngleAtom(), a.GetZAngleAtom());
    EXPECT_NEAR(b.GetZAngle(), a.GetZAngle(), 1e-5);
    if (i == 2) continue;
    EXPECT_EQ(b.GetZDihedralAngleAtom(), a.GetZDihedralAngleAtom());
    EXPECT_NEAR(b.GetZDihedralAngle(), a.GetZDihedralAngle(), 1e-5);
  }
  // The rows appeared in the copy's panel.
  ASSERT_NE(RowOf(*copy, 4), nullptr);
  EXPECT_EQ(RowOf(*copy, 4)->GetScattPowChoice()->GetButton()->GetLabel(), "Dummy");

  // Files that cannot be read or written, and a malformed one: a message,
  // and the Z-matrix as it was.
  auto* empty = new ZScatterer("empty", *mCrystal);
  mCrystal->AddScatterer(empty);
  auto* emptyPanel = dynamic_cast<WXZScatterer*>(FromOpaquePanel(empty->GetWXObj()));
  ASSERT_NE(emptyPanel, nullptr);
  // "then" lets a test change the disk while the file dialog is being answered, between the choice
  // of the file and its use.
  auto importInto = [&](WXZScatterer& p, const wxString& path, std::string& message,
                        std::function<void()> then = {}) {
    wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*p.GetMenuBar(), "Import Fenske-Hall Zmatrix")),
                  AnswerFile(path, then), ExpectMessageText(&message));
  };
  std::string message;
  // The content is well formed and the file exists when it is chosen; it is removed during the
  // dialog, so the import can fail only at opening it.
  std::ofstream("gone.fhz") << "1\nTi 1\n";
  importInto(*emptyPanel, wxGetCwd() + "/gone.fhz", message, [] { wxRemoveFile("gone.fhz"); });
  EXPECT_NE(message.find("Error opening file for input:"), std::string::npos) << message;
  EXPECT_NE(message.find("gone.fhz"), std::string::npos) << message;
  // The first line is the row count, and references in the file count from 1, unlike the indices
  // in code. The first two rows are valid, so the check for 0 rows shows that they are not kept
  // when a later one fails.
  std::ofstream("bad.fhz") << "3\nTi 1\nO 1 1.8\nO 1 1.9 7 100\n";  // row 3 refers to row 7
  importInto(*emptyPanel, wxGetCwd() + "/bad.fhz", message);
  EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
  EXPECT_EQ(empty->GetNbZAtom(), 0);
  // The same file was read without trouble above, so the refusal comes from the rows already
  // there. Adding to them would give 10 rows, not 5.
  importInto(*copyPanel, file, message);  // a Z-matrix with rows takes no file
  EXPECT_EQ(copy->GetNbZAtom(), 5);

  // A write that fails (here: the file-size limit) keeps the previous file.
  const std::string previous = ReadWholeFile("group.fhz");
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error the exporter can report.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Save as Fenske-Hall Zmatrix")),
                AnswerFile(file,
                           [&] {
                             // Lowered only while the dialog is answered, so nothing before that
                             // is affected. Just the soft limit changes; with the hard limit left
                             // alone, the old value can be put back without privileges.
                             rlimit tiny = oldLimit;
                             tiny.rlim_cur = 4;
                             setrlimit(RLIMIT_FSIZE, &tiny);
                           }),
                ExpectMessageText(&message));
  // Restored before the checks, so that other output of the test program is not cut off, and
  // before the signal handler, so that no write can meet the tiny limit with the default action in
  // place.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("Error opening file for output:"), std::string::npos) << message;
  // The whole content is compared, as a file emptied or cut to 4 bytes would still exist.
  EXPECT_EQ(ReadWholeFile("group.fhz"), previous);
}

}  // namespace
