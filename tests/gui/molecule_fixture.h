#ifndef DREL_TESTS_GUI_MOLECULE_FIXTURE_H
#define DREL_TESTS_GUI_MOLECULE_FIXTURE_H
// The fixture of the molecule panel tests: a crystal with the powers C, O
// and N and an empty molecule "Mol" in it, and the GUI's hooks. The
// molecule's panel is made by the crystal panel, which also answers the
// molecule panel's queued updates.
#include <memory>
#include <string>
#include <vector>

#include "gui/wxCrystal.h"
#include "gui/wxMolecule.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "refobj_fixture.h"

namespace DrelGuiTest {

class MoleculePanelTest : public RefObjGuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The crystal panel in the frame, and the molecule's panel in it.
  Varnex::WXMolecule* MakePanel();
  // Adds n atoms named A, B, C, ... of power C (D is a dummy), atom i at
  // (1.2 i, 0.1 i^2, 0).
  void AddAtoms(int n);
  // A-B, A-B-C and A-B-C-D at the panel's default ideal values.
  void AddOneRestraintOfEachKind();
  Varnex::MolAtom& Atom(int i) { return mpMol->GetAtom(i); }
  // Chooses a menu item of the panel's menu bar.
  bool Choose(Varnex::WXMolecule& panel, const std::string& label);

  std::unique_ptr<Varnex::Crystal> mpCrystal;
  std::vector<Varnex::ScatteringPower*> mPowers;  // C, O, N
  Varnex::Molecule* mpMol = nullptr;
  Varnex::WXCrystal* mpCrystalPanel = nullptr;
};

// A text control's text; a choice button's label.
std::string Text(wxTextCtrl* ctrl);
std::string Label(Varnex::WXFieldChoice* choice);

}  // namespace DrelGuiTest

#endif
