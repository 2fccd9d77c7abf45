// The panels of powder-pattern components: background (import of its
// points), crystalline phase (crystal, profile fields, structure-factor
// export) and its texture with one row per texture phase; and the refusal
// of their commands during a run (updates from a worker thread:
// test_data_threads.cpp).
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxPowderPatternComponents.h"
#include "gui/wxRegistry.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// Opens the panels of components of a powder pattern in a test frame, works them through their
// menus and fields, and checks the library objects behind them. The fixture makes a new pattern
// for each test; Show hands a component to it, creates the component's panel and returns it, and
// Choose picks menu items. Dialogs are answered by the list given to wxTEST_DIALOG, in order.
// Fields and parameters are compared by address, so a panel must be bound to the component's own
// data. Angles are stored in radians, and kDeg converts from degrees.
constexpr double kDeg = 0.017453292519943295;
const char* const kRunMessage = "An optimization is running: stop it first.";

class PowderComponentTest : public DataPanelTest {
 protected:
  void SetUp() override {
    DataPanelTest::SetUp();
    DrelTest::CoutCapture quiet;
    mpPattern = std::make_unique<PowderPattern>();
    // A grid from 10 degrees in steps of 0.05 degree: the last of the 1000 points is at 10 + 999 *
    // 0.05 = 59.95 degrees.
    mpPattern->Set2ThetaGrid(static_cast<float>(10 * kDeg), static_cast<float>(0.05 * kDeg), 1000);
    mpPattern->SetWavelength(1.54f);
  }
  void TearDown() override {
    // The pattern goes before the base fixture cleans up, and while the crystal of mModel, which
    // its phases refer to, still exists. Component pointers from Show must not be used after this.
    mpPattern.reset();
    DataPanelTest::TearDown();
  }

  // A component added to the pattern (which owns it) and its panel in the
  // frame.
  template <class Panel, class Component>
  Panel* Show(Component* component) {
    DrelTest::CoutCapture quiet;
    // From here on the pattern owns the component; the tests keep a plain pointer and must not
    // delete it.
    mpPattern->AddPowderPatternComponent(*component);
    component->WXCreate(mpFrame);
    auto* panel = PanelOf<Panel>(*component);
    // A missing panel is handed back as null instead of failing here, so each caller asserts on
    // the result before using it.
    if (panel != nullptr) {
      mpFrame->GetSizer()->Add(panel);
      panel->Layout();
      // The frame is sized around the new panel, so that the widths and positions the tests read
      // come from a real layout.
      mpFrame->GetSizer()->Fit(mpFrame);
    }
    return panel;
  }
  PowderPatternDiffraction* NewPhase(Crystal* crystal) {
    // The phase is owned by nobody until it is passed to Show. With a null crystal it is left
    // without one, which the test of the crystal button needs.
    auto* phase = new PowderPatternDiffraction;
    if (crystal != nullptr) phase->SetCrystal(*crystal);
    return phase;
  }
  // Output to cout is captured while the command runs. A true result does not mean that the
  // command did its work: cancelled and refused commands are expected to return true as well.
  static bool Choose(WXRefinableObj& panel, const std::string& label) {
    DrelTest::CoutCapture quiet;
    return ChooseMenuItem(*panel.GetMenuBar(), label);
  }

  // Declared before mpPattern: members are destroyed in reverse order, so the crystal outlives the
  // pattern even if TearDown did not reset it.
  SmallCrystal mModel;
  std::unique_ptr<PowderPattern> mpPattern;
};

// The row of texture phase i, or null.
WXTexturePhaseMarchDollase* RowOf(TextureMarchDollase& texture, int i) {
  // Only the upper bound is checked, so i must be 0 or more. The cast below also gives null when
  // the phase's window is of another type.
  if (i >= texture.GetNbPhase()) return nullptr;
  return dynamic_cast<WXTexturePhaseMarchDollase*>(
      FromOpaquePanel(texture.GetPhaseRegistry().GetObj(i).GetWXObj()));
}

