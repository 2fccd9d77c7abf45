// The powder-data readers on memory streams: the count rules of each
// format, the 2theta lists and the fixed-width fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

TEST(PowderReaders, TwoThetaListsTakeFirstAndLastAngle) {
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
