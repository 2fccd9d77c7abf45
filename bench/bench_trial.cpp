// One optimisation trial as the Drel program runs it: each problem of the
// `solve` test is saved as the program's own XML file, read back as
// `Drel -i` reads it, randomised and run by its optimisation object with
// parallel tempering (the program's defaults), in whole tempering cycles.
//   - BM_TrialRate: trials per second (compare rounds with
//     --benchmark_enable_random_interleaving and --benchmark_repetitions;
//     wall-clock rates vary on a loaded machine);
//   - BM_TrialCount: one run of a fixed number of trials, for instruction
//     counts: the instructions of a trial are the difference of two counts
//     (for instance 9000 and 3000 trials) divided by the trials between them.
// Problems: 0 PbSO4 neutrons, 1 PbSO4 X-rays, 2 hydrochlorothiazide, 3
// hydrochlorothiazide as a user sets it up by default (all the pattern's
// data to 44 degrees, the occupancy correction on); profile 0 integrated
// intervals (the default cost), 1 whole profiles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "io/XMLVeskFile.h"
#include "support/capture.h"
#include "support/solve_problems.h"

namespace {

using namespace Varnex;
using DrelTest::SolveProblemKind;

template <class T>
void DeleteNewestFirst(ObjRegistry<T>& registry) {
  while (registry.GetNb() > 0) delete &registry.GetObj(registry.GetNb() - 1);
}

// The objects of a problem as the program holds them after `-i`; deleted
// at scope exit.
struct LoadedProblem {
  std::string name;
  OptimizationObj* optim = nullptr;
  ~LoadedProblem() {
    DrelTest::CoutCapture quiet;
    DeleteNewestFirst(gOptimizationObjRegistry);
    DeleteNewestFirst(gPowderPatternRegistry);
    DeleteNewestFirst(gCrystalRegistry);
  }
};

std::unique_ptr<LoadedProblem> Load(benchmark::State& state, int problem, int profile) {
  gDebugLevelActive = 11;
  const bool userDefault = problem == 3;
  const auto kind = userDefault ? SolveProblemKind::kHctz : static_cast<SolveProblemKind>(problem);
  DrelTest::CoutCapture quiet;
  std::unique_ptr<DrelTest::SolveProblem> p = DrelTest::MakeSolveProblem(kind, DREL_SHARED_DATA_DIR);
  if (!p) {
    state.SkipWithError("no data in the shared data folder");
    return nullptr;
  }
  if (userDefault) {
    // The whole pattern (to 44 degrees) and the occupancy correction.
    p->pattern->SetMaxSinThetaOvLambda(
        static_cast<float>(std::sin(22.0 * M_PI / 180) / p->pattern->GetWavelength()) + 1e-3f);
    p->crystal->SetUseDynPopCorr(1);
  }
  p->pattern->GetOption(0).SetChoice(profile);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("drel-bench-trial-" + std::to_string(getpid()) + ".xml"))
          .string();
  auto loaded = std::make_unique<LoadedProblem>();
  loaded->name = (userDefault ? p->name + " (user's default set-up)" : p->name) +
                 (profile == 0 ? ", integrated" : ", whole profiles");
  if (!XMLVeskFileSaveGlobal(path)) {
    state.SkipWithError("cannot write the problem's file");
    return nullptr;
  }
  p.reset();
  XMLVeskFileLoadAllObject(path);
  std::filesystem::remove(path);
  if (gOptimizationObjRegistry.GetNb() != 1) {
    state.SkipWithError("the problem's file did not load one optimisation");
    return nullptr;
  }
  loaded->optim = &gOptimizationObjRegistry.GetObj(0);
  SetRandomSeed(1);
  loaded->optim->RandomizeStartingConfig();
  return loaded;
}

// Whole tempering cycles (30 worlds of 10 trials); the final cost 0 is
// never reached.
long RunTrials(OptimizationObj& optim, long nbTrial) {
  long left = nbTrial;
  optim.Optimize(left, true, 0.f);
  return nbTrial - left;
}

void BM_TrialRate(benchmark::State& state) {
  auto p = Load(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!p) return;
  DrelTest::CoutCapture quiet;
  long trials = 0;
  for (auto _ : state) {
    trials += RunTrials(*p->optim, 3000);
    quiet.clear();
  }
  state.SetLabel(p->name);
  state.counters["trials/s"] = benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrialRate)
    ->ArgNames({"problem", "profile"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: problem, profile, trials.
void BM_TrialCount(benchmark::State& state) {
  auto p = Load(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!p) return;
  DrelTest::CoutCapture quiet;
  long trials = 0;
  for (auto _ : state) trials += RunTrials(*p->optim, state.range(2));
  state.SetLabel(p->name);
  state.counters["trials"] = static_cast<double>(trials);
}
BENCHMARK(BM_TrialCount)
    ->ArgNames({"problem", "profile", "trials"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {3000, 9000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