// The steps build on each other: the three points of the good file are what the failing, cancelled
// and refused imports must leave in place.
TEST_F(PowderComponentTest, BackgroundImportReplacesThePointsAndAFileThatFailsKeepsThem) {
  auto* background = new PowderPatternBackground;
  auto* panel = Show<WXPowderPatternBackground>(background);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetNameField()->GetForegroundColour(), wxColour(0, 255, 0));
  ASSERT_EQ(panel->GetMenuBar()->GetNbMenu(), 1);
  EXPECT_EQ(panel->GetMenuBar()->GetButtonAt(0)->GetLabel(), "Object");
  EXPECT_EQ(MenuLabels(*panel->GetMenuBar()->GetMenuAt(0)), std::vector<std::string>{"Import"});

  const std::string good = WriteWorkFile("background.txt", "10 5\n40 7.5\n70 6\n");
  // A dialog that is not in the list makes the test fail, and so does a listed one that does not
  // appear.
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Import")), AnswerFile(good));
  ASSERT_EQ(background->GetNbInterpPoint(), 3);
  EXPECT_FLOAT_EQ(background->GetInterpPointIntensity()(1), 7.5f);
  // The file gives the angle in degrees and the background keeps radians: 70 becomes about 1.2217.
  EXPECT_FLOAT_EQ(background->GetInterpPoint2Theta()(2), static_cast<float>(70 * kDeg));
  // The points are not shown: no parameter field in the column.
  panel->VeskUpdate();
  for (WXVeskObjBasic* w : ShownColumn(*panel)) EXPECT_EQ(dynamic_cast<WXFieldRefPar*>(w), nullptr);

  // A file that cannot be read as text is reported; the points stay.
  const std::string binary =
      WriteWorkFile("background.bin", std::string("10 5\n20\0 6\n", 11));
  // The length 11 given to the string above is needed because a plain literal would end at its
  // NUL: 5 characters for the first line, then 2 digits, the NUL and 3 more.
  std::string message;
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Import")), AnswerFile(binary),
                ExpectMessageText(&message));
  EXPECT_NE(message.find("NUL"), std::string::npos) << message;
  ASSERT_EQ(background->GetNbInterpPoint(), 3);
  EXPECT_FLOAT_EQ(background->GetInterpPointIntensity()(1), 7.5f);
  // Cancel reads nothing; during a run nothing is asked or read.
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Import")), AnswerFile(""));
  // With the flag set, the list below holds the message alone, so a file dialog would fail the
  // test.
  SetGuiRunActive(true);
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Import")), ExpectMessageText(&message));
  EXPECT_EQ(message, kRunMessage);
  EXPECT_EQ(background->GetNbInterpPoint(), 3);
}

