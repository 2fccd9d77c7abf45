// "Convert to Molecule" of a Z-matrix panel inside its crystal panel, run
// from inside the panel's own popup menu as the toolkit runs it.
#include "model/Molecule.h"
#include "refobj_fixture.h"
#include "scatterer_fixture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

TEST_F(InCrystalTest, ConvertToMoleculeFromInsideThePopupReplacesThePanel) {
  // As the toolkit does: the chosen item's command is handled while the
  // menu is still up, inside the menu bar's button handler.
  auto old = WXVeskMenuBar::SetPopupFunction([](wxWindow& bar, wxMenu& menu, const wxPoint&) {
    const int id = menu.FindItem("Convert to Molecule");
    ASSERT_NE(id, wxNOT_FOUND);
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&menu);
    bar.GetEventHandler()->ProcessEvent(event);
  });
  ClickButton(*mpZPanel->GetMenuBar()->GetButtonAt(0));  // "Import/Export"
  WXVeskMenuBar::SetPopupFunction(old);
  // Nothing changed yet: the work waits for the menu's handler to return.
  ASSERT_EQ(mCrystal->GetNbScatterer(), 2);
  EXPECT_EQ(&mCrystal->GetScatt(1), mpZ);

  EXPECT_TRUE(YieldUntil([&] { return mCrystal->GetNbScatterer() == 2 &&
                                      dynamic_cast<Molecule*>(&mCrystal->GetScatt(1)) != nullptr; }));
  auto* molecule = dynamic_cast<Molecule*>(&mCrystal->GetScatt(1));
  ASSERT_NE(molecule, nullptr);
  EXPECT_EQ(molecule->GetName(), "group");
  EXPECT_EQ(molecule->GetAtomList().size(), 4u);
  // Its own panel sits where the Z-matrix panel was; the atom's is kept.
  auto* moleculePanel = PanelOf<WXScatterer>(*molecule);
  ASSERT_NE(moleculePanel, nullptr);
  EXPECT_EQ(moleculePanel->GetParent(), mpCrystalPanel->GetScattererRegistryPanel());
  EXPECT_EQ(mpCrystalPanel->GetScattererRegistryPanel()->GetChildren().GetNb(), 2u);
  EXPECT_EQ(PanelOf<WXAtom>(*mpAtom), mpAtomPanel);
  mpCrystalPanel->VeskUpdate();
  Flush();
}

TEST_F(InCrystalTest, AnEmptyZMatrixIsNotConverted) {
  auto* empty = new ZScatterer("empty", *mCrystal);
  mCrystal->AddScatterer(empty);
  auto* panel = PanelOf<WXZScatterer>(*empty);
  ASSERT_NE(panel, nullptr);
  std::string message;
  wxTEST_DIALOG(ASSERT_TRUE(ChooseMenuItem(*panel->GetMenuBar(), "Convert to Molecule")),
                ExpectMessageText(&message));
  EXPECT_NE(message.find("no atom"), std::string::npos) << message;
  Flush();
  EXPECT_EQ(mCrystal->GetNbScatterer(), 3);
}

}  // namespace

namespace {

TEST_F(InCrystalTest, TheCrystalGoesWithItsScattererPanelsShown) {
  mpAtomPanel->VeskUpdate();
  mpZPanel->VeskUpdate();
  mCrystal.reset();
  Flush();
  EXPECT_EQ(mpFrame->GetSizer()->GetItemCount(), 0u);
}

}  // namespace
