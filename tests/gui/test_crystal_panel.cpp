// The crystal panel: its rows, menus and identifiers, the cost and
// space-group fields, and every menu command through scripted dialogs, the
// crystal checked after each; the refusal of every command during a run.
// (Its updates from a worker thread: test_crystal_threads.cpp.)
#include <wx/filedlg.h>
#include <wx/testing.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal_fixture.h"
#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui_test.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"
#include "model/ScatteringPowerSphere.h"

using namespace Varnex;
using DrelGuiTest::CrystalPanelTest;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

// The texts of a dialog's static labels (its message), joined by newlines.
std::string LabelsOf(wxWindow* w) {
  // Depth first: a child's own label comes before the labels nested inside it, so text in panels
  // within the dialog is found too. A nested result that is empty adds no newline.
  std::string text;
  for (wxWindow* child : w->GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child))
      text += (text.empty() ? "" : "\n") + label->GetLabel().utf8_string();
    const std::string inner = LabelsOf(child);
    if (!inner.empty()) text += (text.empty() ? "" : "\n") + inner;
  }
  return text;
}

// What the scripted dialogs saw, in order: "<caption>|<message>" for a
// chooser and a number dialog (whose default text follows after "|"), and
// "<message>|<wildcard>" for a file dialog.
using Seen = std::vector<std::string>;

// Picks entry `index` of a chooser (Cancel for -1).
class Pick : public wxExpectModalBase<wxSingleChoiceDialog, Pick> {
 public:
  // Several answers may share one record; its entries then follow the order in which the dialogs
  // opened. A null pointer records nothing.
  explicit Pick(int index, Seen* seen = nullptr) : mIndex(index), mpSeen(seen) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* d) const override {
    // Recorded before the cancel test, so a cancelled chooser still leaves its prompt for the test
    // to check.
    if (mpSeen) mpSeen->push_back(d->GetTitle().utf8_string() + "|" + LabelsOf(d));
    if (mIndex < 0) return wxID_CANCEL;
    d->SetSelection(mIndex);
    return wxID_OK;
  }

 private:
  int mIndex;
  Seen* mpSeen;
};

// Answers a number dialog with a text, or keeps its default (null), or
// cancels (cancel).
class Number : public wxExpectModalBase<wxTextEntryDialog, Number> {
 public:
  // Only the pointer to the text is kept, so the text must outlive the dialog; the tests pass
  // string literals.
  explicit Number(const char* text = nullptr, Seen* seen = nullptr, bool cancel = false)
      : mText(text), mpSeen(seen), mCancel(cancel) {}

 protected:
  int OnInvoked(wxTextEntryDialog* d) const override {
    if (mpSeen)
      mpSeen->push_back(d->GetTitle().utf8_string() + "|" + LabelsOf(d) + "|" +
                        d->GetValue().utf8_string());
    // Cancel is decided before the text is looked at, so a text given together with `cancel` is
    // never entered.
    if (mCancel) return wxID_CANCEL;
    if (mText != nullptr) d->SetValue(mText);
    return wxID_OK;
  }

 private:
  const char* mText;
  Seen* mpSeen;
  bool mCancel;
};

// Answers a file dialog with a path (Cancel for ""). The chooser takes only
// a path that it can show; `afterAccept` then runs, to make the place
// unusable as a file that goes before the command opens it.
class AnswerFile : public wxExpectModalBase<wxFileDialog, AnswerFile> {
 public:
  explicit AnswerFile(std::string path, Seen* seen = nullptr,
                      std::function<void()> afterAccept = {})
      : mPath(std::move(path)), mpSeen(seen), mAfterAccept(std::move(afterAccept)) {}

 protected:
  int OnInvoked(wxFileDialog* d) const override {
    // The dialog's flags follow the wildcard, so a save dialog that asks before overwriting reads
    // "Choose a file|*.txt|save|overwrite" and an open dialog for existing files ends in
    // "|open|exists".
    if (mpSeen)
      mpSeen->push_back(d->GetMessage().utf8_string() + "|" + d->GetWildcard().utf8_string() +
                        (d->HasFdFlag(wxFD_SAVE) ? "|save" : "|open") +
                        (d->HasFdFlag(wxFD_OVERWRITE_PROMPT) ? "|overwrite" : "") +
                        (d->HasFdFlag(wxFD_FILE_MUST_EXIST) ? "|exists" : ""));
    if (mPath.empty()) return wxID_CANCEL;
    // The GTK chooser takes the path in its own time.
    const wxString path = wxString::FromUTF8(mPath);
    d->SetPath(path);
    YieldUntil([&] { return d->GetPath() == path; }, 3.0);
    // A path that the chooser has not taken by the end of the wait becomes a Cancel. The command
    // then gets no wrong path, and the test fails in its own checks.
    if (d->GetPath() != path) return wxID_CANCEL;
    if (mAfterAccept) mAfterAccept();
    return wxID_OK;
  }

 private:
  std::string mPath;
  Seen* mpSeen;
  // Empty by default, which tests false in OnInvoked. It is not called when the dialog is
  // cancelled, so a file it would delete stays in that case.
  std::function<void()> mAfterAccept;
};

// A file that cannot be opened reads as an empty string, so a caller sees a missing file only
// through the content it compares.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// AnswerFile waits until the chooser reports exactly the path it was given, and the chooser
// reports full paths, so the tests must not pass it relative ones.
std::string Absolute(const std::string& relative) {
  return (std::filesystem::current_path() / relative).string();
}

// An existing file is truncated. The temporary stream closes at the end of the statement, so the
// text can be read back by the next one.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ---- the panel ----------------------------------------------------------

