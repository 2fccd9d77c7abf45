// The powder-pattern panel: its column and menus, simulation mode, the nine
// imports and a failing one, the text export, components, radiation and
// tubes, excluded regions, the read-outs (GoF), the click-less fields, the
// refusal during a run, and the profile graph (snapshot, zoom, reset).
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/testing.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Hooks.h"
#include "gui/GuiRunState.h"
#include "io/XMLVeskFile.h"
#include "gui/wxRadiation.h"
#include "powder/powder_support.h"
#include "powder_gui_fixture.h"
#include "refobj_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// Works the powder-pattern panel as a user would and checks the library's pattern behind it. Most
// commands are menu items chosen inside wxTEST_DIALOG, whose arguments answer the dialogs in
// order. Read-outs such as chi-square are read from the panel after the pattern has changed, often
// after a VeskUpdate. The graph tests send mouse events to the window and look at its model, whose
// limits tell which part is shown. Angles are typed in degrees and stored in radians, which is
// what kDeg converts.
constexpr double kDeg = 0.017453292519943295;
// The folder of the sample files in the source tree. The tests only read there; what they write
// goes to the working directory.
const std::string kData = std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/";

// Takes the first static text among the window's direct children, and gives an empty string if
// there is none.
std::string LabelOf(wxWindow& field) {
  for (wxWindow* child : field.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabel().utf8_string();
  return "";
}

// The panel's field with that label (first match in the child list).
WXField* FieldLabelled(const WXVeskObj& panel, const std::string& label) {
  // Only the panel's own children are searched, not the fields inside a nested row such as the
  // radiation's. Without a match the result is null, so a label must be known to exist before the
  // result is dereferenced.
  for (unsigned i = 0; i < panel.GetChildren().GetNb(); ++i)
    if (auto* f = dynamic_cast<WXField*>(panel.GetChildren().Get(i)))
      if (LabelOf(*f) == label) return f;
  return nullptr;
}

// Picks the first entry of a choice dialog (or cancels it).
class ExpectChoice : public wxExpectModalBase<wxSingleChoiceDialog, ExpectChoice> {
 public:
  explicit ExpectChoice(int button) : mButton(button) {}

 protected:
  // Called in place of showing the dialog, and the returned value is what the caller gets from
  // ShowModal. The selection is set for a cancel too, so the program has to go by the button.
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    dialog->SetSelection(0);
    return mButton;
  }

 private:
  int mButton;
};

TEST_F(PowderPanelTest, ColumnMenusAndAnEmptyPatternShowingZeros) {
  WXPowderPattern& panel = Panel();
  EXPECT_EQ(panel.GetNameField()->GetForegroundColour(), wxColour(255, 0, 0));
  WXVeskMenuBar& bar = Bar();
  ASSERT_EQ(bar.GetNbMenu(), 5);
  const char* titles[] = {"Data", "Parameters", "Components", "Radiation", "Pattern"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bar.GetButtonAt(i)->GetLabel(), titles[i]);
  // Beyond what every menu has, the items of each table.
  const size_t base = bar.GetMenuAt(1)->GetMenuItemCount() - 1;  // only "Fix all"
  EXPECT_EQ(bar.GetMenuAt(1)->FindItem("Unfix all"), wxNOT_FOUND);
  EXPECT_EQ(bar.GetMenuAt(0)->GetMenuItemCount(), base + 11);
  EXPECT_EQ(bar.GetMenuAt(2)->GetMenuItemCount(), base + 2);
  EXPECT_EQ(bar.GetMenuAt(3)->GetMenuItemCount(), base + 13);
  EXPECT_EQ(bar.GetMenuAt(4)->GetMenuItemCount(), base + 4);
  EXPECT_NE(bar.GetMenuAt(3)->FindItem("X-Ray Tube Cr Ka1"), wxNOT_FOUND);
  // The radiation row, the corrections, the cut-off and the read-outs.
  EXPECT_EQ(FromOpaquePanel(mPattern->GetRadiation().GetWXObj())->GetParent(), &panel);
  for (const char* label : {"2theta zero:", "2theta displacement:", "2theta transparency:", "Max Sin(theta)/lambda:",
                            "Chi^2", "GoF", "Rwp", "Rp"})
    EXPECT_NE(FieldLabelled(panel, label), nullptr) << label;
  // The 90 is the minimum width of the text control in pixels.
  EXPECT_EQ(dynamic_cast<WXFieldRefPar&>(*FieldLabelled(panel, "2theta zero:")).GetTextCtrl()->GetMinSize().x, 90);
  ASSERT_NE(panel.GetComponentRegistryPanel(), nullptr);
  // With no points there is nothing to divide by, and the four figures must then be plain zeros.
  EXPECT_EQ(panel.GetChi2(), 0.f);
  EXPECT_EQ(panel.GetGoF(), 0.f);
  EXPECT_EQ(panel.GetRwp(), 0.f);
  EXPECT_EQ(panel.GetRp(), 0.f);
}

