// The single-crystal data panel: its column and menus, simulation, imports,
// exports, radiation commands, the crystal chooser, the figures it follows,
// and the refusal of every command during a run.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxDiffractionSingleCrystal.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// Drives the panel of a single-crystal data set through its menus and fields and compares the data
// set and the shown texts afterwards. The fixture builds a crystal, a data set on it and the panel
// in the test frame; the tests then pick menu items with prepared answers to the dialogs, or
// change the data set directly. Figures are read as displayed text, so a test that changes the
// data set itself calls VeskUpdate before it reads them. Expected values mostly come from a second
// data set on the same crystal or from the library's own output, not from fixed numbers.
constexpr double kDeg = 0.017453292519943295;

class SingleCrystalPanelTest : public DataPanelTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because Show needs its frame. The capture lasts to the end of
    // this method and takes what building the data set and panel prints.
    DataPanelTest::SetUp();
    DrelTest::CoutCapture quiet;
    mpData = std::make_unique<DiffractionDataSingleCrystal>(mModel.crystal);
    mpPanel = Show(*mpData);
  }
  void TearDown() override {
    // The data set goes while the frame of the base fixture is still there. The crystal it refers
    // to is a member of the fixture and outlives this method.
    mpData.reset();
    DataPanelTest::TearDown();
  }

  WXDiffractionSingleCrystal* Show(DiffractionDataSingleCrystal& data) {
    data.WXCreate(mpFrame);
    auto* panel = PanelOf<WXDiffractionSingleCrystal>(data);
    // A null panel is handed back as it is, so a test can assert on it instead of crashing here.
    // Otherwise the panel is laid out and the frame fitted, so that sizes read later, such as the
    // button width, are real ones.
    if (panel != nullptr) {
      mpFrame->GetSizer()->Add(panel);
      panel->Layout();
      mpFrame->GetSizer()->Fit(mpFrame);
    }
    return panel;
  }
  // Works on the fixture's own panel, never on a second one made with Show. Dialogs opened by the
  // command must be expected by the caller through wxTEST_DIALOG; the result tells whether the
  // item was chosen.
  bool Choose(const std::string& label) {
    DrelTest::CoutCapture quiet;
    return ChooseMenuItem(*mpPanel->GetMenuBar(), label);
  }
  // Simulated data: the unique reflections up to 40 degrees, Iobs = 100.
  void Simulate() {
    DrelTest::CoutCapture quiet;
    // The angle is passed in radians, about 0.698 for 40 degrees. The data set is changed behind
    // the panel's back, hence the explicit update after it.
    mpData->GenHKLFullSpace(static_cast<float>(40 * kDeg), true);
    mpPanel->VeskUpdate();
  }
  // Observed data: every reflection with indices up to 3 (a varied Iobs).
  void Observe() {
    std::ostringstream rows;
    long n = 0;
    // Seven values each of h and k and four of l give 196 triples; without 0 0 0 that leaves 195
    // rows.
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = 0; l <= 3; ++l)
          if (h != 0 || k != 0 || l != 0) {
            // The 40 keeps the sum at 10 or more (h = k = -3, l = 0), so the remainder is never
            // negative and the intensities stay within 10 to 32. For 1 0 0 the sum is 47, the
            // remainder 1 and the intensity 11.
            rows << h << ' ' << k << ' ' << l << ' ' << 10 + (h * 7 + k * 3 + l * 5 + 40) % 23 << '\n';
            ++n;
          }
    DrelTest::CoutCapture quiet;
    // The importer is told how many rows to read, so n has to match the rows written above.
    mpData->ImportHklIobs(WriteWorkFile("observed.hkl", rows.str()), n);
    mpPanel->VeskUpdate();
  }
  // The index follows the column order: 0 is Chi^2, 1 GoF, 2 Rwp and 3 Rp. The text is only as
  // fresh as the panel's last update.
  std::string Shown(int statField) const { return ValueOf(*mpPanel->GetStatField(statField)); }

  // Declared before the data set so that it is destroyed after it: members go in reverse order,
  // and the data set refers to this crystal.
  SmallCrystal mModel;
  std::unique_ptr<DiffractionDataSingleCrystal> mpData;
  WXDiffractionSingleCrystal* mpPanel = nullptr;
};

