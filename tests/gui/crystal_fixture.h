#ifndef DREL_TESTS_GUI_CRYSTAL_FIXTURE_H
#define DREL_TESTS_GUI_CRYSTAL_FIXTURE_H
// A small crystal and its panel in the test frame, with the GUI's hooks
// installed and the run state cleared around each test.
#include <string>

#include "gui/wxCrystal.h"
#include "gui_test.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace DrelGuiTest {

// a = 10, b = 11, c = 12 A, P1, named "test crystal", with the powers Zn,
// O and Ti and one atom Ti1 at (0.3, 0.4, 0.6).
class CrystalPanelTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The crystal's panel (made again after the test replaced mpCrystal).
  void MakePanel();
  // Chooses an item of the panel's menus.
  bool Choose(const std::string& label);
  int NbScatt() const { return mpCrystal->GetNbScatterer(); }
  int NbPow() const { return mpCrystal->GetScatteringPowerRegistry().GetNb(); }
  // A power's index in the crystal's list (what a chooser picks).
  int Index(const Varnex::ScatteringPower* p) const {
    return mpCrystal->GetScatteringPowerRegistry().Find(*p);
  }

  Varnex::Crystal* mpCrystal = nullptr;
  Varnex::ScatteringPowerAtom *mpZn = nullptr, *mpO = nullptr, *mpTi = nullptr;
  Varnex::WXCrystal* mpPanel = nullptr;
};

}  // namespace DrelGuiTest

#endif
