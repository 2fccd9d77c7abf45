// A run in a worker thread, stopped from another thread while the other
// thread polls the running state (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "optim/GlobalOptimObj.h"
#include "optim_fixture.h"

using namespace Varnex;
using DrelTest::TestCostObj;

namespace {

TEST(OptimizeThread, StopFromAnotherThreadEndsTheRun) {
  for (int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm);
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("threaded", {1.f, -1.f}, {0.5f});
    opt.AddRefinableObj(obj);
    if (algorithm == 0) opt.SetAlgorithmSimulAnnealing(3, 1, 0.01f, 3, 8, 0.5f);
    long budget = 1000000000L;
    // The wait loop below also watches this flag, since a run that ended before the poll saw it
    // would otherwise keep the loop going for good.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      opt.Optimize(budget, true, -1);
      done = true;
    });
    while (!opt.IsOptimizing() && !done) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opt.StopAfterCycle();
    // The worker writes budget and the object's counters without a lock, so the join must come
    // before the checks that read them.
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(opt.IsOptimizing());
    EXPECT_LT(obj.mNbMoves, 1000000000L);
    EXPECT_EQ(budget, 1000000000L - obj.mNbMoves);
    // Tempering looks at the request at the end of a cycle of 30 worlds x 10 trials, so its count
    // stays a multiple of 300.
    if (algorithm == 1) {
      EXPECT_EQ(obj.mNbMoves % 300, 0);
    }
    EXPECT_FLOAT_EQ(obj.Cost(), opt.GetBestCost());
  }
}

}  // namespace
