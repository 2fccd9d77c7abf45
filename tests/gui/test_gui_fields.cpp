// Value fields: the text a number field shows and what a typed, pasted or
// refused text stores; which field is pending and when it is validated.
#include <wx/uiaction.h>

#include <cmath>
#include <string>

#include "gui/FieldText.h"
#include "gui/wxVeskObj.h"
#include "gui_test.h"

using namespace Varnex;
using DrelGuiTest::EnterText;
using DrelGuiTest::PasteText;
using DrelGuiTest::PressReturn;
using DrelGuiTest::YieldUntil;

namespace {

// Binds input fields to local variables and checks when a typed text reaches its variable. Changed
// text leaves its field in the global gPendingInputField and the variable as it was; Return, or
// typing into another field, validates it. AddField puts a number field in the frame and shows its
// value at once, while the string and choice fields are built directly by their tests. EnterText
// stores in one step, whereas PasteText stops at the pending state, which the tests of the order
// of validation need.
class FieldTest : public DrelGuiTest::GuiTest {
 protected:
  template <class T>
  WXFieldPar<T>* AddField(T* value, std::function<void()> afterWrite = {}) {
    auto* f = new WXFieldPar<T>(mpFrame, "x:", 1, value, 100, std::move(afterWrite));
    mpFrame->GetSizer()->Add(f);
    mpFrame->Layout();
    f->UpdateUI();
    return f;
  }
  static std::string Text(WXFieldParBase* f) { return f->GetTextCtrl()->GetValue().utf8_string(); }
};

// The texts are in displayed units and the two numbers in stored ones, with shown = stored *
// scale.
struct RealRow {
  float initial, scale;
  const char* typed;
  const char* shownBefore;
  float stored;  // NaN: the text is refused with a message, the initial value stays
};

TEST_F(FieldTest, RealFieldShowsStoresAndRefusesAsTheTableSays) {
  // With this scale a stored 1.0 shows as 57.295780, and a typed 90 stores 90 / 57.29578, about
  // 1.5708.
  const float deg = 57.29578f;
  const float nan = std::nanf("");
  const RealRow rows[] = {
      {1.5f, 1.f, "2.25", "1.500000", 2.25f},
      {1.0f, deg, "90", "57.295780", 90.f / deg},
      {2.5f, 1.f, "1e-3", "2.500000", 0.001f},
      {2.5f, 1.f, "+4", "2.500000", 4.f},
      {2.5f, 1.f, "1,5", "2.500000", nan},
      {2.5f, 1.f, "0.25abc", "2.500000", nan},
      {2.5f, 1.f, "abc", "2.500000", nan},
      {2.5f, 1.f, "", "2.500000", nan},
      {2.5f, 1.f, "nan", "2.500000", nan},
      {2.5f, 1.f, "inf", "2.500000", nan},
      {2.5f, 1.f, "1e999", "2.500000", nan},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE(row.typed);
    float value = row.initial;
    int writes = 0;
    auto* f = AddField(&value, [&writes] { ++writes; });
    f->SetDisplayScale(row.scale);
    // AddField showed the value before the row's scale was set, so the text is brought up to date
    // again.
    f->UpdateUI();
    EXPECT_EQ(Text(f), row.shownBefore);
    // NaN compares unequal even to itself, so the marker needs isnan and not ==.
    const bool refused = std::isnan(row.stored);
    std::string message;
    if (refused) {
      // A refusal opens a dialog, which must be answered here; an accepted text runs without this
      // wrapper, so an unexpected dialog fails the test.
      wxTEST_DIALOG(EnterText(*f->GetTextCtrl(), row.typed), DrelGuiTest::ExpectMessage(&message));
    } else {
      EnterText(*f->GetTextCtrl(), row.typed);
    }
    EXPECT_EQ(message, refused ? std::string("x: \"") + row.typed +
                                     "\" is not a number; the value stays " + row.shownBefore + "."
                               : "");
    // A refused text does not stay pending either, so a later validation cannot report it twice.
    EXPECT_EQ(gPendingInputField, nullptr);
    EXPECT_EQ(value, refused ? row.initial : row.stored);
    EXPECT_EQ(writes, refused ? 0 : 1);
    // After Return the field shows what is stored, whatever was typed.
    EXPECT_EQ(Text(f), FormatFieldReal(value, row.scale));
    // The field refers to value and writes, which end with this pass of the loop, so it must go
    // first.
    f->Destroy();
  }
}

TEST_F(FieldTest, LongFieldShowsAndTruncates) {
  long value = 7;
  auto* f = AddField(&value);
  EXPECT_EQ(Text(f), "7");
  // 12.9 tells truncation from rounding, which would store 13.
  EnterText(*f->GetTextCtrl(), "12.9");
  EXPECT_EQ(value, 12);
  EXPECT_EQ(Text(f), "12");
  // Revert restores the variable and the text at once.
  f->Revert();
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Text(f), "7");
}

TEST_F(FieldTest, TypingIntoASecondFieldValidatesTheFirstAndReturnValidatesThePendingOne) {
  float a = 1.f, b = 2.f;
  auto* fa = AddField(&a);
  auto* fb = AddField(&b);
  PasteText(*fa->GetTextCtrl(), "3");
  EXPECT_EQ(gPendingInputField, fa);
  EXPECT_EQ(a, 1.f);
  // The first change in fb validates fa, so a becomes 3 while b still waits with its own text.
  PasteText(*fb->GetTextCtrl(), "4");
  EXPECT_EQ(a, 3.f);
  EXPECT_EQ(gPendingInputField, fb);
  EXPECT_EQ(b, 2.f);
  // Return in any field validates whichever one is pending.
  PressReturn(*fa->GetTextCtrl());
  EXPECT_EQ(b, 4.f);
  EXPECT_EQ(gPendingInputField, nullptr);
}