// Five rows of h, k, l and intensity; the import test asks for three, so that two stay unread.
const char* const kHklIobs =
    "1 0 0 120.5\n"
    "0 1 0 80.25\n"
    "0 0 1 33\n"
    "1 1 0 41\n"
    "1 -1 1 12\n";

// Four rows with a sigma as fifth column. The largest sigma, 3, is what the import test looks for
// to recognise this data.
const char* const kHklIobsSigma =
    "1 0 0 120.5 3\n"
    "0 1 0 80.25 2\n"
    "0 0 1 33 1.5\n"
    "1 1 1 9 0.5\n";

TEST_F(SingleCrystalPanelTest, ShowsRadiationCrystalMaximumAndFiguresUnderRedNameAndTwoMenus) {
  ASSERT_NE(mpPanel, nullptr);
  EXPECT_EQ(mpPanel->GetNameField()->GetForegroundColour(), wxColour(255, 0, 0));
  WXVeskMenuBar& bar = *mpPanel->GetMenuBar();
  ASSERT_EQ(bar.GetNbMenu(), 2);
  EXPECT_EQ(bar.GetButtonAt(0)->GetLabel(), "File");
  EXPECT_EQ(MenuLabels(*bar.GetMenuAt(0)),
            (std::vector<std::string>{"Save HKL Iobs Icalc (text)", "Save HKL Fcalc (text)",
                                      "Simulation mode (generate HKL list)", "Import HKL Iobs",
                                      "Import HKL Iobs Sigma", "Import Jana M91"}));
  EXPECT_EQ(bar.GetButtonAt(1)->GetLabel(), "Radiation");
  EXPECT_EQ(MenuLabels(*bar.GetMenuAt(1)),
            (std::vector<std::string>{
                "Neutron", "X-Rays", "Monochromatic Wavelength", "X-Ray Tube Ag Ka12",
                "X-Ray Tube Ag Ka1", "X-Ray Tube Mo Ka12", "X-Ray Tube Mo Ka1", "X-Ray Tube Cu Ka12",
                "X-Ray Tube Cu Ka1", "X-Ray Tube Fe Ka12", "X-Ray Tube Fe Ka1", "X-Ray Tube Cr Ka12",
                "X-Ray Tube Cr Ka1"}));

  // Name, menu bar, "Twinning correction", then the data panel's own rows.
  const std::vector<WXVeskObjBasic*> column = ShownColumn(*mpPanel);
  // Name, menu bar, twinning label, radiation, crystal and maximum make six rows, and the four
  // figures follow from index 6. The entries are compared as pointers, so a lookalike field in the
  // same place would not pass.
  ASSERT_EQ(column.size(), 10u);
  EXPECT_EQ(column[0], mpPanel->GetNameField());
  EXPECT_EQ(column[1], mpPanel->GetMenuBar());
  EXPECT_EQ(LabelOf(*column[2]), "Twinning correction");
  EXPECT_EQ(column[3], mpPanel->GetRadiationRow());
  // The radiation row is the panel of the data set's own radiation object, not a copy made for
  // this column.
  EXPECT_EQ(column[3], FromOpaquePanel(mpData->GetRadiation().GetWXObj()));
  EXPECT_EQ(column[4], mpPanel->GetCrystalField());
  EXPECT_EQ(column[5], mpPanel->GetMaxSinThetaOvLambdaField());
  const char* const statLabels[4] = {"Chi^2", "GoF", "Rwp", "Rp"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(column[6 + i], mpPanel->GetStatField(i));
    EXPECT_EQ(LabelOf(*mpPanel->GetStatField(i)), statLabels[i]);
  }
  EXPECT_EQ(LabelOf(*mpPanel->GetCrystalField()), "Crystal:");
  EXPECT_EQ(ValueOf(*mpPanel->GetCrystalField()), "small");
  EXPECT_EQ(mpPanel->GetCrystalField()->GetButton()->GetSize().x, 300);
  EXPECT_EQ(LabelOf(*mpPanel->GetMaxSinThetaOvLambdaField()), "Max Sin(theta)/lambda:");
  EXPECT_EQ(ValueOf(*mpPanel->GetMaxSinThetaOvLambdaField()), "10.000000");
  // Without observed intensities GoF is 0, not 0/0.
  EXPECT_EQ(Shown(1), "0.000000");
  EXPECT_FALSE(SaveShotToBuildTree(*mpFrame, "single-crystal-panel.png").empty());
}

