/*
 * Provides a minimal refinable object with one option and three parameters, a panel that shows
 * them, and scripted answers for text and message dialogs. RefObjGuiTest ties the panel class to
 * the object class, so that creating the object's window yields a TestObjPanel. The parameter
 * names are shared by object and panel, which is how each field finds its parameter.
 */
#include "refobj_fixture.h"

using namespace Varnex;

namespace DrelGuiTest {

namespace {
const std::string kModeName = "Mode";
const std::string kModeChoices[3] = {"A", "B", "C"};
const char* const kParNames[3] = {"x", "y", "z"};
}  // namespace

TestObj::TestObj(const std::string& name, float humanScale) : mHumanScale(humanScale) {
  SetName(name);
  mMode.Init(3, &kModeName, kModeChoices);
  AddOption(&mMode);
  RebuildPars();
}

const std::string& TestObj::GetClassName() const {
  static const std::string className = "TestObj";
  return className;
}

// The list is emptied first, so calling this again replaces the parameters instead of doubling
// them. Each one refers to a slot of mValues, so the values stay with the object.
void TestObj::RebuildPars() {
  ResetParList();
  for (int i = 0; i < 3; ++i)
    AddPar(RefinablePar(kParNames[i], &mValues[i], 0.f, 10.f, gRefParTypeVarnex,
                        REFPAR_DERIV_STEP_ABSOLUTE, true, false, true, false, mHumanScale));
}

TestObjPanel::TestObjPanel(wxWindow* parent, TestObj* obj) : WXRefinableObj(parent, obj) {
  mpObjMenuBar->AddMenu("Parameters", KEY_MENU_PARAMETERS);
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_UNFIX_ALL, "Unfix all");
  mpObjMenuBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_RANDOMIZE, "Randomize Configuration");
  for (const char* name : kParNames) AddParField(name);
  Layout();
}

// Fields are matched by the parameter's address, not its name. The result is null when no field
// shows the object's current parameter.
WXFieldRefPar* TestObjPanel::Field(int i) const {
  const RefinablePar* par = GetRefinableObj().GetPar(kParNames[i]);
  for (unsigned k = 0; k < mList.GetNb(); ++k)
    if (auto* f = dynamic_cast<WXFieldRefPar*>(mList.Get(k)); f && &f->GetPar() == par) return f;
  return nullptr;
}

void RefObjGuiTest::SetUp() {
  GuiTest::SetUp();
  InstallGuiHooks();
  AddRefinableObjPanel<TestObj, TestObjPanel>();
}

// The base destroys the frame and pumps events first, so panels close while the hooks are still
// installed.
void RefObjGuiTest::TearDown() {
  GuiTest::TearDown();
  RemoveGuiHooks();
}

int ExpectTextEntry::OnInvoked(wxTextEntryDialog* dialog) const {
  // The text is entered even when mButton is a cancel, so a test can check that a cancelled entry
  // is ignored.
  dialog->SetValue(wxString::FromUTF8(mText));
  return mButton;
}

int ExpectMessageText::OnInvoked(wxMessageDialog* dialog) const {
  *mpText = dialog->GetMessage().utf8_string();
  return wxID_OK;
}

std::string ShownText(const WXFieldRefPar& field) {
  return field.GetTextCtrl()->GetValue().utf8_string();
}

// SetValue changes the box without sending an event, so the one a real click would cause is built
// here with the new state.
void ClickCheckBox(wxCheckBox& box, bool checked) {
  box.SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
  event.SetEventObject(&box);
  event.SetInt(checked ? 1 : 0);
  box.GetEventHandler()->ProcessEvent(event);
}

}  // namespace DrelGuiTest
