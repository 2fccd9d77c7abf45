// Saving a background of many points: its XML text (2theta, intensity,
// refined flag per point) is written at every save, periodic save and dump,
// so its cost must grow with the number of points, not its square (goal:
// 100,000 points under 0.1 s).
#include <benchmark/benchmark.h>

#include <sstream>

#include "core/Trace.h"
#include "core/VeskVector.h"
#include "diffraction/PowderPattern.h"
#include "support/capture.h"

namespace {

void BackgroundXMLOutput(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  const long n = state.range(0);
  Varnex::PowderPatternBackground background;
  Varnex::VeskVector<float> twoTheta(n), intensity(n);
  for (long i = 0; i < n; ++i) {
    twoTheta(i) = 0.1f + 2.5f * static_cast<float>(i) / static_cast<float>(n);
    intensity(i) = 100.0f + static_cast<float>(i % 97);
  }
  {
    DrelTest::CoutCapture quiet;
    background.SetInterpPoints(twoTheta, intensity);
  }
  for (auto _ : state) {
    std::ostringstream os;
    background.XMLOutput(os, 1);
    benchmark::DoNotOptimize(os.str().size());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BackgroundXMLOutput)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
