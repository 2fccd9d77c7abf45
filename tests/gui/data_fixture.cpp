/*
 * Builds a two-atom crystal, answers single-choice dialogs by script, and turns panels, fields and
 * menus into plain lists and strings that a test can compare. The reading helpers walk live wx
 * sizers and children and change nothing. CheckCrystalChoice joins the two halves: it clicks a
 * field's button, lets ChooseEntry answer, then checks both the data and the label that ValueOf
 * reads. The fixture clears the GUI run state around each test.
 */
#include "data_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "gui/GuiRunState.h"
#include "support/capture.h"

using namespace Varnex;

namespace DrelGuiTest {

SmallCrystal::SmallCrystal(const std::string& name) : crystal(5.1f, 6.2f, 7.3f, 1.40f, 1.66f, 1.75f, "P-1") {
  crystal.SetName(name);
  auto* fe = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
  auto* o = new ScatteringPowerAtom("O", "O", 0.8f);
  // The powers go in before the atoms that point at them. Nothing here deletes either, so the
  // crystal is left holding the raw pointers.
  crystal.AddScatteringPower(fe);
  crystal.AddScatteringPower(o);
  crystal.AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe));
  crystal.AddScatterer(new Atom(0.35f, 0.15f, 0.6f, "O1", o));
}

void DataPanelTest::SetUp() {
  RefObjGuiTest::SetUp();
  SetGuiRunActive(false);
}

void DataPanelTest::TearDown() {
  SetGuiRunActive(false);
  RefObjGuiTest::TearDown();
}

int ChooseEntry::OnInvoked(wxSingleChoiceDialog* dialog) const {
  if (mpShown != nullptr) {
    mpShown->clear();
    // The dialog's list box holds the entries.
    for (wxWindow* child : dialog->GetChildren())
      if (auto* list = dynamic_cast<wxListBox*>(child))
        for (unsigned i = 0; i < list->GetCount(); ++i)
          mpShown->push_back(list->GetString(i).utf8_string());
  }
  // A cancelled dialog has already had its entries recorded above, so a test can check the list
  // without choosing anything.
  if (mIndex < 0) return wxID_CANCEL;
  dialog->SetSelection(mIndex);
  return wxID_OK;
}

void CheckCrystalChoice(WXFieldChoice& field, const ScatteringData& data, const Crystal& first,
                        const Crystal& second) {
  // Cancel comes first, while the data still holds `first`; after entry 1 is taken, an unchanged
  // crystal could no longer be told from a chosen one.
  wxTEST_DIALOG(ClickButton(*field.GetButton()), ChooseEntry(-1));
  EXPECT_EQ(data.GetCrystal(), &first);
  std::vector<std::string> shown;
  wxTEST_DIALOG(ClickButton(*field.GetButton()), ChooseEntry(1, &shown));
  EXPECT_EQ(shown, (std::vector<std::string>{"Crystal:small", "Crystal:second"}));
  EXPECT_EQ(data.GetCrystal(), &second);
  EXPECT_EQ(ValueOf(field), "second");
}

std::string SaveShotToBuildTree(wxWindow& window, const std::string& name) {
#ifdef DREL_SHOTS_DIR
  std::error_code ec;
  // The error code form does not throw, so a folder that cannot be made does not end the test
  // here.
  std::filesystem::create_directories(DREL_SHOTS_DIR, ec);
  // The last argument 0 keeps a value that is already set, so a folder chosen by the person
  // running the tests wins.
  setenv("DREL_GUI_SHOTS", DREL_SHOTS_DIR, 0);
#endif
  return SaveScreenshot(window, name);
}

std::string WriteWorkFile(const std::string& name, const std::string& text) {
  const std::string path = (std::filesystem::current_path() / name).string();
  // Binary mode keeps line ends as given. The temporary stream closes at the end of this
  // statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<WXVeskObjBasic*> ShownColumn(wxWindow& panel) {
  std::vector<WXVeskObjBasic*> shown;
  std::function<void(wxSizer&)> walk = [&](wxSizer& sizer) {
    for (wxSizerItem* item : sizer.GetChildren()) {
      // Nested sizers are walked where they stand, which keeps the result in layout order.
      if (item->IsSizer()) walk(*item->GetSizer());
      if (item->IsWindow())
        if (auto* w = dynamic_cast<WXVeskObjBasic*>(item->GetWindow())) shown.push_back(w);
    }
  };
  if (panel.GetSizer() != nullptr) walk(*panel.GetSizer());
  return shown;
}

std::string LabelOf(wxWindow& field) {
  for (wxWindow* child : field.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabel().utf8_string();
  return "";
}

// The first text control or button among the children decides; for a choice field that is the
// button's label. A field with neither gives "".
std::string ValueOf(wxWindow& field) {
  for (wxWindow* child : field.GetChildren()) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) return text->GetValue().utf8_string();
    if (auto* button = dynamic_cast<wxButton*>(child)) return button->GetLabel().utf8_string();
  }
  return "";
}

std::vector<std::string> MenuLabels(wxMenu& menu) {
  std::vector<std::string> labels;
  // The toolkit shows the title as the first item, then a separator.
  for (wxMenuItem* item : menu.GetMenuItems())
    if (!item->IsSeparator() && !(labels.empty() && item->GetItemLabelText() == menu.GetTitle()))
      labels.push_back(item->GetItemLabelText().utf8_string());
  return labels;
}

}  // namespace DrelGuiTest