TEST_F(CrystalPanelTest, MenusInOrderWithTheirIdentifiersDrawnTogether) {
  WXVeskMenuBar& bar = *mpPanel->GetMenuBar();
  const WXCrystalIds& ids = CrystalIds();
  // The panel's identifiers, then the view's, one after the other.
  const std::vector<int> order = {
      ids.menuSaveCIF, ids.menuSaveText, ids.menuDisplayKey, ids.menuCrystalGL,
      ids.menuScatterersKey, ids.menuAddAntiBumpDist, ids.menuSetRelativeXYZLimits,
      ids.menuRemoveScattPow, ids.menuAddScattPowAtom, ids.menuAddScattPowSphere, ids.menuAddAtom,
      ids.menuAddMolecule, ids.menuImportFenskeHallZMatrix, ids.menuAddPolyhedron[0],
      ids.menuAddPolyhedron[7], ids.menuRemoveScatterer, ids.menuDuplicateScatterer,
      ids.fieldSpaceGroup, ids.ID_GL_UPDATE, ids.ID_GL_SHOW_ATOM_LABELS, ids.ID_GL_FOURIER_LIMITS};
  // Distance of each entry of `order` from the first. Polyhedron 0 stands at 13 and polyhedron 7
  // at 13 + 7 = 20, which leaves exactly six places for those between them. The jump from 25 to 38
  // passes over twelve places that are not checked here.
  const std::vector<int> offset = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23, 24, 25, 38};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], order[0] + offset[i]) << i;
  EXPECT_GE(ids.menuSaveCIF, 6099);
  EXPECT_EQ(mpPanel->GetSpaceGroupField()->GetFieldId(), ids.fieldSpaceGroup);

  struct Menu {
    const char* title;
    std::vector<std::pair<std::string, int>> items;  // "" is a separator
  };
  // Items stand in menu order, which is not identifier order: "Save as CIF" has the lowest
  // identifier of all but is the second item of its menu.
  const std::vector<Menu> expected = {
      {"File", {{"Save as text", ids.menuSaveText}, {"Save as CIF", ids.menuSaveCIF}}},
      {"Parameters",
       {{"Add Antibump distance", ids.menuAddAntiBumpDist},
        {"Fix all", ID_MENU_FIX_ALL},
        {"Unfix all", ID_MENU_UNFIX_ALL},
        {"Randomize Configuration", ID_MENU_RANDOMIZE},
        {"Set Relative Limits On All XYZ Parameters", ids.menuSetRelativeXYZLimits}}},
      {"Scatterers",
       {{"Add Atomic Scattering Power", ids.menuAddScattPowAtom},
        {"Add Sphere Scattering Power", ids.menuAddScattPowSphere},
        {"Remove Scattering Power", ids.menuRemoveScattPow},
        {"", 0},
        {"Add Atom", ids.menuAddAtom},
        {"Add Molecule", ids.menuAddMolecule},
        {"Import Molecule from Fenske-Hall Z-Matrix", ids.menuImportFenskeHallZMatrix},
        {"Remove Scatterer", ids.menuRemoveScatterer},
        {"Duplicate Scatterer", ids.menuDuplicateScatterer},
        {"", 0},
        {"Add Tetrahedron", ids.menuAddPolyhedron[0]},
        {"Add Octahedron", ids.menuAddPolyhedron[1]},
        {"Add Triangle Plane", ids.menuAddPolyhedron[2]},
        {"Add Square Plane", ids.menuAddPolyhedron[3]},
        {"Add Cube", ids.menuAddPolyhedron[4]},
        {"Add Antiprism Tetragonal", ids.menuAddPolyhedron[5]},
        {"Add Prism Trigonal", ids.menuAddPolyhedron[6]},
        {"Add Icosahedron", ids.menuAddPolyhedron[7]}}},
      {"Display", {{"3D Display", ids.menuCrystalGL}}}};
  // A wrong count has to stop the test here, because the loop below indexes both the bar and
  // `expected` from 0 to 3.
  ASSERT_EQ(bar.GetNbMenu(), 4);
  EXPECT_EQ(bar.GetMenu(KEY_MENU_OBJECT), bar.GetMenuAt(0));
  EXPECT_EQ(bar.GetMenu(KEY_MENU_PARAMETERS), bar.GetMenuAt(1));
  EXPECT_EQ(bar.GetMenu(ids.menuScatterersKey), bar.GetMenuAt(2));
  EXPECT_EQ(bar.GetMenu(ids.menuDisplayKey), bar.GetMenuAt(3));
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(bar.GetButtonAt(m)->GetLabel().utf8_string(), expected[m].title);
    // GTK shows the menu's title as its first item, with a separator.
    std::vector<const wxMenuItem*> items;
    for (const wxMenuItem* item : bar.GetMenuAt(m)->GetMenuItems()) items.push_back(item);
    // The two items go only if the first one repeats the title, so on a port that adds no title
    // row the real first items stay in the comparison.
    if (!items.empty() && items[0]->GetItemLabelText() == expected[m].title)
      items.erase(items.begin(), items.begin() + 2);
    ASSERT_EQ(items.size(), expected[m].items.size()) << expected[m].title;
    int k = 0;
    for (const wxMenuItem* item : items) {
      // The increment happens here, before the `continue` for a separator, so `k` stays in step
      // with `items` on either path.
      const auto& [text, id] = expected[m].items[k++];
      if (text.empty()) {
        EXPECT_TRUE(item->IsSeparator());
        continue;
      }
      EXPECT_EQ(item->GetItemLabelText().utf8_string(), text);
      EXPECT_EQ(item->GetId(), id) << text;
      EXPECT_FALSE(item->IsCheckable());
      EXPECT_TRUE(item->GetHelp().empty());
    }
  }
}

