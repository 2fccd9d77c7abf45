// The powder-data readers on memory streams and on the small hand-written
// files in data/: grid, intensities, sigmas and the user's message; the
// count rules of each format; malformed input refused with the line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"

namespace {

using Varnex::PowderData;
using Varnex::PowderDataFormat;
using F = PowderDataFormat;

constexpr double kDeg = 0.017453292519943295;

// No dump of all objects from the exceptions these tests provoke.
class PowderReaders : public ::testing::Test {
 protected:
  void SetUp() override { mOld = Varnex::SetSaveAllObjectsHook(nullptr); }
  void TearDown() override { Varnex::SetSaveAllObjectsHook(mOld); }
  Varnex::SaveAllObjectsFunction mOld = nullptr;
};

PowderData Read(F format, const std::string& text, int nbSkip = 0) {
  std::istringstream is(text);
  return Varnex::ReadPowderData(format, is, "mem.dat", nbSkip);
}

// The message of the refusal, or "" when the text was accepted.
std::string Refusal(F format, const std::string& text, int nbSkip = 0) {
  try {
    Read(format, text, nbSkip);
  } catch (const Varnex::VarnexException& e) {
    return e.what();
  }
  return "";
}

std::string Numbers(int n, int from = 1) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(from + i) + (i % 10 == 9 ? "\n" : " ");
  return s + "\n";
}

// n fields of 8 characters, ten to a line, values from + i.
std::string FixedLines(int n, int from) {
  std::string s;
  char field[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(from + i));
    s += field;
    if (i % 10 == 9 || i == n - 1) s += "\n";
  }
  return s;
}

struct FileCase {
  const char* file;
  F format;
  int nbSkip;
  double first, step;  // degrees
  std::vector<float> obs, sigma;
  const char* message;
};

TEST_F(PowderReaders, HandWrittenFilesGiveGridValuesSigmasAndMessage) {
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
    std::ifstream f(std::string(DREL_SOURCE_DIR) + "/tests/powderimport/data/" + c.file, std::ios::binary);
    ASSERT_TRUE(f.is_open());
    const PowderData d = Varnex::ReadPowderData(c.format, f, c.file, c.nbSkip);
    EXPECT_EQ(d.nbPoint, static_cast<long>(c.obs.size()));
    EXPECT_EQ(d.twoThetaMin, static_cast<float>(c.first * kDeg));
    EXPECT_EQ(d.twoThetaStep, static_cast<float>(c.step * kDeg));
    EXPECT_EQ(d.obs, c.obs);
    EXPECT_EQ(d.sigma.size(), c.sigma.size());
    for (std::size_t i = 0; i < c.sigma.size() && i < d.sigma.size(); ++i)
      EXPECT_FLOAT_EQ(d.sigma[i], c.sigma[i]) << i;
    EXPECT_EQ(d.ImportMessage(), c.message);
  }
}

// Each format's own count formula, on the header values as read.
TEST_F(PowderReaders, CountRulesOfTheFormats) {
  const std::string m501 = "Imported powder pattern: 501 points, 2theta= 10.000 ->  20.000, step= 0.020";
  EXPECT_EQ(Read(F::Fullprof, "10 0.02 20\n" + Numbers(501)).ImportMessage(), m501);
  EXPECT_EQ(Read(F::PSI_DMC, "a\nb\n10 0.02 20\n" + Numbers(501) + Numbers(501)).nbPoint, 501);
  EXPECT_EQ(Read(F::Xdd, "a\n10 0.02 20 0 0 0\n" + Numbers(501)).nbPoint, 501);
  EXPECT_EQ(Read(F::Fullprof4, "10 0.02 20\n" + [] {
              std::string s;
              for (int k = 0; k < 50; ++k) s += FixedLines(10, 10 * k) + FixedLines(10, 1);
              return s + FixedLines(1, 0) + FixedLines(1, 1);
            }()).nbPoint,
            501);
  // The last angle before the step.
  const PowderData cpi = Read(F::SietronicsCPI, "x\n10 20 0.02\nSCANDATA\n" + Numbers(501));
  EXPECT_EQ(cpi.ImportMessage(), m501);
  // Rounded, not truncated: the last point stays for steps of 0.1 and 0.05.
  EXPECT_EQ(Read(F::Xdd, "a\n10 0.1 20 0 0 0\n" + Numbers(101)).nbPoint, 101);
  EXPECT_EQ(Read(F::SietronicsCPI, "x\n10 85 0.05\nSCANDATA\n" + Numbers(1501)).nbPoint, 1501);
  EXPECT_EQ(Read(F::Xdd, "a\n10 0.05 85 0 0 0\n" + Numbers(1501)).nbPoint, 1501);
  // Values beyond the count are not read.
  EXPECT_EQ(Read(F::Fullprof, "10 0.5 12\n1 2 3 4 5 6 7\nend of data\n").obs.back(), 5.f);
}

TEST_F(PowderReaders, TwoThetaListsTakeFirstAndLastAngle) {
  // Evenly spaced by assumption: the middle angle is not used.
  const PowderData d = Read(F::TwoThetaObs, "10 4\n10.7 9\n11 16\n");
  EXPECT_EQ(d.nbPoint, 3);
  EXPECT_EQ(d.twoThetaMin, static_cast<float>(10 * kDeg));
  EXPECT_EQ(d.twoThetaStep, static_cast<float>(0.5 * kDeg));
  EXPECT_TRUE(d.sigma.empty());
  // A last line without its line break counts, a partial one does not, a
  // word ends the list.
  EXPECT_EQ(Read(F::TwoThetaObs, "10 4\n10.5 9\n11 16").nbPoint, 3);
  EXPECT_EQ(Read(F::TwoThetaObsSigma, "10 4 2\n10.5 9 3\n11 16").nbPoint, 2);
  EXPECT_EQ(Read(F::TwoThetaObsSigma, "10 4 2\r\n10.5 9 3\r\n11 16 4\r\nEND\r\n12 1 1\n").nbPoint, 3);
  // The skipped lines may hold anything, numbers too.
  EXPECT_EQ(Read(F::TwoThetaObs, "1 2 3\n# t I\n10 4\n10.5 9\n", 2).obs, (std::vector<float>{4, 9}));
}

