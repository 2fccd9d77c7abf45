// Structure solution from powder data, the problems of the `solve` test
// (PbSO4 from its neutron and its X-ray pattern, hydrochlorothiazide from
// its synchrotron pattern), built through the library from the shared data
// folder (skipped without it):
//   - BM_SolveTrialRate: trials per second of parallel tempering with the
//     program's defaults, on integration intervals (the default cost) and
//     on whole profiles;
//   - BM_SolveSuccessRate: (also for the PbSO4 variant with y free) the
//     share of 20 seeds whose run (random start,
//     the program's five calls on one budget, stop at the final cost N +
//     factor x (C_ref - N)) ends on the known structure, with the trials
//     and the time a run took on average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/DrelApp.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "support/capture.h"
#include "support/solve_problems.h"

namespace {

using DrelTest::SolveProblemKind;

std::unique_ptr<DrelTest::SolveProblem> Make(benchmark::State& state, SolveProblemKind kind) {
  Varnex::gDebugLevelActive = 11;
  std::unique_ptr<DrelTest::SolveProblem> p;
  {
    DrelTest::CoutCapture quiet;
    p = DrelTest::MakeSolveProblem(kind, DREL_SHARED_DATA_DIR);
  }
  if (!p) state.SkipWithError("no data in the shared data folder");
  return p;
}

// Arguments: problem (0 PbSO4 neutrons, 1 PbSO4 X-rays, 2
// hydrochlorothiazide), profile (0 integrated, 1 whole profiles).
void BM_SolveTrialRate(benchmark::State& state) {
  const auto kind = static_cast<SolveProblemKind>(state.range(0));
  auto p = Make(state, kind);
  if (!p) return;
  p->pattern->GetOption(0).SetChoice(static_cast<int>(state.range(1)));
  Varnex::SetRandomSeed(1);
  DrelTest::CoutCapture quiet;
  p->optim->RandomizeStartingConfig();
  // Whole tempering cycles (30 worlds of 10 trials); the final cost 0 is
  // never reached.
  const long perIteration = 3000;
  long trials = 0;
  for (auto _ : state) {
    long n = perIteration;
    p->optim->Optimize(n, true, 0.f);
    trials += perIteration - n;
  }
  state.SetLabel(p->name + (state.range(1) == 0 ? ", integrated" : ", whole profiles"));
  state.counters["trials/s"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolveTrialRate)
    ->ArgNames({"problem", "profile"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: problem (0 to 2 as above, 3 PbSO4 neutrons with y free).
void BM_SolveSuccessRate(benchmark::State& state) {
  const auto kind = static_cast<SolveProblemKind>(state.range(0));
  auto p = Make(state, kind);
  if (!p) return;
  float norm = 0, ref = 0;
  {
    DrelTest::CoutCapture quiet;
    ref = DrelTest::ReferenceCost(*p, norm);
  }
  const float finalCost = norm + static_cast<float>(p->finalCostFactor) * (ref - norm);
  const int nbSeed = 20;
  int solved = 0;
  long trials = 0;
  double seconds = 0;
  for (auto _ : state) {
    solved = 0;
    trials = 0;
    seconds = 0;
    DrelTest::CoutCapture quiet;
    for (int seed = 1; seed <= nbSeed; ++seed) {
      Varnex::SetRandomSeed(static_cast<std::uint32_t>(seed));
      p->optim->RandomizeStartingConfig();
      const auto start = std::chrono::steady_clock::now();
      long budget = p->budget;
      Varnex::RunAllOptimizations(budget, true, finalCost);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      trials += p->budget - std::max(budget, 0L);
      solved += DrelTest::MatchToReference(*p->crystal, *p).success;
      quiet.clear();
    }
  }
  state.SetLabel(p->name);
  state.counters["success rate"] = static_cast<double>(solved) / nbSeed;
  state.counters["trials per run"] = static_cast<double>(trials) / nbSeed;
  state.counters["s per run"] = seconds / nbSeed;
}
BENCHMARK(BM_SolveSuccessRate)
    ->ArgName("problem")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