TEST_F(CrystalPanelTest, RowsTopToBottomBoundToTheCrystal) {
  EXPECT_EQ(mpPanel->GetNameField()->GetTextCtrl()->GetValue(), "test crystal");
  EXPECT_EQ(mpPanel->GetNameField()->GetForegroundColour(), wxColour(255, 0, 0));
  // Cost, lattice, space group, powers, cost again, scatterers.
  std::vector<wxWindow*> rows = {mpPanel->GetCostField(0),          mpPanel->GetLatticeField(0),
                                 mpPanel->GetSpaceGroupField(),     mpPanel->GetScattPowRegistryPanel(),
                                 mpPanel->GetCostField(1),          mpPanel->GetScattererRegistryPanel()};
  // Asserted in a loop of its own, since the next loop dereferences two rows at a time.
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_NE(rows[i], nullptr) << i;
  // Only a strictly growing y is required. That fixes the order of the rows without tying the test
  // to fonts or row heights.
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_GT(rows[i]->GetPosition().y, rows[i - 1]->GetPosition().y) << i;
  const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int i = 0; i < 6; ++i) {
    WXFieldRefPar* f = mpPanel->GetLatticeField(i);
    ASSERT_NE(f, nullptr);
    // The addresses are compared, not the values: a field bound to another parameter that happens
    // to hold the same number would fail.
    EXPECT_EQ(&f->GetPar(), mpCrystal->GetPar(names[i]));
    EXPECT_EQ(f->GetLabelCtrl()->GetLabel().utf8_string(), std::string(names[i]) + ":R");
    EXPECT_NE(f->GetFixedBox(), nullptr);
    EXPECT_NE(f->GetLimitedBox(), nullptr);
    // The six lattice fields share one line, so each y must equal that of field 0.
    EXPECT_EQ(f->GetPosition().y, mpPanel->GetLatticeField(0)->GetPosition().y) << i;
  }
  EXPECT_EQ(mpPanel->GetLatticeField(0)->GetTextCtrl()->GetValue(), "10.000000");
  EXPECT_EQ(mpPanel->GetSpaceGroupField()->GetTextCtrl()->GetValue(), "P1");
  // The registry panels show the crystal's powers and its atom.
  EXPECT_EQ(mpPanel->GetScattPowRegistryPanel()->GetChildren().GetNb(), 3u);
  EXPECT_EQ(mpPanel->GetScattererRegistryPanel()->GetChildren().GetNb(), 1u);
  DrelGuiTest::SaveScreenshot(*mpFrame, "crystal_panel.png");
}

TEST_F(CrystalPanelTest, ACostTypedIntoEitherFieldChangesOnlyTheCopy) {
  // Ti2, added next, differs from Ti1 only in x, 0.32 against 0.3, so the two lie 0.02 * 10 = 0.2
  // Angstroem apart, far inside this distance of 3.
  mpCrystal->SetBumpMergeDistance(*mpTi, *mpTi, 3.f);
  mpCrystal->AddScatterer(new Atom(0.32f, 0.4f, 0.6f, "Ti2", mpTi));
  mpPanel->VeskUpdate();
  // Read after the update, so it is the cost with the second Ti atom included. It is the reference
  // for both passes of the loop.
  const std::string computed = mpPanel->GetCostField(0)->GetTextCtrl()->GetValue().utf8_string();
  for (int i = 0; i < 2; ++i) {
    DrelGuiTest::EnterText(*mpPanel->GetCostField(i)->GetTextCtrl(), "7");
    EXPECT_FLOAT_EQ(mpCrystal->GetBumpMergeCost(), std::stof(computed));
    // The update writes the computed cost back into both fields. It also wipes the typed 7, so the
    // second pass starts from the same state as the first.
    mpPanel->VeskUpdate();
    EXPECT_EQ(mpPanel->GetCostField(0)->GetTextCtrl()->GetValue().utf8_string(), computed);
    EXPECT_EQ(mpPanel->GetCostField(1)->GetTextCtrl()->GetValue().utf8_string(), computed);
  }
}

TEST_F(CrystalPanelTest, ANewSpaceGroupKeepsTheLatticeAndABadOneIsRefused) {
  wxTextCtrl& sg = *mpPanel->GetSpaceGroupField()->GetTextCtrl();
  // Kept so that its address can be compared after the space group has changed: the panel must go
  // on using the same field.
  WXFieldRefPar* a = mpPanel->GetLatticeField(0);
  DrelGuiTest::EnterText(sg, "P 1 21/c 1");
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetSpaceGroupNumber(), 14);
  EXPECT_FLOAT_EQ(mpCrystal->LatticePar(0), 10.f);
  EXPECT_FLOAT_EQ(mpCrystal->LatticePar(2), 12.f);
  EXPECT_EQ(mpCrystal->GetName(), "test crystal");

  // The name alone cannot show whether a refused symbol made the crystal rebuild its old group. An
  // unchanged stamp can, since a rebuild would give a new one.
  const std::uint64_t clock = mpCrystal->GetSpaceGroup().GetClockSpaceGroup().GetStamp();
  std::string message;
  // wxTEST_DIALOG fails if the expected box does not open, and also if a dialog opens that is not
  // in its list. The refusal must therefore show exactly this one message.
  wxTEST_DIALOG(DrelGuiTest::EnterText(sg, "Q 9 9"), ExpectMessage(&message));
  EXPECT_NE(message.find("Q 9 9"), std::string::npos) << message;
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetClockSpaceGroup().GetStamp(), clock) << "not rebuilt";
  EXPECT_EQ(sg.GetValue(), "P 1 21/c 1");
  // The lattice fields still edit the crystal's parameters.
  EXPECT_EQ(mpPanel->GetLatticeField(0), a);
  // Typing into the field kept from before both symbol changes shows that it still writes to a
  // living parameter of this crystal.
  DrelGuiTest::EnterText(*a->GetTextCtrl(), "10.5");
  EXPECT_FLOAT_EQ(mpCrystal->LatticePar(0), 10.5f);

  // A new name only renames.
  DrelGuiTest::EnterText(*mpPanel->GetNameField()->GetTextCtrl(), "renamed");
  EXPECT_EQ(mpCrystal->GetName(), "renamed");
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_FLOAT_EQ(mpCrystal->LatticePar(0), 10.5f);

  // During a run the symbol is not taken either.
  SetGuiRunActive(true);
  wxTEST_DIALOG(DrelGuiTest::EnterText(sg, "P-1"), ExpectMessage(&message));
  EXPECT_EQ(mpCrystal->GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_EQ(sg.GetValue(), "P 1 21/c 1");
}

