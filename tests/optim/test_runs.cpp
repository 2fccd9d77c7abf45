// Whole runs of simulated annealing and parallel tempering: finding a known
// minimum, budget accounting, stopping, restoring the best configuration,
// errors inside a trial, nested runs, the history file and periodic saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RefParType.h"
#include "optim/GlobalOptimObj.h"
#include "optim_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::TestCostObj;

namespace {

enum { SIMULATED_ANNEALING = 0, PARALLEL_TEMPERING = 1 };

// Fields of a line separated by single blanks (two blanks give an empty field).
std::vector<std::string> Fields(const std::string& line) {
  // Starts with one empty field, so out.back() is valid from the first character. "7 0 2 1.5  0.1
  // 0.2" gives seven fields with an empty one at index 4, and a blank at the end of a line would
  // add one more empty field.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ' ')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The length test comes first, so a name that is too short gives false instead of a read past its
// end.
bool IsDigits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The numbers that follow each occurrence of `key` in a text.
std::vector<float> NumbersAfter(const std::string& text, const std::string& key) {
  // strtof skips blanks after the key and stops at the first character that cannot belong to a
  // number, so the text behind the number does no harm.
  std::vector<float> out;
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1))
    out.push_back(std::strtof(text.c_str() + p + key.size(), nullptr));
  return out;
}

// The search moves on by one character after a hit, so overlapping matches would count too; the
// messages looked for here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// ---- finding the global minimum -------------------------------------------

struct SearchCase {
  const char* label;
  int algorithm;
  // Copied to a local before the run, because Optimize takes the budget by reference and lowers it
  // as trials are made.
  long budget;
};

// One test per SearchCase, so both algorithms face the same landscape, the same seed and the same
// limits.
class GlobalMinimum : public testing::TestWithParam<SearchCase> {};

TEST_P(GlobalMinimum, IsFoundWithAFixedSeed) {
  const SearchCase& c = GetParam();
  // The seed makes the random path repeatable. Whether the minimum is reached depends on seed,
  // schedule and budget together, so a change to one of them can call for new values of the
  // others.
  DrelTest::FixSeed(2024);
  MonteCarloObj opt(true);
  TestCostObj obj("landscape", {1.7f, -2.3f}, {0.15f});
  opt.AddRefinableObj(obj);
  const float startCost = obj.Cost();
  ASSERT_GT(startCost, 10.f) << "the search starts in a local well far from the minimum";
  // Annealing with exponential schedules; tempering with the defaults.
  if (c.algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 3, 0.003f, 3, 8, 0.125f);
  long budget = c.budget;
  opt.Optimize(budget, true, 0);
  // The distance is checked as well as the cost, so a low cost in the wrong place does not pass.
  EXPECT_LT(obj.MaxDistanceFromMinimum(), 0.05f);
  EXPECT_LT(obj.Cost(), 0.05f);
  // The best configuration is the one in place at the end.
  EXPECT_FLOAT_EQ(opt.GetBestCost(), obj.Cost());
  EXPECT_FLOAT_EQ(opt.GetCurrentCost(), obj.Cost());
  EXPECT_FALSE(opt.IsOptimizing());
  EXPECT_FALSE(obj.IsInOptimization());
}

INSTANTIATE_TEST_SUITE_P(Optimizer, GlobalMinimum,
                         testing::Values(SearchCase{"annealing", SIMULATED_ANNEALING, 100000},
                                         SearchCase{"tempering", PARALLEL_TEMPERING, 60000}),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                           // The label ends the test name, as in
                           // Optimizer/GlobalMinimum.IsFoundWithAFixedSeed/annealing. GoogleTest
                           // accepts only letters, digits and underscores here, and the names must
                           // differ.
                           return std::string(info.param.label);
                         });

// ---- budget accounting ----------------------------------------------------

