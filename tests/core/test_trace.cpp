/*
 * Checks which trace statements print, what they print and how they move the indent depth. A
 * statement prints when its level is at least the active one and its thread is not silenced. Tests
 * set the active level through TraceLevel, then capture standard output and compare the text.
 * Level and depth are process-wide, while silencing belongs to one thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/Trace.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// Sets the active level and a zero indent for one test and restores both when it goes out of
// scope, also when an ASSERT returns early.
struct TraceLevel {
  explicit TraceLevel(int active) : mSaved(gDebugLevelActive.load()), mIndent(gDebugIndent.load()) {
    gDebugLevelActive = active;
    gDebugIndent = 0;
  }
  ~TraceLevel() {
    gDebugLevelActive = mSaved;
    gDebugIndent = mIndent;
  }
  int mSaved;
  unsigned int mIndent;
};

}  // namespace

TEST(Trace, DefaultThresholdPrintsLevelTenOnly) {
  TraceLevel t(10);
  DrelTest::CoutCapture cap;
  DebugMessage(5, "hidden");
  // Must stay directly above the traced statement, whose line number it works out.
  const int line = __LINE__ + 1;
  DebugMessage(10, "shown " << 42);
  EXPECT_EQ(cap.raw(), "%DEBUG:10  shown 42 (at tests/core/test_trace.cpp," + std::to_string(line) + ")\n");
}

TEST(Trace, EnterExitLinesAndIndentation) {
  TraceLevel t(0);
  // Starting at depth 1 shows the indent of two spaces per level. Enter prints and then deepens,
  // exit steps back and then prints, so both lines stand at the same indent with the inner one two
  // spaces further in.
  gDebugIndent = 1;
  DrelTest::CoutCapture cap;
  DebugEnter(2, "InvertMatrix()");
  EXPECT_EQ(gDebugIndent.load(), 2u);
  DebugMessage(0, "inner");
  DebugExit(2, "InvertMatrix()");
  EXPECT_EQ(gDebugIndent.load(), 1u);
  // Line numbers vary with edits; compare each line up to its number.
  const std::string out = cap.raw();
  const std::string at = " (at tests/core/test_trace.cpp,";
  const std::string lines[] = {"  %DEBUG:2 <InvertMatrix()" + at, "    %DEBUG:0  inner" + at,
                               "  %DEBUG:2 \\InvertMatrix()>" + at};
  size_t pos = 0;
  for (const std::string& expected : lines) {
    ASSERT_EQ(out.compare(pos, expected.size(), expected), 0) << out;
    // The ")" in the function name is not followed by a line break, so this finds the end of the
    // line.
    pos = out.find(")\n", pos);
    ASSERT_NE(pos, std::string::npos) << out;
    pos += 2;
  }
  // Nothing may follow the three lines.
  EXPECT_EQ(pos, out.size()) << out;
}

// The depth is unsigned, so stepping below zero would wrap to a huge indent.
TEST(Trace, ExitAtDepthZeroStaysAtZero) {
  TraceLevel t(0);
  DrelTest::CoutCapture cap;
  DebugExit(0, "f");
  EXPECT_EQ(gDebugIndent.load(), 0u);
  EXPECT_EQ(cap.raw().rfind("%DEBUG:0 \\f> (at ", 0), 0u) << cap.raw();
}

TEST(Trace, FilteredStatementsDoNotChangeDepthNorEvaluateText) {
  TraceLevel t(3);
  DrelTest::CoutCapture cap;
  int evaluated = 0;
  // Counts how often a message text is evaluated; a filtered statement must not evaluate it at
  // all.
  auto touch = [&]() { ++evaluated; return "x"; };
  DebugEnter(2, touch());
  DebugExit(2, touch());
  DebugMessage(1, touch());
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(gDebugIndent.load(), 0u);
  EXPECT_EQ(cap.raw(), "");
  DebugMessage(3, "three");
  EXPECT_NE(cap.raw().find("%DEBUG:3  three"), std::string::npos);
}

TEST(Trace, InitCopiesUserLevel) {
  TraceLevel t(0);
  // TraceLevel does not cover the user level, so it is saved and restored by hand.
  const int saved = gDebugLevel;
  gDebugLevel = 7;
  InitDebugLevels();
  EXPECT_EQ(gDebugLevelActive.load(), 7);
  gDebugLevel = saved;
}

// A silenced thread writes nothing at any level, and neither its indent nor
// the levels change; another thread traces meanwhile; nested silencers
// restore what was.
TEST(Trace, SilencerMutesOnlyTheCallingThread) {
  TraceLevel t(0);
  DrelTest::CoutCapture cap;
  {
    TraceSilencer outer;
    {
      TraceSilencer inner;
      // Has no matching exit: had it counted, the depth checked below would be 1.
      DebugEnter(10, "hidden");
    }
    // The inner silencer is gone, but the outer one must still mute this thread.
    DebugMessage(10, "hidden");
    EXPECT_FALSE(DebugLevelOn(10));
    bool otherOn = false;
    std::thread other([&] {
      otherOn = DebugLevelOn(0);
      DebugMessage(0, "other thread");
    });
    // Joining before otherOn is read makes the plain bool enough.
    other.join();
    EXPECT_TRUE(otherOn);
    EXPECT_EQ(gDebugLevelActive.load(), 0);
    EXPECT_EQ(gDebugIndent.load(), 0u);
  }
  DebugMessage(0, "after");
  const std::string out = cap.raw();
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  EXPECT_NE(out.find("%DEBUG:0  other thread"), std::string::npos) << out;
  EXPECT_NE(out.find("%DEBUG:0  after"), std::string::npos) << out;
}
