// Checked element access against walking the raw data() pointer: the cost
// that hot loops (structure factors, profiles, distance tables) avoid by
// taking data().
#include <benchmark/benchmark.h>

#include "core/VeskVector.h"

using namespace Varnex;

namespace {

// Fills through data() so the set-up skips the checked access. Values repeat every 17 elements
// from 0 to 4 in steps of 0.25 (element 20 holds 3 * 0.25 = 0.75), which floats hold exactly.
VeskVector<float> Filled(long n) {
  VeskVector<float> v(n);
  float* p = v.data();
  for (long i = 0; i < n; ++i) p[i] = static_cast<float>(i % 17) * 0.25f;
  return v;
}

void BM_VectorCheckedRead(benchmark::State& state) {
  const VeskVector<float> v = Filled(state.range(0));
  for (auto _ : state) {
    float s = 0;
    for (long i = 0; i < v.size(); ++i) s += v(i);
    // Makes the sum count as used; otherwise the compiler could drop the whole loop.
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorPointerRead(benchmark::State& state) {
  const VeskVector<float> v = Filled(state.range(0));
  for (auto _ : state) {
    float s = 0;
    // Taken inside the timed loop, so each pass pays for one data() call. The bound still calls
    // size(), as in the checked version, leaving element access as the difference.
    const float* p = v.data();
    for (long i = 0; i < v.size(); ++i) s += p[i];
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A multiply-add update, the shape of most inner loops.
void BM_VectorCheckedUpdate(benchmark::State& state) {
  VeskVector<float> a = Filled(state.range(0));
  const VeskVector<float> b = Filled(state.range(0));
  for (auto _ : state) {
    // Halving keeps repeated passes bounded: a approaches 2 * b, so where b is 4 it goes 4, 6, 7,
    // 7.5 and never passes 8.
    for (long i = 0; i < a.size(); ++i) a(i) = a(i) * 0.5f + b(i);
    // Forces the stores to memory to count as visible, since no result is read back.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorPointerUpdate(benchmark::State& state) {
  VeskVector<float> a = Filled(state.range(0));
  const VeskVector<float> b = Filled(state.range(0));
  for (auto _ : state) {
    float* pa = a.data();
    const float* pb = b.data();
    for (long i = 0; i < a.size(); ++i) pa[i] = pa[i] * 0.5f + pb[i];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MatrixCheckedRead(benchmark::State& state) {
  const long n = state.range(0);
  VeskMatrix<float> m(n, n);
  m = 1.5f;
  for (auto _ : state) {
    float s = 0;
    for (long i = 0; i < n; ++i)
      for (long j = 0; j < n; ++j) s += m(i, j);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_MatrixPointerRead(benchmark::State& state) {
  const long n = state.range(0);
  VeskMatrix<float> m(n, n);
  m = 1.5f;
  for (auto _ : state) {
    float s = 0;
    const float* p = m.data();
    // One flat loop stands in for the two nested ones, relying on the n * n elements being
    // contiguous.
    for (long i = 0; i < n * n; ++i) s += p[i];
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

}  // namespace

BENCHMARK(BM_VectorCheckedRead)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_VectorPointerRead)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_VectorCheckedUpdate)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_VectorPointerUpdate)->Arg(1 << 10)->Arg(1 << 16);
// Sides 32 and 256 give 1024 and 65536 elements, the same counts as the vector runs.
BENCHMARK(BM_MatrixCheckedRead)->Arg(32)->Arg(256);
BENCHMARK(BM_MatrixPointerRead)->Arg(32)->Arg(256);