TEST_F(PowderComponentTest, PhasePanelShowsCrystalProfileBisoAndTextureInThatOrder) {
  PowderPatternDiffraction* phase = NewPhase(&mModel.crystal);
  auto* panel = Show<WXPowderPatternDiffraction>(phase);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetNameField()->GetForegroundColour(), wxColour(0, 255, 0));
  EXPECT_EQ(MenuLabels(*panel->GetMenuBar()->GetMenuAt(0)),
            std::vector<std::string>{"Save HKL Fcalc"});

  const std::vector<WXVeskObjBasic*> column = ShownColumn(*panel);
  // Stops the test here if a row is added or lost, since the indices 0 to 10 used below would then
  // be wrong or out of range.
  ASSERT_EQ(column.size(), 11u);
  EXPECT_EQ(column[0], panel->GetNameField());
  EXPECT_EQ(column[1], panel->GetMenuBar());
  EXPECT_EQ(LabelOf(*column[2]), "Profile Type");
  EXPECT_EQ(column[3], panel->GetCrystalField());
  EXPECT_EQ(LabelOf(*column[3]), "Crystal:");
  EXPECT_EQ(ValueOf(*column[3]), "small");
  EXPECT_EQ(panel->GetCrystalField()->GetButton()->GetSize().x, 300);
  struct Expected {
    const char* label;
    const char* par;
    int width;
  };
  // In column order: entry i is expected at column[4 + i], so Eta0 (i = 3) is column[7] and Global
  // Biso is column[9]. The widths are lower bounds in pixels.
  const Expected profile[6] = {{"U:R", "U", 90},      {"V:R", "V", 90},       {"W:R", "W", 90},
                               {"Eta0:R", "Eta0", 50}, {"Eta1:R", "Eta1", 50},
                               {"Global BisoR", "Global Biso", 50}};
  // Measured again once on screen.
  Flush();
  Flush();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(profile[i].par);
    auto* field = dynamic_cast<WXFieldRefPar*>(column[4 + i]);
    ASSERT_NE(field, nullptr);
    // The addresses are compared: a field bound to a copy with the same value would not pass.
    EXPECT_EQ(&field->GetPar(), phase->GetPar(profile[i].par));
    EXPECT_EQ(LabelOf(*field), profile[i].label);
    // At least its old width, and as wide as a value in its shown format.
    EXPECT_GE(field->GetTextCtrl()->GetSize().x, profile[i].width);
    EXPECT_TRUE(DrelGuiTest::ShowsWhole(*field->GetTextCtrl(), "-000.000000"));
    EXPECT_NE(field->GetFixedBox(), nullptr);
    EXPECT_NE(field->GetLimitedBox(), nullptr);
  }
  // U, V, W, Eta0, Eta1 side by side; Global Biso below them.
  EXPECT_EQ(column[4]->GetPosition().y, column[8]->GetPosition().y);
  // Equal heights alone would also hold for fields drawn on top of each other, so the x positions
  // are compared too.
  EXPECT_LT(column[4]->GetPosition().x, column[8]->GetPosition().x);
  EXPECT_GT(column[9]->GetPosition().y, column[4]->GetPosition().y);

  // The texture panel is the texture's own panel, with its "Phases" menu.
  WXTextureMarchDollase* texture = panel->GetTexturePanel();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(column[10], texture);
  // The getter and the texture's own window pointer must lead to the same panel, not to two views
  // of one texture.
  EXPECT_EQ(FromOpaquePanel(phase->GetTexture().GetWXObj()), texture);
  EXPECT_EQ(texture->GetMenuBar()->GetButtonAt(0)->GetLabel(), "Phases");
  EXPECT_EQ(MenuLabels(*texture->GetMenuBar()->GetMenuAt(0)), std::vector<std::string>{"Add Phase"});

  // Typing in a profile field writes the phase's parameter.
  auto* eta0 = dynamic_cast<WXFieldRefPar*>(column[7]);
  // The cast above needs no check for null, as the loop has already asserted it for this index.
  EnterText(*eta0->GetTextCtrl(), "0.25");
  EXPECT_FLOAT_EQ(phase->GetPar("Eta0")->GetHumanValue(), 0.25f);
  {
    DrelTest::CoutCapture quiet;
    // The phase is added through the library and not the menu, so that the picture saved below
    // shows a texture row; the frame is then fitted to the larger panel.
    phase->GetTexture().AddPhase(0.2f, 1.5f, 0.f, 0.f, 1.f);
  }
  mpFrame->GetSizer()->Fit(mpFrame);
  EXPECT_FALSE(SaveShotToBuildTree(*mpFrame, "powder-phase-panel.png").empty());
}

TEST_F(PowderComponentTest, AddPhaseAddsARowBoundToTheTexturesParametersThatGoesWithThePhase) {
  PowderPatternDiffraction* phase = NewPhase(&mModel.crystal);
  auto* panel = Show<WXPowderPatternDiffraction>(phase);
  ASSERT_NE(panel, nullptr);
  TextureMarchDollase& texture = phase->GetTexture();
  ASSERT_TRUE(Choose(*panel->GetTexturePanel(), "Add Phase"));
  ASSERT_EQ(texture.GetNbPhase(), 1);
  WXTexturePhaseMarchDollase* row = RowOf(texture, 0);
  ASSERT_NE(row, nullptr);
  const char* const labels[5] = {"fractionR", "March Coeff.R", "HR", "KR", "LR"};
  const char* const values[5] = {"0.000000", "1.000000", "1.000000", "0.000000", "0.000000"};
  // Parameter names end in the index of their phase, so the second phase has MarchCoeff_1 and so
  // on. The three arrays run in the order of the row's fields.
  const char* const pars[5] = {"Fraction_0", "MarchCoeff_0", "H_0", "K_0", "L_0"};
  // The registry panel writes its rows' controls at the panel's update.
  panel->VeskUpdate();
  for (unsigned j = 0; j < 5; ++j) {
    SCOPED_TRACE(labels[j]);
    WXFieldRefPar* field = row->GetField(j);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(LabelOf(*field), labels[j]);
    EXPECT_EQ(ShownText(*field), values[j]);
    EXPECT_EQ(&field->GetPar(), texture.GetPar(pars[j]));
  }
  // First the way from field to texture, which needs no update of the panel; the opposite way,
  // tested next, shows after VeskUpdate.
  EnterText(*row->GetField(0)->GetTextCtrl(), "0.3");
  EXPECT_FLOAT_EQ(texture.GetFraction(0), 0.3f);
  // A value the library changes reaches the row through the panel.
  texture.GetPar("K_0")->SetHumanValue(2.f);
  panel->VeskUpdate();
  EXPECT_EQ(ShownText(*row->GetField(3)), "2.000000");

  // A second phase, then both removed again (parameters first, then the
  // phases: the rows go with them).
  ASSERT_TRUE(Choose(*panel->GetTexturePanel(), "Add Phase"));
  ASSERT_NE(RowOf(texture, 1), nullptr);
  // The second row must be bound to its own parameter, not to that of the first phase.
  EXPECT_EQ(&RowOf(texture, 1)->GetField(1)->GetPar(), texture.GetPar("MarchCoeff_1"));
  texture.RemovePhasesFrom(0);
  EXPECT_EQ(texture.GetNbPhase(), 0);
  // An update and the pending events run after the removal, so that a row still referring to a
  // removed parameter would show up here. Index 0 is then used again by a new phase.
  panel->VeskUpdate();
  Flush();
  ASSERT_TRUE(Choose(*panel->GetTexturePanel(), "Add Phase"));
  ASSERT_NE(RowOf(texture, 0), nullptr);
}

