// Parameter and option fields and the refinable-object panel: the row of a
// parameter, its boxes, its limits menu and dialogs, typed values, option
// choices, the panel's commands, and fields that lose their parameters.
#include <wx/testing.h>

#include <memory>

#include "gui/FieldText.h"
#include "refobj_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

using FieldTest = RefObjGuiTest;

// The text of a field's label.
std::string LabelOf(wxWindow& field) {
  for (wxWindow* child : field.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabel().utf8_string();
  return "";
}

// A parameter with its own field in the test frame.
struct LoneField {
  explicit LoneField(wxWindow* parent, float humanScale = 1.f) : obj("lone", humanScale) {
    par = obj.GetPar("x");
    par->AssignClock(clock);
    field = dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(par->WXCreate(parent)));
    parent->GetSizer()->Add(field);
    parent->Layout();
    field->VeskUpdate();
    field->UpdateUI();
  }
  void Refresh() {
    field->VeskUpdate();
    field->UpdateUI();
  }
  RefinableObjClock clock;
  TestObj obj;
  RefinablePar* par;
  WXFieldRefPar* field;
};

TEST_F(FieldTest, TheRowReadsNameRBoxLBoxValueAndFollowsTheParameter) {
  LoneField f(mpFrame);
  WXFieldRefPar& field = *f.field;
  ASSERT_NE(field.GetFixedBox(), nullptr);
  ASSERT_NE(field.GetLimitedBox(), nullptr);
  EXPECT_EQ(field.GetLabelCtrl()->GetLabel(), "xR");
  EXPECT_EQ(field.GetFixedBox()->GetLabel(), "L");
  EXPECT_EQ(field.GetLimitedBox()->GetLabel(), "");
  // As wide as a value in its shown format needs, in the font in use.
  EXPECT_TRUE(DrelGuiTest::ShowsWhole(*field.GetTextCtrl(), "-000.000000"));
  // Left to right: label, refined box, limited box, value.
  EXPECT_LT(field.GetLabelCtrl()->GetPosition().x, field.GetFixedBox()->GetPosition().x);
  EXPECT_LT(field.GetFixedBox()->GetPosition().x, field.GetLimitedBox()->GetPosition().x);
  EXPECT_LT(field.GetLimitedBox()->GetPosition().x, field.GetTextCtrl()->GetPosition().x);
  EXPECT_EQ(field.GetToolTipText(), "right-click label to change limits");
  EXPECT_EQ(ShownText(field), "1.000000");
  EXPECT_TRUE(field.GetFixedBox()->GetValue());  // refined
  EXPECT_TRUE(field.GetLimitedBox()->GetValue());
  // A second field for the same parameter is refused by the library.
  EXPECT_THROW(f.par->WXCreate(mpFrame), VarnexException);

  // Fixing from code shows at the next update; the refined box frees it
  // again without clicking its clock, and prints its line.
  f.par->SetIsFixed(true);
  f.Refresh();
  EXPECT_FALSE(field.GetFixedBox()->GetValue());
  {
    DrelTest::CoutCapture out;
    const RefinableObjClock before = f.clock;
    ClickCheckBox(*field.GetFixedBox(), true);
    EXPECT_FALSE(f.clock > before);
    EXPECT_FALSE(f.par->IsFixed());
    EXPECT_NE(out.str().find("x"), std::string::npos) << out.str();
    out.clear();
    ClickCheckBox(*field.GetLimitedBox(), false);
    EXPECT_FALSE(f.par->IsLimited());
    EXPECT_TRUE(f.clock > before);
    EXPECT_FALSE(out.str().empty());
  }
  // What the handlers set is what the next update compares with: nothing to
  // write, the text keeps whatever it holds.
  field.GetTextCtrl()->ChangeValue("typed");
  f.Refresh();
  EXPECT_EQ(ShownText(field), "typed");

  // Hidden while unused, shown again when used.
  f.par->SetIsUsed(false);
  f.Refresh();
  EXPECT_FALSE(field.IsShown());
  f.par->SetIsUsed(true);
  f.Refresh();
  EXPECT_TRUE(field.IsShown());
}

TEST_F(FieldTest, AFieldWithoutTheFixedBoxHasNoLimitsMenu) {
  TestObj obj("plain");
  auto* field = new WXFieldRefPar(mpFrame, "y", obj.GetPar("y"), 80, false, true);
  EXPECT_EQ(field->GetFixedBox(), nullptr);
  EXPECT_EQ(field->GetLimitsMenu(), nullptr);
  EXPECT_EQ(field->GetToolTipText(), "");
  int popups = 0;
  auto old = WXVeskMenuBar::SetPopupFunction([&](wxWindow&, wxMenu&, const wxPoint&) { ++popups; });
  SendMouse(*field->GetLabelCtrl(), wxEVT_RIGHT_DOWN);
  SendMouse(*field, wxEVT_RIGHT_DOWN);
  WXVeskMenuBar::SetPopupFunction(old);
  EXPECT_EQ(popups, 0);
  field->Destroy();
}

