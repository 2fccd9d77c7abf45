// The main cost of a structure solution from powder data: one full-profile
// chi-square of hydrochlorothiazide (25 atoms, P 1 21 1, 9751 points, 204
// reflections) after a move of one atom, inside an optimisation (tabulated
// sine and cosine, rows of half extent) and outside one. Per move: the
// crystal's component list, the structure factors, the intensities, the
// accumulation of the stored profile rows, the scaled sum with the
// background, variance and weights, the scale fit and the chi-square.
// Needs the shared data folder; skipped without it.
#include <benchmark/benchmark.h>

#include "core/Trace.h"
#include "support/capture.h"
#include "support/hctz_powder.h"

namespace {

void BM_PowderChi2AfterAtomMove(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  std::unique_ptr<DrelTest::HctzPowder> p;
  {
    DrelTest::CoutCapture quiet;
    p = DrelTest::LoadHctzPowder(DREL_SHARED_DATA_DIR);
  }
  if (!p) {
    state.SkipWithError("no hydrochlorothiazide data in the shared data folder");
    return;
  }
  const bool inRun = state.range(0) != 0;
  if (inRun) p->pattern->EnterOptimization(true, false);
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
}
BENCHMARK(BM_PowderChi2AfterAtomMove)->ArgName("inRun")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
