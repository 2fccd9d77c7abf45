// The Monte-Carlo engine's own cost per trial: random move of every refined
// parameter, cost sum over the objects, Metropolis test, saved-set copy or
// restore. The cost itself is trivial, so what is measured is the engine's
// overhead as the number of parameters grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Random.h"
#include "core/RefParType.h"
#include "optim/GlobalOptimObj.h"

namespace {

class FlatObj : public Varnex::RefinableObj {
 public:
  explicit FlatObj(long nbPar) : RefinableObj(true), mValues(static_cast<size_t>(nbPar), 0.5f) {
    SetName("bench");
    for (long i = 0; i < nbPar; ++i)
      AddPar(Varnex::RefinablePar("p" + std::to_string(i), &mValues[static_cast<size_t>(i)], 0, 1,
                                  Varnex::gRefParTypeVarnex));
  }
  // A cost of one parameter, so that moves are both accepted and rejected.
  float GetLogLikelihood() const override {
    const float d = mValues[0] - 0.25f;
    return d * d;
  }
  std::vector<float> mValues;
};

constexpr long kTrialsPerRun = 3000;

void RunEngine(benchmark::State& state, int algorithm) {
  Varnex::gDebugLevelActive = 11;
  Varnex::SetRandomSeed(1);
  FlatObj obj(state.range(0));
  Varnex::MonteCarloObj opt(true);
  opt.AddRefinableObj(obj);
  if (algorithm == 0)
    opt.SetAlgorithmSimulAnnealing(3, 1, 0.001f, 3, 8, 0.125f);
  else
    opt.SetAlgorithmParallTempering(4, 1, 1e-6f, 3, 8, 0.125f);
  long trials = 0;
  for (auto _ : state) {
    long budget = kTrialsPerRun;
    opt.Optimize(budget, true, -1);
    trials += kTrialsPerRun - budget;
  }
  // Shown as trials per second of wall time.
  state.counters["trials"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}

void BM_SimulatedAnnealingTrial(benchmark::State& state) { RunEngine(state, 0); }
void BM_ParallelTemperingTrial(benchmark::State& state) { RunEngine(state, 1); }

BENCHMARK(BM_SimulatedAnnealingTrial)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelTemperingTrial)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