TEST(TrialBudget, IsCountedAsEachAlgorithmSays) {
  // In each row expectedTrials + budgetLeft equals budget. For tempering with 1000, three cycles
  // make 900 trials and leave 100, so a fourth cycle runs in full: 1200 trials and -200 left. A
  // budget of zero or less starts no trial and comes back unchanged.
  struct Case {
    int algorithm;
    long budget;
    long expectedTrials;
    long budgetLeft;
  } cases[] = {
      {SIMULATED_ANNEALING, 1000, 1000, 0},
      {SIMULATED_ANNEALING, 1, 1, 0},
      {SIMULATED_ANNEALING, 0, 0, 0},
      {SIMULATED_ANNEALING, -5, 0, -5},
      // Parallel tempering runs whole cycles of 30 worlds x 10 trials.
      {PARALLEL_TEMPERING, 1000, 1200, -200},
      {PARALLEL_TEMPERING, 300, 300, 0},
      {PARALLEL_TEMPERING, 3000, 3000, 0},
      {PARALLEL_TEMPERING, 1, 300, -299},
      {PARALLEL_TEMPERING, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " budget " << c.budget);
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    // Made anew for each row, so mNbMoves counts the trials of that row alone.
    TestCostObj obj("budget", {1.f}, {0.5f});
    opt.AddRefinableObj(obj);
    if (c.algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(4, 1, 0.01f, 4, 8, 0.1f);
    long budget = c.budget;
    // The costs here do not get down to -1, so the budget is what ends the run.
    opt.Optimize(budget, true, -1);
    EXPECT_EQ(obj.mNbMoves, c.expectedTrials);
    EXPECT_EQ(budget, c.budgetLeft);
  }
}

TEST(TrialBudget, LaterCallsGoOnWithWhatIsLeft) {
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("batch", {1.f}, {});
  opt.AddRefinableObj(obj);
  // Set once, outside the loop: the later calls must see the -200 left by the first one, not a
  // fresh 1000.
  long budget = 1000;
  for (int run = 0; run < 5; ++run) opt.Optimize(budget, true, -1);
  // The first call uses four cycles (1200 trials); the others find none left.
  EXPECT_EQ(obj.mNbMoves, 1200);
  EXPECT_EQ(budget, -200);
}

TEST(TrialBudget, ZeroBudgetRestoresTheStartAndPrintsTheClosingLines) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    MonteCarloObj opt(true);
    TestCostObj obj("zero", {1.f}, {});
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    // The start value is compared exactly afterwards: restoring must bring back the same float,
    // not a close one.
    const float x = obj.mX[0];
    long budget = 0;
    DrelTest::CoutCapture cap;
    // The second argument is false because the closing lines are looked for in the captured
    // output.
    opt.Optimize(budget, false, 0);
    EXPECT_EQ(obj.mX[0], x);
    EXPECT_EQ(obj.mNbMoves, 0);
    EXPECT_NE(cap.str().find("Elapsed time : "), std::string::npos);
  }
}

// ---- stopping -------------------------------------------------------------

TEST(Stopping, FinalCostAboveTheStartEndsAfterOneAnnealingTrialOrCycle) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("final", {1.f}, {});
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    long budget = 100000;
    DrelTest::CoutCapture cap;
    // A final cost of 1e6 lies above the start cost, so the first check already ends the run.
    // Annealing checks after a trial and makes 1 move; tempering checks after a cycle and makes
    // 300.
    opt.Optimize(budget, false, 1e6f);
    if (algorithm == SIMULATED_ANNEALING) {
      EXPECT_EQ(obj.mNbMoves, 1);
      // The two algorithms close with different texts, a full stop here and a colon for tempering,
      // so each branch looks for its own.
      EXPECT_NE(cap.str().find("\n\nRefinement Stopped.\n"), std::string::npos);
    } else {
      EXPECT_EQ(obj.mNbMoves, 300);
      EXPECT_NE(cap.str().find("\n\nRefinement Stopped:"), std::string::npos);
    }
  }
}

TEST(Stopping, StopRequestEndsAfterTheTrialOrTheCycle) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("stop", {1.f, 2.f}, {});
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    // The request arrives during the 457th move.
    obj.mOnMove = [&opt](TestCostObj& o) {
      EXPECT_TRUE(opt.IsOptimizing());
      // The equality makes the request go out once. Annealing ends with that trial, at 457;
      // tempering is then in its second cycle, trials 301 to 600, and completes it.
      if (o.mNbMoves == 457) opt.StopAfterCycle();
    };
    long budget = 100000;
    opt.Optimize(budget, true, -1);
    EXPECT_EQ(obj.mNbMoves, algorithm == SIMULATED_ANNEALING ? 457 : 600);
    // Trials that were not made stay in the budget: 99543 for annealing and 99400 for tempering.
    EXPECT_EQ(budget, 100000 - obj.mNbMoves);
    EXPECT_FALSE(opt.IsOptimizing());
    EXPECT_FLOAT_EQ(obj.Cost(), opt.GetBestCost()) << "best configuration in place";
    // The flag was cleared: a new run goes to its budget.
    obj.mOnMove = nullptr;
    // The counter belongs to the object and goes on across runs, so it is reset for the second
    // count.
    obj.mNbMoves = 0;
    // Two whole tempering cycles, so both algorithms use it up exactly and one expected count
    // serves for both.
    budget = 600;
    opt.Optimize(budget, true, -1);
    EXPECT_EQ(obj.mNbMoves, 600);
  }
}