TEST_F(PowderPanelTest, SimulationModeMakesAFlatGridAndRefusesWhatMakesNone) {
  WXPowderPattern& panel = Panel();
  (void)panel;
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Simulation mode (no obs. spectrum)"), ExpectTextEntry("0"),
                ExpectTextEntry("100"), ExpectTextEntry("1000"));
  ASSERT_EQ(mPattern->GetNbPoints(), 1000u);
  EXPECT_EQ(mPattern->Get2ThetaMin(), 0.f);
  // 1000 points have 999 steps between them, so the step is 100 / 999 degree and the last point
  // falls on 100 itself. Dividing by 1000 would end the grid one step early.
  EXPECT_FLOAT_EQ(mPattern->Get2ThetaStep(), static_cast<float>(100.0 / 999 * kDeg));
  EXPECT_NEAR((mPattern->Get2ThetaMin() + 999 * mPattern->Get2ThetaStep()) / kDeg, 100.0, 1e-3);
  EXPECT_EQ(mPattern->GetPowderPatternObs()(0), 1.f);
  EXPECT_EQ(mPattern->GetPowderPatternObs()(999), 1.f);

  struct Bad {
    const char *min, *max, *nb;
  };
  // Too few points, too many, then equal and inverted limits. In each case the three dialogs are
  // all answered before the message comes, so the values are judged together, and the grid made
  // above must survive.
  for (const Bad& b : {Bad{"0", "100", "1"}, Bad{"0", "100", "0"}, Bad{"0", "100", "-5"}, Bad{"0", "100", "99999999"},
                       Bad{"50", "50", "100"}, Bad{"60", "20", "100"}}) {
    SCOPED_TRACE(std::string(b.min) + " " + b.max + " " + b.nb);
    std::string message;
    wxTEST_DIALOG(ChooseMenuItem(Bar(), "Simulation mode (no obs. spectrum)"), ExpectTextEntry(b.min),
                  ExpectTextEntry(b.max), ExpectTextEntry(b.nb), ExpectMessageText(&message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(mPattern->GetNbPoints(), 1000u);
  }
  // Cancel at the last dialog changes nothing.
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Simulation mode (no obs. spectrum)"), ExpectTextEntry("0"),
                ExpectTextEntry("50"), ExpectTextEntry("10", wxID_CANCEL));
  EXPECT_EQ(mPattern->GetNbPoints(), 1000u);
}