// ---- commands -----------------------------------------------------------

TEST_F(CrystalPanelTest, AddScatteringPowers) {
  ASSERT_TRUE(Choose("Add Atomic Scattering Power"));
  ASSERT_EQ(NbPow(), 4);
  // New powers go to the end of the registry. The crystal starts with three, so this one has index
  // 3 and the sphere added below has index 4.
  auto* atom = dynamic_cast<ScatteringPowerAtom*>(&mpCrystal->GetScatteringPowerRegistry().GetObj(3));
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->GetName(), "Change me");
  EXPECT_EQ(atom->GetSymbol(), "H");
  EXPECT_FLOAT_EQ(atom->GetBiso(), 1.f);
  ASSERT_TRUE(Choose("Add Sphere Scattering Power"));
  ASSERT_EQ(NbPow(), 5);
  auto* sphere = dynamic_cast<ScatteringPowerSphere*>(&mpCrystal->GetScatteringPowerRegistry().GetObj(4));
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetName(), "C60");
  EXPECT_EQ(mpPanel->GetScattPowRegistryPanel()->GetChildren().GetNb(), 5u);
}

TEST_F(CrystalPanelTest, AddAtomAndMolecule) {
  Seen seen;
  // The chooser is cancelled after its prompt was recorded, so this one call checks both the
  // wording and that Cancel adds no atom.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Atom")), Pick(-1, &seen));
  EXPECT_EQ(NbScatt(), 1);
  EXPECT_EQ(seen.at(0), "Choose|Choose an atom type (ScatteringPower):");
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Atom")), Pick(Index(mpO)));
  ASSERT_EQ(NbScatt(), 2);
  auto* atom = dynamic_cast<Atom*>(&mpCrystal->GetScatt(1));
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->GetName(), "Change Me!");
  EXPECT_EQ(atom->GetScatteringPower(), mpO);
  EXPECT_EQ(atom->GetX(), 0.f);
  EXPECT_EQ(atom->GetY(), 0.f);
  EXPECT_EQ(atom->GetZ(), 0.f);
  EXPECT_FLOAT_EQ(atom->GetOccupancy(), 1.f);

  ASSERT_TRUE(Choose("Add Molecule"));
  ASSERT_EQ(NbScatt(), 3);
  auto* mol = dynamic_cast<Molecule*>(&mpCrystal->GetScatt(2));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->GetName(), "Molecule");
  EXPECT_TRUE(mol->GetAtomList().empty());
  // One panel each for the atom that was there at the start, the new atom and the molecule; the
  // registry panel has to follow the additions by itself.
  EXPECT_EQ(mpPanel->GetScattererRegistryPanel()->GetChildren().GetNb(), 3u);
}

TEST_F(CrystalPanelTest, TheEightPolyhedraWithTheirPromptsNamesAndBondLength) {
  struct Shape {
    const char* item;
    const char* central;
    const char* corner;
    const char* name;
    // Corner atoms only. The molecule holds one atom more, the central one at index 0, so a
    // tetrahedron has 4 + 1 = 5 atoms.
    std::size_t nbCorner;
  };
  // The prompts end either in a colon or in a second bracket, and the shapes combine the two forms
  // differently. They are compared letter by letter, so a changed prompt has to be changed here as
  // well.
  const char* c1 = "Choose|Central atom type (ScatteringPower):";
  const char* c2 = "Choose|Central atom type (ScatteringPower))";
  const char* k1 = "Choose|Corner atom type (ScatteringPower):";
  const char* k2 = "Choose|Corner atom type (ScatteringPower))";
  // The name is the central symbol, the corner symbol and the number of corners. Tetrahedron and
  // square plane are therefore both "ZnO4", and cube and antiprism both "ZnO8".
  const Shape shapes[8] = {{"Add Tetrahedron", c1, k1, "ZnO4", 4},
                           {"Add Octahedron", c1, k2, "ZnO6", 6},
                           {"Add Triangle Plane", c2, k2, "ZnO3", 3},
                           {"Add Square Plane", c2, k2, "ZnO4", 4},
                           {"Add Cube", c1, k2, "ZnO8", 8},
                           {"Add Antiprism Tetragonal", c1, k2, "ZnO8", 8},
                           {"Add Prism Trigonal", c2, k2, "ZnO6", 6},
                           {"Add Icosahedron", c1, k1, "ZnO12", 12}};
  int nb = NbScatt();
  for (const Shape& s : shapes) {
    Seen seen;
    // The answers are used up in the order given: central power, corner power, bond length.
    // Keeping the default length of 1 makes the distance check below independent of the shape.
    wxTEST_DIALOG(ASSERT_TRUE(Choose(s.item)), Pick(Index(mpZn), &seen), Pick(Index(mpO), &seen),
                  Number(nullptr, &seen));
    ASSERT_EQ(seen.size(), 3u) << s.item;
    EXPECT_EQ(seen[0], s.central) << s.item;
    EXPECT_EQ(seen[1], s.corner) << s.item;
    EXPECT_EQ(seen[2], "Enter bond length (Angstroems)|Bond length|1") << s.item;
    // The count is raised first, so the new molecule, which is added last, is found at index nb -
    // 1.
    ASSERT_EQ(NbScatt(), ++nb) << s.item;
    auto* mol = dynamic_cast<Molecule*>(&mpCrystal->GetScatt(nb - 1));
    ASSERT_NE(mol, nullptr) << s.item;
    EXPECT_EQ(mol->GetName(), s.name);
    ASSERT_EQ(mol->GetAtomList().size(), s.nbCorner + 1) << s.item;
    EXPECT_EQ(mol->GetAtom(0).GetScatteringPower(), mpZn);
    for (std::size_t k = 1; k <= s.nbCorner; ++k) {
      EXPECT_EQ(mol->GetAtom(k).GetScatteringPower(), mpO);
      // The builders' corner coordinates have three digits.
      EXPECT_NEAR(GetBondLength(mol->GetAtom(0), mol->GetAtom(k)), 1.f, 1e-3) << s.item;
    }
  }
  // A cancelled corner chooser, or a cancelled bond length, adds nothing.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Octahedron")), Pick(Index(mpZn)), Pick(-1));
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Cube")), Pick(Index(mpZn)), Pick(Index(mpO)),
                Number(nullptr, nullptr, true));
  // Both cancelled commands must leave the count as it was. That also makes `nb` the index of the
  // tetrahedron added next.
  EXPECT_EQ(NbScatt(), nb);
  // A typed bond length.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Tetrahedron")), Pick(Index(mpTi)), Pick(Index(mpO)),
                Number("1.9"));
  // The cast to a reference throws std::bad_cast if the new scatterer is not a molecule, so no
  // null check is needed after it.
  auto& ti = dynamic_cast<Molecule&>(mpCrystal->GetScatt(nb));
  EXPECT_EQ(ti.GetName(), "TiO4");
  // The 1e-3 allowed at length 1 grows with the length to 1.9e-3 at 1.9, hence the wider
  // tolerance.
  EXPECT_NEAR(GetBondLength(ti.GetAtom(0), ti.GetAtom(1)), 1.9f, 2e-3);
}

