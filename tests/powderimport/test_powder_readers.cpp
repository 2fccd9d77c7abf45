// The powder-data readers on memory streams: the count rules of each
// format, the rows and grid of the 2theta lists and the fixed-width fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"

namespace {

using Varnex::PowderData;
using Varnex::PowderDataFormat;
using F = PowderDataFormat;

constexpr double kDeg = 0.017453292519943295;

PowderData Read(F format, const std::string& text, int nbSkip = 0) {
  std::istringstream is(text);
  return Varnex::ReadPowderData(format, is, "mem.dat", nbSkip);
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

TEST(PowderReaders, CountRulesOfTheFormats) {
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
  // Numbers too small for single precision read as 0; a sign, a point
  // without digits before it and an exponent are numbers.
  EXPECT_EQ(Read(F::Fullprof, "10 0.5 11\n1e-50 -1e-400 +.5e1\n").obs, (std::vector<float>{0, 0, 5}));
  // Values beyond the count are not read.
  EXPECT_EQ(Read(F::Fullprof, "10 0.5 12\n1 2 3 4 5 6 7\nend of data\n").obs.back(), 5.f);
}

// "10.000 1\n10.017 1\n..." : n rows from 10 degrees in steps of 1/60,
// angles printed with 3 decimals, leaving out rows [gapFrom, gapTo).
std::string SixtiethSteps(int n, int gapFrom = -1, int gapTo = -1) {
  std::string s;
  char row[64];
  for (int i = 0; i < n; ++i) {
    if (i >= gapFrom && i < gapTo) continue;
    std::snprintf(row, sizeof row, "%.3f %d\n", 10 + i / 60.0, 100 + i);
    s += row;
  }
  return s;
}

std::string Refusal(F format, const std::string& text) {
  try {
    Read(format, text);
  } catch (const Varnex::VarnexInputError& e) {
    return e.what();
  }
  return "";
}

TEST(PowderReaders, TwoThetaListsAreRowsOfOneLine) {
  struct Case {
    const char* what;
    F format;
    std::string text;
    int nbSkip;
    std::vector<float> obs;
    const char* notes;
  };
  const Case cases[] = {
      {"DASH's wavelength line", F::TwoThetaObsSigma, "1.54056\n10 4 2\n10.5 9 3\n11 16 4\n", 0, {4, 9, 16},
       ", 1 header line skipped"},
      {"comments anywhere, a title, blank lines", F::TwoThetaObsSigma,
       "# PbSO4\n! counts\nPbSO4 x-ray scan\n\n10 4 2\n# scan 2\n10.5 9 3\n\n11 16 4\n", 0, {4, 9, 16},
       ", 1 header line skipped"},
      {"a byte-order mark", F::TwoThetaObs, "\xEF\xBB\xBF" "10 4\n10.5 9\n", 0, {4, 9}, ""},
      {"CRLF and a word ending the data", F::TwoThetaObsSigma, "10 4 2\r\n10.5 9 3\r\n11 16 4\r\nEND\r\nbye\r\n", 0,
       {4, 9, 16}, ""},
      {"x/y/sigma through the 2theta/intensity import", F::TwoThetaObs, "10 4 2\n10.5 9 3\n11 16 4\n", 0,
       {4, 9, 16}, ", the columns after the 2nd ignored"},
      {"four columns through the three-column import", F::TwoThetaObsSigma, "10 4 2 7\n10.5 9 3 7\n", 0, {4, 9},
       ", the columns after the 3rd ignored"},
      {"the last row without its line break", F::TwoThetaObs, "10 4\n10.5 9\n11 16", 0, {4, 9, 16}, ""},
      {"skipped lines may hold numbers", F::TwoThetaObs, "1 2 3\n# t I\n10 4\n10.5 9\n", 2, {4, 9}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PowderData d = Read(c.format, c.text, c.nbSkip);
    EXPECT_EQ(d.obs, c.obs);
    EXPECT_EQ(d.twoThetaMin, static_cast<float>(10 * kDeg));
    EXPECT_EQ(d.twoThetaStep, static_cast<float>(0.5 * kDeg));
    EXPECT_EQ(d.sigma.empty(), c.format == F::TwoThetaObs);
    EXPECT_EQ(d.notes, c.notes);
  }
  const PowderData sigma = Read(F::TwoThetaObsSigma, cases[0].text);
  EXPECT_EQ(sigma.sigma, (std::vector<float>{2, 3, 4}));
  EXPECT_EQ(sigma.ImportMessage(),
            "Imported powder pattern: 3 points, 2theta= 10.000 ->  11.000, step= 0.500, 1 header line skipped");
}

TEST(PowderReaders, TwoThetaListsLieOnTheGridTheFileGives) {
  // Angles printed with too few decimals for a 1/60 degree step stay readable.
  const PowderData d = Read(F::TwoThetaObs, SixtiethSteps(601));
  EXPECT_EQ(d.nbPoint, 601);
  EXPECT_NEAR(d.twoThetaStep / kDeg, 1 / 60.0, 1e-6);
  EXPECT_EQ(d.obs[600], 700.f);

  struct Case {
    const char* what;
    F format;
    std::string text;
    const char* refusal;
  };
  const Case cases[] = {
      {"a missing run", F::TwoThetaObs, SixtiethSteps(601, 300, 320),
       "mem.dat, line 5: 2theta 10.067 where the even grid from 10 in steps of 0.0172414 expects 10.069: the "
       "pattern needs a constant 2theta step: re-bin the data; nothing was imported"},
      {"uneven steps", F::TwoThetaObs, "10 1\n10.05 1\n10.15 1\n10.3 1\n", "line 2: 2theta 10.05 where"},
      {"unsorted, the last above the first", F::TwoThetaObs, "10 1\n12 1\n11 1\n", "line 2: 2theta 12 where"},
      {"descending", F::TwoThetaObs, "11 1\n10.5 1\n10 1\n", "line 3: the 2theta values do not ascend"},
      {"one row", F::TwoThetaObs, "# x\n10 4\n", "line 2: 1 point: a pattern needs at least two"},
      {"x/y through the three-column import", F::TwoThetaObsSigma, "10 4\n10.5 9\n11 16\n",
       "line 1: 0 points: no line holds a row of 3 numbers (2theta, intensity, sigma)"},
      {"a row with too few values", F::TwoThetaObsSigma, "10 4 2\n10.5 9\n11 16 4\n",
       "line 2: the row holds 2 numbers where 3 (2theta, intensity, sigma) are needed"},
      {"nan", F::TwoThetaObs, "10 4\n10.5 nan\n11 16\n", "line 2: a value that is not a finite number"},
      {"inf in a sigma", F::TwoThetaObsSigma, "10 4 1\n10.5 9 -INF\n11 16 1\n",
       "line 2: a value that is not a finite number"},
      {"a row after a word", F::TwoThetaObs, "10 4\n10.5 9\nscan 2\n11 16\n",
       "line 4: a row after the line of text that ended the data (line 3)"},
      {"beyond single precision", F::TwoThetaObs, "10 4\n10.5 1e39\n", "line 2: the number \"1e39\" is beyond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = Refusal(c.format, c.text);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

TEST(PowderReaders, FixedWidthFieldsAreCutOneByOne) {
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

}  // namespace