TEST_F(FieldTest, SetLimitsKeepsOrderRefusesNonFiniteAndDividesByTheHumanScale) {
  LoneField f(mpFrame, 2.f);  // human value = 2 x stored value
  WXFieldRefPar& field = *f.field;
  // A right click on the label opens the limits menu at the field's corner.
  std::vector<std::pair<wxMenu*, wxPoint>> popups;
  auto old = WXVeskMenuBar::SetPopupFunction(
      [&](wxWindow& w, wxMenu& menu, const wxPoint& pos) {
        EXPECT_EQ(&w, &field);
        popups.emplace_back(&menu, pos);
      });
  SendMouse(*field.GetLabelCtrl(), wxEVT_RIGHT_DOWN, wxPoint(3, 3));
  WXVeskMenuBar::SetPopupFunction(old);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, field.GetLimitsMenu());
  EXPECT_EQ(popups[0].second, wxPoint(0, 0));
  const int setLimits = field.GetLimitsMenu()->FindItem("Set Limits");
  ASSERT_EQ(setLimits, WXFieldRefPar::Ids()[WXFieldRefPar::kSetLimitsId]);

  auto choose = [&] {
    wxCommandEvent e(wxEVT_MENU, setLimits);
    field.GetEventHandler()->ProcessEvent(e);
  };
  f.par->SetIsLimited(false);
  f.Refresh();
  const float min0 = f.par->GetMin(), max0 = f.par->GetMax();
  struct Refused {
    const char* min;
    const char* max;
    const char* message;
  };
  for (const Refused& r : {Refused{"1", "0", "max <= min !!!"}, Refused{"2", "2", "max <= min !!!"},
                           Refused{"nan", nullptr, "finite"}, Refused{"0", "1e999", "finite"},
                           Refused{"-inf", nullptr, "finite"}}) {
    std::string message;
    if (r.max != nullptr) {
      wxTEST_DIALOG(choose(), ExpectTextEntry(r.min), ExpectTextEntry(r.max),
                    ExpectMessageText(&message));
    } else {
      wxTEST_DIALOG(choose(), ExpectTextEntry(r.min), ExpectMessageText(&message));
    }
    EXPECT_NE(message.find(r.message), std::string::npos) << r.min << " " << message;
    EXPECT_EQ(f.par->GetMin(), min0) << r.min;
    EXPECT_EQ(f.par->GetMax(), max0) << r.min;
    EXPECT_FALSE(f.par->IsLimited()) << r.min;
  }
  // Cancel at either step changes nothing and says nothing.
  wxTEST_DIALOG(choose(), ExpectTextEntry("0", wxID_CANCEL));
  wxTEST_DIALOG(choose(), ExpectTextEntry("0"), ExpectTextEntry("1", wxID_CANCEL));
  EXPECT_EQ(f.par->GetMin(), min0);
  EXPECT_FALSE(f.par->IsLimited());

  DrelTest::CoutCapture out;
  wxTEST_DIALOG(choose(), ExpectTextEntry("0"), ExpectTextEntry("1"));
  EXPECT_FLOAT_EQ(f.par->GetMin(), 0.f);
  EXPECT_FLOAT_EQ(f.par->GetMax(), 0.5f);
  EXPECT_TRUE(f.par->IsLimited());
  EXPECT_FALSE(out.str().empty());
  // The command leaves the controls alone; the box follows at the update.
  EXPECT_FALSE(field.GetLimitedBox()->GetValue());
  f.Refresh();
  EXPECT_TRUE(field.GetLimitedBox()->GetValue());
}

