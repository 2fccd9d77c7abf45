// The crystal panel updated from a worker thread: no control is touched
// there, the queued update of a child panel without a handler of its own is
// served by the crystal panel, and with no 3D view open the worker's update
// returns at once (no display list is asked for).
#include <atomic>
#include <string>
#include <thread>

#include "crystal_fixture.h"
#include "gui/FieldText.h"
#include "gui/GuiHooks.h"
#include "gui_test.h"
#include "model/Atom.h"

using namespace Varnex;
using DrelGuiTest::CrystalPanelTest;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

// A stand-in for the atom panels of this system: no entry for the update
// event, so the one it queues travels up to the crystal panel.
std::atomic<int> gStandInUpdates{0};
class StandInAtomPanel : public WXRefinableObj {
 public:
  StandInAtomPanel(wxWindow* parent, Atom* atom) : WXRefinableObj(parent, atom) {
    static const VeskEventTable table{{}, nullptr};
    BindVeskEvents(table);
  }
  void UpdateUI() override {
    ++gStandInUpdates;
    WXRefinableObj::UpdateUI();
  }
};

TEST_F(CrystalPanelTest, AChildPanelsQueuedUpdateIsServedByTheCrystalPanel) {
  delete mpCrystal;
  AddRefinableObjPanel<Atom, StandInAtomPanel>();
  mpCrystal = new Crystal(10.f, 11.f, 12.f, "P1");
  auto* ti = new ScatteringPowerAtom("Ti", "Ti", 1.f);
  mpCrystal->AddScatteringPower(ti);
  auto* atom = new Atom(0.3f, 0.4f, 0.6f, "Ti1", ti);
  mpCrystal->AddScatterer(atom);
  MakePanel();
  auto* atomPanel = PanelOf<StandInAtomPanel>(*atom);
  ASSERT_NE(atomPanel, nullptr);
  for (int round = 0; round < 2; ++round) {
    Flush();
    gStandInUpdates = 0;
    atom->SetName(round == 0 ? "renamed" : "again");
    std::thread([&] { atomPanel->VeskUpdate(); }).join();
    EXPECT_EQ(gStandInUpdates, 0) << "no control is written in the worker";
    // The crystal panel's UpdateUI reaches the atom panel, and the queued
    // flag is consumed, so the second round queues again.
    EXPECT_TRUE(YieldUntil([&] { return gStandInUpdates > 0; })) << round;
    EXPECT_EQ(atomPanel->GetNameField()->GetTextCtrl()->GetValue().utf8_string(), atom->GetName());
  }
}

TEST_F(CrystalPanelTest, AWorkerUpdateWithNoViewReturnsAndIsShownLater) {
  mpCrystal->SetBumpMergeDistance(*mpTi, *mpTi, 3.f);
  mpCrystal->AddScatterer(new Atom(0.32f, 0.4f, 0.6f, "Ti2", mpTi));
  const float cost = mpCrystal->GetBumpMergeCost();
  ASSERT_GT(cost, 0.f);
  ASSERT_EQ(mpPanel->GetCrystalGL(), nullptr);
  std::thread([&] { mpPanel->VeskUpdate(); }).join();
  const std::string shown = FormatFieldReal(cost, 1.f);
  EXPECT_TRUE(YieldUntil([&] { return mpPanel->GetCostField(1)->GetTextCtrl()->GetValue() == shown; }));
}

}  // namespace
