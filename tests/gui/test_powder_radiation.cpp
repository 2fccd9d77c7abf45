// The radiation row: its six fields, edits that reach the library and click
// the beam's clock, updates from a worker thread, and its end with its panel.
#include <thread>

#include "diffraction/Radiation.h"
#include "gui/GuiHooks.h"
#include "gui/wxRadiation.h"
#include "gui/wxRefinableObj.h"
#include "gui_test.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// The GUI hooks go in after the base fixture is up and come out only after its tear-down, so they
// are still installed while the base cleans up.
class RadiationRowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InstallGuiHooks();
  }
  void TearDown() override {
    GuiTest::TearDown();
    RemoveGuiHooks();
  }
  // Gives null when the radiation's panel is not a WXRadiation, so callers assert before using it.
  // The sizer and Layout() give the row its real geometry, which the left-to-right check on field
  // positions relies on.
  WXRadiation* MakeRow(Radiation& r) {
    auto* row = dynamic_cast<WXRadiation*>(FromOpaquePanel(r.WXCreate(mpFrame)));
    if (row != nullptr) {
      mpFrame->SetSize(1200, 300);  // the whole row fits
      mpFrame->GetSizer()->Add(row);
      mpFrame->Layout();
    }
    return row;
  }
};

// Looks at direct children only and takes the first static text; a field without one gives an
// empty string.
std::string LabelOf(wxWindow& field) {
  for (wxWindow* child : field.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabel().utf8_string();
  return "";
}

// The pointer cast may fail and fall through to the parameter field. The reference cast then
// throws std::bad_cast for any other kind of field, instead of handing back a bad reference.
wxTextCtrl& TextOf(WXField& field) {
  if (auto* par = dynamic_cast<WXFieldParBase*>(&field)) return *par->GetTextCtrl();
  return *dynamic_cast<WXFieldRefPar&>(field).GetTextCtrl();
}

TEST_F(RadiationRowTest, SixFieldsInOrderBoundToTheRadiation) {
  Radiation r;
  r.SetWavelength("Cu");
  WXRadiation* row = MakeRow(r);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(FromOpaquePanel(r.GetWXObj()), row);
  const char* labels[] = {"Radiation", "Spectrum", "Wavelength:R", "Linear Polar Rate:", "Tube-DeltaLambda:",
                          "Tube-Alpha2/Alpha1:"};
  // Starts below zero so that a first field at x = 0 still passes the strict comparison.
  int lastX = -1;
  for (unsigned i = 0; i < 6; ++i) {
    WXField* f = row->GetField(i);
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(LabelOf(*f), labels[i]) << i;
    EXPECT_GT(f->GetPosition().x, lastX) << i;  // one row, left to right
    lastX = f->GetPosition().x;
  }
  auto& kind = dynamic_cast<WXFieldOption&>(*row->GetField(0));
  auto& spectrum = dynamic_cast<WXFieldOption&>(*row->GetField(1));
  EXPECT_EQ(kind.GetChoiceCtrl()->GetSelection(), 1);      // X-Ray
  EXPECT_EQ(spectrum.GetChoiceCtrl()->GetSelection(), 1);  // tube
  auto& lambda = dynamic_cast<WXFieldRefPar&>(*row->GetField(2));
  // Compares addresses: the field must hold the very parameter that refines the radiation's
  // wavelength data, not one of equal value.
  EXPECT_EQ(&lambda.GetPar(), r.GetPar(r.GetWavelength().data()));
  EXPECT_NE(lambda.GetFixedBox(), nullptr);
  EXPECT_NE(lambda.GetLimitedBox(), nullptr);
  // Only the leading characters are compared, so the number of decimals shown does not matter.
  EXPECT_EQ(TextOf(*row->GetField(4)).GetValue().ToStdString().substr(0, 5), "0.003");
  EXPECT_EQ(TextOf(*row->GetField(5)).GetValue().ToStdString().substr(0, 3), "0.5");
}

TEST_F(RadiationRowTest, ThePlainMembersAreEditableWhateverTheBeamAndClickTheWavelengthClock) {
  Radiation r;
  r.SetRadiationType(0);  // neutrons, monochromatic: all six are still shown
  WXRadiation* row = MakeRow(r);
  ASSERT_NE(row, nullptr);
  struct Case {
    unsigned field;
    const char* text;
    float (Radiation::*get)() const;
    float want;
  };
  const Case cases[] = {{3, "0.25", &Radiation::GetLinearPolarRate, 0.25f},
                        {4, "0.004", &Radiation::GetXRayTubeDeltaLambda, 0.004f},
                        {5, "0.45", &Radiation::GetXRayTubeAlpha2Alpha1Ratio, 0.45f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    WXField& f = *row->GetField(c.field);
    EXPECT_TRUE(f.IsShown());
    // Copied afresh for each field, so every edit has to click the clock itself and cannot pass on
    // an earlier one's click.
    const RefinableObjClock before = r.GetClockWavelength();
    EnterText(TextOf(f), c.text);
    EXPECT_FLOAT_EQ((r.*c.get)(), c.want);
    EXPECT_TRUE(before < r.GetClockWavelength());
  }
}

TEST_F(RadiationRowTest, AWorkerUpdateWaitsForTheGuiThreadAMainThreadUpdateDoesNot) {
  Radiation r;
  WXRadiation* row = MakeRow(r);
  ASSERT_NE(row, nullptr);
  wxTextCtrl& rate = TextOf(*row->GetField(3));
  auto& lambda = dynamic_cast<WXFieldRefPar&>(*row->GetField(2));
  std::thread worker([&] {
    r.LinearPolarRate() = 0.5f;
    r.SetWavelength(1.5f);
    r.UpdateDisplay();
  });
  worker.join();
  // The worker has finished, but this thread has handled no events since, so the old text must
  // still be there.
  EXPECT_EQ(lambda.GetTextCtrl()->GetValue(), "1.000000");
  EXPECT_TRUE(YieldUntil([&] { return lambda.GetTextCtrl()->GetValue() == "1.500000"; }));
  // Checked without a second wait: the pass that brought the new wavelength must have brought the
  // rate too.
  EXPECT_EQ(rate.GetValue().ToStdString().substr(0, 3), "0.5");

  // On the main thread the text is read straight after the update, with no events handled in
  // between.
  r.LinearPolarRate() = 0.75f;
  row->VeskUpdate();
  EXPECT_EQ(rate.GetValue().ToStdString().substr(0, 4), "0.75");
}

TEST_F(RadiationRowTest, TheRowGoesWithItsParentAndTheRadiationForgetsIt) {
  Radiation r;
  auto* parent = new wxPanel(mpFrame);
  auto* row = dynamic_cast<WXRadiation*>(FromOpaquePanel(r.WXCreate(parent)));
  ASSERT_NE(row, nullptr);
  // A child window, unlike a top-level one, is deleted at once together with its children, so the
  // radiation's pointer can be checked on the next line.
  parent->Destroy();
  EXPECT_EQ(r.GetWXObj(), nullptr);
  r.SetWavelength(2.f);
  r.UpdateDisplay();  // reaches no row
  Flush();
  // A new row can be made for the same radiation and parameter.
  EXPECT_NE(MakeRow(r), nullptr);
}

}  // namespace
