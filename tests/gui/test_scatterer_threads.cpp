// Atom and Z-matrix panels inside a crystal panel: the updates a worker
// queues reach their controls through the crystal panel at every update (a
// scripted worker, then a short optimisation run).
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/FieldText.h"
#include "optim/GlobalOptimObj.h"
#include "refobj_fixture.h"
#include "scatterer_fixture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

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

}  // namespace
