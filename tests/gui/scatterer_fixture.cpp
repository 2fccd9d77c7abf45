/*
 * Builds the crystal that the atom, power and Z-matrix panel tests start from, and answers the
 * modal dialogs those tests open. The base set-up makes the crystal and its two powers once the
 * GUI hooks are in place; the derived one adds an atom and a four-row Z-matrix, creates the
 * crystal panel and then finds the inner panels through the objects they show. The dialog answers
 * record what was displayed before they change it, then return the button that ends the dialog.
 */
#include "scatterer_fixture.h"

#include <wx/listbox.h>

#include "gui/GuiRunState.h"

using namespace Varnex;

namespace DrelGuiTest {

namespace {

// A dialog's message: its static texts (one per line), joined by newlines.
std::string StaticTexts(const wxWindow& dialog) {
  std::string all;
  for (wxWindow* child : dialog.GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child))
      all += (all.empty() ? "" : "\n") + text->GetLabel().utf8_string();
  return all;
}

}  // namespace

void CrystalGuiTest::SetUp() {
  GuiTest::SetUp();
  InstallGuiHooks();
  SetGuiRunActive(false);
  mCrystal = std::make_unique<Crystal>(8.f, 9.f, 10.f, "P1");
  mCrystal->SetName("crystal");
  mpTi = new ScatteringPowerAtom("Ti", "Ti", 0.5f);
  mpO = new ScatteringPowerAtom("O", "O", 0.8f);
  mCrystal->AddScatteringPower(mpTi);
  mCrystal->AddScatteringPower(mpO);
}

void CrystalGuiTest::TearDown() {
  // A test may end with the flag still set, and a set flag makes the panels refuse changes.
  SetGuiRunActive(false);
  GuiTest::TearDown();
  mCrystal.reset();
  RemoveGuiHooks();
}

void InCrystalTest::SetUp() {
  CrystalGuiTest::SetUp();
  mpAtom = new Atom(0.1f, 0.2f, 0.3f, "Ti1", mpTi);
  mCrystal->AddScatterer(mpAtom);
  mpZ = new ZScatterer("group", *mCrystal, 0.5f, 0.5f, 0.5f);
  mpZ->AddAtom("Ti1", mpTi, 0, 0, 0, 0, 0, 0, 1);
  mpZ->AddAtom("O2", mpO, 0, 1.8f, 0, 0, 0, 0, 1);
  const float deg = 0.017453292519943295f;
  // Bond, angle and dihedral are each a reference row and a value; angles are in radians, so 100 *
  // deg is about 1.745.
  mpZ->AddAtom("O3", mpO, 0, 1.8f, 1, 100 * deg, 0, 0, 1);
  mpZ->AddAtom("O4", mpO, 0, 1.8f, 1, 100 * deg, 2, 120 * deg, 1);
  mCrystal->AddScatterer(mpZ);
  mCrystal->WXCreate(mpFrame);
  mpCrystalPanel = PanelOf<WXCrystal>(*mCrystal);
  ASSERT_NE(mpCrystalPanel, nullptr);
  mpFrame->GetSizer()->Add(mpCrystalPanel);
  mpCrystalPanel->Layout();
  mpAtomPanel = PanelOf<WXAtom>(*mpAtom);
  mpZPanel = PanelOf<WXZScatterer>(*mpZ);
  ASSERT_NE(mpAtomPanel, nullptr);
  ASSERT_NE(mpZPanel, nullptr);
}

WXFieldRefPar* InCrystalTest::BondField() const {
  auto* row = dynamic_cast<WXZAtom*>(FromOpaquePanel(mpZ->GetZAtomRegistry().GetObj(1).GetWXObj()));
  // Null when the second row has no such panel or its child 1 is not a parameter field.
  return row != nullptr ? dynamic_cast<WXFieldRefPar*>(row->GetChildren().Get(1)) : nullptr;
}

int ExpectChoice::OnInvoked(wxSingleChoiceDialog* dialog) const {
  EXPECT_EQ(dialog->GetTitle(), "Choose");
  if (mpMessage != nullptr) {
    *mpMessage = StaticTexts(*dialog);
  }
  if (mpEntries != nullptr) {
    mpEntries->clear();
    for (wxWindow* child : dialog->GetChildren())
      if (auto* list = dynamic_cast<wxListBox*>(child))
        for (unsigned i = 0; i < list->GetCount(); ++i)
          mpEntries->push_back(list->GetString(i).utf8_string());
  }
  // A negative index leaves the dialog's own selection as it is.
  if (mIndex >= 0) dialog->SetSelection(mIndex);
  return mButton;
}

int AnswerTextEntry::OnInvoked(wxTextEntryDialog* dialog) const {
  const std::string prompt = StaticTexts(*dialog);
  if (mpSeen != nullptr)
    mpSeen->push_back({dialog->GetTitle().utf8_string(), prompt, dialog->GetValue().utf8_string()});
  dialog->SetValue(wxString::FromUTF8(mText));
  return mButton;
}

std::string FieldLabel(const wxWindow& field) {
  for (wxWindow* child : field.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabel().utf8_string();
  return "";
}

}  // namespace DrelGuiTest
