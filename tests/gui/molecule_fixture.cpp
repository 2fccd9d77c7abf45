/*
 * Sets up a crystal holding three scattering powers and an empty molecule, then opens the
 * molecule's panel by way of the crystal's. A test calls MakePanel when it needs the window,
 * AddAtoms for content, and AddOneRestraintOfEachKind once four atoms exist.
 */
#include "molecule_fixture.h"

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "model/ScatteringPower.h"

using namespace Varnex;

namespace DrelGuiTest {

void MoleculePanelTest::SetUp() {
  RefObjGuiTest::SetUp();
  SetGuiRunActive(false);
  mpCrystal = std::make_unique<Crystal>(10.f, 11.f, 12.f, "P1");
  for (const char* symbol : {"C", "O", "N"}) {
    auto* pow = new ScatteringPowerAtom(symbol, symbol);
    mpCrystal->AddScatteringPower(pow);
    // The order of the symbols fixes the indices: mPowers[0] is "C", which AddAtoms uses.
    mPowers.push_back(pow);
  }
  mpMol = new Molecule(*mpCrystal, "Mol");
  mpCrystal->AddScatterer(mpMol);
}

void MoleculePanelTest::TearDown() {
  SetGuiRunActive(false);
  // The crystal goes while the frame still exists; mpMol and mPowers are plain pointers and must
  // not be used afterwards.
  mpCrystal.reset();
  RefObjGuiTest::TearDown();
}

WXMolecule* MoleculePanelTest::MakePanel() {
  mpCrystalPanel = dynamic_cast<WXCrystal*>(FromOpaquePanel(mpCrystal->WXCreate(mpFrame)));
  if (mpCrystalPanel == nullptr) return nullptr;
  mpFrame->GetSizer()->Add(mpCrystalPanel);
  mpCrystalPanel->Layout();
  return PanelOf<WXMolecule>(*mpMol);
}

// For i = 3 the name is "D", the position (3.6, 0.9, 0) and the power null. The squared y term
// keeps the atoms off a straight line.
void MoleculePanelTest::AddAtoms(int n) {
  for (int i = 0; i < n; ++i) {
    const std::string name(1, static_cast<char>('A' + i));
    mpMol->AddAtom(1.2f * static_cast<float>(i), 0.1f * static_cast<float>(i * i), 0.f,
                   name == "D" ? nullptr : mPowers[0], name);
  }
}

void MoleculePanelTest::AddOneRestraintOfEachKind() {
  mpMol->AddBond(Atom(0), Atom(1), 1.5f, 0.01f, 0.05f, 1.f);
  mpMol->AddBondAngle(Atom(0), Atom(1), Atom(2), 1.9024088f, 0.01f, 0.05f);
  mpMol->AddDihedralAngle(Atom(0), Atom(1), Atom(2), Atom(3), 3.1415927f, 0.01f, 0.05f);
}

bool MoleculePanelTest::Choose(WXMolecule& panel, const std::string& label) {
  return ChooseMenuItem(*panel.GetMenuBar(), label);
}

std::string Text(wxTextCtrl* ctrl) { return ctrl->GetValue().utf8_string(); }
std::string Label(WXFieldChoice* choice) { return choice->GetButton()->GetLabel().utf8_string(); }

}  // namespace DrelGuiTest