// ---- stagnation handling --------------------------------------------------

TEST(Stagnation, RevertsThenRestartsWhenNoNewBestIsFound) {
  // A flat cost never gives a new best configuration.
  {
    SCOPED_TRACE("annealing");
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("flat", {1.f}, {});
    obj.mFlatCost = true;
    opt.AddRefinableObj(obj);
    // The last argument is the number of trials without a new best that is allowed before the run
    // goes back to the best configuration.
    opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1, 0, 0, 100);
    // Reports come 101 trials apart: 102 + 8 x 101 = 910 is the ninth, and a tenth would fall on
    // 1011, beyond this budget.
    long budget = 1000;
    DrelTest::CoutCapture cap;
    opt.Optimize(budget, false, -1);
    // Trials 102, 203, ..., 910: more than 100 trials since the best.
    EXPECT_EQ(Count(cap.str(), "101 trials since best configuration. Going back to Best config.\n"),
              9u);
    EXPECT_EQ(obj.mNbMoves, 1000);
  }
  {
    SCOPED_TRACE("tempering");
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("flat", {1.f}, {});
    obj.mFlatCost = true;
    opt.AddRefinableObj(obj);
    // This call is here for its last argument, the limit of 1000 trials, which tempering uses as
    // well. The next call then selects tempering, so the two must stay in this order.
    opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1, 0, 0, 1000);
    opt.SetAlgorithmParallTempering(4, 1, 1e-6f, 3, 8, 0.125f);
    // At one report per 3000 trials this gives five reports, which the counts below split into 2
    // reverts and 3 restarts.
    long budget = 15000;
    DrelTest::CoutCapture cap;
    opt.Optimize(budget, false, -1);
    const std::string out = cap.str();
    // Five reports: the first two revert, every later one restarts.
    EXPECT_EQ(Count(out, "\nMore than 1000trials since best!: reverting all worlds to best config\n"),
              2u);
    EXPECT_EQ(Count(out, "\nMore than 1000trials since best!: Again!!! Restart from random config\n"),
              3u);
    EXPECT_EQ(obj.mNbMoves, 15000);
  }
}

// ---- errors inside a trial ------------------------------------------------

TEST(Errors, ATrialThatThrowsLeavesTheObjectIdle) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    // The history file is opened by a relative name. A new folder for each algorithm keeps the
    // plain name free; in a shared one the second run would write to a file with a number in its
    // name.
    DrelTest::TempDir dir;
    MonteCarloObj opt(true);
    TestCostObj obj("throwing", {1.f}, {});
    // The sub-object is there to show that the error path also ends the optimisation state of
    // objects below the one that was added.
    TestCostObj sub("sub", {1.f}, {});
    obj.AddSubRefObj(sub);
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    // Choice 3 writes a line for every trial, accepted or not, which makes the line count below
    // exact.
    opt.GetHistoryOption().SetChoice(3);
    obj.mOnMove = [](TestCostObj& o) {
      EXPECT_TRUE(o.IsInOptimization());
      // Thrown from inside the move, so the run is left by stack unwinding and not by its normal
      // end. The checks after it show what is still cleaned up on that path.
      if (o.mNbMoves == 42) throw std::runtime_error("broken model");
    };
    long budget = 1000;
    EXPECT_THROW(opt.Optimize(budget, true, -1), std::runtime_error);
    EXPECT_FALSE(opt.IsOptimizing());
    EXPECT_FALSE(obj.IsInOptimization());
    EXPECT_FALSE(sub.IsInOptimization());
    // The history written before the error is complete on disk.
    std::ifstream history("GlobalOptim_history.out");
    std::string line;
    int lines = 0;
    while (std::getline(history, line)) ++lines;
    // One header line and 41 trials: move 42 threw before its own line was written. The optimiser
    // still exists here, so the lines must have reached the disk without help from its destructor.
    EXPECT_EQ(lines, 42);
    // The object can run again.
    obj.mOnMove = nullptr;
    budget = 300;
    // The callback is cleared first, as the counter passes 42 only once but the test is about a
    // plain second run. 300 is one whole tempering cycle.
    EXPECT_NO_THROW(opt.Optimize(budget, true, -1));
  }
}