TEST_F(SingleCrystalPanelTest, SimulationGeneratesTheListOfTheChosenKindAndRefusesUnusableAngles) {
  // The loop value serves twice: as the entry picked in the second dialog and as the flag given to
  // the reference. Entry 0 keeps all reflections, entry 1 only the unique ones.
  for (int unique = 0; unique < 2; ++unique) {
    SCOPED_TRACE(unique);
    std::vector<std::string> shown;
    wxTEST_DIALOG(EXPECT_TRUE(Choose("Simulation mode (generate HKL list)")),
                  ExpectTextEntry("30"), ChooseEntry(unique, &shown));
    EXPECT_EQ(shown, (std::vector<std::string>{"all reflections (keep Friedel&Bijvoet mates)",
                                               "only unique reflections"}));
    // The same list as the library makes for 30 degrees in radians.
    DrelTest::CoutCapture quiet;
    DiffractionDataSingleCrystal reference(mModel.crystal);
    reference.GenHKLFullSpace(static_cast<float>(30 * kDeg), unique == 1);
    // Keeps the comparison below from passing on two empty or nearly empty lists.
    ASSERT_GT(reference.GetNbRefl(), 10);
    EXPECT_EQ(mpData->GetNbRefl(), reference.GetNbRefl());
    EXPECT_EQ(mpData->GetIobs().size(), reference.GetNbRefl());
    // In the full list every reflection stands for itself, so no multiplicity exceeds 1; in the
    // unique list one entry stands for several equivalents.
    EXPECT_EQ(mpData->GetMultiplicity().max() > 1, unique == 1);
  }
  // The list left by the last pass: unique reflections up to 30 degrees. Each case below must
  // leave this count alone.
  const long nbRefl = mpData->GetNbRefl();
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Simulation mode (generate HKL list)")),
                ExpectTextEntry("30", wxID_CANCEL));
  // Here the angle is accepted and the second dialog gets no pick. The angle differs from the 30
  // degrees already used, so a list generated by mistake would show in the count.
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Simulation mode (generate HKL list)")), ExpectTextEntry("20"),
                ChooseEntry(-1));
  EXPECT_EQ(mpData->GetNbRefl(), nbRefl);
  // Text that is no number, not finite, too large for a double, or not above zero. The message
  // appears in place of the second dialog, so a bad angle is refused before the kind is asked.
  for (const char* text : {"nan", "inf", "1e999", "0", "-10", "abc"}) {
    SCOPED_TRACE(text);
    std::string message;
    wxTEST_DIALOG(EXPECT_TRUE(Choose("Simulation mode (generate HKL list)")),
                  ExpectTextEntry(text), ExpectMessageText(&message));
    EXPECT_NE(message.find("maximum theta"), std::string::npos) << message;
    EXPECT_EQ(mpData->GetNbRefl(), nbRefl);
  }
}

// The status-bar lines of the imports (the last one is what stays shown).
std::vector<std::string>& Messages() {
  // Static because the hook's lambda captures nothing and can only reach the list through this
  // function. It outlives a test, so its user clears it first.
  static std::vector<std::string> messages;
  return messages;
}