TEST_F(CrystalPanelTest, AntiBumpDistanceDefaultsTo1Point2) {
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Antibump distance")), Pick(Index(mpZn), &seen),
                Pick(Index(mpO), &seen), Number(nullptr, &seen));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Choose|Atom type (ScatteringPower) #1");
  EXPECT_EQ(seen[1], "Choose|Atom type (ScatteringPower) #2");
  EXPECT_EQ(seen[2], "Enter antibmup distance (<bond length) (Angstroems)|Antibump Distance|1.2");
  ASSERT_FALSE(mpCrystal->GetBumpMergeParList().empty());
  // This refers to an entry inside the crystal's list, so it is read only before the next command
  // adds another entry.
  const auto& last = mpCrystal->GetBumpMergeParList().back();
  // The distance is stored squared: the default 1.2 becomes 1.2 * 1.2 = 1.44.
  EXPECT_NEAR(last.second.mDist2, 1.44f, 1e-5);
  EXPECT_FALSE(last.second.mCanOverlap);
  // The pair may be stored in either order, whichever power was picked first, so both orders are
  // accepted.
  EXPECT_TRUE((last.first.first == mpZn && last.first.second == mpO) ||
              (last.first.first == mpO && last.first.second == mpZn));
  // The same power twice may merge; a typed distance is taken.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Antibump distance")), Pick(Index(mpTi)), Pick(Index(mpTi)),
                Number("2.5"));
  const auto& same = mpCrystal->GetBumpMergeParList().back();
  // The typed 2.5 is squared in the same way, 2.5 * 2.5 = 6.25.
  EXPECT_NEAR(same.second.mDist2, 6.25f, 1e-5);
  EXPECT_TRUE(same.second.mCanOverlap);
  // Text that is not a finite number is refused, with a message.
  const std::size_t nb = mpCrystal->GetBumpMergeParList().size();
  // The C number parsers accept "nan" as a number, so refusing it takes a test for a finite value,
  // not only a test that the text could be read.
  std::string message;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Add Antibump distance")), Pick(Index(mpTi)), Pick(Index(mpO)),
                Number("nan"), ExpectMessage(&message));
  EXPECT_EQ(mpCrystal->GetBumpMergeParList().size(), nb);
  EXPECT_NE(message.find("nan"), std::string::npos) << message;
}

TEST_F(CrystalPanelTest, RelativeLimitsOnAllPositionsInAngstrom) {
  const Scatterer& ti1 = mpCrystal->GetScatt(0);
  const char* axes[3] = {"x", "y", "z"};
  // Fractional position of Ti1 and the cell edges. A limit of 0.5 Angstroem is 0.5 / 10 = 0.05
  // along x, so x may run from 0.25 to 0.35; along z it is 0.5 / 12, about 0.042.
  const float value[3] = {0.3f, 0.4f, 0.6f}, edge[3] = {10.f, 11.f, 12.f};
  // The first pass keeps the default 0.5, the second types -0.5, and both must give the same
  // limits: the sign does not count. The cast gives both list entries one type, without which the
  // loop's list could not be deduced.
  for (const char* typed : {static_cast<const char*>(nullptr), "-0.5"}) {
    Seen seen;
    wxTEST_DIALOG(ASSERT_TRUE(Choose("Set Relative Limits On All XYZ Parameters")),
                  Number(typed, &seen));
    EXPECT_EQ(seen.at(0), "Enter relative limits for x,y,z (Angstroems)|Relative limits|0.5");
    for (int i = 0; i < 3; ++i) {
      const RefinablePar* par = ti1.GetPar(axes[i]);
      ASSERT_NE(par, nullptr);
      EXPECT_TRUE(par->IsLimited()) << axes[i];
      EXPECT_NEAR(par->GetMin(), value[i] - 0.5f / edge[i], 1e-6) << axes[i];
      EXPECT_NEAR(par->GetMax(), value[i] + 0.5f / edge[i], 1e-6) << axes[i];
    }
  }
  // The whole range along x is twice the limit over the edge: 2 * 0.5 / 10 = 0.1.
  EXPECT_NEAR(ti1.GetPar("x")->GetMax() - ti1.GetPar("x")->GetMin(), 0.1f, 1e-6);
}