// ---- a run started from inside another run's move --------------------------

TEST(Nesting, ARunInsideAMoveLeavesTheOuterRunAlone) {
  DrelTest::FixSeed();
  MonteCarloObj outer(true);
  TestCostObj outerObj("outer", {1.f}, {0.5f});
  TestCostObj innerObj("inner", {-2.f}, {});
  outer.AddRefinableObj(outerObj);
  // Annealing keeps the outer count at exactly 1000 trials; tempering would round it up to 1200
  // and change the number of inner runs.
  outer.SetAlgorithmSimulAnnealing(3, 1, 0.01f, 3, 8, 0.5f);
  outer.GetXMLAutoSaveOption().SetChoice(0);
  int innerRuns = 0;
  outerObj.mOnMove = [&](TestCostObj& o) {
    // True for moves 100, 200, ..., 1000 of the outer object, hence 10 inner runs. Each makes one
    // tempering cycle of 300 trials, which gives the 3000 inner moves checked below.
    if (o.mNbMoves % 100 != 0) return;
    // A private optimiser, as the molecule's conformation search builds one.
    MonteCarloObj inner(true);
    inner.AddRefinableObj(innerObj);
    inner.SetAlgorithmParallTempering(3, 100, 1, 3, 10, 0.1f);
    long innerBudget = 300;
    inner.Optimize(innerBudget, true, 0);
    EXPECT_EQ(innerBudget, 0);
    EXPECT_FALSE(inner.IsOptimizing());
    // The inner run has ended by now, and its end must clear its own state only: the outer run and
    // the object it is moving still count as busy.
    EXPECT_TRUE(outer.IsOptimizing());
    EXPECT_TRUE(o.IsInOptimization());
    ++innerRuns;
  };
  long budget = 1000;
  outer.Optimize(budget, true, -1);
  EXPECT_FALSE(outerObj.IsInOptimization());
  EXPECT_FALSE(innerObj.IsInOptimization());
  EXPECT_EQ(innerRuns, 10);
  EXPECT_EQ(outerObj.mNbMoves, 1000);
  EXPECT_EQ(innerObj.mNbMoves, 3000);
  EXPECT_EQ(budget, 0);
  EXPECT_FALSE(outer.IsOptimizing());
  EXPECT_FLOAT_EQ(outerObj.Cost(), outer.GetBestCost());
}

TEST(Nesting, AnInnerRunOnTheMovedObjectKeepsItInTheOuterRun) {
  // As the molecule does: its move runs a private search over itself.
  DrelTest::FixSeed();
  MonteCarloObj outer(true);
  TestCostObj obj("self", {1.f}, {});
  outer.AddRefinableObj(obj);
  outer.SetAlgorithmSimulAnnealing(3, 1, 0.01f, 3, 8, 0.5f);
  // The inner run moves the same object and so calls this callback again. The flag makes those
  // calls return at once; without it, an inner move that is a multiple of 250 would start yet
  // another run.
  bool inside = false;
  int innerRuns = 0;
  obj.mOnMove = [&](TestCostObj& o) {
    // The counter is shared by both runs, and each inner run adds 300. Outer trial 250 starts the
    // first and leaves the counter at 550; 750, 1250 and 1750 follow, at outer trials 450, 650 and
    // 850. The outer run ends with the counter at 2200, before the next multiple, so there are 4
    // inner runs.
    if (inside || o.mNbMoves % 250 != 0) return;
    inside = true;
    MonteCarloObj inner(true);
    inner.AddRefinableObj(o);
    long innerBudget = 300;
    inner.Optimize(innerBudget, true, 0);
    // Both runs mark the same object as in optimisation, so the end of the inner one must not take
    // away the mark of the outer one.
    EXPECT_TRUE(o.IsInOptimization()) << "the outer run still optimises the object";
    EXPECT_TRUE(outer.IsOptimizing());
    inside = false;
    ++innerRuns;
  };
  long budget = 1000;
  outer.Optimize(budget, true, -1);
  EXPECT_EQ(innerRuns, 4);
  EXPECT_EQ(budget, 0);
  EXPECT_FALSE(obj.IsInOptimization());
  EXPECT_FLOAT_EQ(obj.Cost(), outer.GetBestCost());
}

