// The batch run in process: the five Optimize calls of every optimisation
// object share one budget, and nothing a run throws escapes the program.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "app_fixture.h"
#include "core/VarnexException.h"
#include "optim/GlobalOptimObj.h"
#include "optim/optim_fixture.h"
#include "support/capture.h"

using namespace DrelTest;
using namespace Varnex;

namespace {

// A Monte-Carlo object that records the budget each Optimize call receives
// and leaves, and can throw instead of running.
class RecordingMonteCarlo : public MonteCarloObj {
 public:
  explicit RecordingMonteCarlo(const char* name) : MonteCarloObj(name) {}
  void Optimize(long& nbTrial, bool silent, float finalCost) override {
    mCalls.push_back({nbTrial, 0});
    if (mThrow) mThrow();
    MonteCarloObj::Optimize(nbTrial, silent, finalCost);
    mCalls.back().second = nbTrial;
  }
  std::vector<std::pair<long, long>> mCalls;  // budget on entry, on exit
  std::function<void()> mThrow;
};

using Calls = std::vector<std::pair<long, long>>;

class BatchRun : public ::testing::Test {
 protected:
  BatchRun() : mCost("cost", {1.5f}, {0.25f}) { FixSeed(); }
  ~BatchRun() override { DeleteAllObjects(); }

  RecordingMonteCarlo& AddObject(const char* name, int algorithm) {
    auto* mc = new RecordingMonteCarlo(name);
    mc->AddRefinableObj(mCost);
    mc->GetAlgorithmOption().SetChoice(algorithm);
    return *mc;
  }
  // DrelMain with these options after "--nogui --silent".
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"Drel", "--nogui", "--silent"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CoutCapture capture;
    const int status = DrelMain(static_cast<int>(argv.size()), argv.data());
    mOut = capture.str();
    return status;
  }

  TempDir mDir;
  SaveHookGuard mRestoreHook{GetSaveAllObjectsHook()};  // DrelMain installs the XML save
  TestCostObj mCost;
  std::string mOut;
};

TEST_F(BatchRun, AnnealingSpendsOneBudgetOverTheFiveCalls) {
  RecordingMonteCarlo& mc = AddObject("annealing", 0);
  EXPECT_EQ(Run({"-n", "500"}), 0) << mOut;
  EXPECT_EQ(mc.mCalls, (Calls{{500, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(mCost.mNbMoves, 500);
}

TEST_F(BatchRun, TemperingRunsWholeCyclesAndLeavesTheBudgetBelowZero) {
  // 30 worlds of 10 trials make a cycle of 300; the run ends at the end of
  // the cycle in which the budget was spent.
  RecordingMonteCarlo& mc = AddObject("tempering", 1);
  EXPECT_EQ(Run({"-n", "500"}), 0) << mOut;
  EXPECT_EQ(mc.mCalls, (Calls{{500, -100}, {-100, -100}, {-100, -100}, {-100, -100}, {-100, -100}}));
  EXPECT_EQ(mCost.mNbMoves, 600);
}

TEST_F(BatchRun, AnEarlyStopAtTheFinalCostLeavesTheRestForTheNextCallsAndObjects) {
  // The cost is always below 10: each call stops after its first trial.
  mCost.mFlatCost = true;
  RecordingMonteCarlo& first = AddObject("first", 0);
  RecordingMonteCarlo& second = AddObject("second", 0);
  EXPECT_EQ(Run({"-n", "500", "--finalcost", "10"}), 0) << mOut;
  EXPECT_EQ(first.mCalls, (Calls{{500, 499}, {499, 498}, {498, 497}, {497, 496}, {496, 495}}));
  EXPECT_EQ(second.mCalls, (Calls{{495, 494}, {494, 493}, {493, 492}, {492, 491}, {491, 490}}));
  EXPECT_EQ(mCost.mNbMoves, 10);
}

TEST_F(BatchRun, ABudgetOfZeroRunsNothingButStillSaves) {
  RecordingMonteCarlo& mc = AddObject("idle", 0);
  EXPECT_EQ(Run({"-n", "0", "-o", "idle.xml"}), 0) << mOut;
  EXPECT_TRUE(mc.mCalls.empty());
  EXPECT_NE(ReadWholeFile("idle.xml").find("<GlobalOptimObj Name=\"idle\""), std::string::npos);
}

TEST_F(BatchRun, AnythingThrownDuringTheRunEndsItWithStatusTwo) {
  const std::vector<std::pair<const char*, std::function<void()>>> throwers = {
      {"library error", [] { ThrowVarnexException("no way"); }},
      {"standard error", [] { throw std::runtime_error("broken"); }},
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"bound check", [] { throw 0; }},
      {"anything", [] { throw 3.5; }},
  };
  for (const auto& t : throwers) {
    SCOPED_TRACE(t.first);
    RecordingMonteCarlo& mc = AddObject("failing", 0);
    mc.mThrow = t.second;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-n", "50", "-o", "never.xml"}), 2) << mOut;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Drel: stopped by ", 0), 0u) << err;
    EXPECT_EQ(mOut.find("Bye"), std::string::npos) << mOut;
    EXPECT_FALSE(mc.IsOptimizing());
    DeleteAllObjects();
  }
}

}  // namespace