TEST_F(CrystalPanelTest, FixAllUnfixAllAndRandomizeReachTheScatterers) {
  // One parameter of the crystal and one of its atom, because each command has to act on both
  // levels. The references are held across all three commands.
  RefinablePar& a = *mpCrystal->GetPar("a");
  RefinablePar& x = *mpCrystal->GetScatt(0).GetPar("x");
  ASSERT_TRUE(Choose("Fix all"));
  EXPECT_TRUE(a.IsFixed());
  EXPECT_TRUE(x.IsFixed());
  // The box is ticked while the parameter is free, so "Fix all" clears it and "Unfix all" ticks
  // it.
  EXPECT_FALSE(mpPanel->GetLatticeField(0)->GetFixedBox()->GetValue());
  ASSERT_TRUE(Choose("Unfix all"));
  EXPECT_FALSE(a.IsFixed());
  EXPECT_FALSE(x.IsFixed());
  EXPECT_TRUE(mpPanel->GetLatticeField(0)->GetFixedBox()->GetValue());
  ASSERT_TRUE(Choose("Randomize Configuration"));
  // Inequality is all that can be asked of a random position; drawing exactly 0.3 again is very
  // unlikely.
  EXPECT_NE(mpCrystal->GetScatt(0).GetX(), 0.3f);
}

TEST_F(CrystalPanelTest, DuplicateKeepsTheChosenInPlaceUnderANewName) {
  // With a second scatterer after Ti1 the test can tell whether the new one is put at the end or
  // directly behind the one it was made from.
  mpCrystal->AddScatterer(new Atom(0.1f, 0.1f, 0.1f, "O1", mpO));
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Duplicate Scatterer")), Pick(0, &seen));
  EXPECT_EQ(seen.at(0), "Choose|Select the Scatterer to duplicate:");
  ASSERT_EQ(NbScatt(), 3);
  // The chosen scatterer stays at index 0 and takes the suffix, while the new object goes to the
  // end with the old name. After the command, "Ti1" therefore names the object at index 2.
  EXPECT_EQ(mpCrystal->GetScatt(0).GetName(), "Ti1(copy)");
  EXPECT_EQ(mpCrystal->GetScatt(1).GetName(), "O1");
  const Scatterer& copy = mpCrystal->GetScatt(2);
  EXPECT_EQ(copy.GetName(), "Ti1");
  EXPECT_FLOAT_EQ(copy.GetX(), 0.3f);
  EXPECT_EQ(dynamic_cast<const Atom&>(copy).GetScatteringPower(), mpTi);
  EXPECT_EQ(mpPanel->GetScattererRegistryPanel()->GetChildren().GetNb(), 3u);
}

TEST_F(CrystalPanelTest, RemoveScattererAndScatteringPowers) {
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Remove Scatterer")), Pick(-1, &seen));
  EXPECT_EQ(seen.at(0), "Choose|Select the Scatterer to remove:");
  EXPECT_EQ(NbScatt(), 1);

  // Ti is used by Ti1: refused and shown.
  std::string message;
  // The record still holds the prompt of the cancelled chooser as entry 0, so this chooser's
  // prompt is entry 1.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Remove Scattering Power")), Pick(Index(mpTi), &seen),
                ExpectMessage(&message));
  EXPECT_EQ(seen.at(1), "Choose|Choose Scattering Power to remove:");
  EXPECT_NE(message.find("Ti"), std::string::npos) << message;
  EXPECT_EQ(NbPow(), 3);
  // The position is checked beside the count, because a power that was removed and added again
  // would leave the count at 3.
  EXPECT_EQ(Index(mpTi), 2);

  // Once its only user is gone the power can be removed, so the same command that was refused
  // above succeeds below. The two steps cannot be swapped.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Remove Scatterer")), Pick(0));
  EXPECT_EQ(NbScatt(), 0);
  EXPECT_EQ(mpPanel->GetScattererRegistryPanel()->GetChildren().GetNb(), 0u);
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Remove Scattering Power")), Pick(Index(mpTi)));
  EXPECT_EQ(NbPow(), 2);
  EXPECT_EQ(mpPanel->GetScattPowRegistryPanel()->GetChildren().GetNb(), 2u);
}

