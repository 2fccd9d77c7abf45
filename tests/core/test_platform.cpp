#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/Chronometer.h"
#include "core/Random.h"

using namespace Varnex;

TEST(Random, FixedSeedGivesTheClassicSequence) {
  SetRandomSeed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(VeskRand(), e);
  SetRandomSeed(1);
  EXPECT_EQ(VeskRand(), 41);
}

TEST(Random, LongDrawCoversTheWholeRange) {
  SetRandomSeed(12345);
  int lo = VeskRandMax, hi = 0;
  for (int i = 0; i < 2000000; ++i) {
    const int r = VeskRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, VeskRandMax);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 32767);
}

TEST(Random, SeedingOnceLeavesAnExplicitSeedRunning) {
  SetRandomSeed(1);
  EXPECT_EQ(VeskRand(), 41);
  SeedRandomOnce();
  SeedRandomOnce();
  EXPECT_EQ(VeskRand(), 18467);
}

namespace {
// What nbThreads threads drawing nbDraws values each at once drew between
// them, sorted.
std::vector<int> DrawInThreads(int nbThreads, int nbDraws) {
  std::vector<std::vector<int>> drawn(nbThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < nbThreads; ++t)
    threads.emplace_back([&drawn, t, nbDraws] {
      for (int i = 0; i < nbDraws; ++i) drawn[t].push_back(VeskRand());
    });
  for (std::thread& th : threads) th.join();
  std::vector<int> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  return all;
}
}  // namespace

TEST(Random, ThreadsShareOneSequence) {
  constexpr int kThreads = 4, kDraws = 20000;
  SetRandomSeed(7);
  std::vector<int> reference(kThreads * kDraws);
  for (int& r : reference) r = VeskRand();
  SetRandomSeed(7);
  const std::vector<int> all = DrawInThreads(kThreads, kDraws);
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(all, reference);  // every step of the generator taken exactly once
}

// DREL_SEED is read once per process, so these run in a fresh child process.
TEST(RandomDeathTest, EnvironmentSeedFixesARun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DREL_SEED", "1", 1);
        SeedRandomOnce();
        std::exit(VeskRand() == 41 && VeskRand() == 18467 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("DREL_SEED", "12abc", 1);
        SeedRandomOnce();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

// Without DREL_SEED the clock gives the seed, set as DREL_SEED would set it:
// seeding again with the seed reported repeats the sequence.
TEST(RandomDeathTest, AClockSeedRepeatsWhenSetAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DREL_SEED");
        const std::uint32_t seed = SeedRandomOnce();
        const int first = VeskRand();
        const int second = VeskRand();
        SetRandomSeed(seed);
        std::exit(GetRandomSeed() == seed && VeskRand() == first && VeskRand() == second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {
// Several threads make the process's first draws at once; true when they
// drew the seed-1 sequence between them and an explicit seed still wins.
bool FirstDrawsOfThreadsFollowSeedOne() {
  constexpr int kThreads = 4;
  constexpr int kDraws = 500;
  const std::vector<int> all = DrawInThreads(kThreads, kDraws);
  // The seed-1 sequence, by the recurrence itself.
  std::vector<int> expected;
  std::uint32_t state = 1;
  for (int i = 0; i < kThreads * kDraws; ++i) {
    state = state * 214013u + 2531011u;
    expected.push_back(static_cast<int>((state >> 16) & 0x7fff));
  }
  std::sort(expected.begin(), expected.end());
  const bool sequence = all == expected;
  SetRandomSeed(1);
  return sequence && VeskRand() == 41;
}
}  // namespace

// The environment is looked at on first use, whatever that use is: here
// the first draws.
TEST(RandomDeathTest, EnvironmentSeedIsAppliedAtTheFirstDraw) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DREL_SEED", "1", 1);
        std::exit(FirstDrawsOfThreadsFollowSeedOne() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Random, InvalidEnvironmentSeedIsReportedInTheChild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message goes to standard output; the death test checks stderr, so the
  // child copies it there.
  EXPECT_EXIT(
      {
        setenv("DREL_SEED", "-5", 1);
        std::cout.rdbuf(std::cerr.rdbuf());
        SeedRandomOnce();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "DREL_SEED: ignoring \"-5\"");
}

TEST(Chronometer, ElapsedTimeFollowsTheSteadyClock) {
  Chronometer c;
  const float t0 = c.ElapsedSeconds();
  EXPECT_GE(t0, 0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const float t1 = c.ElapsedSeconds();
  EXPECT_GE(t1, 0.059f);
  EXPECT_GE(c.ElapsedSeconds(), t1);
  c.Restart();
  EXPECT_LT(c.ElapsedSeconds(), t1);

  long previous = Chronometer::SteadyTicks();
  for (int i = 0; i < 1000; ++i) {
    const long now = Chronometer::SteadyTicks();
    ASSERT_GE(now, previous);
    previous = now;
  }
}
