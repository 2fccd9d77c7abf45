// The molecule panel updated from a worker thread: its rows follow through
// the crystal panel, and no row is made outside the GUI thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "core/Random.h"
#include "gui/FieldText.h"
#include "molecule_fixture.h"
#include "optim/GlobalOptimObj.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// An update hook that, in a worker, waits after each update of a watched
// panel until the GUI thread has counted it as shown (at most 5 s).
WXVeskObjBasic* gWatched[2] = {nullptr, nullptr};
PanelHooks<RefinableObj, WXRefinableObj>::PanelFunction gOriginalUpdate = nullptr;
std::atomic<int> gWorkerUpdates{0}, gShownUpdates{0};
std::atomic<int> gMissedUpdates{0};

void PausingUpdate(WXRefinableObj* opaque) {
  gOriginalUpdate(opaque);
  WXVeskObjBasic* panel = FromOpaquePanel(opaque);
  if (wxThread::IsMain() || (panel != gWatched[0] && panel != gWatched[1])) return;
  const int n = ++gWorkerUpdates;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gShownUpdates.load() < n) {
    if (std::chrono::steady_clock::now() > end) {
      ++gMissedUpdates;
      gShownUpdates = n;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(MoleculePanelTest, AWorkerUpdateRefreshesTheRowsThroughTheEnclosingPanelAndMakesNoRow) {
  AddAtoms(3);
  // Met as it stands, so entering the optimisation starts no search.
  mpMol->AddBond(Atom(0), Atom(1), 1.2f, 0.01f, 0.05f, 1.f);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  WXFieldRefPar* x2 = panel->GetAtomRows()[2]->GetCoordField(0);
  ASSERT_EQ(ShownText(*x2), "2.400000");
  for (float v : {3.f, 4.f}) {
    std::thread worker([&] {
      Atom(2).X() = v;
      mpMol->UpdateDisplay();
    });
    worker.join();
    EXPECT_NE(ShownText(*x2), FormatFieldReal(v, 1.f));
    EXPECT_TRUE(YieldUntil([&] { return ShownText(*x2) == FormatFieldReal(v, 1.f); })) << v;
  }
  // A run's end: the molecule leaves the optimisation and updates in the
  // worker. Even with lists that no longer match, no row is made there; the
  // next update in the GUI thread makes it.
  std::thread worker([&] {
    mpMol->EnterOptimization();
    Atom(2).X() = 5.f;
    mpMol->UpdateDisplay();
    mpMol->LeaveOptimization();
    mpMol->AddAtom(0.f, 0.f, 1.f, mPowers[1], "late");
  });
  worker.join();
  EXPECT_TRUE(YieldUntil([&] { return ShownText(*x2) == "5.000000"; }));
  EXPECT_EQ(panel->GetAtomRows().size(), 3u);
  EXPECT_EQ(panel->GetBondRows().size(), 1u);
  EXPECT_TRUE(YieldUntil([&] { return panel->IsEnabled(); }));
  panel->VeskUpdate();
  ASSERT_EQ(panel->GetAtomRows().size(), 4u);
  EXPECT_EQ(Label(panel->GetAtomRows()[3]->GetPowerButton()), "O");
}

TEST_F(MoleculePanelTest, AShortRunIsFollowedByTheRowsThroughTheCrystalPanel) {
  // A little strained (cost about 20), so the run finds better
  // configurations and shows each, but starts no conformation search.
  AddAtoms(3);
  mpMol->AddBond(Atom(0), Atom(1), 1.3f, 0.01f, 0.05f, 1.f);
  mpMol->AddBond(Atom(1), Atom(2), 1.3f, 0.01f, 0.05f, 1.f);
  WXMolecule* panel = MakePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_GT(mpMol->GetLogLikelihood(), 1.f);
  ASSERT_LT(mpMol->GetLogLikelihood(), 500.f);
  WXFieldRefPar* x1 = panel->GetAtomRows()[1]->GetCoordField(0);
  const std::vector<WXMolAtom*> rows = panel->GetAtomRows();

  // Every update of the worker reaches the row's control.
  for (float v : {1.5f, 1.6f, 1.7f, 1.8f}) {
    std::thread([&] {
      Atom(1).X() = v;
      mpCrystal->UpdateDisplay();
    }).join();
    EXPECT_NE(ShownText(*x1), FormatFieldReal(v, 1.f)) << "no control is written in the worker";
    EXPECT_TRUE(YieldUntil([&] { return ShownText(*x1) == FormatFieldReal(v, 1.f); })) << v;
  }

  // A run: each of its updates reaches the row before the run goes on (the
  // worker waits in the update hook until the GUI thread has shown it).
  gWatched[0] = FromOpaquePanel(mpCrystal->GetWXObj());
  gWatched[1] = panel;
  const auto original = RefinableObjPanelHooks::update.exchange(&PausingUpdate);
  gOriginalUpdate = original;
  SetRandomSeed(3);
  MonteCarloObj optimizer(true);
  optimizer.AddRefinableObj(*mpCrystal);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    long trials = 3000;
    optimizer.Optimize(trials, true, 0.f);
    done = true;
  });
  while (!done) {
    Flush();
    const int posted = gWorkerUpdates.load();
    // Only while the worker waits, so its values hold still.
    if (posted != gShownUpdates.load() && ShownText(*x1) == FormatFieldReal(Atom(1).GetX(), 1.f))
      gShownUpdates = posted;
  }
  worker.join();
  RefinableObjPanelHooks::update = original;
  EXPECT_GE(gWorkerUpdates.load(), 2) << "new best configurations and the run's end";
  EXPECT_EQ(gMissedUpdates.load(), 0);
  EXPECT_EQ(panel->GetAtomRows(), rows);
  EXPECT_TRUE(YieldUntil([&] { return panel->IsEnabled(); }));
  EXPECT_FALSE(mpMol->IsInOptimization());
}

}  // namespace