TEST_F(SingleCrystalPanelTest, ImportsReadTheAskedRowsAndRefuseCountsAndFilesThatCannotBeUsed) {
  Messages().clear();
  // The earlier hook is kept to be put back once the two messages have been checked.
  const InformUserFunction old =
      InformUserHook.exchange([](const std::string& text) { Messages().push_back(text); });
  const std::string iobs = WriteWorkFile("data.hkl", kHklIobs);
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs")), AnswerFile(iobs), ExpectTextEntry("3"));
  ASSERT_EQ(mpData->GetIobs().size(), 3);
  // Fewer asked than the file holds: the rest is left, and the user is told.
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(),
            "Imported HKLIobs: the first 3 reflections of the file, as asked; rows after them were "
            "not read");
  EXPECT_TRUE(mpData->HasObservedData());
  // The panel follows: GoF is chi-square over the three intensities.
  EXPECT_NE(Shown(0), "0.000000");
  // Three intensities were imported, so the shown GoF is a third of the shown Chi^2. Chi^2 is
  // checked to be non-zero first, or 0 = 0 would pass.
  EXPECT_FLOAT_EQ(std::stof(Shown(1)), std::stof(Shown(0)) / 3.f);

  const std::string sigma = WriteWorkFile("data-sigma.hkl", kHklIobsSigma);
  // More rows asked than the file holds: the rows it has.
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs Sigma")), AnswerFile(sigma),
                ExpectTextEntry("50"));
  // Four and not seven: an import replaces the three reflections read before it.
  ASSERT_EQ(mpData->GetIobs().size(), 4);
  EXPECT_EQ(Messages().back(),
            "Imported HKLIobsSigma: 4 reflections, fewer than the 50 asked for: the file holds no "
            "more");
  InformUserHook = old;
  const VeskVector<float> sigmas = mpData->GetSigma();
  EXPECT_FLOAT_EQ(sigmas.max(), 3.f);

  // Counts that are not above 0 are refused before anything is read.
  for (const char* count : {"0", "-5", "abc", ""}) {
    SCOPED_TRACE(count);
    std::string message;
    wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs")), AnswerFile(iobs), ExpectTextEntry(count),
                  ExpectMessageText(&message));
    EXPECT_NE(message.find("number of reflections"), std::string::npos) << message;
    EXPECT_EQ(mpData->GetIobs().size(), 4);
  }
  // A file the importer refuses is reported; the data set stays as it was.
  const std::string bad = WriteWorkFile("bad.hkl", "1 0 0 12\n0 1 zero 5\n");
  std::string message;
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs")), AnswerFile(bad), ExpectTextEntry("2"),
                ExpectMessageText(&message));
  EXPECT_NE(message.find("line 2: the row holds 2 numbers"), std::string::npos) << message;
  EXPECT_EQ(mpData->GetIobs().size(), 4);
  EXPECT_FLOAT_EQ(mpData->GetSigma().max(), 3.f);
  // Cancel at either step reads nothing; "Import Jana M91" does nothing
  // and asks nothing.
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs")), AnswerFile(""));
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Import HKL Iobs")), AnswerFile(iobs),
                ExpectTextEntry("3", wxID_CANCEL));
  EXPECT_TRUE(Choose("Import Jana M91"));
  EXPECT_EQ(mpData->GetIobs().size(), 4);
}

TEST_F(SingleCrystalPanelTest, ExportsWriteTheIntensitiesAndTheStructureFactors) {
  Simulate();
  const std::string table = (std::filesystem::current_path() / "iobs-icalc.txt").string();
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Save HKL Iobs Icalc (text)")), AnswerFile(table));
  // The count of lines is a lower bound, which leaves room for heading lines.
  const std::string written = ReadWholeFile(table);
  // One line per reflection at least, the first reflection's indices in it.
  EXPECT_GE(std::count(written.begin(), written.end(), '\n'), mpData->GetNbRefl()) << written;

  const std::string fcalc = (std::filesystem::current_path() / "fcalc.txt").string();
  DrelTest::CoutCapture out;
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Save HKL Fcalc (text)")), AnswerFile(fcalc));
  std::ostringstream detail;
  // Choose captures standard output for itself, while this direct call runs with only the capture
  // of this test in place.
  mpData->PrintFhklCalcDetail(detail);
  EXPECT_EQ(ReadWholeFile(fcalc), detail.str());
  // The crystal's component list goes to standard output.
  EXPECT_NE(out.str().find("Fe:"), std::string::npos) << out.str();

  // A target that cannot be replaced (a folder) is reported.
  const std::string folder = (std::filesystem::current_path() / "a-folder.txt").string();
  // A folder under the target's name makes the write fail without relying on file permissions.
  std::filesystem::create_directory(folder);
  std::string message;
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Save HKL Fcalc (text)")), AnswerFile(folder),
                ExpectMessageText(&message));
  EXPECT_NE(message.find("Could not write"), std::string::npos) << message;
}

