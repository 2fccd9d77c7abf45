// Annealing trials of a 17-atom molecule in P 1 21/c 1 with bond and angle
// restraints and an anti-bump cost: what one optimisation trial costs
// before any diffraction data is added (random move of the molecule, the
// crystal's component list, distance table and anti-bump cost, the
// restraint cost, the Metropolis test and the saved-set copy or restore).
#include <benchmark/benchmark.h>

#include "core/Random.h"
#include "core/Trace.h"
#include "support/trial_molecule.h"

namespace {

constexpr long kTrialsPerRun = 5000;

void BM_MoleculeAnnealingTrial(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  Varnex::SetRandomSeed(17);
  DrelTest::TrialMolecule problem;
  long trials = 0;
  for (auto _ : state) trials += problem.Run(kTrialsPerRun);
  // Shown as trials per second of wall time.
  state.counters["trials"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoleculeAnnealingTrial)->Unit(benchmark::kMillisecond);

}  // namespace
