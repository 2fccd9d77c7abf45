// The main cost of a structure solution from powder data: one chi-square of
// hydrochlorothiazide (25 atoms, P 1 21 1, 9751 points, 204 reflections)
// after a move of one atom, inside an optimisation (tabulated sine and
// cosine, rows of half extent) and outside one.
//   - On whole profiles, per move: the crystal's component list, the
//     structure factors, the intensities, the accumulation of the stored
//     profile rows, the scaled sum with the background, variance and
//     weights, the scale fit and the chi-square.
//   - On integration intervals (the default cost of every trial), per move:
//     the component list, the structure factors, the intensities, their sum
//     over the intervals by the stored weights, the scaled sum with the
//     integrated background, the interval weights, the scale fit and the
//     chi-square over about 200 intervals.
// Needs the shared data folder; skipped without it.
#include <benchmark/benchmark.h>

#include "core/Trace.h"
#include "support/capture.h"
#include "support/hctz_powder.h"

namespace {

// One cost per iteration with "Use Integrated Profiles" at `choice` (0:
// intervals, 1: whole profiles).
void CostAfterAtomMove(benchmark::State& state, int choice) {
  Varnex::gDebugLevelActive = 11;
  std::unique_ptr<DrelTest::HctzPowder> p;
  DrelTest::CoutCapture quiet;
  p = DrelTest::LoadHctzPowder(DREL_SHARED_DATA_DIR);
  if (!p) {
    state.SkipWithError("no hydrochlorothiazide data in the shared data folder");
    return;
  }
  p->pattern->GetOption(0).SetChoice(choice);
  const bool inRun = state.range(0) != 0;
  if (inRun) p->pattern->EnterOptimization(true, false);
  p->pattern->GetLogLikelihood();
  Varnex::Atom* atom = p->atoms[3];
  float dx = 1e-3f;
  float cost = 0;
  for (auto _ : state) {
    atom->SetX(atom->GetX() + dx);
    dx = -dx;
    cost += p->pattern->GetLogLikelihood();
  }
  benchmark::DoNotOptimize(cost);
  if (inRun) p->pattern->LeaveOptimization();
  state.counters["reflections"] = static_cast<double>(p->phase->GetNbRefl());
  state.counters["points"] = static_cast<double>(p->pattern->GetNbPoints());
  if (choice == 0) state.counters["intervals"] = static_cast<double>(p->pattern->GetNbIntegrationInterval());
  state.counters["trials/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PowderChi2AfterAtomMove(benchmark::State& state) { CostAfterAtomMove(state, 1); }
BENCHMARK(BM_PowderChi2AfterAtomMove)->ArgName("inRun")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PowderIntegratedChi2AfterAtomMove(benchmark::State& state) { CostAfterAtomMove(state, 0); }
BENCHMARK(BM_PowderIntegratedChi2AfterAtomMove)->ArgName("inRun")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
