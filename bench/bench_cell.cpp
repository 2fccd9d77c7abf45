// Space group and unit cell on the paths a run takes: expanding a position
// into its symmetric copies (once per atom per trial), converting
// coordinates with the cell (per atom, matrices recomputed after a lattice
// move), and changing the group (asymmetric-unit search, GUI thread only).
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "model/SpaceGroup.h"
#include "model/UnitCell.h"

namespace {

// The group prints its description at every change; keep it off the report.
class QuietCout {
 public:
  QuietCout() : mOld(std::cout.rdbuf(mSink.rdbuf())) {}
  ~QuietCout() { std::cout.rdbuf(mOld); }

 private:
  std::ostringstream mSink;
  std::streambuf* mOld;
};

const char* const kSymbols[] = {"P 1 21/c 1", "I 41/a m d:2", "F m -3 m"};

void BM_GetAllSymmetrics(benchmark::State& state) {
  QuietCout quiet;
  Varnex::SpaceGroup spg;
  spg.ChangeSpaceGroup(kSymbols[state.range(0)]);
  float x = 0.1f;
  for (auto _ : state) {
    Varnex::VeskMatrix<float> m = spg.GetAllSymmetrics(x, 0.2f, 0.3f);
    benchmark::DoNotOptimize(m.data());
    x += 1e-6f;
  }
  state.SetLabel(kSymbols[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * spg.GetNbSymmetrics());
}
BENCHMARK(BM_GetAllSymmetrics)->DenseRange(0, 2);

void BM_ChangeSpaceGroup(benchmark::State& state) {
  QuietCout quiet;
  Varnex::SpaceGroup spg;
  for (auto _ : state) spg.ChangeSpaceGroup(kSymbols[state.range(0)]);
  state.SetLabel(kSymbols[state.range(0)]);
}
BENCHMARK(BM_ChangeSpaceGroup)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 100 atoms converted after each move of a lattice parameter.
void BM_FractionalToOrthonormalAfterLatticeMove(benchmark::State& state) {
  QuietCout quiet;
  Varnex::UnitCell cell;
  Varnex::RefinablePar* a = cell.GetPar("a");
  float value = 10;
  for (auto _ : state) {
    value = value > 11 ? 10 : value + 0.001f;
    a->SetValue(value);
    for (int i = 0; i < 100; ++i) {
      float x = i * 0.01f, y = 0.2f, z = 0.3f;
      cell.FractionalToOrthonormalCoords(x, y, z);
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FractionalToOrthonormalAfterLatticeMove);

}  // namespace