TEST_F(PowderComponentTest, TheCrystalButtonShowsTheChosenCrystalAndNothingWithoutOne) {
  SmallCrystal second("second");
  PowderPatternDiffraction* phase = NewPhase(&mModel.crystal);
  auto* panel = Show<WXPowderPatternDiffraction>(phase);
  ASSERT_NE(panel, nullptr);
  CheckCrystalChoice(*panel->GetCrystalField(), *phase, mModel.crystal, second.crystal);

  // A phase read from a file without its crystal.
  auto* bare = Show<WXPowderPatternDiffraction>(NewPhase(nullptr));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ValueOf(*bare->GetCrystalField()), "");
  bare->VeskUpdate();
  // The update must also cope with a phase without a crystal and leave the field empty.
  EXPECT_EQ(ValueOf(*bare->GetCrystalField()), "");
}

TEST_F(PowderComponentTest, SaveHKLFcalcWritesThePhasesReflectionTable) {
  PowderPatternDiffraction* phase = NewPhase(&mModel.crystal);
  auto* panel = Show<WXPowderPatternDiffraction>(phase);
  ASSERT_NE(panel, nullptr);
  {
    DrelTest::CoutCapture quiet;
    // The reflections are needed before the export; the assertion below makes sure that the
    // comparison is not one of two empty tables.
    mpPattern->Prepare();
  }
  ASSERT_GT(phase->GetNbRefl(), 0);
  const std::string path = (std::filesystem::current_path() / "phase-fcalc.txt").string();
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Save HKL Fcalc")), AnswerFile(path));
  std::ostringstream expected;
  // The same table is written by the phase into a string, and the file must match it exactly.
  phase->PrintFhklCalc(expected);
  const std::string written = ReadWholeFile(path);
  EXPECT_EQ(written, expected.str());
  EXPECT_NE(written.find(" Number of reflections:"), std::string::npos);
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Save HKL Fcalc")), AnswerFile(""));
}

TEST_F(PowderComponentTest, PhaseAndTextureCommandsAreRefusedDuringARun) {
  SmallCrystal second("second");
  PowderPatternDiffraction* phase = NewPhase(&mModel.crystal);
  auto* panel = Show<WXPowderPatternDiffraction>(phase);
  ASSERT_NE(panel, nullptr);
  SetGuiRunActive(true);
  std::string message;
  wxTEST_DIALOG(ClickButton(*panel->GetCrystalField()->GetButton()), ExpectMessageText(&message));
  EXPECT_EQ(message, kRunMessage);
  // Cleared so that the text of the previous refusal cannot pass for that of the next command.
  message.clear();
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel, "Save HKL Fcalc")), ExpectMessageText(&message));
  EXPECT_EQ(message, kRunMessage);
  message.clear();
  wxTEST_DIALOG(EXPECT_TRUE(Choose(*panel->GetTexturePanel(), "Add Phase")),
                ExpectMessageText(&message));
  EXPECT_EQ(message, kRunMessage);
  // Besides the messages, the data must be untouched: the same crystal as at the start and no
  // texture phase.
  EXPECT_EQ(phase->GetCrystal(), &mModel.crystal);
  EXPECT_EQ(phase->GetTexture().GetNbPhase(), 0);
}

}  // namespace