// ---- the history file -----------------------------------------------------

TEST(History, LinesHoldTrialWorldMarkCostAndValues) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    DrelTest::TempDir dir;
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("hist", {1.f}, {0.25f});
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    opt.GetHistoryOption().SetChoice(3);
    // One tempering cycle, so each of the 30 worlds appears once, with ten lines in a row. A
    // larger budget would break the n / 10 rule used below.
    long budget = 300;
    opt.Optimize(budget, true, -1);
    std::ifstream history("GlobalOptim_history.out");
    std::string line;
    ASSERT_TRUE(std::getline(history, line));
    EXPECT_EQ(line, "Trial World Accept OverallCost hist_x0 hist_p0 ");
    int n = 0;
    std::vector<int> marks(3, 0);
    while (std::getline(history, line)) {
      // trial, world, mark, cost, then two blanks before the first value.
      const std::vector<std::string> f = Fields(line);
      // An assertion that stops the test, as the lines below index up to f[6].
      ASSERT_EQ(f.size(), 7u) << line;
      EXPECT_EQ(f[4], "") << line;
      // Index 4 is left out because it is the empty field between the two blanks.
      for (int k : {0, 1, 2, 3, 5, 6}) ASSERT_FALSE(f[k].empty()) << line;
      EXPECT_EQ(std::stol(f[0]), algorithm == SIMULATED_ANNEALING ? n + 1 : n);
      EXPECT_EQ(std::stoi(f[1]), algorithm == SIMULATED_ANNEALING ? 0 : n / 10);
      // Mark 0 is a refused trial, 1 an accepted one and 2 a new best. The range check must stay
      // ahead of the use as an index into marks.
      const int mark = std::stoi(f[2]);
      ASSERT_TRUE(mark >= 0 && mark <= 2) << line;
      ++marks[mark];
      ++n;
    }
    EXPECT_EQ(n, 300);
    // Refused trials and new bests must both turn up, or the file would say little about the
    // marks.
    EXPECT_GT(marks[0], 0);
    EXPECT_GT(marks[2], 0);
  }
}

TEST(History, OnlyAcceptedOrBestLinesWithTheLowerChoices) {
  for (int choice : {1, 2}) {
    SCOPED_TRACE(choice);
    DrelTest::TempDir dir;
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    TestCostObj obj("hist", {1.f}, {});
    opt.AddRefinableObj(obj);
    opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    opt.GetHistoryOption().SetChoice(choice);
    long budget = 600;
    opt.Optimize(budget, true, -1);
    std::ifstream history("GlobalOptim_history.out");
    std::string line;
    // Drops the header line, which has no numbers to read.
    std::getline(history, line);
    int n = 0;
    while (std::getline(history, line)) {
      std::istringstream in(line);
      long trial;
      int world, mark;
      in >> trial >> world >> mark;
      // Choice 1 keeps new bests alone, while choice 2 keeps accepted trials too and drops the
      // refused ones.
      if (choice == 1) {
        EXPECT_EQ(mark, 2) << line;
      } else {
        EXPECT_NE(mark, 0) << line;
      }
      ++n;
    }
    // Without a line the loop above would pass without checking anything, and with 600 lines
    // nothing would have been left out.
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 600);
  }
}

// ---- periodic saves -------------------------------------------------------

std::vector<std::string> gSavedNames;
// A free function has no place for state of its own, so the names go to a global list that the
// tests clear before they run. Returning true tells the optimiser that the save worked, though
// nothing is written.
bool RecordSave(const std::string& fileName) {
  gSavedNames.push_back(fileName);
  return true;
}
// Records the name as well, so that the number of failed saves can be compared with the number of
// reports.
bool FailSave(const std::string& fileName) {
  gSavedNames.push_back(fileName);
  return false;
}

