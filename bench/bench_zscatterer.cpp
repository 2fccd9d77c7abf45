// The Z-matrix scatterer's inner loop: the coordinates and component list
// rebuilt after a change of one dihedral, and one optimisation move (ordinary
// moves, with the occasional conformation change and its minimiser), for a
// chain of 30 rows.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/Random.h"
#include "core/Trace.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"

using namespace Varnex;

namespace {

// The trace is off before the crystal is made.
struct TraceOff {
  TraceOff() { gDebugLevelActive = 11; }
};

struct Fixture : TraceOff {
  explicit Fixture(int nbRow) : crystal(12.f, 13.f, 14.f, 1.6f, 1.7f, 1.8f, "P1") {
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    auto* c = new ScatteringPowerAtom("C", "C", 1.f);
    crystal.AddScatteringPower(c);
    z = new ZScatterer("chain", crystal, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f);
    for (int k = 0; k < nbRow; ++k)
      z->AddAtom("C" + std::to_string(k), c, k >= 1 ? k - 1 : 0, 1.54f, k >= 2 ? k - 2 : 0,
                 1.91f, k >= 3 ? k - 3 : 0, 1.0f + 0.7f * k, 1.f);
    crystal.AddScatterer(z);
    SetRandomSeed(12345);
    z->EnterOptimization(false, false);
    z->PrepareForRefinement();
    std::cout.rdbuf(old);
  }
  Crystal crystal;
  ZScatterer* z;
};

void BM_ZScattererComponentsAfterDihedralChange(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  RefinablePar& dihed = *f.z->GetPar("Dihed10-9-8-7");
  float delta = 0.01f;
  for (auto _ : state) {
    dihed.Mutate(delta);
    delta = -delta;
    benchmark::DoNotOptimize(f.z->GetScatteringComponentList()(0).mX);
  }
}
BENCHMARK(BM_ZScattererComponentsAfterDihedralChange)->Arg(30);

void BM_ZScattererRandomMove(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  const long set = f.z->CreateParamSet("start");
  long n = 0;
  for (auto _ : state) {
    f.z->ClearRandomMoveDone();
    f.z->GlobalOptRandomMove(0.5f, gRefParTypeVarnex);
    benchmark::DoNotOptimize(f.z->GetScatteringComponentList()(0).mX);
    // Keep the chain near its start so the moves stay comparable.
    if (++n % 64 == 0) f.z->RestoreRefParSet(set);
    if (quiet.tellp() > (1 << 20)) quiet.str("");
  }
  std::cout.rdbuf(old);
}
BENCHMARK(BM_ZScattererRandomMove)->Arg(30);

}  // namespace
