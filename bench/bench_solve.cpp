// Structure solution from powder data, the problems of the `solve` test
// (PbSO4 from its neutron and its X-ray pattern, hydrochlorothiazide from
// its synchrotron pattern), built through the library from the shared data
// folder (skipped without it):
//   - BM_SolveTrialRate: trials per second of parallel tempering with the
//     program's defaults, on integration intervals (the default cost) and
//     on whole profiles;
//   - BM_SolveSuccessRate: (also for the PbSO4 variant with y free) over
//     20 seeds, each run a random start and the program's five calls on one
//     budget with the stop at the final cost N + factor x (C_ref - N): the
//     runs that stopped there, those of them that end on the known
//     structure, and the trials and seconds to the stop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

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

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Argument: problem (0 to 2 as above, 3 PbSO4 neutrons with y free). Over
// 20 seeds: how many runs stopped at the final cost (budget left), how many
// of those end on the known structure, how many runs end on it at all, and
// the median and largest trials and seconds to a stop. Each run's line goes
// to standard error: seed, stopped or not, right or not, trials, seconds,
// the end's cost as the run scores it, and the checker's distances.
void BM_SolveSuccessRate(benchmark::State& state) {
  const auto kind = static_cast<SolveProblemKind>(state.range(0));
  auto p = Make(state, kind);
  if (!p) return;
  float norm = 0, ref = 0, finalCost = 0;
  {
    DrelTest::CoutCapture quiet;
    finalCost = DrelTest::FinalCost(*p, norm, ref);
  }
  std::fprintf(stderr, "%s: N %.2f, C_ref %.2f, final cost %.2f, budget %ld\n", p->name.c_str(),
               static_cast<double>(norm), static_cast<double>(ref), static_cast<double>(finalCost),
               p->budget);
  const int nbSeed = 20;
  int stops = 0, rightStops = 0, right = 0;
  std::vector<double> stopTrials, stopSeconds;
  for (auto _ : state) {
    stops = rightStops = right = 0;
    stopTrials.clear();
    stopSeconds.clear();
    DrelTest::CoutCapture quiet;
    for (int seed = 1; seed <= nbSeed; ++seed) {
      Varnex::SetRandomSeed(static_cast<std::uint32_t>(seed));
      p->optim->RandomizeStartingConfig();
      const auto start = std::chrono::steady_clock::now();
      long budget = p->budget;
      Varnex::RunAllOptimizations(budget, true, finalCost);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const long trials = p->budget - std::max(budget, 0L);
      const bool stopped = budget > 0;
      const DrelTest::MatchResult m = DrelTest::MatchToReference(*p->crystal, *p);
      stops += stopped;
      rightStops += stopped && m.success;
      right += m.success;
      if (stopped) {
        stopTrials.push_back(static_cast<double>(trials));
        stopSeconds.push_back(seconds);
      }
      std::fprintf(stderr, "  seed %2d: %-7s %-5s %8ld trials %7.2f s, cost %.2f, RMS %.3f A, max %.3f A (%s)\n",
                   seed, stopped ? "stopped" : "budget", m.success ? "right" : "wrong", trials, seconds,
                   static_cast<double>(DrelTest::CostAsRun(*p->optim)), m.rms, m.maxDist, m.detail.c_str());
      quiet.clear();
    }
  }
  state.SetLabel(p->name);
  state.counters["seeds"] = nbSeed;
  state.counters["stops"] = stops;
  state.counters["right stops"] = rightStops;
  state.counters["right"] = right;
  state.counters["median trials"] = Median(stopTrials);
  state.counters["max trials"] = Max(stopTrials);
  state.counters["median s"] = Median(stopSeconds);
  state.counters["max s"] = Max(stopSeconds);
}
BENCHMARK(BM_SolveSuccessRate)
    ->ArgName("problem")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