TEST_F(PowderPanelTest, EachImportFromItsMenuAndAFailingOneLeavesThePattern) {
  Panel();
  struct Case {
    const char* item;
    const char* file;
    unsigned long nb;
    float first;
  };
  const Case cases[] = {
      {"Import Fullprof Pattern", "fullprof.dat", 5, 100},
      {"Import PSI(DMC) Pattern", "psi_dmc.dat", 5, 100},
      {"Import ILL(D1A-D1B) Pattern (D1A5)", "ill_d1a.dat", 5, 100},
      {"Import Xdd Pattern", "pattern.xdd", 5, 100},
      {"Import Sietronics CPI Pattern", "pattern.cpi", 5, 100},
      {"Import FullProf format #4", "fullprof4.dat", 12, 100},
      {"Import Multi-Detector Format (LLB G42)", "llb_g42.dat", 5, 100},
      {"Import 2Theta-Obs-Sigma Pattern", "noheader.xye", 5, 100},
      {"Import 2Theta-Obs Pattern", "pattern.xy", 5, 100},
  };
  // The menu skips no header line: the fixture without its first line.
  {
    std::ifstream in(kData + "pattern.xye");
    // The stream is closed at the end of this block, so the file is complete before the import
    // opens it.
    std::ofstream out("noheader.xye");
    std::string line;
    std::getline(in, line);
    // Copies everything that is left after the line read above.
    out << in.rdbuf();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The one name that starts with 'n' is the file written above, in the working directory; the
    // others are in the data folder. A new sample file starting with that letter would be looked
    // for in the wrong place.
    const std::string path = c.file[0] == 'n' ? wxGetCwd().utf8_string() + "/" + c.file : kData + c.file;
    // Puts back a grid of 3 points before each import. Almost all cases end with 5 points and a
    // first value of 100, so without this an import that did nothing could pass on the data of the
    // case before.
    mPattern->Set2ThetaGrid(0.f, 0.01f, 3);
    DrelTest::CoutCapture quiet;
    wxTEST_DIALOG(ChooseMenuItem(Bar(), c.item), AnswerFile(path));
    EXPECT_EQ(mPattern->GetNbPoints(), c.nb);
    EXPECT_FLOAT_EQ(mPattern->Get2ThetaMin(), static_cast<float>(10 * kDeg));
    EXPECT_EQ(mPattern->GetPowderPatternObs()(0), c.first);
  }
  // A malformed file: the message names it, the pattern keeps its data.
  const std::string bad = "bad.dat";
  // The unnamed stream is destroyed at the end of the statement, which writes the file out before
  // it is imported.
  std::ofstream(bad) << "10 0.5 12\nnot numbers\n";
  const VeskVector<float> before(mPattern->GetPowderPatternObs());
  std::string message;
  {
    DrelTest::CoutCapture quiet;
    wxTEST_DIALOG(ChooseMenuItem(Bar(), "Import Fullprof Pattern"), AnswerFile(wxGetCwd().utf8_string() + "/" + bad),
                  ExpectMessageText(&message));
  }
  EXPECT_NE(message.find("bad.dat"), std::string::npos) << message;
  // The 5 points come from the last import of the loop and must still be there after the failure.
  EXPECT_EQ(mPattern->GetNbPoints(), 5u);
  EXPECT_EQ(mPattern->GetPowderPatternObs()(4), before(4));
  // The panel's import passes over a comment line before the rows.
  mPattern->Set2ThetaGrid(0.f, 0.01f, 3);
  {
    DrelTest::CoutCapture quiet;
    // This time the file is read with its first line in place, and the grid was cut to 3 points
    // again so that the result can only come from this import.
    wxTEST_DIALOG(ChooseMenuItem(Bar(), "Import 2Theta-Obs-Sigma Pattern"), AnswerFile(kData + "pattern.xye"));
  }
  EXPECT_EQ(mPattern->GetNbPoints(), 5u);
  EXPECT_EQ(mPattern->GetPowderPatternObs()(4), 500.f);
  // Cancel imports nothing.
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Import Xdd Pattern"), AnswerFile(""));
  EXPECT_EQ(mPattern->GetNbPoints(), 5u);
}

// KeepPanelMessage has no state of its own, so it collects the texts here. The test empties the
// list before it installs the function.
std::vector<std::string> gPanelMessages;
void KeepPanelMessage(const std::string& text) { gPanelMessages.push_back(text); }

TEST_F(PowderPanelTest, AnImportBelowEveryReflectionSucceedsAndTheFiguresAreNotAvailable) {
  MakePhasePattern();
  WXPowderPattern& panel = Panel();
  // The fit has a figure before the import, so the NaN found later is an effect of the new data.
  EXPECT_GT(panel.GetChi2(), 0.f);
  std::string rows;
  // 201 rows from 1 to 3 degrees in steps of 0.01, each with intensity 100 and sigma 10.
  for (int i = 0; i <= 200; ++i) rows += std::to_string(1 + 0.01 * i) + " 100 10\n";
  std::ofstream("low.xye") << rows;
  long before = 0;
  // Counted after low.xye has been written, so that the file is in both counts and only a dump
  // could make them differ.
  for (const auto& e : std::filesystem::directory_iterator(".")) before += e.is_regular_file() ? 1 : 0;
  gPanelMessages.clear();
  // The function that was set before is kept and put back after the import.
  const InformUserFunction old = InformUserHook.exchange(KeepPanelMessage);
  // An exception would dump through the program's own save.
  const SaveAllObjectsFunction oldSave = SetSaveAllObjectsHook(&XMLVeskFileSaveGlobal);
  {
    DrelTest::CoutCapture quiet;
    // No message box: the import succeeded.
    wxTEST_DIALOG(ChooseMenuItem(Bar(), "Import 2Theta-Obs-Sigma Pattern"),
                  AnswerFile(wxGetCwd().utf8_string() + "/low.xye"));
  }
  // Both hooks are restored ahead of the checks, so that a check that leaves the test cannot leave
  // them set for the tests that follow.
  InformUserHook = old;
  SetSaveAllObjectsHook(oldSave);
  EXPECT_EQ(mPattern->GetNbPoints(), 201u);
  EXPECT_TRUE(mpPhase->HasNoReflectionInRange());
  // The first "phase" is the fixed word and the second the name of the phase; 1 and 3 degrees are
  // the ends of the imported range.
  EXPECT_NE(std::find(gPanelMessages.begin(), gPanelMessages.end(),
                      "phase phase has no reflection between 1 and 3 degrees"),
            gPanelMessages.end())
      << ::testing::PrintToString(gPanelMessages);
  // NaN here, not the zeros of an empty pattern: there are data, but no figure can be given for
  // them, and the field says so with "n/a".
  EXPECT_TRUE(std::isnan(panel.GetChi2()));
  EXPECT_TRUE(std::isnan(panel.GetRwp()));
  EXPECT_EQ(dynamic_cast<WXFieldPar<float>&>(*FieldLabelled(panel, "Chi^2")).GetTextCtrl()->GetValue(), "n/a");
  long after = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) after += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(after, before);  // no dump
}