TEST_F(FieldTest, RealTypingFollowsTheSameRulesAndAFocusChangeValidatesNothing) {
  float a = 1.f, b = 2.f;
  auto* fa = AddField(&a);
  auto* fb = AddField(&b);
  wxTextCtrl* ca = fa->GetTextCtrl();
  wxTextCtrl* cb = fb->GetTextCtrl();
  // With the old text selected, the typed key replaces it; otherwise the "5" would be added to
  // "1.000000".
  ca->SelectAll();
  ASSERT_TRUE(DrelGuiTest::TypeReally(*ca, "5"));
  ASSERT_TRUE(YieldUntil([&] { return ca->GetValue() == "5"; }));
  EXPECT_EQ(gPendingInputField, fa);
  // Leaving the field alone validates nothing.
  cb->SetFocus();
  ASSERT_TRUE(YieldUntil([&] { return cb->HasFocus(); }));
  EXPECT_EQ(a, 1.f);
  cb->SelectAll();
  ASSERT_TRUE(DrelGuiTest::TypeReally(*cb, "6"));
  ASSERT_TRUE(YieldUntil([&] { return cb->GetValue() == "6"; }));
  EXPECT_EQ(a, 5.f);
  EXPECT_EQ(gPendingInputField, fb);
  // The key goes to whichever window has the focus, here cb, and arrives as an event, hence the
  // wait for b.
  wxUIActionSimulator().Char(WXK_RETURN);
  ASSERT_TRUE(YieldUntil([&] { return b == 6.f; }));
  EXPECT_EQ(gPendingInputField, nullptr);
  EXPECT_EQ(cb->GetValue(), "6.000000");
}

TEST_F(FieldTest, AValueWrittenByUpdateUIIsNeverPendingAndAnUnchangedOneIsNotRewritten) {
  float a = 1.f;
  auto* fa = AddField(&a);
  // Changed behind the field's back, as the library would do it; only the update below can bring
  // the 8 to the screen.
  a = 8.f;
  fa->VeskUpdate();  // GUI thread: writes at once
  EXPECT_EQ(Text(fa), "8.000000");
  EXPECT_EQ(gPendingInputField, nullptr);
  // Unchanged: the control keeps what it holds (here: text being typed).
  fa->GetTextCtrl()->ChangeValue("8.5");
  fa->VeskUpdate();
  fa->UpdateUI();
  EXPECT_EQ(Text(fa), "8.5");
}

TEST_F(FieldTest, ADestroyedFieldIsNotLeftPending) {
  float a = 1.f;
  auto* fa = AddField(&a);
  PasteText(*fa->GetTextCtrl(), "3");
  ASSERT_EQ(gPendingInputField, fa);
  fa->Destroy();
  EXPECT_EQ(gPendingInputField, nullptr);
  // With the field gone there is nothing to validate: the pasted 3 is dropped, and a pointer left
  // behind would be followed here.
  WXVeskValidateAllUserInput();
  EXPECT_EQ(a, 1.f);
}

TEST_F(FieldTest, StringFieldWritesTheBoundStringAndIgnoresAnEqualSetValue) {
  std::string s = "abc";
  auto* f = new WXFieldString(mpFrame, s, 2, 120, true);
  f->UpdateUI();
  EXPECT_EQ(f->GetTextCtrl()->GetValue(), "abc");
  EnterText(*f->GetTextCtrl(), "xyz");
  EXPECT_EQ(s, "xyz");
  // Equal to the current value, so it must not mark the text as stale; otherwise the UpdateUI
  // below would replace "typed".
  f->SetValue("xyz");
  f->GetTextCtrl()->ChangeValue("typed");
  f->UpdateUI();  // nothing stale: not rewritten
  EXPECT_EQ(f->GetTextCtrl()->GetValue(), "typed");
  // Unlike the number field's Revert, this one needs an UpdateUI to show its text and leaves the
  // bound string at "xyz".
  f->Revert();  // shows the previous copy; the library string stays
  f->UpdateUI();
  EXPECT_EQ(f->GetTextCtrl()->GetValue(), "abc");
  EXPECT_EQ(s, "xyz");
  std::string ro = "fixed";
  auto* r = new WXFieldString(mpFrame, ro, 3, 120, false);
  EXPECT_FALSE(r->GetTextCtrl()->IsEditable());
}

TEST_F(FieldTest, AChoiceButtonKeepsItsWidthAndShowsTheChosenName) {
  auto* f = new WXFieldChoice(mpFrame, 7, "Type:", 60);
  EXPECT_EQ(f->GetButton()->GetId(), 7);
  EXPECT_EQ(f->GetButton()->GetLabel(), "Type:");
  EXPECT_EQ(f->GetButton()->GetSize().x, 60);
  f->SetValue("Dummy");
  // Laid out after the label changed, since a button fitted to its new label would lose the width
  // of 60 here.
  f->Layout();
  mpFrame->GetSizer()->Add(f);
  mpFrame->Layout();
  EXPECT_EQ(f->GetButton()->GetLabel(), "Dummy");
  EXPECT_EQ(f->GetButton()->GetSize().x, 60);
  // Only a lower bound, because the field has to hold the whole button but may be wider.
  EXPECT_GE(f->GetSize().x, 60);
}

}  // namespace
