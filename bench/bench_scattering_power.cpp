// Per-reflection factors of an atomic power, and the rebuild of a crystal-wide
// component list, both on the path of every structure-factor recomputation.
#include <benchmark/benchmark.h>

#include <iostream>

#include "diffraction/ScatteringData.h"
#include "model/ScatteringPower.h"

namespace {

class BenchData : public Varnex::ScatteringData {
 public:
  explicit BenchData(long n) {
    mRadiation.SetWavelength(1.5406f);
    mNbRefl = n;
    mSinThetaLambda.resize(n);
    for (long i = 0; i < n; ++i) mSinThetaLambda(i) = 0.8f * static_cast<float>(i) / static_cast<float>(n);
  }
  BenchData* CreateCopy() const override { return new BenchData(mNbRefl); }
  const Varnex::Radiation& GetRadiation() const override { return mRadiation; }

 protected:
  // sin(theta)/lambda is given, not computed from a crystal.
  void CalcSinThetaLambda() const override {}

 private:
  Varnex::Radiation mRadiation;
};

void BM_XrayScatteringFactor(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  BenchData data(state.range(0));
  Varnex::ScatteringPowerAtom fe("Fe1", "Fe", 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(fe.GetScatteringFactor(data).data());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XrayScatteringFactor)->Arg(1000)->Arg(20000);

void BM_TemperatureFactor(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  BenchData data(state.range(0));
  Varnex::ScatteringPowerAtom fe("Fe1", "Fe", 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(fe.GetTemperatureFactor(data).data());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TemperatureFactor)->Arg(20000);

// Reset, then append each scatterer's list, as a crystal does at every trial.
void BM_ComponentListRebuild(benchmark::State& state) {
  Varnex::gDebugLevelActive = 11;
  const long nbScatterer = state.range(0);
  Varnex::ScatteringComponentList atom(1);
  Varnex::ScatteringComponentList crystal;
  for (auto _ : state) {
    crystal.Reset();
    for (long i = 0; i < nbScatterer; ++i) crystal += atom;
    benchmark::DoNotOptimize(crystal.GetNbComponent());
  }
  state.SetItemsProcessed(state.iterations() * nbScatterer);
}
BENCHMARK(BM_ComponentListRebuild)->Arg(100)->Arg(1000);

}  // namespace
