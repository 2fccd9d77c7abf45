// Import of a long Fenske-Hall Z-matrix file (a chain of carbon rows): rows
// are appended in amortised constant time, so the time grows linearly with
// the row count up to the largest file the reader accepts (a million rows).
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/Trace.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"

using namespace Varnex;

namespace {

std::string ChainFile(long nbRow) {
  std::ostringstream f;
  f << nbRow << "\nC 1\n";
  for (long k = 2; k <= nbRow; ++k) {
    f << "C " << k - 1 << " 1.54";
    if (k >= 3) f << " " << k - 2 << " 109.5";
    if (k >= 4) f << " " << k - 3 << " " << (k * 37) % 360 - 180;
    f << "\n";
  }
  return f.str();
}

void BM_FenskeHallImport(benchmark::State& state) {
  gDebugLevelActive = 11;
  const std::string text = ChainFile(state.range(0));
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  for (auto _ : state) {
    state.PauseTiming();
    auto* crystal = new Crystal(12.f, 13.f, 14.f, "P1");
    crystal->AddScatteringPower(new ScatteringPowerAtom("C", "C", 1.f));
    auto* z = new ZScatterer("chain", *crystal, 0.1f, 0.2f, 0.3f, 0.f, 0.f, 0.f);
    crystal->AddScatterer(z);
    std::istringstream in(text);
    quiet.str("");
    state.ResumeTiming();
    z->ImportFenskeHallZMatrix(in);
    state.PauseTiming();
    delete crystal;
    state.ResumeTiming();
  }
  std::cout.rdbuf(old);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FenskeHallImport)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenskeHallImport)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