TEST(PeriodicSave, EveryNewBestGoesThroughTheSaveHookWithASafeName) {
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    DrelTest::TempDir dir;  // each name is taken by an empty file
    DrelTest::SaveHookGuard guard(&RecordSave);
    gSavedNames.clear();
    DrelTest::FixSeed();
    // Holds two slashes, a backslash and a newline. Each becomes one underscore, so the name turns
    // into ".._evil_name__" and cannot lead to another folder.
    MonteCarloObj opt("../evil/name\\\n");
    TestCostObj obj("saved", {1.f}, {});
    opt.AddRefinableObj(obj);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    // Choice 4 saves at each new best configuration, which ties the saves one to one to the "NEW
    // Best Cost=" lines.
    opt.GetXMLAutoSaveOption().SetChoice(4);
    long budget = 300;
    DrelTest::CoutCapture cap;
    opt.Optimize(budget, false, -1);
    const std::vector<float> bestCosts = NumbersAfter(cap.str(), "NEW Best Cost=");
    ASSERT_FALSE(bestCosts.empty());
    // The loop pairs the i-th name with the i-th printed cost, so the sizes must agree before
    // either list is indexed.
    ASSERT_EQ(gSavedNames.size(), bestCosts.size());
    // The name with '/', '\\' and control characters replaced, the local
    // date and time, "-Cost-" and the cost with six decimals.
    const std::string prefix = ".._evil_name__";
    for (size_t i = 0; i < gSavedNames.size(); ++i) {
      const std::string& name = gSavedNames[i];
      SCOPED_TRACE(name);
      ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0);
      // Offsets from here: 19 characters of date and time (4-2-2_2-2-2 digits), then the 6 of
      // "-Cost-", so the cost starts at d + 25.
      const size_t d = prefix.size();
      // The order of the terms guards the reads: each IsDigits call proves that the name is long
      // enough for the single character tested next.
      EXPECT_TRUE(IsDigits(name, d, 4) && name[d + 4] == '-' && IsDigits(name, d + 5, 2) &&
                  name[d + 7] == '-' && IsDigits(name, d + 8, 2) && name[d + 10] == '_' &&
                  IsDigits(name, d + 11, 2) && name[d + 13] == '-' && IsDigits(name, d + 14, 2) &&
                  name[d + 16] == '-' && IsDigits(name, d + 17, 2));
      ASSERT_EQ(name.compare(d + 19, 6, "-Cost-"), 0);
      // The search starts at the cost, because the name itself begins with two dots.
      const size_t dot = name.find('.', d + 25);
      ASSERT_NE(dot, std::string::npos);
      EXPECT_TRUE(IsDigits(name, d + 25, dot - d - 25) && IsDigits(name, dot + 1, 6));
      // The dot and its six decimals take 7 characters, so the ending starts at dot + 7.
      EXPECT_EQ(name.substr(dot + 7), ".xml");
      // The console and the file name may round differently, so the tolerance grows with the cost:
      // for a cost of 10 it is 0.011. stof stops at the dot of ".xml".
      EXPECT_NEAR(std::stof(name.substr(d + 25)), bestCosts[i], 1e-3f * (1 + bestCosts[i]));
    }
  }
}

TEST(PeriodicSave, AFailedSaveIsReportedAndTheRunGoesOn) {
  DrelTest::TempDir dir;
  DrelTest::SaveHookGuard guard(&FailSave);
  gSavedNames.clear();
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("failing", {1.f}, {});
  opt.AddRefinableObj(obj);
  opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
  opt.GetXMLAutoSaveOption().SetChoice(4);
  long budget = 300;
  DrelTest::CoutCapture cap;
  opt.Optimize(budget, true, -1);
  EXPECT_FALSE(gSavedNames.empty());
  // The run is a quiet one, with true as second argument, yet each failed save must still be
  // reported once.
  EXPECT_EQ(Count(cap.str(), "could not save the best configuration"), gSavedNames.size());
  EXPECT_EQ(obj.mNbMoves, 300);
}

TEST(PeriodicSave, WithoutAHookNothingIsSaved) {
  // Takes away the hook for this test; the guard puts things back at the end of the scope.
  DrelTest::SaveHookGuard guard(nullptr);
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("nohook", {1.f}, {});
  opt.AddRefinableObj(obj);
  opt.GetXMLAutoSaveOption().SetChoice(4);
  long budget = 300;
  DrelTest::CoutCapture cap;
  opt.Optimize(budget, true, -1);
  EXPECT_EQ(cap.str().find("could not save"), std::string::npos);
}

// ---- console lines of parallel tempering ----------------------------------