TEST_F(FieldTest, ATypedValueIsStoredClampedAndShownAsStored) {
  LoneField f(mpFrame);
  WXFieldRefPar& field = *f.field;
  struct Case {
    const char* typed;
    float stored;
    const char* shown;
    bool refused;  // with a message naming the parameter
  };
  for (const Case& c : {Case{"12", 10.f, "10.000000", false}, Case{"-3", 0.f, "0.000000", false},
                        Case{"4.25", 4.25f, "4.250000", false}, Case{"2,5", 4.25f, "4.250000", true},
                        Case{"4.5abc", 4.25f, "4.250000", true}, Case{"", 4.25f, "4.250000", true},
                        Case{"nan", 4.25f, "4.250000", true}, Case{"1e999", 4.25f, "4.250000", true},
                        Case{"+5e-1", 0.5f, "0.500000", false}}) {
    std::string message;
    if (c.refused) {
      wxTEST_DIALOG(EnterText(*field.GetTextCtrl(), c.typed), DrelGuiTest::ExpectMessage(&message));
      EXPECT_EQ(message, std::string("x: \"") + c.typed + "\" is not a number; the value stays " +
                             c.shown + ".");
    } else {
      EnterText(*field.GetTextCtrl(), c.typed);
    }
    EXPECT_EQ(f.obj.mValues[0], c.stored) << c.typed;
    f.Refresh();
    EXPECT_EQ(ShownText(field), c.shown) << c.typed;
    EXPECT_EQ(gPendingInputField, nullptr);
  }
  // A value written by an update is never pending input.
  f.obj.mValues[0] = 3.f;
  f.Refresh();
  EXPECT_EQ(ShownText(field), "3.000000");
  EXPECT_EQ(gPendingInputField, nullptr);
}

using PanelTest = RefObjGuiTest;

TEST_F(PanelTest, APlainPanelShowsTheClassNameAnEmptyBarAndOneFieldPerOption) {
  RefinableObj plain;
  plain.SetName("bare");
  TestObj obj("with options");
  auto* panel = dynamic_cast<WXRefinableObj*>(FromOpaquePanel(plain.WXCreate(mpFrame)));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(typeid(*panel), typeid(WXRefinableObj));
  EXPECT_EQ(FromOpaquePanel(plain.GetWXObj()), panel);
  EXPECT_EQ(panel->GetNameField()->GetTextCtrl()->GetValue(), "bare");
  EXPECT_EQ(panel->GetMenuBar()->GetNbMenu(), 0);
  EXPECT_EQ(panel->GetChildren().GetNb(), 1u);  // the menu bar

  obj.mMode.SetChoice(2);
  // The test panel is registered for TestObj; the plain one still fits it.
  auto* optPanel = new WXRefinableObj(mpFrame, &obj);
  ASSERT_EQ(optPanel->GetChildren().GetNb(), 2u);
  auto* option = dynamic_cast<WXFieldOption*>(optPanel->GetChildren().Get(1));
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(LabelOf(*panel->GetNameField()), "RefinableObj");
  EXPECT_EQ(LabelOf(*optPanel->GetNameField()), "TestObj");
  EXPECT_EQ(option->GetChoiceCtrl()->GetCount(), 3u);
  EXPECT_EQ(option->GetChoiceCtrl()->GetSelection(), 2);

  // A pick takes effect at once; the same pick does nothing.
  const auto before = obj.mMode.GetClock();
  auto pick = [&](int i) {
    option->GetChoiceCtrl()->SetSelection(i);
    wxCommandEvent e(wxEVT_CHOICE, ID_FIELD_CONTROL);
    e.SetEventObject(option->GetChoiceCtrl());
    e.SetInt(i);
    option->GetChoiceCtrl()->GetEventHandler()->ProcessEvent(e);
  };
  pick(2);
  EXPECT_FALSE(obj.mMode.GetClock() > before);
  pick(0);
  EXPECT_EQ(obj.mMode.GetChoice(), 0);
  EXPECT_TRUE(obj.mMode.GetClock() > before);
  // A change from code shows at the next update.
  obj.mMode.SetChoice(1);
  EXPECT_EQ(option->GetChoiceCtrl()->GetSelection(), 0);
  optPanel->VeskUpdate();
  EXPECT_EQ(option->GetChoiceCtrl()->GetSelection(), 1);
  // The name: typed and Return renames the object; a name from code shows.
  EnterText(*optPanel->GetNameField()->GetTextCtrl(), "renamed");
  EXPECT_EQ(obj.GetName(), "renamed");
  EXPECT_FALSE(optPanel->OnChangeName(ID_NAME_FIELD + 1));
  obj.SetName("from code");
  optPanel->VeskUpdate();
  EXPECT_EQ(optPanel->GetNameField()->GetTextCtrl()->GetValue(), "from code");
  optPanel->Destroy();
  EXPECT_EQ(obj.GetWXObj(), nullptr);
}

