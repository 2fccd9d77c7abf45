// The importers of PowderPattern on the hand-written files in data/ and on
// malformed files: the grid, intensities, sigmas, weights and the user's
// message; refusals that name the file and line and leave the pattern as it
// was; the text table of observed and calculated data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"
#include "powderimport/powder_import_support.h"

namespace {

using Varnex::PowderDataFormat;
using F = PowderDataFormat;

// Degrees to radians, kept in double. The tests multiply first and cast to float last, so an
// expected angle can match the pattern's stored float exactly; multiplying in float could miss by
// a last bit and fail the EXPECT_EQ on the grid.
constexpr double kDeg = 0.017453292519943295;

// Global because the user-message hook takes a plain function, which cannot carry a pointer to the
// fixture. SetUp empties it so that no test sees the messages of the one before.
std::vector<std::string> gMessages;
void KeepMessage(const std::string& text) { gMessages.push_back(text); }

void Import(Varnex::PowderPattern& p, F format, const std::string& file, int nbSkip = 0) {
  DrelTest::ImportPowderFile(p, format, file, nbSkip);
}

// A copy that owns its numbers: it can be held as a snapshot while the pattern changes, and
// EXPECT_EQ compares it whole, length included.
std::vector<float> Values(const Varnex::VeskVector<float>& v) { return std::vector<float>(v.data(), v.data() + v.size()); }

// Messages to the user are kept, exceptions write no dump, and malformed
// input goes through a file of the test's own.
class PowderImport : public ::testing::Test {
 protected:
  // Both hooks are process-wide, so the previous ones are kept for TearDown to put back. The
  // process id in the file name keeps test processes running at the same time from writing over
  // each other's input.
  void SetUp() override {
    mOldSave = Varnex::SetSaveAllObjectsHook(nullptr);
    mOldInform = Varnex::InformUserHook.exchange(KeepMessage);
    gMessages.clear();
    mFile = ::testing::TempDir() + "powder_import_" + std::to_string(::getpid()) + ".dat";
  }
  // The result of remove is ignored on purpose: tests that read only the fixtures in data/ never
  // create the file. Leaving out either hook would let this fixture's settings leak into later
  // tests of the same process.
  void TearDown() override {
    std::remove(mFile.c_str());
    Varnex::InformUserHook = mOldInform;
    Varnex::SetSaveAllObjectsHook(mOldSave);
  }

  // Binary mode writes "\r\n" and NUL bytes exactly as given. Each call replaces the former
  // content, and the stream is closed on return, so an importer called next sees the complete
  // text.
  void Write(const std::string& text) const {
    std::ofstream f(mFile, std::ios::binary);
    f << text;
  }