TEST_F(PowderPanelTest, SaveSpectrumWritesTheTable) {
  Panel();
  {
    DrelTest::CoutCapture quiet;
    // The data are loaded straight through the library, so that only the export goes through the
    // menu.
    mPattern->ImportPowderPatternFullprof(kData + "fullprof.dat");
  }
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Save spectrum (text)"), AnswerFile(wxGetCwd().utf8_string() + "/out.txt"));
  std::ifstream in("out.txt");
  std::stringstream text;
  text << in.rdbuf();
  // Searching backwards from position 0 can match at the very start only, so this checks how the
  // file begins.
  EXPECT_EQ(text.str().rfind("PowderPattern : pattern", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("2Theta      Obs"), std::string::npos);
  // A target that cannot be replaced (a folder) is said so.
  wxFileName::Mkdir("adir");
  std::string message;
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Save spectrum (text)"), AnswerFile(wxGetCwd().utf8_string() + "/adir"),
                ExpectMessageText(&message));
  EXPECT_NE(message.find("adir"), std::string::npos);
}

TEST_F(PowderPanelTest, ComponentsJoinThePatternAndACancelledPhaseIsNotAdded) {
  Panel();
  ChooseMenuItem(Bar(), "Add Interpolated Background");
  ASSERT_EQ(mPattern->GetNbPowderPatternComponent(), 1);
  EXPECT_EQ(mPattern->GetPowderPatternComponent(0).GetClassName(), "PowderPatternBackground");
  // The row for the new component must be there at once, without an update in between.
  EXPECT_EQ(Panel().GetComponentRegistryPanel()->GetChildren().GetNb(), 1u);

  // The phase command lets the user choose a crystal, so one has to exist first. It asks even when
  // there is just one.
  mCrystal = std::make_unique<Crystal>(4.f, 5.f, 6.f, "P 1");
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Add Crystalline Phase"), ExpectChoice(wxID_CANCEL));
  // A cancelled choice must not leave a phase without a crystal in the pattern.
  EXPECT_EQ(mPattern->GetNbPowderPatternComponent(), 1);
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Add Crystalline Phase"), ExpectChoice(wxID_OK));
  ASSERT_EQ(mPattern->GetNbPowderPatternComponent(), 2);
  auto& phase = dynamic_cast<PowderPatternDiffraction&>(mPattern->GetPowderPatternComponent(1));
  // The dialog's answer picks entry 0, which has to be the registry's first crystal itself, hence
  // the comparison of addresses.
  EXPECT_EQ(phase.GetCrystal(), &gCrystalRegistry.GetObj(0));
}

