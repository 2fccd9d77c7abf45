/*
 * Builds a crystal with three powers and one atom, shows its panel in the test frame, and takes it
 * down again, with the GUI hooks in place from before the crystal exists until after it is
 * deleted.
 */
#include "crystal_fixture.h"

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "model/Atom.h"

using namespace Varnex;

namespace DrelGuiTest {

void CrystalPanelTest::SetUp() {
  GuiTest::SetUp();
  InstallGuiHooks();
  SetGuiRunActive(false);
  mpCrystal = new Crystal(10.f, 11.f, 12.f, "P1");
  mpCrystal->SetName("test crystal");
  mpZn = new ScatteringPowerAtom("Zn", "Zn", 1.f);
  mpO = new ScatteringPowerAtom("O", "O", 1.f);
  mpTi = new ScatteringPowerAtom("Ti", "Ti", 1.f);
  for (ScatteringPowerAtom* p : {mpZn, mpO, mpTi}) mpCrystal->AddScatteringPower(p);
  mpCrystal->AddScatterer(new Atom(0.3f, 0.4f, 0.6f, "Ti1", mpTi));
  MakePanel();
}

// The crystal is deleted while the base fixture and the hooks are still there; the hooks go last.
void CrystalPanelTest::TearDown() {
  SetGuiRunActive(false);
  delete mpCrystal;
  GuiTest::TearDown();
  RemoveGuiHooks();
}

void CrystalPanelTest::MakePanel() {
  mpPanel = dynamic_cast<WXCrystal*>(FromOpaquePanel(mpCrystal->WXCreate(mpFrame)));
  // The cast gives null when the panel is of another type. The assertion stops MakePanel before
  // the pointer is used.
  ASSERT_NE(mpPanel, nullptr);
  mpFrame->GetSizer()->Add(mpPanel);
  mpPanel->Layout();
  Flush();
}

bool CrystalPanelTest::Choose(const std::string& label) {
  return ChooseMenuItem(*mpPanel->GetMenuBar(), label);
}

}  // namespace DrelGuiTest
