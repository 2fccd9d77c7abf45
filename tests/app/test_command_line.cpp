// The Drel program run as a user runs it: a separate process in a fresh
// temporary folder, without DISPLAY. Checks the options as they are met,
// the messages, the help text and the exit status (0 done, 1 command-line
// error, 2 run-time failure).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/DrelApp.h"
#include "app_fixture.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"
#include "model/Scatterer.h"
#include "optim/GlobalOptimObj.h"
#include "optim/optim_fixture.h"

using namespace DrelTest;
namespace fs = std::filesystem;

namespace {

// Compared with the program's output as a whole, so a change of wording or spacing there has to be
// made here too.
const char kHelp[] =
    "command-line arguments:\n"
    "   -i input.xml: input 'in.xml' file\n"
    "   --loadfouriergrd map.grd: load and display 'map.grd' fourier map with (first) crystal "
    "structure\n"
    "   --nogui: run without GUI, automatically launches optimization\n"
    "      options with --nogui:\n"
    "         -n 10000     : run for 10000 trials at most (default: 1000000)\n"
    "         -o out.xml   : output in 'out.xml'\n"
    "         --randomize  : randomize initial configuration\n"
    "         --silent     : (almost) no text output\n"
    "         --finalcost 0.15 : run optimization until cost < 0.15\n"
    "\n";

// Printed at the end of a successful batch run; the failure tests look for its absence.
const char kBye[] = "End of Drel execution. Bye !\n";

// The program's own lines, in order, among what loading prints (the trace
// at the default level, the space-group listing).
::testing::AssertionResult HasLinesInOrder(const std::string& out, const std::vector<std::string>& lines) {
  // `at` moves past each line found, so the next one has to come later. With out "a\nb\n" and the
  // lines a and b, a is found at 0, `at` becomes 2, and b is found there.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = out.find(line + "\n", at);
    // The newline added in the search fixes the end of the line, and this checks its start; found
    // > 0 keeps the index from going below zero on the first line.
    if (found == std::string::npos || (found > 0 && out[found - 1] != '\n'))
      return ::testing::AssertionFailure() << "no line \"" << line << "\" after offset " << at << " in:\n" << out;
    at = found + line.size() + 1;
  }
  return ::testing::AssertionSuccess();
}

bool EndsWith(const std::string& s, const std::string& end) {
  // The size test must come first: for a shorter s the subtraction would wrap round and compare
  // would throw.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each test starts with a fresh in.xml holding the crystal "Pair" and the object "Search". Some
// tests load a result back into this process to look at it, and TearDown deletes those objects.
class DrelCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { WriteInputFile("in.xml"); }
  void TearDown() override { Varnex::DeleteAllObjects(); }
  TempDir mDir;
};