TEST(TemperingReport, OneReportPer3000Trials) {
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("report", {1.f}, {});
  opt.AddRefinableObj(obj);
  // 3000 trials are ten cycles of 300, just enough for one report.
  long budget = 3000;
  DrelTest::CoutCapture cap;
  opt.Optimize(budget, false, -1);
  const std::string out = cap.str();
  EXPECT_EQ(Count(out, "Starting Parallel Tempering Optimization\n"), 1u);
  // The colon right before the number keeps "World :10" or "World :20" from matching.
  EXPECT_EQ(Count(out, "   World :0 Temp.: "), 1u);
  EXPECT_EQ(Count(out, "   World :29 Temp.: "), 1u);
  EXPECT_EQ(Count(out, "\nTrial :3000 Best Cost="), 1u);
  EXPECT_EQ(Count(out, "Gene Group:1 :"), 1u);
  EXPECT_NE(out.find("   World :0:report(LLK="), std::string::npos);
  EXPECT_NE(out.find("Overall cost:"), std::string::npos);
  // One such line for each of the 30 worlds, which shows that the report covers them all.
  EXPECT_EQ(Count(out, "% moves \n"), 30u);
}


TEST(TemperingReport, ForgetsTheCostsOfObjectsDeletedSinceTheLastRun) {
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  DrelTest::PlainObj crystal("holder");
  // On the heap, so that it can be deleted between two runs of an optimiser that lives on.
  auto* gone = new TestCostObj("gone", {1.f}, {});
  crystal.AddSubRefObj(*gone);
  opt.AddRefinableObj(crystal);
  long budget = 3000;
  {
    DrelTest::CoutCapture cap;
    opt.Optimize(budget, true, -1);
  }
  const RefinableObj* goneAddress = gone;
  // Makes sure that the first run did store an entry; otherwise the check for zero after the
  // second run would prove nothing.
  ASSERT_EQ(opt.GetLogLikelihoodStats().at(0).count(goneAddress), 1u);
  // The holder must let go of the object before the delete, or the next run would reach a dead
  // object through it.
  crystal.RemoveSubRefObj(*gone);
  delete gone;
  // On the stack, so it cannot get the freed heap address. An object made with new might, and its
  // entry would then be counted under goneAddress.
  TestCostObj kept("kept", {1.f}, {});
  crystal.AddSubRefObj(kept);
  budget = 3000;
  DrelTest::CoutCapture cap;
  opt.Optimize(budget, false, -1);  // the report reads every entry
  EXPECT_EQ(opt.GetLogLikelihoodStats().at(0).count(goneAddress), 0u);
  EXPECT_EQ(cap.str().find("gone(LLK="), std::string::npos);
  EXPECT_NE(cap.str().find("   World :0:kept(LLK="), std::string::npos);
}

// ---- what the panel hears from a run --------------------------------------

namespace panel {
// Its address stands in for a panel. The fakes pass the pointer on and compare it but never read
// through it, so no window is needed.
char gPanelStorage;
int gNbTrialCalls = 0, gUpdates = 0, gRows = 0;
WXMonteCarloObj* Create(wxWindow*, MonteCarloObj&) {
  return reinterpret_cast<WXMonteCarloObj*>(&gPanelStorage);
}
WXOptimizationObj* Cast(WXMonteCarloObj* p) { return reinterpret_cast<WXOptimizationObj*>(p); }
void NbTrial(WXMonteCarloObj* p) {
  // The address must come back unchanged from the create hook through the optimiser.
  EXPECT_EQ(reinterpret_cast<char*>(p), &gPanelStorage);
  ++gNbTrialCalls;
}
void Update(WXOptimizationObj*) { ++gUpdates; }
void Row(WXOptimizationObj*, RefinableObj&) { ++gRows; }
}  // namespace panel