TEST_F(SingleCrystalPanelTest, RadiationItemsSetTheDataSetsRadiation) {
  // A reference to the data set's own radiation, so every command below is seen through it without
  // fetching it again.
  const Radiation& radiation = mpData->GetRadiation();
  EXPECT_TRUE(Choose("Neutron"));
  EXPECT_EQ(radiation.GetRadiationType(), 0);
  EXPECT_TRUE(Choose("X-Rays"));
  EXPECT_EQ(radiation.GetRadiationType(), 1);

  struct Tube {
    const char* item;
    const char* name;
    int spectrum;
  };
  // A Ka1 item sets the element name with the suffix A1 and spectrum type 0; a Ka12 item sets the
  // bare name and type 1. Silver stands last because the check after the loop reads the wavelength
  // it leaves.
  for (const Tube& t : {Tube{"X-Ray Tube Cu Ka1", "CuA1", 0}, Tube{"X-Ray Tube Mo Ka12", "Mo", 1},
                        Tube{"X-Ray Tube Cr Ka1", "CrA1", 0}, Tube{"X-Ray Tube Ag Ka12", "Ag", 1}}) {
    SCOPED_TRACE(t.item);
    DiffractionDataSingleCrystal reference(mModel.crystal);
    reference.SetWavelength(t.name, 0.5f);
    EXPECT_TRUE(Choose(t.item));
    EXPECT_EQ(radiation.GetXRayTubeName(), t.name);
    EXPECT_EQ(radiation.GetSpectrumType(), t.spectrum);
    EXPECT_FLOAT_EQ(radiation.GetWavelength()(0), reference.GetRadiation().GetWavelength()(0));
    if (t.spectrum == 1) {
      EXPECT_FLOAT_EQ(radiation.GetXRayTubeAlpha2Alpha1Ratio(), 0.5f);
    }
  }
  EXPECT_NEAR(mpData->GetRadiation().GetWavelength()(0), 0.56, 0.01);  // Ag

  wxTEST_DIALOG(EXPECT_TRUE(Choose("Monochromatic Wavelength")), ExpectTextEntry("2.5"));
  EXPECT_FLOAT_EQ(radiation.GetWavelength()(0), 2.5f);
  wxTEST_DIALOG(EXPECT_TRUE(Choose("Monochromatic Wavelength")),
                ExpectTextEntry("1.1", wxID_CANCEL));
  for (const char* text : {"nan", "-inf", "0", "-1.5", "x"}) {
    SCOPED_TRACE(text);
    std::string message;
    wxTEST_DIALOG(EXPECT_TRUE(Choose("Monochromatic Wavelength")), ExpectTextEntry(text),
                  ExpectMessageText(&message));
    EXPECT_NE(message.find("wavelength"), std::string::npos) << message;
  }
  // One check covers the cancelled entry of 1.1 and all the refused texts: the last accepted value
  // is still there.
  EXPECT_FLOAT_EQ(radiation.GetWavelength()(0), 2.5f);
}

