#ifndef VARNEX_CORE_RANDOM_H
#define VARNEX_CORE_RANDOM_H
// The library's random-number generator: integers 0..32767, which callers
// scale as r / 32767.0 so that both ends occur. One 15-bit linear
// congruential generator per process (the classic C-library recurrence, so a
// given seed gives the same sequence everywhere); worker threads may share it.
//
// Seeding: the generator is seeded once per process. The first
// SeedRandomOnce() seeds it from a nanosecond clock mixed with the process
// id, so that runs started together differ; later calls leave it running, so
// nested optimisations and several optimisation objects do not restart the
// sequence. The environment variable DREL_SEED (a decimal integer
// 0..4294967295), when set, fixes the seed for a run instead; a seed taken
// from the clock is set exactly as DREL_SEED would set it, so running again
// with DREL_SEED at the seed in force repeats the run. SetRandomSeed(n)
// fixes it for tests. Unseeded, the generator starts from seed 1.
#include <cstdint>

namespace Varnex {

constexpr int VeskRandMax = 32767;

// Next value, 0..VeskRandMax.
int VeskRand();

// Seeds from the clock (or DREL_SEED) the first time only; returns the seed
// in force.
std::uint32_t SeedRandomOnce();

// Sets the state to `seed` and counts as the process's seeding.
void SetRandomSeed(std::uint32_t seed);

// The seed the generator was last seeded with (1 before any seeding).
std::uint32_t GetRandomSeed();

}  // namespace Varnex

#endif
