// The crystal's inner loop: after one atom moves, the component list is
// rebuilt (with the occupancy correction, which builds the distance table)
// and the anti-bump cost is computed from the table. P21/c, cells scaled so
// that the density stays that of an organic crystal (about 18 A^3 per atom).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

using namespace Varnex;

namespace {

struct TrialCrystal {
  explicit TrialCrystal(int nbAtom) {
    gDebugLevelActive = 11;
    const double volume = 18. * 4 * nbAtom;  // four copies per atom in P21/c
    const float edge = static_cast<float>(std::cbrt(volume / std::sin(105. * M_PI / 180.)));
    crystal.reset(new Crystal(edge * 0.8f, edge, edge * 1.25f, static_cast<float>(M_PI / 2),
                              static_cast<float>(105. * M_PI / 180.), static_cast<float>(M_PI / 2),
                              "P21/c"));
    ScatteringPowerAtom* carbon = new ScatteringPowerAtom("C", "C", 1.f);
    ScatteringPowerAtom* oxygen = new ScatteringPowerAtom("O", "O", 1.f);
    crystal->AddScatteringPower(carbon);
    crystal->AddScatteringPower(oxygen);
    std::mt19937 rnd(42);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < nbAtom; ++i) {
      Atom* a = new Atom(u(rnd), u(rnd), u(rnd), "A" + std::to_string(i), i % 4 ? carbon : oxygen);
      crystal->AddScatterer(a);
      atoms.push_back(a);
    }
    crystal->SetBumpMergeDistance(*carbon, *carbon, 2.8f);
    crystal->SetBumpMergeDistance(*carbon, *oxygen, 2.6f);
    crystal->SetBumpMergeDistance(*oxygen, *oxygen, 2.5f);
    crystal->GetBumpMergeCost();
  }
  // One trial's move: one atom by a small step.
  void Move() {
    Atom* a = atoms[next++ % atoms.size()];
    a->SetX(a->GetX() + ((next & 1) ? 0.01f : -0.01f));
  }
  std::unique_ptr<Crystal> crystal;
  std::vector<Atom*> atoms;
  std::size_t next = 0;
};

void BM_ComponentListAfterMovingOneAtom(benchmark::State& state) {
  TrialCrystal t(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    t.Move();
    benchmark::DoNotOptimize(&t.crystal->GetScatteringComponentList());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComponentListAfterMovingOneAtom)
    ->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

// Without the occupancy correction the rebuild does not need the table.
void BM_ComponentListWithoutCorrection(benchmark::State& state) {
  TrialCrystal t(static_cast<int>(state.range(0)));
  t.crystal->SetUseDynPopCorr(0);
  for (auto _ : state) {
    t.Move();
    benchmark::DoNotOptimize(&t.crystal->GetScatteringComponentList());
  }
}
BENCHMARK(BM_ComponentListWithoutCorrection)
    ->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What one trial costs: rebuild, table, correction and the anti-bump sum.
void BM_AntiBumpCostAfterMovingOneAtom(benchmark::State& state) {
  TrialCrystal t(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    t.Move();
    benchmark::DoNotOptimize(t.crystal->GetBumpMergeCost());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AntiBumpCostAfterMovingOneAtom)
    ->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
