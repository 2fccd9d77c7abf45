#ifndef DREL_TESTS_GUI_DATA_FIXTURE_H
#define DREL_TESTS_GUI_DATA_FIXTURE_H
// What the tests of the diffraction-data panels share: a small crystal, the
// fixture that clears the run state, dialog answers, and ways to look at a
// panel's column.
#include <wx/choicdlg.h>
#include <wx/testing.h>

#include <string>
#include <vector>

#include "diffraction/ScatteringData.h"
#include "gui/wxVeskObj.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "refobj_fixture.h"
#include "support/work_folder.h"

namespace DrelGuiTest {

// A centrosymmetric triclinic cell with an iron and an oxygen atom, so that
// reflections differ in |F| and Friedel mates are equivalent.
struct SmallCrystal {
  explicit SmallCrystal(const std::string& name = "small");
  Varnex::Crystal crystal;
};

// The GUI's hooks, and no run active before and after each test.
class DataPanelTest : public RefObjGuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Picks entry `index` of a single-choice dialog and presses OK (or Cancel
// for index -1), keeping the entries it showed.
class ChooseEntry : public wxExpectModalBase<wxSingleChoiceDialog, ChooseEntry> {
 public:
  explicit ChooseEntry(int index, std::vector<std::string>* shown = nullptr)
      : mIndex(index), mpShown(shown) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override;

 private:
  int mIndex;
  std::vector<std::string>* mpShown;
};

// Through the field's button: Cancel keeps the data's crystal (first);
// choosing entry 1 of the list "small", "second" gives it `second`, whose
// name the button then shows.
void CheckCrystalChoice(Varnex::WXFieldChoice& field, const Varnex::ScatteringData& data,
                        const Varnex::Crystal& first, const Varnex::Crystal& second);

// A screenshot of the window into the build tree's screenshot folder (or
// $DREL_GUI_SHOTS when set), for a person to look at; the path, or "".
std::string SaveShotToBuildTree(wxWindow& window, const std::string& name);

// Writes a file into the test's working folder and returns its full path.
std::string WriteWorkFile(const std::string& name, const std::string& text);
// Reads one back, whole.
using DrelTest::ReadWholeFile;

// The panels and fields of a window's column, in the order shown (the
// window's sizers, not the children's own).
std::vector<Varnex::WXVeskObjBasic*> ShownColumn(wxWindow& panel);
// The text of a field's label, or of a field's first text control.
std::string LabelOf(wxWindow& field);
std::string ValueOf(wxWindow& field);
// The labels of a menu's items, in order (not its title).
std::vector<std::string> MenuLabels(wxMenu& menu);

}  // namespace DrelGuiTest

#endif