TEST_F(PanelTest, FixUnfixAndRandomizeReachTheFieldsOfSubPanels) {
  TestObj top("top"), sub("sub");
  top.AddSubRefObj(sub);
  sub.RegisterClient(top);
  auto* panel = dynamic_cast<TestObjPanel*>(FromOpaquePanel(top.WXCreate(mpFrame)));
  ASSERT_NE(panel, nullptr);
  mpFrame->GetSizer()->Add(panel);
  auto* subPanel = dynamic_cast<TestObjPanel*>(FromOpaquePanel(sub.WXCreate(panel)));
  ASSERT_NE(subPanel, nullptr);
  panel->AddChild(subPanel);
  panel->Layout();
  std::vector<WXFieldRefPar*> fields;
  for (TestObjPanel* p : {panel, subPanel})
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(p->Field(i), nullptr);
      fields.push_back(p->Field(i));
    }
  for (WXFieldRefPar* f : fields) EXPECT_TRUE(f->GetFixedBox()->GetValue());

  ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Fix all"));
  for (WXFieldRefPar* f : fields) {
    EXPECT_FALSE(f->GetFixedBox()->GetValue());
    EXPECT_TRUE(f->GetPar().IsFixed());
  }
  ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Unfix all"));
  for (WXFieldRefPar* f : fields) EXPECT_TRUE(f->GetFixedBox()->GetValue());

  std::vector<std::string> shown;
  for (WXFieldRefPar* f : fields) shown.push_back(ShownText(*f));
  DrelTest::CoutCapture out;
  ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Randomize Configuration"));
  EXPECT_NE(out.str().find("Refinable Object:"), std::string::npos);
  int changed = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (ShownText(*fields[i]) != shown[i]) ++changed;
    EXPECT_EQ(ShownText(*fields[i]), FormatFieldReal(fields[i]->GetPar().GetHumanValue(), 1.f));
  }
  EXPECT_GE(changed, 5);  // all six values drawn at random in [0, 10]
}

TEST_F(PanelTest, FieldsGoWithTheirParametersAndComeBackWhenTheListIsRebuilt) {
  auto obj = std::make_unique<TestObj>("rebuilt");
  auto* panel = dynamic_cast<TestObjPanel*>(FromOpaquePanel(obj->WXCreate(mpFrame)));
  ASSERT_NE(panel, nullptr);
  const unsigned nbChildren = panel->GetChildren().GetNb();  // bar, option, 3 fields
  const wxPoint zAt = panel->Field(2)->GetPosition();

  // One parameter deleted: its field leaves the panel at once.
  RefinablePar* y = obj->GetPar("y");
  obj->RemovePar(y);
  delete y;
  EXPECT_EQ(panel->GetChildren().GetNb(), nbChildren - 1);
  const int heightWithGap = panel->GetSize().y;
  panel->VeskUpdate();
  EXPECT_LT(panel->GetSize().y, heightWithGap);
  EXPECT_EQ(panel->Field(0)->GetPar().GetName(), "x");

  // The whole list rebuilt: the panel makes its fields again, for the new
  // parameters, in their old places.
  obj->RebuildPars();
  obj->mValues[2] = 7.f;
  panel->VeskUpdate();
  ASSERT_EQ(panel->GetChildren().GetNb(), nbChildren);
  for (int i = 0; i < 3; ++i) ASSERT_NE(panel->Field(i), nullptr) << i;
  EXPECT_EQ(ShownText(*panel->Field(2)), "7.000000");
  EXPECT_LT(panel->Field(1)->GetPosition().y, panel->Field(2)->GetPosition().y);
  EXPECT_EQ(panel->Field(2)->GetPosition(), zAt);
  EnterText(*panel->Field(1)->GetTextCtrl(), "4");
  EXPECT_EQ(obj->mValues[1], 4.f);

  // The object goes with its panel shown: options and parameters first.
  obj.reset();
  Flush();
}

TEST_F(PanelTest, AScreenshotOfAPanelWithParameterRows) {
  TestObj obj("Change Me!");
  obj.GetPar("y")->SetIsFixed(true);
  obj.GetPar("z")->SetIsLimited(false);
  auto* panel = FromOpaquePanel(obj.WXCreate(mpFrame));
  ASSERT_NE(panel, nullptr);
  mpFrame->GetSizer()->Add(panel);
  mpFrame->SetClientSize(panel->GetSize() + wxSize(20, 20));
  mpFrame->Layout();
  YieldUntil([&] { return panel->IsShownOnScreen() && mpFrame->GetScreenRect().width > 1; });
  // GTK animates a box's tick: let the transitions end before the picture.
  for (int i = 0; i < 25; ++i) {
    Flush();
    wxMilliSleep(20);
  }
  const std::string path = SaveScreenshot(*mpFrame, "refinable_panel.png");
  if (path.empty()) GTEST_SKIP() << "set DREL_GUI_SHOTS to write the screenshot";
  EXPECT_TRUE(wxFileExists(wxString::FromUTF8(path)));
}

}  // namespace