TEST_F(PowderReaders, FixedWidthFieldsAreCutOneByOne) {
  const std::string llbHeader = "LLB\n0 0 0.5 0 0 0 10 0 0 0 0\n";
  // A 20-character line holds two points, its last four characters are ignored.
  PowderData d = Read(F::MultiDetectorLLBG42, llbHeader + " 4   400 1   900 1 2\n-1\n");
  EXPECT_EQ(d.obs, (std::vector<float>{400, 900}));
  EXPECT_EQ(d.sigma, (std::vector<float>{10, 30}));
  // A blank cell count is a blank field, not the start of the intensity
  // ("%2f%6f" would read 17 and 9); a field without cells counts as one, so
  // its sigma stays finite.
  d = Read(F::MultiDetectorLLBG42, llbHeader + "     179 0   100 9    81\n-5 \n");
  EXPECT_EQ(d.obs, (std::vector<float>{179, 100, 81}));
  EXPECT_FLOAT_EQ(d.sigma[0], std::sqrt(179.f));
  EXPECT_FLOAT_EQ(d.sigma[1], 10.f);
  EXPECT_FLOAT_EQ(d.sigma[2], 3.f);
  // Consecutive fields across lines are consecutive points; a line whose
  // first number cannot be read does not end the data.
  d = Read(F::MultiDetectorLLBG42, llbHeader + " 1     4\n\n 1     9\n-1\n");
  EXPECT_EQ(d.obs, (std::vector<float>{4, 9}));

  const std::string fp4 = "10 0.5 10.5\n";
  d = Read(F::Fullprof4, fp4 + "   12.50    3.25\n  1.5e+1        \n");
  EXPECT_EQ(d.obs, (std::vector<float>{12.5f, 3.25f}));
  EXPECT_EQ(d.sigma, (std::vector<float>{15.f, 0.f}));
  // A negative value keeps its field (blanks turned into zeros would read "00").
  d = Read(F::Fullprof4, fp4 + "  -12.50     179\n       1       1\n");
  EXPECT_EQ(d.obs, (std::vector<float>{-12.5f, 179.f}));
}

struct BadCase {
  F format;
  const char* text;
  const char* message;  // what the refusal must contain
  int nbSkip;
};

TEST_F(PowderReaders, MalformedInputIsRefusedWithTheLine) {
  const std::string longLine(100, 'x');
  const std::string head3 = "a\nb\nc\n";
  const std::vector<BadCase> cases = {
      {F::Fullprof, "", "mem.dat, line 1: the file ends before the first 2theta", 0},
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
      {F::TwoThetaObs, "# t I\n", "0 points: a pattern needs at least two", 1},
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
    const std::string why = Refusal(c.format, c.text, c.nbSkip);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_EQ(why.rfind(std::string(Varnex::PowderDataOperation(c.format)) + " : mem.dat, line ", 0), 0u) << why;
  }
  const char nul[] = "10 0.5 11\n1 2\0 3\n";
  EXPECT_NE(Refusal(F::Fullprof, std::string(nul, sizeof nul - 1)).find("line 2: a NUL byte"), std::string::npos);
  // Header lines longer than their format's buffer.
  EXPECT_NE(Refusal(F::Fullprof, "10 0.5 12 " + longLine + "\n1 2 3 4 5\n").find("line 1: the header line has 101 "
                                                                                "characters after its numbers, more "
                                                                                "than 99"),
            std::string::npos);
  EXPECT_EQ(Refusal(F::Fullprof, "10 0.5 12" + std::string(99, ' ') + "\r\n1 2 3 4 5\n"), "");
  EXPECT_NE(Refusal(F::Xdd, longLine + "\n10 0.5 12 0 0 0\n1 2 3 4 5\n").find("more than 99"), std::string::npos);
  EXPECT_NE(Refusal(F::PSI_DMC, "a\n" + std::string(190, 'y') + "\n10 0.5 12\n").find("line 2: the header line has "
                                                                                   "190 characters, more than 189"),
            std::string::npos);
  EXPECT_NE(Refusal(F::TwoThetaObs, std::string(150, '#') + "\n10 1\n11 2\n", 1).find("more than 149"),
            std::string::npos);
  EXPECT_EQ(Refusal(F::MultiDetectorLLBG42, std::string(5000, 'L') + "\n0 0 0.5 0 0 0 10 0 0 0 0 " +
                                                std::string(5000, 'x') + "\n 1   100 1   200\n-1\n"),
            "");
  EXPECT_NE(Refusal(F::ILL_D1AD2B, head3 + "2 " + std::string(190, 'z') + "\n").find("more than 189"),
            std::string::npos);
}

TEST_F(PowderReaders, OperationNamesAndOpenErrors) {
  EXPECT_STREQ(Varnex::PowderDataOpenError(F::TwoThetaObsSigma),
               "PowderPattern::ImportPowderPattern2ThetaObsSigma():Error opening file for input:");
  EXPECT_STREQ(Varnex::PowderDataOpenError(F::MultiDetectorLLBG42),
               "PowderPattern::ImportPowderPatternMultiDetectorLLBG42() : Error opening file for input:");
  EXPECT_STREQ(Varnex::PowderDataOperation(F::Fullprof4), "PowderPattern::ImportPowderPatternFullprof4()");
}

}  // namespace