TEST_F(CrystalPanelTest, ImportAFenskeHallZMatrixAsAMolecule) {
  std::filesystem::create_directory("dir");
  // A title, the number of atoms, then one row for each atom: symbol, bonded atom, length, angle
  // atom, angle, dihedral atom, dihedral. Atoms count from 1 and angles are in degrees. "C 3 1.39
  // 2 120 1 0" is a carbon 1.39 from atom 3, at 120 degrees to atom 2 and with a dihedral of 0 to
  // atom 1.
  WriteFile("dir/benzene.fhz",
            "benzene ring\n6\nC 1\nC 1 1.39\nC 2 1.39 1 120\nC 3 1.39 2 120 1 0\n"
            "C 4 1.39 3 120 2 0\nC 5 1.39 4 120 3 0\n");
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Import Molecule from Fenske-Hall Z-Matrix")),
                AnswerFile(Absolute("dir/benzene.fhz"), &seen));
  EXPECT_EQ(seen.at(0), "Choose a file with a Fenske-Hall Z-matrix|*.fhz|open|exists");
  ASSERT_EQ(NbScatt(), 2);
  auto* mol = dynamic_cast<Molecule*>(&mpCrystal->GetScatt(1));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->GetName(), "benzene.fhz");
  ASSERT_EQ(mol->GetAtomList().size(), 6u);
  // The file's carbon power was made in the crystal.
  EXPECT_EQ(NbPow(), 4);
  EXPECT_EQ(mol->GetAtom(0).GetScatteringPower(), &mpCrystal->GetScatteringPower("C"));
  // At i = 5 the index wraps to atom 0 and closes the ring. No row of the file gives that bond, so
  // finding 1.39 there shows that the angles and dihedrals were read correctly too.
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(GetBondLength(mol->GetAtom(i), mol->GetAtom((i + 1) % 6)), 1.39f, 1e-3) << i;

  // A file that cannot be opened, and a malformed one: a message, nothing added.
  WriteFile("short.fhz", "3\nS 1\nS 1 1.5\n");
  // This file is well formed and exists while it is chosen; the callback below deletes it before
  // the command opens it. The other one announces three atoms but has only two rows.
  WriteFile("gone.fhz", "2\nS 1\nS 1 1.5\n");
  // The callback runs on both passes. On the second the file is already gone, and
  // std::filesystem::remove then just returns false.
  for (const std::string& path : {Absolute("gone.fhz"), Absolute("short.fhz")}) {
    std::string message;
    wxTEST_DIALOG(ASSERT_TRUE(Choose("Import Molecule from Fenske-Hall Z-Matrix")),
                  AnswerFile(path, nullptr, [] { std::filesystem::remove("gone.fhz"); }),
                  ExpectMessage(&message));
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(NbScatt(), 2) << path;
    // Both files name sulphur, which the crystal lacks. The count shows that a failed import
    // leaves no new power behind either.
    EXPECT_EQ(NbPow(), 4) << path;
  }
}

TEST_F(CrystalPanelTest, MoleculeNameIsThePathAfterItsLastSeparator) {
  // '/', '\' and ':' all separate, and whichever comes last decides: in "a\b/c:d.fhz" that is the
  // colon, which leaves "d.fhz". A path that ends in a separator gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/dir/benzene.fhz", "benzene.fhz"}, {"C:\\data\\x.fhz", "x.fhz"},
      {"C:mol.fhz", "mol.fhz"},                   {"a\\b/c:d.fhz", "d.fhz"},
      {"plain.fhz", "plain.fhz"},                 {"dir/", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(WXCrystal::MoleculeNameFromPath(path), name) << path;
}

TEST_F(CrystalPanelTest, SaveAsTextHoldsTheDescriptionAndTheDistanceTable) {
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Save as text")), AnswerFile(Absolute("crystal.txt"), &seen));
  EXPECT_EQ(seen.at(0), "Choose a file|*.txt|save|overwrite");
  const std::string text = ReadFile("crystal.txt");
  std::ostringstream print;
  mpCrystal->Print(print);
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // file begins with exactly what Print writes.
  EXPECT_EQ(text.rfind(print.str(), 0), 0u) << text;
  EXPECT_NE(text.find("Table of minimal distances between all components (atoms)"),
            std::string::npos);
  // Cancel writes nothing.
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Save as text")), AnswerFile(""));
}

TEST_F(CrystalPanelTest, SaveAsCIFReadsBackWithAnIndependentReader) {
  delete mpCrystal;
  // The angles are in radians: 1.5708 is 90 degrees and 1.75 about 100.27. Only beta differs from
  // 90, as this monoclinic group requires.
  mpCrystal = new Crystal(5.2f, 6.1f, 7.3f, 1.5708f, 1.75f, 1.5708f, "P 1 21/c 1");
  auto* zn = new ScatteringPowerAtom("Zn", "Zn", 1.f);
  auto* o = new ScatteringPowerAtom("O", "O", 1.f);
  mpCrystal->AddScatteringPower(zn);
  mpCrystal->AddScatteringPower(o);
  mpCrystal->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Zn1", zn));
  mpCrystal->AddScatterer(new Atom(0.35f, 0.15f, 0.8f, "O1", o));
  // The earlier panel showed the crystal deleted above, so a new one must exist before a command
  // is chosen.
  MakePanel();
  Seen seen;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Save as CIF")), AnswerFile(Absolute("crystal.cif"), &seen));
  EXPECT_EQ(seen.at(0), "Choose a file|*.cif|save|overwrite");
  // The checkout's path may hold spaces: quoted.
  const std::string command = std::string("/usr/bin/python3 '") + DREL_SOURCE_DIR +
                              "/tools/check_cif.py' crystal.cif > crystal.check";
  // The script's output goes to a file, which is parsed below and shown if a check fails.
  // `std::system` returns a wait status, from which WEXITSTATUS takes the exit code; code 3 skips
  // the test instead of failing it.
  const int status = std::system(command.c_str());
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "gemmi is not installed";
  ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile("crystal.check");
  std::istringstream in(ReadFile("crystal.check"));
  std::string line, hall, hallOps, hmOps;
  std::vector<std::string> sites;
  double cell[6] = {};
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key;
    // Takes the key and its tab off the line. What follows is left in the stream, so a Hall symbol
    // is then read whole, with its spaces.
    std::getline(f, key, '\t');
    if (key == "cell")
      for (double& v : cell) f >> v;
    if (key == "hall") std::getline(f, hall);
    // The prefix "ops", tab, "hall", tab has 9 characters and the one with "hm" has 7; what
    // remains is the list of operations.
    if (line.rfind("ops\thall\t", 0) == 0) hallOps = line.substr(9);
    if (line.rfind("ops\thm\t", 0) == 0) hmOps = line.substr(7);
    if (key == "site") sites.push_back(line);
  }
  const double expected[6] = {5.2, 6.1, 7.3, 90.0, 1.75 * 180 / M_PI, 90.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], expected[i], 1e-3) << i;
  EXPECT_EQ(hall, "-P 2ybc");
  // The H-M and Hall symbols name one group, of four operations.
  EXPECT_EQ(hmOps, hallOps);
  // Operations are joined by semicolons, so three of them mean four operations. The count also
  // catches two empty lists, which would have passed as equal.
  EXPECT_EQ(std::count(hallOps.begin(), hallOps.end(), ';'), 3) << hallOps;
  ASSERT_EQ(sites.size(), 2u) << ReadFile("crystal.check");
  auto near = [](const std::string& site, const char* label, const char* type, double x, double y,
                 double z) {
    // The fields are split at white space, so tabs serve as well as spaces. A coordinate that is
    // missing or unreadable stays 0 and fails the comparison.
    std::istringstream f(site);
    std::string key, l, t;
    double fx = 0, fy = 0, fz = 0;
    f >> key >> l >> t >> fx >> fy >> fz;
    EXPECT_EQ(l, label);
    EXPECT_EQ(t, type);
    EXPECT_NEAR(fx, x, 1e-4) << label;
    EXPECT_NEAR(fy, y, 1e-4) << label;
    EXPECT_NEAR(fz, z, 1e-4) << label;
  };
  // The sites are expected in the order in which the atoms were added to the crystal.
  near(sites[0], "Zn1", "Zn", 0.1, 0.2, 0.3);
  near(sites[1], "O1", "O", 0.35, 0.15, 0.8);
}

