#ifndef DREL_TESTS_GUI_REFOBJ_FIXTURE_H
#define DREL_TESTS_GUI_REFOBJ_FIXTURE_H
// A small refinable object with an option and limited parameters, a panel
// that shows its parameters with a "Parameters" menu, and the fixture that
// installs the GUI's hooks around each test.
#include <wx/testing.h>

#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "gui/GuiHooks.h"
#include "gui/wxRefinableObj.h"
#include "gui_test.h"

namespace DrelGuiTest {

class TestObj : public Varnex::RefinableObj {
 public:
  // Parameters "x", "y", "z" over the values 1, 2, 3, limited to [0, 10];
  // one option "Mode" with the choices "A", "B", "C".
  explicit TestObj(const std::string& name, float humanScale = 1.f);
  // No WXDelete of its own: the option field goes with the option, the
  // parameter fields with the parameters, the panel last (as for every class
  // shown by the plain panel).
  const std::string& GetClassName() const override;
  // A new parameter list over the same values (the old parameters deleted).
  void RebuildPars();

  float mValues[3] = {1.f, 2.f, 3.f};
  Varnex::RefObjOpt mMode;
  float mHumanScale;
};

// The panel of a TestObj: its parameters "x", "y", "z" and a "Parameters"
// menu with the three commands of every refinable object.
class TestObjPanel : public Varnex::WXRefinableObj {
 public:
  TestObjPanel(wxWindow* parent, TestObj* obj);
  Varnex::WXFieldRefPar* Field(int i) const;
  using WXRefinableObj::AddChild;
};

// The fixture: a shown frame and the GUI's hooks, with the test panel
// registered for TestObj.
class RefObjGuiTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Answers a text-entry dialog with a text and OK (or Cancel).
class ExpectTextEntry : public wxExpectModalBase<wxTextEntryDialog, ExpectTextEntry> {
 public:
  explicit ExpectTextEntry(const std::string& text, int button = wxID_OK)
      : mText(text), mButton(button) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dialog) const override;

 private:
  std::string mText;
  int mButton;
};

// Answers a message box with OK and keeps its text.
class ExpectMessageText : public wxExpectModalBase<wxMessageDialog, ExpectMessageText> {
 public:
  explicit ExpectMessageText(std::string* text) : mpText(text) {}

 protected:
  int OnInvoked(wxMessageDialog* dialog) const override;

 private:
  std::string* mpText;
};

// The text of a field's value control; whether a check box is ticked.
std::string ShownText(const Varnex::WXFieldRefPar& field);
// Ticks or clears a box as a click does (its CHECKBOX event follows).
void ClickCheckBox(wxCheckBox& box, bool checked);

}  // namespace DrelGuiTest

#endif