TEST_F(PowderPanelTest, RadiationItemsTubesAndTheMonochromaticDialog) {
  WXPowderPattern& panel = Panel();
  const Radiation& r = mPattern->GetRadiation();
  ChooseMenuItem(Bar(), "X-Ray Tube Cu Ka1");
  // A single line has its own tube name, "CuA1", and spectrum type 0; the doublet chosen next is
  // called by the element alone and has type 1.
  EXPECT_EQ(r.GetXRayTubeName(), "CuA1");
  EXPECT_EQ(r.GetSpectrumType(), 0);
  EXPECT_NEAR(r.GetWavelength()(0), 1.5406, 1e-3);
  ChooseMenuItem(Bar(), "X-Ray Tube Mo Ka12");
  EXPECT_EQ(r.GetXRayTubeName(), "Mo");
  EXPECT_EQ(r.GetSpectrumType(), 1);
  EXPECT_EQ(r.GetXRayTubeAlpha2Alpha1Ratio(), 0.5f);
  // The radiation row follows at once.
  auto* row = dynamic_cast<WXRadiation*>(FromOpaquePanel(r.GetWXObj()));
  ASSERT_NE(row, nullptr);
  // No VeskUpdate has been called since the menu item, so the command itself must refresh the row.
  EXPECT_EQ(dynamic_cast<WXFieldOption&>(*row->GetField(1)).GetChoiceCtrl()->GetSelection(), 1);

  ChooseMenuItem(Bar(), "Neutron");
  EXPECT_EQ(r.GetRadiationType(), 0);
  ChooseMenuItem(Bar(), "X-Rays");
  EXPECT_EQ(r.GetRadiationType(), 1);
  // Kept to show that neither the cancelled dialog nor the refused wavelength of 0 changes the
  // value.
  const float lambda = r.GetWavelength()(0);
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Monochromatic Wavelength"), ExpectTextEntry("2", wxID_CANCEL));
  EXPECT_EQ(r.GetWavelength()(0), lambda);
  std::string message;
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Monochromatic Wavelength"), ExpectTextEntry("0"), ExpectMessageText(&message));
  EXPECT_EQ(r.GetWavelength()(0), lambda);
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Monochromatic Wavelength"), ExpectTextEntry("1.25"));
  // 1.25 is exact in binary, so the stored float can be compared without a tolerance.
  EXPECT_EQ(r.GetWavelength()(0), 1.25f);
  EXPECT_EQ(dynamic_cast<WXFieldRefPar&>(*row->GetField(2)).GetTextCtrl()->GetValue(), "1.250000");
  (void)panel;
}

TEST_F(PowderPanelTest, ExcludedRegionsOnlyWhenMaxIsNotBelowMin) {
  Panel();
  // A maximum of 5 under a minimum of 10 adds nothing. No message is listed, so the command has to
  // drop the region silently.
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Add 2Theta excluded region"), ExpectTextEntry("10"), ExpectTextEntry("5"));
  EXPECT_EQ(mPattern->GetExcludedRegionMin2Theta().size(), 0);
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Add 2Theta excluded region"), ExpectTextEntry("0"), ExpectTextEntry("5"));
  ASSERT_EQ(mPattern->GetExcludedRegionMin2Theta().size(), 1);
  EXPECT_EQ(mPattern->GetExcludedRegionMin2Theta()(0), 0.f);
  EXPECT_FLOAT_EQ(mPattern->GetExcludedRegionMax2Theta()(0), static_cast<float>(5 * kDeg));
  wxTEST_DIALOG(ChooseMenuItem(Bar(), "Add 2Theta excluded region"), ExpectTextEntry("1"),
                ExpectTextEntry("2", wxID_CANCEL));
  // Still the one region from 0 to 5 degrees, as the second dialog was cancelled.
  EXPECT_EQ(mPattern->GetExcludedRegionMin2Theta().size(), 1);
}

