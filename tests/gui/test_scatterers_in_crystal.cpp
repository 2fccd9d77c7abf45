// Atom and Z-matrix panels inside a crystal panel: the updates a worker
// queues reach their controls through the crystal panel at every update (a
// scripted worker, then a short optimisation run), and "Convert to
// Molecule" run from inside the Z-matrix panel's own popup menu.
#include <atomic>
#include <chrono>
#include <thread>

#include "core/GlobalOptimObj.h"
#include "gui/FieldText.h"
#include "gui/wxCrystal.h"
#include "gui/wxZScatterer.h"
#include "model/Atom.h"
#include "model/Molecule.h"
#include "model/ZScatterer.h"
#include "refobj_fixture.h"
#include "scatterer_fixture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

constexpr double kDeg = 0.017453292519943295;

class InCrystalTest : public CrystalGuiTest {
 protected:
  void SetUp() override {
    CrystalGuiTest::SetUp();
    mpAtom = new Atom(0.1f, 0.2f, 0.3f, "Ti1", mpTi);
    mCrystal->AddScatterer(mpAtom);
    mpZ = new ZScatterer("group", *mCrystal, 0.5f, 0.5f, 0.5f);
    mpZ->AddAtom("Ti1", mpTi, 0, 0, 0, 0, 0, 0, 1);
    mpZ->AddAtom("O2", mpO, 0, 1.8f, 0, 0, 0, 0, 1);
    mpZ->AddAtom("O3", mpO, 0, 1.8f, 1, 100 * kDeg, 0, 0, 1);
    mpZ->AddAtom("O4", mpO, 0, 1.8f, 1, 100 * kDeg, 2, 120 * kDeg, 1);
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
  // The bond field of the Z-matrix's second row.
  WXFieldRefPar* BondField() const {
    auto* row = dynamic_cast<WXZAtom*>(FromOpaquePanel(mpZ->GetZAtomRegistry().GetObj(1).GetWXObj()));
    return row != nullptr ? dynamic_cast<WXFieldRefPar*>(row->GetChildren().Get(1)) : nullptr;
  }
  Atom* mpAtom = nullptr;
  ZScatterer* mpZ = nullptr;
  WXCrystal* mpCrystalPanel = nullptr;
  WXAtom* mpAtomPanel = nullptr;
  WXZScatterer* mpZPanel = nullptr;
};

TEST_F(InCrystalTest, EveryWorkerUpdateReachesTheAtomAndZMatrixControls) {
  WXFieldRefPar* x = mpAtomPanel->GetPositionField(0);
  WXFieldRefPar* bond = BondField();
  ASSERT_NE(x, nullptr);
  ASSERT_NE(bond, nullptr);
  // The worker moves both, asks for an update of each panel and waits until
  // the GUI thread has seen the controls follow, five times.
  constexpr int kRounds = 5;
  std::atomic<int> posted{0}, seen{0};
  std::thread worker([&] {
    for (int k = 1; k <= kRounds; ++k) {
      mpAtom->SetX(0.1f * k);
      mpZ->GetZAtomRegistry().GetObj(1).GetZBondLength() = 1.5f + 0.05f * k;
      mpAtom->UpdateDisplay();
      mpZ->UpdateDisplay();
      posted = k;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (seen.load() < k && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int k = 1; k <= kRounds; ++k) {
    const std::string wantX = FormatFieldReal(0.1f * k, 1.f);
    const std::string wantBond = FormatFieldReal(1.5f + 0.05f * k, 1.f);
    EXPECT_TRUE(YieldUntil([&] {
      return posted.load() >= k && ShownText(*x) == wantX && ShownText(*bond) == wantBond;
    })) << "round " << k << ": " << ShownText(*x) << " " << ShownText(*bond);
    seen = k;
  }
  worker.join();
}

TEST_F(InCrystalTest, AShortRunEndsWithThePanelsShowingTheFinalValues) {
  mCrystal->SetBumpMergeDistance(*mpTi, *mpO, 3.f);
  mCrystal->SetBumpMergeDistance(*mpTi, *mpTi, 3.f);
  MonteCarloObj run(true);
  run.AddRefinableObj(*mCrystal);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    long nbTrial = 3000;
    run.Optimize(nbTrial, true);
    done = true;
  });
  // The GUI thread serves the queued updates while the run goes on.
  EXPECT_TRUE(YieldUntil([&] { return done.load(); }, 60.0));
  worker.join();
  EXPECT_NE(mpAtom->GetX(), 0.1f) << "the run moved the atom";
  WXFieldRefPar* x = mpAtomPanel->GetPositionField(0);
  WXFieldRefPar* bond = BondField();
  ASSERT_NE(x, nullptr);
  ASSERT_NE(bond, nullptr);
  EXPECT_TRUE(YieldUntil([&] {
    return ShownText(*x) == FormatFieldReal(mpAtom->GetX(), 1.f) &&
           ShownText(*bond) == FormatFieldReal(mpZ->GetZBondLength(1), 1.f);
  })) << ShownText(*x) << " " << mpAtom->GetX();
}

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