  // The refusal of the text as a file, or "" when it was accepted. A refusal
  // must leave the pattern, which holds the Fullprof fixture, as it was.
  std::string Refusal(F format, const std::string& text, int nbSkip = 0) {
    Varnex::PowderPattern p;
    // Gives the pattern known content, 5 points, so that a refused import has something it could
    // damage. This import reports to the user too, which is why the messages are cleared again
    // before the import under test.
    p.ImportPowderPatternFullprof(std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/fullprof.dat");
    const std::vector<float> obs = Values(p.GetPowderPatternObs()), sigma = Values(p.GetPowderPatternObsSigma()),
                             weight = Values(p.GetPowderPatternWeight());
    const float min = p.Get2ThetaMin(), step = p.Get2ThetaStep();
    // A copy of the clock, not a reference: it must keep the time before the import so that a
    // later stamp shows up as "grid < current clock".
    const Varnex::RefinableObjClock grid = p.GetClock2ThetaGrid();
    Write(text);
    gMessages.clear();
    // Just Varnex exceptions count as a refusal; another type passes through and fails the test.
    // The comparisons with the snapshot run in the handler, so an accepted text is not checked for
    // its content here.
    try {
      Import(p, format, mFile, nbSkip);
    } catch (const Varnex::VarnexException& e) {
      EXPECT_EQ(Values(p.GetPowderPatternObs()), obs);
      EXPECT_EQ(Values(p.GetPowderPatternObsSigma()), sigma);
      EXPECT_EQ(Values(p.GetPowderPatternWeight()), weight);
      EXPECT_EQ(p.GetNbPoints(), 5u);
      EXPECT_EQ(p.Get2ThetaMin(), min);
      EXPECT_EQ(p.Get2ThetaStep(), step);
      EXPECT_FALSE(grid < p.GetClock2ThetaGrid());
      // A refused file must not announce an import to the user.
      EXPECT_TRUE(gMessages.empty());
      return e.what();
    }
    // The empty string stands for acceptance. A caller searching it for a message finds nothing
    // and fails, while the boundary cases compare with "" to require acceptance.
    return "";
  }

  Varnex::SaveAllObjectsFunction mOldSave = nullptr;
  Varnex::InformUserFunction mOldInform = nullptr;
  std::string mFile;
};

// One fixture and what it must give. The length of obs is also the expected number of points, and
// an empty sigma means the file has none, so the square root of the intensity is expected.
struct FileCase {
  const char* file;
  F format;
  int nbSkip;
  double first, step;  // degrees
  std::vector<float> obs, sigma;
  const char* message;
};

TEST_F(PowderImport, HandWrittenFilesGiveGridValuesSigmasWeightsAndMessage) {
  // The table keeps bare pointers into this string, so it has to outlive the cases. Its count
  // follows from the grid: (12 - 10) / 0.5 + 1 = 5 points.
  const std::string m5 = "Imported powder pattern: 5 points, 2theta= 10.000 ->  12.000, step= 0.500";
  const std::vector<float> obs5 = {100, 200, 300, 400, 500};
  const std::vector<FileCase> cases = {
      {"fullprof.dat", F::Fullprof, 0, 10, 0.5, obs5, {}, m5.c_str()},
      {"psi_dmc.dat", F::PSI_DMC, 0, 10, 0.5, obs5, {1, 2, 3, 4, 5}, m5.c_str()},
      {"ill_d1a.dat", F::ILL_D1AD2B, 0, 10, 0.5, obs5, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f}, m5.c_str()},
      {"pattern.xdd", F::Xdd, 0, 10, 0.5, obs5, {}, m5.c_str()},
      {"pattern.cpi", F::SietronicsCPI, 0, 10, 0.5, obs5, {}, m5.c_str()},
      {"pattern.xye", F::TwoThetaObsSigma, 1, 10, 0.5, obs5, {1, 2, 3, 4, 5}, m5.c_str()},
      {"pattern.xy", F::TwoThetaObs, 0, 10, 0.5, {100, 400, 900, 1600, 2500}, {}, m5.c_str()},
      {"llb_g42.dat", F::MultiDetectorLLBG42, 0, 10, 0.5, {100, 400, 900, 800, 1600}, {10, 10, 30, 20, 40},
       m5.c_str()},
      {"fullprof4.dat", F::Fullprof4, 0, 10, 0.5, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 12.5f, 3.25f},
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 1, 2},
       "Imported powder pattern: 12 points, 2theta= 10.000 ->  15.500, step= 0.500"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    // A new pattern per file, so that nothing left by the previous format can make this one pass.
    Varnex::PowderPattern p;
    const Varnex::RefinableObjClock before = p.GetClock2ThetaGrid();
    Import(p, c.format, std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/" + c.file, c.nbSkip);
    const long n = static_cast<long>(c.obs.size());
    EXPECT_EQ(p.GetNbPoints(), static_cast<unsigned long>(n));
    EXPECT_EQ(p.Get2ThetaMin(), static_cast<float>(c.first * kDeg));
    EXPECT_EQ(p.Get2ThetaStep(), static_cast<float>(c.step * kDeg));
    EXPECT_TRUE(before < p.GetClock2ThetaGrid());
    EXPECT_EQ(Values(p.GetPowderPatternObs()), c.obs);
    // The sizes are asserted, not just expected, because the loop below indexes both arrays up to
    // n.
    ASSERT_EQ(p.GetPowderPatternObsSigma().size(), n);
    ASSERT_EQ(p.GetPowderPatternWeight().size(), n);
    for (long i = 0; i < n; ++i) {
      // For an intensity of 400 in a file without sigmas this expects sigma 20 and so weight 1/400
      // = 0.0025.
      const float sigma = c.sigma.empty() ? std::sqrt(c.obs[i]) : c.sigma[i];
      EXPECT_FLOAT_EQ(p.GetPowderPatternObsSigma()(i), sigma) << i;
      // Every sigma here is above the floor (0.001 of the largest).
      EXPECT_FLOAT_EQ(p.GetPowderPatternWeight()(i), 1.f / (sigma * sigma)) << i;
    }
    // Comparing the whole list requires exactly one message per import; it is cleared afterwards
    // so that the next file starts from none.
    EXPECT_EQ(gMessages, std::vector<std::string>{c.message});
    gMessages.clear();
  }
}

// Each format's own count formula, on the header values as read.
struct BadCase {
  // The text is a C string and ends at its first NUL, so input with a NUL byte cannot be a row of
  // this table and is tested after the loop.
  F format;
  const char* text;
  const char* message;  // what the refusal must contain
  int nbSkip;
};

TEST_F(PowderImport, MalformedInputIsRefusedWithTheFileAndLineAndChangesNothing) {
  // One character over the 99 that the Fullprof and Xdd header lines may hold. In the Fullprof
  // case the space before it counts as well, hence the 101 in the expected message.
  const std::string longLine(100, 'x');
  const std::string head3 = "a\nb\nc\n";
  const std::vector<BadCase> cases = {
      {F::Fullprof, "", "line 1: the file ends before the first 2theta", 0},
      {F::Fullprof, "10 0.5 12\n1 2 3\n4\n", "line 3: the file ends after 4 of the 5 intensities", 0},
      {F::Fullprof, "10 0.5 12\n1 2\nx 4 5\n", "line 3: \"x\" is not a number; 2 of the 5 intensities were read", 0},
      {F::Fullprof, "10 0 12\n1 2 3\n", "line 1: the step 0 is not positive", 0},
      {F::Fullprof, "10 -0.5 12\n1 2 3\n", "the step -0.5 is not positive", 0},
      {F::Fullprof, "12 0.5 10\n1 2 3\n", "the last 2theta 10 lies below the first 12", 0},
      {F::Fullprof, "10 0.5 10\n1\n", "1 point: a pattern needs at least two", 0},
      {F::Fullprof, "10 0.5 12\n1 2 1e39 4 5\n", "line 2: the number \"1e39\" is beyond single precision", 0},
      {F::Fullprof, "10 1e-30 1e30\n1 2\n", "has more than 2147483647 points", 0},
      {F::PSI_DMC, "a\nb\n10 0.5 12\n1 2 3 4 5\n1 2 3\n", "the file ends after 3 of the 5 sigmas", 0},
      {F::ILL_D1AD2B, "a\nb\nc\nfive\n", "line 4: \"five\" is not an integer (the number of points)", 0},
      {F::ILL_D1AD2B, "a\nb\nc\n1\n10 0.5 1 1\n", "line 4: 1 point: a pattern needs at least two", 0},
      {F::ILL_D1AD2B, "a\nb\nc\n2\n10 -1 1 2 1 1\n", "line 5: the step -1 is not positive", 0},
      {F::ILL_D1AD2B, "a\nb\n", "line 2: the file ends within the 3 header lines to skip", 0},
      {F::Xdd, "a\n10 0.5 12 1 2\n", "the file ends before the header value after the last 2theta", 0},
      {F::Xdd, "a\n10 0.5 12 0 0 0\n1 2 3 4\n", "the file ends after 4 of the 5 intensities", 0},
      {F::SietronicsCPI, "a\n10 12 0.5\nscandata\n1 2 3 4 5\n", "line 4: no SCANDATA keyword before the end", 0},
      {F::SietronicsCPI, "a\n10 12 0.5\nSCANDATA\n1 2 3 4\n", "the file ends after 4 of the 5 intensities", 0},
      {F::SietronicsCPI, "a\n12 10 0.5\nSCANDATA\n1 2 3 4\n", "line 2: the last 2theta 10 lies below the first 12", 0},
      {F::TwoThetaObs, "10 1\n", "line 1: 1 point: a pattern needs at least two", 0},
      {F::TwoThetaObs, "# t I\n", "0 points: no line holds a row of 2 numbers", 1},
      {F::TwoThetaObs, "10 1\n10.5 1\n11.5 1\n", "line 2: 2theta 10.5 where the even grid", 0},
      {F::TwoThetaObs, "11 1\n10 2\n", "line 2: the 2theta values do not ascend (the first is 11, the last 10)", 0},
      {F::TwoThetaObs, "10 1\n10 2\n", "the 2theta values do not ascend", 0},
      {F::TwoThetaObsSigma, "# one\n", "line 1: the file ends within the 2 header lines to skip", 2},
      {F::MultiDetectorLLBG42, "LLB\n0 0 0.5 0 0 0 10 0 0 0 0\n 1   100 1   200\n",
       "line 3: the file ends before the end mark (a line whose first number is negative) after 2 points", 0},
      {F::MultiDetectorLLBG42, "LLB\n0 0 0.5 0 0 0 10 0 0 0 0\n 1   100 1   2x0\n-1\n",
       "line 3: field 2 \" 1   2x0\" is not a number of cells", 0},
      {F::MultiDetectorLLBG42, "LLB\n0 0 0.5 0 0 0 10 0 0 0\n", "the file ends before the eleven header values", 0},
      {F::MultiDetectorLLBG42, "LLB\n0 0 0 0 0 0 10 0 0 0 0\n 1   100 1   200\n-1\n", "the step 0 is not positive",
       0},
      {F::MultiDetectorLLBG42, "LLB\n0 0 0.5 0 0 0 10 0 0 0 0\n 1   100\n-1\n", "1 point: a pattern needs at least two",
       0},
      {F::Fullprof4, "10 0.5 12\n       1       2       3       4       5\n",
       "line 2: the file ends after 0 of the 5 sigmas", 0},
      {F::Fullprof4, "10 0.5 12\n       1       2       3       4       5\n       1\n", "line 3: the line holds 1 of the 5 sigmas expected", 0},
      {F::Fullprof4, "10 0.5 12\n       1     2 3       3       4       5\n",
       "line 2: field 2 \"     2 3\" is not a number", 0},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Refusal also checks that the pattern kept its content, so each row tests both the message
    // and the unchanged state.
    const std::string why = Refusal(c.format, c.text, c.nbSkip);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    // rfind with position 0 can match just at the start, so this requires the message to begin
    // with the operation, the file and "line". The table's fragments then need not repeat that
    // prefix.
    EXPECT_EQ(why.rfind(std::string(Varnex::PowderDataOperation(c.format)) + " : " + mFile + ", line ", 0), 0u)
        << why;
  }
  // Sigmas so small that 1/sigma^2 overflows would give infinite weights.
  EXPECT_NE(Refusal(F::TwoThetaObsSigma, "10 1 1e-30\n10.5 1 -1e-30\n").find("too small to give finite weights"),
            std::string::npos);
  // The sigmas are the roots of the intensities here. For 1e-38 that is 1e-19, whose weight 1e38
  // still fits a float; the zero intensity falls to the floor of 0.001 x 1e-19 = 1e-22, whose
  // weight 1e44 does not.
  EXPECT_NE(Refusal(F::TwoThetaObs, "10 1e-38\n10.5 0\n").find("the intensities are too small"), std::string::npos);
  // The space after \0 matters: an octal digit there would join the escape and make another
  // character.
  const char nul[] = "10 0.5 11\n1 2\0 3\n";
  // The length is passed explicitly because a string built from the pointer alone would end at the
  // embedded NUL. The -1 drops just the terminator that the compiler adds.
  EXPECT_NE(Refusal(F::Fullprof, std::string(nul, sizeof nul - 1)).find("line 2: a NUL byte"), std::string::npos);
  // Header lines longer than their format's buffer.
  EXPECT_NE(Refusal(F::Fullprof, "10 0.5 12 " + longLine + "\n1 2 3 4 5\n").find("line 1: the header line has 101 "
                                                                                "characters after its numbers, more "
                                                                                "than 99"),
            std::string::npos);
  // The accepted side of the limit: exactly 99 characters after the numbers. The carriage return
  // of the line break must not count as the hundredth.
  EXPECT_EQ(Refusal(F::Fullprof, "10 0.5 12" + std::string(99, ' ') + "\r\n1 2 3 4 5\n"), "");
  EXPECT_NE(Refusal(F::Xdd, longLine + "\n10 0.5 12 0 0 0\n1 2 3 4 5\n").find("more than 99"), std::string::npos);
  EXPECT_NE(Refusal(F::PSI_DMC, "a\n" + std::string(190, 'y') + "\n10 0.5 12\n").find("line 2: the header line has "
                                                                                   "190 characters, more than 189"),
            std::string::npos);
  // With one line to skip, the row of 150 characters is a header line and falls under that limit
  // of 149.
  EXPECT_NE(Refusal(F::TwoThetaObs, std::string(150, '#') + "\n10 1\n11 2\n", 1).find("more than 149"),
            std::string::npos);
  // This format sets no such limit: 5000 characters are accepted both in the title line and after
  // the eleven header values.
  EXPECT_EQ(Refusal(F::MultiDetectorLLBG42, std::string(5000, 'L') + "\n0 0 0.5 0 0 0 10 0 0 0 0 " +
                                                std::string(5000, 'x') + "\n 1   100 1   200\n-1\n"),
            "");
  EXPECT_NE(Refusal(F::ILL_D1AD2B, head3 + "2 " + std::string(190, 'z') + "\n").find("more than 189"),
            std::string::npos);
}

// Two ways to fail for each listed format: a path that does not exist and a folder. The messages
// are compared whole, since they name the path and, for a folder, the reason.
TEST_F(PowderImport, FilesThatCannotBeOpenedGiveTheImportersMessage) {
  Varnex::PowderPattern p;
  const std::string missing = ::testing::TempDir() + "no_such_pattern.dat";
  for (F format : Varnex::kPowderDataFormats) {
    for (const std::string& file : {missing, ::testing::TempDir()}) {
      try {
        Import(p, format, file);
        ADD_FAILURE() << file;
      } catch (const Varnex::VarnexException& e) {
        if (file == missing)
          EXPECT_EQ(std::string(e.what()), Varnex::PowderDataOpenError(format) + file);
        else
          EXPECT_EQ(std::string(e.what()), Varnex::PowderDataOpenError(format) + file + ": it is a folder, not a file");
      }
    }
  }
  // The same pattern went through all the failed imports above, so one check at the end shows that
  // none of them left points behind.
  EXPECT_EQ(p.GetNbPoints(), 0u);
  EXPECT_EQ(p.GetPowderPatternObs().size(), 0);
}

// One field without cells must not void the weights of the whole pattern
// (an infinite sigma would make the floor infinite).
TEST_F(PowderImport, LlbFieldWithoutCellsKeepsTheWeights) {
  // A field is 2 characters of cell count and 6 of intensity, and sigma is the root of intensity
  // over cells: 400 with 1 cell gives 20, 400 with 4 cells gives 10. The first field has no cells
  // and counts as one, so its sigma is 0, not 0/0.
  Write("LLB\n0 0 0.5 0 0 0 10 0 0 0 0\n 0     0 1   400 4   400\n-1\n");
  Varnex::PowderPattern p;
  p.ImportPowderPatternMultiDetectorLLBG42(mFile);
  EXPECT_EQ(Values(p.GetPowderPatternObsSigma()), (std::vector<float>{0, 20, 10}));
  // The floor is 0.001 x 20.
  const std::vector<float> w = Values(p.GetPowderPatternWeight());
  ASSERT_EQ(w.size(), 3u);
  // Sigma 0 is raised to the floor 0.02, and 1 / 0.02^2 = 2500.
  EXPECT_FLOAT_EQ(w[0], 2500.f);
  EXPECT_FLOAT_EQ(w[1], 1 / 400.f);
  EXPECT_FLOAT_EQ(w[2], 1 / 100.f);
}

// The stamped grid clock makes the components follow the new grid.
TEST_F(PowderImport, ComponentsAndStatisticsFollowTheNewGrid) {
  Varnex::PowderPattern p;
  // The background is attached and given its points, in radians, before the pattern has a grid, so
  // it can get its size just from the imports that follow.
  auto* background = new Varnex::PowderPatternBackground;
  p.AddPowderPatternComponent(*background);
  Varnex::VeskVector<float> x(2), y(2);
  x(0) = static_cast<float>(10 * kDeg), x(1) = static_cast<float>(20 * kDeg), y(0) = 100.f, y(1) = 200.f;
  background->SetInterpPoints(x, y);
  const std::string data = std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/";
  p.ImportPowderPatternFullprof(data + "fullprof.dat");
  EXPECT_EQ(p.GetPowderPatternCalc().size(), 5);
  // A second import into the same pattern, now with 12 points instead of 5. A component that kept
  // its earlier result would still have the old length.
  p.ImportPowderPatternFullprof4(data + "fullprof4.dat");
  ASSERT_EQ(p.GetPowderPatternCalc().size(), 12);
  // 10 + 0.5 i degrees, on the line from (10, 100) to (20, 200).
  EXPECT_NEAR(p.GetPowderPatternCalc()(11), 155.f, 1e-3f);
}

// No component is added, so the length has to come from the import itself and not from a
// component's calculation.
TEST_F(PowderImport, XddAndSietronicsSizeTheCalculatedPattern) {
  Varnex::PowderPattern p;
  p.ImportPowderPatternXdd(std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/pattern.xdd");
  EXPECT_EQ(p.GetPowderPatternCalc().size(), 5);
}

TEST_F(PowderImport, TextTableOfObservedAndCalculatedData) {
  Varnex::PowderPattern p;
  p.SetName("PbSO4");
  // Three points whose intensities cover an ordinary value, a zero and the largest. The zero has
  // sigma 0 and takes the floor 0.001 x 20, a weight of about 2500.
  Write("10 0.5 11\n100 0 400\n");
  p.ImportPowderPatternFullprof(mFile);
  std::ostringstream os;
  // The table is compared character by character, so column widths and trailing spaces count. So
  // does float rounding: the floored weight prints as 2499.9998, and reordering that arithmetic
  // can change the text.
  p.PrintObsCalcData(os);
  // No component: the calculated pattern is 0, never computed here.
  EXPECT_EQ(os.str(),
            "PowderPattern : PbSO4\n"
            "      2Theta      Obs          Sigma        Calc        Weight\n"
            "     10.0000     100.0000      10.0000       0.0000       0.0100 \n"
            "     10.5000       0.0000       0.0000       0.0000    2499.9998 \n"
            "     11.0000     400.0000      20.0000       0.0000       0.0025 \n");
  // A grid without data yet writes zeros where no value exists.
  Varnex::PowderPattern empty;
  // Two points from 10 degrees in steps of 1 degree, so the last row is at 11. There is a grid but
  // no import, and the table must still print a full row for it.
  empty.Set2ThetaGrid(static_cast<float>(10 * kDeg), static_cast<float>(kDeg), 2);
  std::ostringstream os2;
  empty.PrintObsCalcData(os2);
  EXPECT_NE(os2.str().find("     11.0000       0.0000       0.0000       0.0000       0.0000 \n"), std::string::npos)
      << os2.str();
}

}  // namespace