// With a budget of 0 the program only loads and saves, which lets this test check the file
// handling apart from the optimisation. No -o is given, so the result goes to Drel-out.xml.
TEST_F(DrelCommandLine, ZeroTrialsLoadsSkipsTheRunSavesToTheDefaultFileAndSaysBye) {
  const ProcessResult r = RunDrel({"--nogui", "-n", "0", "-i", "in.xml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(HasLinesInOrder(r.out, {"Running Drel without GUI", "Drel will run for 0 trials"}));
  EXPECT_TRUE(EndsWith(r.out, kBye)) << r.out;
  EXPECT_EQ(r.out.find("Starting Simulated Annealing"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string saved = ReadWholeFile("Drel-out.xml");
  EXPECT_NE(saved.find("<Crystal Name=\"Pair\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<GlobalOptimObj Name=\"Search\""), std::string::npos) << saved;
  // What was loaded is saved unchanged: the atoms have not moved.
  Varnex::XMLVeskFileLoadAllObject("Drel-out.xml");
  // Fatal, because GetObj(0) below needs the crystal to be there.
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  const Varnex::Crystal& c = gCrystalRegistry.GetObj(0);
  ASSERT_EQ(c.GetNbScatterer(), 2);
  // These are the x of the first atom and the z of the second as WriteInputFile sets them.
  // EXPECT_FLOAT_EQ allows a few units in the last place for the trip through text.
  EXPECT_FLOAT_EQ(c.GetScatt(0).GetX(), 0.1f);
  EXPECT_FLOAT_EQ(c.GetScatt(1).GetZ(), 0.35f);
}

TEST_F(DrelCommandLine, StatusLinesComeInCommandLineOrderAndABareWordIsIgnored) {
  // Mixes words without a dash, options that take a value and options that print no status line.
  // map.grd is not created by the test, yet the error output must stay empty.
  const ProcessResult r = RunDrel({"stray", "--silent", "--only3d", "--finalcost", "0.25",
                                   "--nogui", "-o", "first.xml", "-n", "0", "leftover.txt",
                                   "--loadfouriergrd", "map.grd", "-o", "out.xml", "-i", "in.xml",
                                   "--debuglevel", "11"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The expected order is that of the arguments, not a fixed one: --silent, --finalcost, --nogui,
  // -n.
  EXPECT_TRUE(HasLinesInOrder(r.out, {"Running Drel quietly", "Drel will stop after reaching cost:0.25",
                                      "Running Drel without GUI", "Drel will run for 0 trials"}));
  EXPECT_TRUE(EndsWith(r.out, kBye)) << r.out;
  EXPECT_EQ(r.out.find("stray"), std::string::npos);
  EXPECT_EQ(r.out.find("leftover"), std::string::npos);
  EXPECT_EQ(r.err, "");
  // The later -o wins; the Fourier map is ignored in a batch run.
  EXPECT_TRUE(fs::exists("out.xml"));
  // Neither the earlier -o name nor the default name may be written as well.
  EXPECT_FALSE(fs::exists("first.xml"));
  EXPECT_FALSE(fs::exists("Drel-out.xml"));
}

// Option lines are printed as the options are met, but the randomising itself has to wait until
// the input is loaded. Here --randomize comes before -i, so acting at once would find no atoms to
// move.
TEST_F(DrelCommandLine, RandomizeBeforeTheInputStillMovesTheLoadedAtoms) {
  const ProcessResult r = RunDrel({"--randomize", "--nogui", "-i", "in.xml", "-n", "0"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Position 0 makes this the very first output, as --randomize is the first argument.
  EXPECT_EQ(r.out.rfind("Randomizing parameters before running\n", 0), 0u) << r.out;
  Varnex::XMLVeskFileLoadAllObject("Drel-out.xml");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  const Varnex::Crystal& c = gCrystalRegistry.GetObj(0);
  ASSERT_EQ(c.GetNbScatterer(), 2);
  // No trial is run, so only the randomising can have moved the atoms. The default seed 7 keeps
  // the result the same from run to run.
  EXPECT_NE(c.GetScatt(0).GetX(), 0.1f);
  EXPECT_NE(c.GetScatt(1).GetZ(), 0.35f);
}

TEST_F(DrelCommandLine, ARunSpendsItsBudgetAndSavesTheBestConfiguration) {
  const ProcessResult r = RunDrel({"--nogui", "--silent", "-i", "in.xml", "-n", "400", "-o", "r.xml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // --silent does not suppress the closing line.
  EXPECT_TRUE(EndsWith(r.out, kBye)) << r.out;
  EXPECT_NE(ReadWholeFile("r.xml").find("<Crystal Name=\"Pair\""), std::string::npos);
}

// A bad option stops the program at once, with the help text on standard output, an empty error
// output and status 1.
TEST_F(DrelCommandLine, AnUnknownOptionWritesTheHelpTextAndNothingAfterItActs) {
  // Names must match exactly: no shortened form, no other case and no value joined with "=". A
  // lone "-" counts as an option, not as a bare word, and --help is itself unknown, so it also
  // ends with 1.
  for (const char* bad : {"-x", "-", "--nogu", "-N", "--NOGUI", "-i=in.xml", "--help"}) {
    SCOPED_TRACE(bad);
    const ProcessResult r = RunDrel({bad, "--nogui", "-i", "in.xml", "-n", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists("Drel-out.xml"));
  }
  // Options before it have acted: their lines come first.
  const ProcessResult r = RunDrel({"--nogui", "-n", "5", "-q"});
  // The two status lines are out before -q is met, and the help text follows them directly.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("Running Drel without GUI\nDrel will run for 5 trials\n") + kHelp);
}

// Unlike an unknown option, a bad value is reported on standard error, behind "Drel: " and without
// the help text. The exit status is 1 in both cases.
TEST_F(DrelCommandLine, ABadOrMissingValueIsACommandLineError) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The first bad value of each option checks the full sentence, the others just the quoted value.
  // Limits are tried just outside: 9223372036854775808 is 2^63, one more than a signed 64-bit
  // number holds, and 1e39 is above the float maximum of about 3.4e38. An empty value is refused
  // as a value, which differs from a missing one.
  const Case cases[] = {
      {{"-n", "abc"}, "-n takes a whole number of trials from 0 to 9223372036854775807, not \"abc\""},
      {{"-n", "-1"}, "not \"-1\""},
      {{"-n", "1.5"}, "not \"1.5\""},
      {{"-n", "1e3"}, "not \"1e3\""},
      {{"-n", "12x"}, "not \"12x\""},
      {{"-n", ""}, "not \"\""},
      {{"-n", "9223372036854775808"}, "not \"9223372036854775808\""},
      {{"--finalcost", "cheap"}, "--finalcost takes a finite number, not \"cheap\""},
      {{"--finalcost", "nan"}, "not \"nan\""},
      {{"--finalcost", "1e39"}, "not \"1e39\""},
      {{"--finalcost", "0.1x"}, "not \"0.1x\""},
      {{"--debuglevel", "2.5"}, "--debuglevel takes a whole number, not \"2.5\""},
      {{"--debuglevel", "99999999999"}, "not \"99999999999\""},
      {{"-n"}, "option -n needs a value"},
      {{"--finalcost"}, "option --finalcost needs a value"},
      {{"--debuglevel"}, "option --debuglevel needs a value"},
      {{"-i"}, "option -i needs a value"},
      {{"-o"}, "option -o needs a value"},
      {{"--loadfouriergrd"}, "option --loadfouriergrd needs a value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--nogui", "-i", "in.xml"};
    // The case goes last, so that an option without a value really is the end of the command line.
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const ProcessResult r = RunDrel(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Drel: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Bye"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("Drel-out.xml"));
  }
}

// The first -n shows that the limit itself is accepted, and the second replaces it before the run
// starts, so the test does not go through 2^63 - 1 trials. "+0" shows that a leading plus sign is
// allowed. With 0 trials a run without input also ends with 0.
TEST_F(DrelCommandLine, TheLargestBudgetIsAccepted) {
  const ProcessResult r = RunDrel({"-n", "9223372036854775807", "-n", "+0", "--nogui"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Drel will run for 9223372036854775807 trials\n"
                       "Drel will run for 0 trials\n"),
            std::string::npos)
      << r.out;
}

TEST_F(DrelCommandLine, AMissingOrTruncatedInputIsARunTimeFailure) {
  const std::string whole = ReadWholeFile("in.xml");
  // The temporary stream is closed at the end of the statement, so the half file is on disk before
  // the program starts.
  std::ofstream("cut.xml") << whole.substr(0, whole.size() / 2);
  std::ofstream("empty.xml");
  // In turn a missing file, one cut in the middle, one without content, and a folder. Each must
  // give status 2, not 1, because the command line itself is correct.
  for (const char* input : {"none.xml", "cut.xml", "empty.xml", "."}) {
    SCOPED_TRACE(input);
    const ProcessResult r = RunDrel({"--nogui", "-n", "0", "-i", input});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err.rfind("Drel: ", 0), 0u) << r.err;
    // The message has to name the input that failed.
    EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Bye"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("Drel-out.xml"));
  }
}

// The input loads and no trial is run, so the failure comes from the save alone.
TEST_F(DrelCommandLine, AnOutputThatCannotBeWrittenIsARunTimeFailure) {
  fs::create_directory("taken");
  // A missing parent folder, a name already taken by a folder, and an empty name.
  for (const char* output : {"no/such/folder/out.xml", "taken", ""}) {
    SCOPED_TRACE(output);
    const ProcessResult r = RunDrel({"--nogui", "-n", "0", "-i", "in.xml", "-o", output});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(std::string("could not be saved to \"") + output + "\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Bye"), std::string::npos) << r.out;
  }
  // The failed save must not have replaced the folder with a file.
  EXPECT_TRUE(fs::is_directory("taken"));
}

// A GUI run touches no display here: a build with the main window says it
// cannot start the GUI, one without says it has none; both exit 2 and save
// nothing.
TEST_F(DrelCommandLine, AGuiRunWithoutADisplayOrAGuiExits2AndSavesNothing) {
#ifdef DREL_HAVE_GUI
  // The macro must be set for the tests just as it is for the program, as it selects which message
  // is expected.
  const std::string expected = "cannot start the GUI";
#else
  const std::string expected = "the GUI is not available in this build";
#endif
  // Without --nogui the program takes the GUI path even though -n is given. The child gets no
  // DISPLAY, so the outcome does not depend on the desktop where the tests run.
  const ProcessResult r = RunDrel({"-i", "in.xml", "-n", "0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("Drel-out.xml"));
}

}  // namespace