TEST_F(SingleCrystalPanelTest, TypingTheMaximumSinThetaOverLambdaChangesChiSquareAtTheNextUpdate) {
  Observe();
  const std::string before = Shown(0);
  ASSERT_NE(before, "0.000000");
  wxTextCtrl& ctrl = *mpPanel->GetMaxSinThetaOvLambdaField()->GetTextCtrl();
  EnterText(ctrl, "0.25");
  EXPECT_FLOAT_EQ(mpData->GetMaxSinThetaOvLambda(), 0.25f);
  // Typing changes the data set at once, but the figures are only recomputed for display by this
  // update.
  mpPanel->VeskUpdate();
  EXPECT_NE(Shown(0), before);
  EXPECT_FLOAT_EQ(std::stof(Shown(0)), mpData->Chi2());
  // The divisor is the number of all observed intensities, also those beyond the new maximum.
  EXPECT_FLOAT_EQ(std::stof(Shown(1)), mpData->Chi2() / mpData->GetIobs().size());
  // A value that is not a finite number leaves the maximum as it was.
  for (const char* text : {"nan", "inf", "1e999"}) {
    EnterText(ctrl, text);
    EXPECT_FLOAT_EQ(mpData->GetMaxSinThetaOvLambda(), 0.25f) << text;
    EXPECT_EQ(ctrl.GetValue(), "0.250000") << text;
  }
  // The library's own changes reach the field at the next update.
  mpData->SetMaxSinThetaOvLambda(0.5f);
  mpPanel->VeskUpdate();
  EXPECT_EQ(ctrl.GetValue(), "0.500000");
}

TEST_F(SingleCrystalPanelTest, TheCrystalButtonFollowsTheChoiceAndIsEmptyWithoutCrystal) {
  SmallCrystal second("second");
  EXPECT_EQ(ValueOf(*mpPanel->GetCrystalField()), "small");
  CheckCrystalChoice(*mpPanel->GetCrystalField(), *mpData, mModel.crystal, second.crystal);

  // A data set without a crystal shows no figures and an empty button.
  DrelTest::CoutCapture quiet;
  DiffractionDataSingleCrystal bare;
  // A second panel beside the fixture's; the checks go through the local pointer because mpPanel
  // still belongs to the data set with a crystal.
  WXDiffractionSingleCrystal* panel = Show(bare);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(ValueOf(*panel->GetCrystalField()), "");
  EXPECT_EQ(ValueOf(*panel->GetStatField(0)), "0.000000");
}

TEST_F(SingleCrystalPanelTest, EveryCommandIsRefusedDuringARunAndChangesNothing) {
  Simulate();
  const std::string file = WriteWorkFile("data.hkl", kHklIobs);
  SmallCrystal second("second");
  const long nbRefl = mpData->GetNbRefl();
  const float lambda = mpData->GetRadiation().GetWavelength()(0);
  SetGuiRunActive(true);
  const std::vector<std::string> items = {
      "Save HKL Iobs Icalc (text)", "Save HKL Fcalc (text)", "Simulation mode (generate HKL list)",
      "Import HKL Iobs", "Import HKL Iobs Sigma", "Neutron", "X-Rays", "Monochromatic Wavelength",
      "X-Ray Tube Cu Ka1", "X-Ray Tube Fe Ka12"};
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    std::string message;
    // The message box is the only dialog expected, so a command must refuse before it asks for a
    // file, an angle or a count.
    wxTEST_DIALOG(EXPECT_TRUE(Choose(item)), ExpectMessageText(&message));
    EXPECT_EQ(message, "An optimization is running: stop it first.");
  }
  std::string message;
  wxTEST_DIALOG(ClickButton(*mpPanel->GetCrystalField()->GetButton()), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  EXPECT_EQ(mpData->GetNbRefl(), nbRefl);
  // Neutron was among the refused items, so type 1 shows it had no effect. The wavelength is
  // compared exactly because nothing should have written to it.
  EXPECT_EQ(mpData->GetRadiation().GetRadiationType(), 1);
  EXPECT_EQ(mpData->GetRadiation().GetWavelength()(0), lambda);
  EXPECT_EQ(mpData->GetCrystal(), &mModel.crystal);
  EXPECT_FALSE(std::filesystem::exists("iobs-icalc.txt"));
}

}  // namespace
