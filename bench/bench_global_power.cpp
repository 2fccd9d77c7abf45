// One orientation average of a Z-matrix group's scattering power: 729
// structure-factor sets of the whole group for every reflection of the data
// set (what a data set pays whenever its wavelength, reflection list or
// lattice changes while a group is in global mode). A 12-atom and a 24-atom
// chain of carbons, in a P 1 21/c 1 cell, about 200 and 600 reflections.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/Trace.h"
#include "diffraction/GlobalScatteringPower.h"
#include "diffraction/ScatteringData.h"
#include "model/Crystal.h"
#include "model/ZScatterer.h"

namespace {

using namespace Varnex;

class BenchData : public ScatteringData {
 public:
  BenchData() { mRadiation.SetWavelength(1.5406f); }
  BenchData* CreateCopy() const override { return nullptr; }
  const Radiation& GetRadiation() const override { return mRadiation; }

 private:
  Radiation mRadiation;
};

struct Problem {
  std::unique_ptr<Crystal> crystal;
  std::unique_ptr<BenchData> data;
  ZScatterer* group = nullptr;
};

Problem Make(int nbAtom, float maxTheta) {
  gDebugLevelActive = 11;
  InstallGlobalScatteringPower();
  Problem p;
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  p.crystal = std::make_unique<Crystal>(10.f, 11.f, 12.f, static_cast<float>(M_PI / 2),
                                        static_cast<float>(M_PI / 2 + 0.2), static_cast<float>(M_PI / 2),
                                        "P 1 21/c 1");
  auto* c = new ScatteringPowerAtom("C", "C", 1.f);
  p.crystal->AddScatteringPower(c);
  p.group = new ZScatterer("Chain", *p.crystal, 0.2f, 0.3f, 0.4f);
  p.crystal->AddScatterer(p.group);
  for (int k = 0; k < nbAtom; ++k)
    p.group->AddAtom("C" + std::to_string(k), c, k >= 1 ? k - 1 : 0, 1.54f, k >= 2 ? k - 2 : 0, 1.91f,
                     k >= 3 ? k - 3 : 0, 1.0f + 0.7f * k, 1.f);
  p.data = std::make_unique<BenchData>();
  p.data->SetCrystal(*p.crystal);
  p.data->GenHKLFullSpace(maxTheta, true);
  p.group->SetUseGlobalScatteringPower(true);
  std::cout.rdbuf(old);
  return p;
}

void BM_GlobalPowerAverage(benchmark::State& state) {
  Problem p = Make(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)) / 100.f);
  const ScatteringPower& pow = *p.group->GetGlobalScatteringPower();
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  for (auto _ : state) {
    VeskVector<float> f = pow.GetScatteringFactor(*p.data);
    benchmark::DoNotOptimize(f.data());
    quiet.str("");
  }
  std::cout.rdbuf(old);
  state.counters["atoms"] = static_cast<double>(state.range(0));
  state.counters["reflections"] = static_cast<double>(p.data->GetNbRefl());
}
BENCHMARK(BM_GlobalPowerAverage)->Args({12, 38})->Args({24, 38})->Args({12, 56})->Args({24, 56})
    ->Unit(benchmark::kMillisecond);

}  // namespace