TEST_F(PowderPanelTest, GoodnessOfFitDividesByThePointsUsed) {
  // 1000 points of 0.1 degree; the cut-off at 60.05 degrees (lambda 1)
  // uses 600 of them; 300 miss by 2 with weight 1: chi-square 1200.
  mPattern->SetWavelength(1.f);
  mPattern->Set2ThetaGrid(0.f, static_cast<float>(0.1 * kDeg), 1000);
  VeskVector<float> ones(1000), calc(1000);
  ones = 1.f;
  mPattern->SetPowderPatternObs(ones);
  mPattern->GetOption(0).SetChoice(1);  // whole profiles
  // The first 300 points are 3 against an observed 1, so each adds 2 * 2 = 4 to chi-square, 1200
  // in all; the others match and add nothing.
  for (long i = 0; i < 1000; ++i) calc(i) = i < 300 ? 3.f : 1.f;
  auto* fixed = new DrelTest::FixedComponent("fixed", false);
  fixed->Set(calc);
  mPattern->AddPowderPatternComponent(*fixed);
  // The angle is halved because the limit is on the sine of theta, not of 2theta. 60.05 lies
  // midway between two grid points, so rounding cannot move the cut-off across one.
  mPattern->SetMaxSinThetaOvLambda(static_cast<float>(std::sin(60.05 / 2 * kDeg)));
  WXPowderPattern& panel = Panel();
  panel.VeskUpdate();
  EXPECT_EQ(mPattern->GetNbPointUsed(), 600u);
  EXPECT_FLOAT_EQ(panel.GetChi2(), 1200.f);
  // 1200 / 600 points used. Dividing by all 1000 points would give 1.2.
  EXPECT_FLOAT_EQ(panel.GetGoF(), 2.f);
  auto& gof = dynamic_cast<WXFieldPar<float>&>(*FieldLabelled(panel, "GoF"));
  EXPECT_EQ(gof.GetTextCtrl()->GetValue(), "2.000000");
  // A typed read-out is overwritten at the next update.
  EnterText(*gof.GetTextCtrl(), "7");
  panel.VeskUpdate();
  EXPECT_EQ(gof.GetTextCtrl()->GetValue(), "2.000000");
}

TEST_F(PowderPanelTest, TheClickLessFieldsChangeChiSquareAtTheNextUpdate) {
  MakePhasePattern();
  WXPowderPattern& panel = Panel();
  panel.VeskUpdate();
  auto* row = dynamic_cast<WXRadiation*>(FromOpaquePanel(mPattern->GetRadiation().GetWXObj()));
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* what;
    WXField* field;
    const char* text;
  };
  // The radiation fields are taken by their index in the row and the cut-off by its label. The
  // changes add up: each text is typed on top of those before it.
  const Case cases[] = {
      {"polarisation rate", row->GetField(3), "0.8"},
      {"tube line separation", row->GetField(4), "0.01"},
      {"tube intensity ratio", row->GetField(5), "0.2"},
      {"cut-off", FieldLabelled(panel, "Max Sin(theta)/lambda:"), "0.3"},
  };
  float chi2 = panel.GetChi2();
  ASSERT_GT(chi2, 0.f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.field, nullptr);
    EnterText(*dynamic_cast<WXFieldParBase&>(*c.field).GetTextCtrl(), c.text);
    // Typing leaves the panel's figure to be renewed by the update, so chi-square is read after
    // this call.
    panel.VeskUpdate();
    EXPECT_NE(panel.GetChi2(), chi2);
    // The next case is compared with this figure and not with the first one, so each field has to
    // show an effect of its own.
    chi2 = panel.GetChi2();
  }
  EXPECT_FLOAT_EQ(mPattern->GetMaxSinThetaOvLambda(), 0.3f);
}