TEST(PanelHooks, RunReportsTrialCountsAndNewBestConfigurations) {
  using MCHooks = PanelHooks<MonteCarloObj, WXMonteCarloObj>;
  using OptHooks = PanelHooks<OptimizationObj, WXOptimizationObj>;
  // The hooks are static and shared by the whole program, so they are set before the panel is
  // created and set back to null at the end; a later test would otherwise call these fakes.
  MCHooks::create = &panel::Create;
  MonteCarloPanelCastHook::toOptimizationPanel = &panel::Cast;
  OptimizationPanelHooks::updateDisplayNbTrial = &panel::NbTrial;
  OptimizationPanelHooks::addOptimizedObject = &panel::Row;
  OptHooks::update = &panel::Update;
  for (int algorithm : {SIMULATED_ANNEALING, PARALLEL_TEMPERING}) {
    SCOPED_TRACE(algorithm);
    panel::gNbTrialCalls = panel::gUpdates = panel::gRows = 0;
    DrelTest::FixSeed();
    MonteCarloObj opt(true);
    // The panel has to exist before the object is added, because the row hook is expected to fire
    // once from AddRefinableObj.
    ASSERT_NE(opt.WXCreate(nullptr), nullptr);
    TestCostObj obj("panel", {1.f}, {});
    opt.AddRefinableObj(obj);
    EXPECT_EQ(panel::gRows, 1);
    if (algorithm == SIMULATED_ANNEALING) opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
    long budget = 6000;
    DrelTest::CoutCapture cap;
    // Not silent, as the new bests are counted from the console text.
    opt.Optimize(budget, false, -1);
    EXPECT_EQ(panel::gNbTrialCalls, 2) << "one refresh every 3000 trials";
    // One refresh per new best configuration (parallel tempering adds one
    // at the end).
    const size_t newBest = Count(cap.str(), "NEW Best Cost=");
    EXPECT_EQ(static_cast<size_t>(panel::gUpdates),
              newBest + (algorithm == PARALLEL_TEMPERING ? 1 : 0));
    // Tells the optimiser that its panel has gone; it must forget the pointer, which WXGet then
    // confirms.
    opt.WXNotifyDelete();
    EXPECT_EQ(opt.WXGet(), nullptr);
  }
  MCHooks::create = nullptr;
  MonteCarloPanelCastHook::toOptimizationPanel = nullptr;
  OptimizationPanelHooks::updateDisplayNbTrial = nullptr;
  OptimizationPanelHooks::addOptimizedObject = nullptr;
  OptHooks::update = nullptr;
}

TEST(History, AFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  DrelTest::TempDir dir;
  // A working folder that has gone: no file can be made in it (whoever
  // runs the test, root included).
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  // The full path is needed: the working folder is "gone" itself, so a relative name would be
  // looked up inside it. POSIX systems allow a process to remove its own working folder, after
  // which no file can be created there.
  std::filesystem::remove(std::filesystem::path(dir.Path()) / "gone");
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("nohistory", {1.f}, {});
  opt.AddRefinableObj(obj);
  opt.GetHistoryOption().SetChoice(3);
  long budget = 300;
  DrelTest::CoutCapture cap;
  opt.Optimize(budget, true, -1);
  EXPECT_NE(cap.str().find("cannot write the history file \"GlobalOptim_history.out\""),
            std::string::npos);
  // The missing file costs the run nothing: the whole budget of one cycle is still used.
  EXPECT_EQ(obj.mNbMoves, 300);
}

// Runs one after another, or side by side in one folder, each keep their
// history: a run never truncates another's file.
TEST(History, EachRunWritesAFileOfItsOwn) {
  DrelTest::TempDir dir;
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("twice", {1.f}, {});
  opt.AddRefinableObj(obj);
  // Annealing makes exactly as many trials as asked; tempering would turn 50, 100 and 150 into 300
  // each and the files would look alike.
  opt.SetAlgorithmSimulAnnealing(3, 1, 0.1f, 3, 8, 1);
  opt.GetHistoryOption().SetChoice(3);
  const char* const names[] = {"GlobalOptim_history.out", "GlobalOptim_history-2.out",
                               "GlobalOptim_history-3.out"};
  for (int run = 0; run < 3; ++run) {
    // A different length for each run, so that a file written by the wrong run shows in its line
    // count.
    long budget = 50 * (run + 1);
    opt.Optimize(budget, true, -1);
    EXPECT_EQ(opt.GetHistoryFileName(), names[run]);
  }
  // Read after all three runs have ended, so a later run that had cut or extended an earlier file
  // would be noticed.
  for (int run = 0; run < 3; ++run) {
    std::ifstream history(names[run]);
    std::string line;
    int lines = 0;
    while (std::getline(history, line)) ++lines;
    // The header plus one line per trial: 51, 101 and 151 lines.
    EXPECT_EQ(lines, 1 + 50 * (run + 1)) << names[run];
  }
}

}  // namespace
