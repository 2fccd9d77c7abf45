#include "core/Random.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace Varnex {

namespace {
// The generator's 32-bit state in the low word; kUnchecked, set until the
// first use, says DREL_SEED has not been looked at yet. Keeping the flag in
// the state word lets each draw test it in the load it needs anyway, so the
// check costs nothing once done (static initialisers run in an unspecified
// order, so it cannot be done "at start-up").
constexpr std::uint64_t kUnchecked = std::uint64_t{1} << 32;
constexpr std::uint64_t kStateMask = 0xffffffffu;
std::atomic<std::uint64_t> gRandState{kUnchecked | 1u};
std::atomic<bool> gRandSeeded{false};
std::once_flag gEnvSeedOnce;
// The seed the generator was last seeded with.
std::atomic<std::uint32_t> gSeedInForce{1};

void Seed(std::uint32_t seed) {
  gRandState.store(seed, std::memory_order_relaxed);
  gSeedInForce.store(seed, std::memory_order_relaxed);
  gRandSeeded.store(true);
}

// Nanoseconds of the calendar clock mixed with the process id (the
// splitmix64 finaliser spreads every input bit over the result), so that
// processes started in the same second, or at the same instant on two
// machines, start from different seeds.
std::uint32_t ClockAndProcessSeed() {
  const auto ns = std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
  std::uint64_t x = static_cast<std::uint64_t>(ns) ^ (static_cast<std::uint64_t>(getpid()) << 40);
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

// Reads DREL_SEED strictly: the whole text, a decimal number in 0..2^32-1.
bool ReadEnvSeed(std::uint32_t& seed) {
  const char* text = std::getenv("DREL_SEED");
  if (text == nullptr) return false;
  const std::string s(text);
  bool ok = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  unsigned long long value = 0;
  if (ok) {
    errno = 0;
    value = std::strtoull(s.c_str(), nullptr, 10);
    ok = errno == 0 && value <= 0xffffffffULL;
  }
  if (!ok) {
    std::cout << "DREL_SEED: ignoring \"" << s
              << "\" (expected a whole number from 0 to 4294967295)" << std::endl;
    return false;
  }
  seed = static_cast<std::uint32_t>(value);
  return true;
}

// At the first use: a run with DREL_SEED set is seeded from it; otherwise
// the state stays as it is. Either way the flag is cleared.
void ApplyEnvSeed() {
  std::call_once(gEnvSeedOnce, [] {
    std::uint32_t seed;
    if (ReadEnvSeed(seed)) {
      Seed(seed);
    } else {
      gRandState.fetch_and(kStateMask, std::memory_order_relaxed);
    }
  });
}
}  // namespace

int VeskRand() {
  std::uint64_t s = gRandState.load(std::memory_order_relaxed);
  for (;;) {
    if (s & kUnchecked) {
      ApplyEnvSeed();
      s = gRandState.load(std::memory_order_relaxed);
      continue;
    }
    // One atomic step per draw, so threads that share the generator never
    // draw the same value; with one thread the sequence is that of the seed.
    const std::uint32_t next = static_cast<std::uint32_t>(s) * 214013u + 2531011u;
    if (gRandState.compare_exchange_weak(s, next, std::memory_order_relaxed))
      return static_cast<int>((next >> 16) & 0x7fffu);
  }
}

std::uint32_t SeedRandomOnce() {
  ApplyEnvSeed();
  bool expected = false;
  if (gRandSeeded.compare_exchange_strong(expected, true)) Seed(ClockAndProcessSeed());
  return GetRandomSeed();
}

void SetRandomSeed(std::uint32_t seed) {
  ApplyEnvSeed();
  Seed(seed);
}

std::uint32_t GetRandomSeed() { return gSeedInForce.load(std::memory_order_relaxed); }

}  // namespace Varnex