TEST_F(CrystalPanelTest, AFailedSaveIsReportedAndTheOldFileKept) {
  // A folder that goes after it was chosen.
  for (const char* item : {"Save as text", "Save as CIF"}) {
    // Made anew on each pass, since the callback of the pass before removed it. It has to exist at
    // first, or the chooser could not take a path inside it.
    std::filesystem::create_directory("gone");
    std::string message;
    const std::string path = Absolute("gone/out.txt");
    wxTEST_DIALOG(ASSERT_TRUE(Choose(item)),
                  AnswerFile(path, nullptr, [] { std::filesystem::remove("gone"); }),
                  ExpectMessage(&message));
    EXPECT_NE(message.find(path), std::string::npos) << message;
    // The failed save must not bring the folder back by creating the missing parts of the path.
    EXPECT_FALSE(std::filesystem::exists("gone"));
  }
  // An old file and a write that fails (a file-size limit, which binds
  // also where folder rights do not).
  ASSERT_TRUE(mpCrystal->PrintToFile("old.txt"));
  const std::string old = ReadFile("old.txt");
  // Five more atoms make the new description longer than the old one, so a limit of half the old
  // size is certain to be reached.
  for (int i = 0; i < 5; ++i)
    mpCrystal->AddScatterer(new Atom(0.1f * i, 0.2f, 0.3f, "O" + std::to_string(i), mpO));
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  // Writing past the size limit raises SIGXFSZ, which by default ends the process. While it is
  // ignored the write fails with an error instead, and the command can report it.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = oldLimit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  small.rlim_cur = old.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  wxTEST_DIALOG(ASSERT_TRUE(Choose("Save as text")), AnswerFile(Absolute("old.txt")),
                ExpectMessage(&message));
  // Limit and signal handler belong to the whole process, so both are put back before the checks:
  // a log file or a later test would otherwise meet the same limit.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("old.txt"), std::string::npos) << message;
  // The content is compared whole. A save that wrote straight into this file would have left at
  // most half of the old length.
  EXPECT_EQ(ReadFile("old.txt"), old);
}

TEST_F(CrystalPanelTest, EveryCommandIsRefusedDuringARun) {
  SetGuiRunActive(true);
  // Taken as a number before the loop, so the check at the end does not depend on how many
  // antibump distances the crystal starts with.
  const int nbBump = static_cast<int>(mpCrystal->GetBumpMergeParList().size());
  for (const char* item :
       {"Save as text", "Save as CIF", "Add Antibump distance",
        "Set Relative Limits On All XYZ Parameters", "Add Atomic Scattering Power",
        "Add Sphere Scattering Power", "Remove Scattering Power", "Add Atom", "Add Molecule",
        "Import Molecule from Fenske-Hall Z-Matrix", "Remove Scatterer", "Duplicate Scatterer",
        "Add Tetrahedron", "Add Octahedron", "Add Triangle Plane", "Add Square Plane", "Add Cube",
        "Add Antiprism Tetragonal", "Add Prism Trigonal", "Add Icosahedron"}) {
    std::string message;
    // Only the message is scripted. A command that opened its own chooser before looking at the
    // run would meet a dialog of the wrong kind and fail here.
    wxTEST_DIALOG(ASSERT_TRUE(Choose(item)), ExpectMessage(&message));
    EXPECT_EQ(message, "An optimization is running: stop it first.") << item;
  }
  EXPECT_EQ(NbScatt(), 1);
  EXPECT_EQ(NbPow(), 3);
  // Each of these checks would catch a command that acted in spite of its message: duplicating,
  // for example, would have renamed this atom to "Ti1(copy)", and the relative limits would have
  // limited its x.
  EXPECT_EQ(mpCrystal->GetScatt(0).GetName(), "Ti1");
  EXPECT_FALSE(mpCrystal->GetScatt(0).GetPar("x")->IsLimited());
  EXPECT_EQ(static_cast<int>(mpCrystal->GetBumpMergeParList().size()), nbBump);
  EXPECT_FALSE(std::filesystem::exists("crystal.txt"));
}

}  // namespace