TEST_F(PowderPanelTest, EveryPatternCommandIsRefusedDuringARun) {
  MakePhasePattern(200);
  Panel();
  // The graph is opened before the run flag is set: "Show Graph" is itself among the refused
  // commands, and the graph's own menu is tested at the end.
  ChooseMenuItem(Bar(), "Show Graph");
  ASSERT_NE(Panel().GetGraph(), nullptr);
  const float scale = mPattern->GetPar("Scale_phase")->GetValue();
  SetGuiRunActive(true);
  // For every item only the message is expected, so a command that first asked for a file or a
  // number would fail the test.
  for (const char* item : {"Simulation mode (no obs. spectrum)", "Import Fullprof Pattern", "Save spectrum (text)",
                           "Add Interpolated Background", "Add Crystalline Phase", "X-Rays",
                           "Monochromatic Wavelength", "X-Ray Tube Cu Ka1", "Fit Scale for R", "Fit Scale for Rw",
                           "Add 2Theta excluded region", "Show Graph", "Fix all"}) {
    SCOPED_TRACE(item);
    std::string message;
    wxTEST_DIALOG(ChooseMenuItem(Bar(), item), ExpectMessageText(&message));
    EXPECT_EQ(message, "An optimization is running: stop it first.");
  }
  EXPECT_EQ(mPattern->GetNbPoints(), 200u);
  EXPECT_EQ(mPattern->GetNbPowderPatternComponent(), 1);
  // Unchanged to the last bit, which shows that neither of the two scale fits has run.
  EXPECT_EQ(mPattern->GetPar("Scale_phase")->GetValue(), scale);
  EXPECT_EQ(mPattern->GetRadiation().GetXRayTubeName(), "Cu");
  // The graph's "&Update" too.
  WXPowderPatternGraph& graph = *Panel().GetGraph();
  std::string message;
  // Sends the graph the menu event directly, with the identifier of its update item, so no popup
  // menu has to be opened.
  wxCommandEvent update(wxEVT_MENU, WXPowderPatternGraph::Ids()[WXPowderPatternGraph::kMenuUpdateId]);
  wxTEST_DIALOG(graph.GetEventHandler()->ProcessEvent(update), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
}

// ---- The graph ------------------------------------------------------------

void Mouse(wxWindow& w, wxEventType type, long x, long y, bool leftDown) {
  // The event goes straight to the window's handler and is done when the function returns, so a
  // test can check its effect on the next line. The real pointer does not move.
  wxMouseEvent e(type);
  e.SetEventObject(&w);
  e.SetPosition(wxPoint(static_cast<int>(x), static_cast<int>(y)));
  // The button state is set apart from the event type: a motion counts as a drag only while the
  // left button is held.
  e.SetLeftDown(leftDown);
  w.GetEventHandler()->ProcessEvent(e);
}

TEST_F(PowderPanelTest, ShowGraphPlotsObservedCyanAndCalculatedRedZoomsAndResets) {
  MakePhasePattern();
  WXPowderPattern& panel = Panel();
  ChooseMenuItem(Bar(), "Show Graph");
  WXPowderPatternGraph* graph = panel.GetGraph();
  ASSERT_NE(graph, nullptr);
  auto* frame = dynamic_cast<wxFrame*>(graph->GetParent());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetTitle(), "pattern");
  EXPECT_EQ(frame->GetSize(), wxSize(500, 300));
  ASSERT_NE(frame->GetStatusBar(), nullptr);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
  // "Show Graph" again opens nothing new.
  ChooseMenuItem(Bar(), "Show Graph");
  EXPECT_EQ(panel.GetGraph(), graph);
  // An open graph need not have its data yet, so the test waits for drawable curves before it
  // copies the model.
  ASSERT_TRUE(YieldUntil([&] { return graph->GetModel().CanDrawCurves(); }));
  // A copy in the full view. The pixel positions of the drag are computed from it, and x0, x1, y0
  // and y1 are used again later, when the graph is back in this view.
  PowderGraphModel m = graph->GetModel();
  EXPECT_EQ(m.NbPoint(), 1200);
  EXPECT_NEAR(m.Min2Theta(), 10.f, 1e-3);
  EXPECT_EQ(m.MinIntensity(), 0.f);  // the calculation between peaks

  wxBitmap shot = Snapshot(*graph);
  EXPECT_GT(CountColour(shot, 0, 255, 255), 200);  // observed
  EXPECT_GT(CountColour(shot, 255, 0, 0), 200);    // calculated
#ifdef DREL_SHOTS_DIR
  // Only builds that define the folder save the picture; no check depends on it.
  wxFileName::Mkdir(DREL_SHOTS_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  shot.SaveFile(wxString(DREL_SHOTS_DIR) + "/powder_graph.png", wxBITMAP_TYPE_PNG);
#endif

  // A drag from 10 to 12 degrees over a good part of the intensities zooms
  // there; a double click goes back to the full view.
  const int w = graph->GetSize().x, h = graph->GetSize().y;
  const long x0 = m.XOf2Theta(10.f, w), x1 = m.XOf2Theta(12.f, w);
  // The 0.9 end has the smaller y, since pixels count downwards. The span is 80 % of the maximum,
  // far above the smallest zoom in intensity.
  const long y0 = m.YOfIntensity(m.MaxIntensity() * 0.9f, h), y1 = m.YOfIntensity(m.MaxIntensity() * 0.1f, h);
  Mouse(*graph, wxEVT_LEFT_DOWN, x0, y0, true);
  // It is the first motion with the button held that starts the zoom, and the release that applies
  // it. The later drags in this test therefore send just a motion and a release.
  Mouse(*graph, wxEVT_MOTION, x0, y0, true);
  EXPECT_TRUE(graph->IsZooming());
  Mouse(*graph, wxEVT_MOTION, x1, y1, true);
  Mouse(*graph, wxEVT_LEFT_UP, x1, y1, false);
  EXPECT_FALSE(graph->IsZooming());
  m = graph->GetModel();
  EXPECT_NEAR(m.Min2Theta(), 10.f, 0.2f);
  EXPECT_NEAR(m.Max2Theta(), 12.f, 0.2f);
  EXPECT_GT(m.FirstPoint(), -1);
  EXPECT_LT(m.LastPoint(), 60);
  EXPECT_NE(frame->GetStatusBar()->GetStatusText(0).Find("2Theta="), wxNOT_FOUND);
  // The zoom survives an update on the same grid.
  panel.VeskUpdate();
  EXPECT_LT(graph->GetModel().LastPoint(), 60);
  // A drag of less than 0.1 degree does nothing.
  const long xs = graph->GetModel().XOf2Theta(10.5f, w);
  Mouse(*graph, wxEVT_MOTION, xs, y0, true);
  Mouse(*graph, wxEVT_LEFT_UP, xs + 1, y1, false);
  EXPECT_LT(graph->GetModel().LastPoint(), 60);
  EXPECT_GT(graph->GetModel().Max2Theta(), 11.f);
  Mouse(*graph, wxEVT_LEFT_DCLICK, 100, 100, false);
  EXPECT_EQ(graph->GetModel().LastPoint(), 1199);
  // A new grid resets a zoom at the next update.
  Mouse(*graph, wxEVT_MOTION, x0, y0, true);
  Mouse(*graph, wxEVT_LEFT_UP, x1, y1, false);
  ASSERT_LT(graph->GetModel().LastPoint(), 60);
  // The grid is set again with its own values: the call itself counts as a new grid, even though
  // no number has changed.
  mPattern->Set2ThetaGrid(mPattern->Get2ThetaMin(), mPattern->Get2ThetaStep(), mPattern->GetNbPoints());
  panel.VeskUpdate();
  EXPECT_EQ(graph->GetModel().LastPoint(), 1199);

  // Closing the frame forgets the graph; the fits then do nothing; a new
  // graph opens in full view.
  frame->Destroy();
  // Destroying a frame takes effect later, when events are processed, so the test waits until the
  // panel has let go of its pointer.
  ASSERT_TRUE(YieldUntil([&] { return panel.GetGraph() == nullptr; }));
  const float scale = mPattern->GetPar("Scale_phase")->GetValue();
  // Three times too large, so a fit that runs has to change it. Exact equality after the first
  // command shows that nothing was fitted without a graph.
  mPattern->GetPar("Scale_phase")->SetValue(scale * 3);
  ChooseMenuItem(Bar(), "Fit Scale for Rw");
  EXPECT_EQ(mPattern->GetPar("Scale_phase")->GetValue(), scale * 3);
  ChooseMenuItem(Bar(), "Show Graph");
  ASSERT_NE(panel.GetGraph(), nullptr);
  ChooseMenuItem(Bar(), "Fit Scale for Rw");
  // The same command now has a graph to work with and moves the scale.
  EXPECT_NE(mPattern->GetPar("Scale_phase")->GetValue(), scale * 3);
}

TEST_F(PowderPanelTest, AnEmptyOrFlatPatternDrawsTheAxesOnly) {
  WXPowderPattern& panel = Panel();
  ChooseMenuItem(Bar(), "Show Graph");
  WXPowderPatternGraph* graph = panel.GetGraph();
  ASSERT_NE(graph, nullptr);
  Flush();
  wxBitmap shot = Snapshot(*graph);
  EXPECT_EQ(CountColour(shot, 0, 255, 255), 0);
  // Black pixels show that the axes are drawn even though there is nothing to plot.
  EXPECT_GT(CountColour(shot, 0, 0, 0), 100);  // the axes
  // All zero: no intensity range, no curves; a zoom is ignored.
  mPattern->Set2ThetaGrid(0.f, 0.01f, 50);
  VeskVector<float> zeros(50);
  zeros = 0.f;
  mPattern->SetPowderPatternObs(zeros);
  panel.VeskUpdate();
  Flush();
  EXPECT_EQ(graph->GetModel().NbPoint(), 50);
  shot = Snapshot(*graph);
  EXPECT_EQ(CountColour(shot, 0, 255, 255), 0);
  Mouse(*graph, wxEVT_MOTION, 60, 100, true);
  Mouse(*graph, wxEVT_LEFT_UP, 300, 100, false);
  // 49 is the last of the 50 points: the level drag has left the view whole.
  EXPECT_EQ(graph->GetModel().LastPoint(), 49);
}

}  // namespace
