/*
 * Checks the tree of parameter types and the clocks that order changes. Types link to their
 * parent, and a descendant query is answered along that link up to the root. Clocks take their
 * stamps from one process-wide counter, so the clicks of different clocks, also in different
 * threads, can be compared. The tests move that counter and the trace level, both shared with the
 * rest of the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/RefParType.h"

using namespace Varnex;

TEST(RefParType, DescendantRelation) {
  RefParType* root = gRefParTypeVarnex;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "Varnex++");
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(GetRefParTypeVarnex(), root);  // one node for the whole process

  // Each node is given its parent's address, so parents are declared before their children and are
  // destroyed after them.
  const RefParType crystal(gRefParTypeVarnex, "Crystal");
  const RefParType cell(&crystal, "Unit Cell");
  const RefParType length(&cell, "Length");
  const RefParType scatterer(gRefParTypeVarnex, "Scatterer");
  const RefParType other("Another root");
  // Same depth as "Unit Cell" on another branch, and a kind of the other tree.
  const RefParType position(&scatterer, "Position");
  const RefParType otherChild(&other, "Child");

  struct Case {
    const RefParType* node;
    // May be null, for which the expected answer is false.
    const RefParType* type;
    bool expected;
  } cases[] = {
      {&length, &length, true},    {&length, &cell, true},       {&length, &crystal, true},
      {&length, root, true},       {&crystal, root, true},       {root, root, true},
      {root, &crystal, false},     {&cell, &length, false},      {&length, &scatterer, false},
      {&length, nullptr, false},   {&other, root, false},        {root, &other, false},
      {&length, &position, false}, {&position, &scatterer, true}, {&position, &cell, false},
      {&otherChild, &other, true}, {&otherChild, root, false},   {&other, &otherChild, false},
  };
  // Depth counts the steps from the root: Crystal is 1, Unit Cell 2, Length 3.
  EXPECT_EQ(length.GetDepth(), 3u);
  EXPECT_EQ(otherChild.GetDepth(), 1u);
  // The traced form (level 1 and below) gives the same answers.
  for (const int level : {11, 0}) {
    // Level 11 keeps the query quiet and level 0 makes it trace. The old level is put back after
    // the loop, which a failed EXPECT does not leave early.
    const int old = gDebugLevelActive.exchange(level);
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
      EXPECT_EQ(c.node->IsDescendantFromOrSameAs(c.type), c.expected)
          << c.node->GetName() << " under " << (c.type ? c.type->GetName() : "null")
          << " at trace level " << level;
    const std::string trace = testing::internal::GetCapturedStdout();
    gDebugLevelActive = old;
    // Shows that the traced path really ran at level 0 and did not run at level 11.
    EXPECT_EQ(trace.find("IsDescendantFromOrSameAs") != std::string::npos, level == 0);
  }
}

TEST(RefinableObjClock, Ordering) {
  RefinableObjClock fresh1, fresh2, a, b;
  // Clocks that were never clicked are equal: neither is older nor newer.
  EXPECT_FALSE(fresh1 < fresh2);
  EXPECT_FALSE(fresh1 > fresh2);
  a.Click();
  b.Click();
  EXPECT_TRUE(fresh1 < a);
  EXPECT_TRUE(a > fresh1);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_FALSE(b < a);

  RefinableObjClock copy = b;  // raising a clock to another's stamp
  EXPECT_FALSE(copy < b);
  EXPECT_FALSE(copy > b);
  a = b;
  EXPECT_FALSE(a < b);

  // Reset puts the clock back to the never-clicked state, older than any clicked clock.
  b.Reset();
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(b < fresh1);
}

TEST(RefinableObjClock, LaterClickIsNewerAcrossTheLowWordWrap) {
  std::uint64_t now = gRefinableObjClockCounter.load();
  // One below the largest 32-bit value, so the next two clicks give 0xffffffff and 0x100000000. A
  // comparison of the low 32 bits alone would see b as 0 and call it older than a.
  const std::uint64_t target = 0xffffffffULL - 1;
  // Only ever move the counter forward.
  while (now < target && !gRefinableObjClockCounter.compare_exchange_weak(now, target)) {
  }
  if (gRefinableObjClockCounter.load() > 0xffffffffULL)
    GTEST_SKIP() << "counter already past the low word";
  RefinableObjClock a, b;
  a.Click();
  b.Click();
  EXPECT_EQ(a.GetStamp(), 0xffffffffULL);
  EXPECT_EQ(b.GetStamp(), 0x100000000ULL);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
}

TEST(RefinableObjClock, ConcurrentClicksNeverShareAStamp) {
  constexpr int kThreads = 4, kClicks = 20000;
  std::vector<std::vector<std::uint64_t>> stamps(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&stamps, t] {
      // Each thread has its own clock and its own vector in stamps, so the counter is the only
      // thing they share.
      RefinableObjClock c;
      for (int i = 0; i < kClicks; ++i) {
        c.Click();
        stamps[t].push_back(c.GetStamp());
      }
    });
  for (std::thread& th : threads) th.join();
  std::vector<std::uint64_t> all;
  for (const auto& s : stamps) {
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  // After sorting, equal stamps would be neighbours, so finding no equal pair means that all 80000
  // differ.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}
