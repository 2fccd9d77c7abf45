// Fenske-Hall Z-matrix files: import, export, round trips and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "zmatrix_support.h"

using namespace Varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

class FenskeHall : public ZTest::ZCrystal {
 protected:
  std::string Import(ZScatterer& z, const std::string& text) {
    std::istringstream in(text);
    DrelTest::CoutCapture out;
    z.ImportFenskeHallZMatrix(in);
    return out.str();
  }
  static std::string Export(const ZScatterer& z) {
    std::ostringstream os;
    z.ExportFenskeHallZMatrix(os);
    return os.str();
  }
};

std::vector<std::vector<std::string>> Tokens(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<std::string> t;
    std::string w;
    while (l >> w) t.push_back(w);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

// An Open Babel file: title skipped, rows named symbol + row number, powers
// made once per new symbol, values in radians, limits around them.
TEST_F(FenskeHall, ImportsOpenBabelFile) {
  ZScatterer& z = NewZ("ala");
  const int nbPow = mCrystal->GetScatteringPowerRegistry().GetNb();
  const std::string out = Import(z, ZTest::ReadWholeFile(ZTest::FixturePath("alanine.fhz")));
  EXPECT_EQ(out.find("ZScatterer::ImportFenskeHallZMatrix():getting rid of first line..."), 0u)
      << out;
  EXPECT_EQ(mCrystal->GetScatteringPowerRegistry().GetNb(), nbPow);  // C, N, O, H exist
  ASSERT_EQ(z.GetNbZAtom(), 13);
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(0).GetName(), "C1");
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(2).GetName(), "N3");
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(12).GetName(), "H13");
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(2).GetScatteringPower(), Pow("N"));
  // Row 5 of the file: "O   4 1.219  2 125.915  1  37.4" (or the values the
  // fixture holds): check against the file itself.
  const auto rows = Tokens(ZTest::ReadWholeFile(ZTest::FixturePath("alanine.fhz")));
  const auto& r5 = rows[5];
  EXPECT_EQ(z.GetZBondAtom(4), std::stoi(r5[1]) - 1);
  EXPECT_FLOAT_EQ(z.GetZBondLength(4), std::stof(r5[2]));
  EXPECT_EQ(z.GetZAngleAtom(4), std::stoi(r5[3]) - 1);
  EXPECT_NEAR(z.GetZAngle(4), std::stod(r5[4]) * kDeg, 1e-6);
  EXPECT_EQ(z.GetZDihedralAngleAtom(4), std::stoi(r5[5]) - 1);
  EXPECT_NEAR(z.GetZDihedralAngle(4), std::stod(r5[6]) * kDeg, 1e-6);
  EXPECT_NE(out.find("Added atom:4 : 3 : 1 : 0 : "), std::string::npos);

  for (long i = 0; i < z.GetNbPar(); ++i) {
    const RefinablePar& p = z.GetParByIndex(i);
    const std::string& type = p.GetType()->GetName();
    const float range = type == "BondLengths" ? 0.03f
                        : (type == "Bond Angles" || type == "Dihedral Angles ") ? 0.01f
                                                                                : -1;
    if (range < 0) continue;
    SCOPED_TRACE(p.GetName());
    EXPECT_TRUE(p.IsLimited());
    EXPECT_NEAR(p.GetMin(), p.GetValue() - range, 1e-5);
    EXPECT_NEAR(p.GetMax(), p.GetValue() + range, 1e-5);
  }
}

// New symbols become powers named after them; a file that starts with the
// count has no title; a title that starts with a blank is one.
TEST_F(FenskeHall, TitlesAndNewPowers) {
  ZScatterer& z = NewZ("new");
  const int nbPow = mCrystal->GetScatteringPowerRegistry().GetNb();
  const std::string out = Import(z, "3\nS 1\nCl 1 2.0\nS 2 2.0 1 100\n");
  EXPECT_EQ(out.find("getting rid of first line"), std::string::npos);
  EXPECT_NE(out.find("Scattering powerSnot found, creating it...\n"), std::string::npos);
  EXPECT_NE(out.find("Scattering powerClnot found, creating it...\n"), std::string::npos);
  EXPECT_EQ(out.find("Scattering powerSnot found", out.find("powerSnot") + 1), std::string::npos);
  EXPECT_NE(out.find("Cl 1 2 0 0 0 0\n"), std::string::npos) << out;  // row 2: six values
  EXPECT_NE(out.find("S 2 2 1 100\n"), std::string::npos) << out;     // row 3: four values
  EXPECT_EQ(mCrystal->GetScatteringPowerRegistry().GetNb(), nbPow + 2);
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(2).GetScatteringPower(),
            &mCrystal->GetScatteringPower("S"));

  ZScatterer& t = NewZ("title");
  const std::string out2 = Import(t, " 2\n2\nO 1\nH 1 0.96\n");
  EXPECT_NE(out2.find("getting rid of first line"), std::string::npos);
  EXPECT_EQ(t.GetNbZAtom(), 2);
  EXPECT_FLOAT_EQ(t.GetZBondLength(1), 0.96f);

  // Windows line ends.
  ZScatterer& w = NewZ("crlf");
  Import(w, "water\r\n3\r\nO 1\r\nH 1 0.96\r\nH 1 0.96 2 104.5\r\n");
  EXPECT_EQ(w.GetNbZAtom(), 3);
  EXPECT_NEAR(w.GetZAngle(2), 104.5 * kDeg, 1e-6);
}

// Export of an import gives back the file; export, import into the same
// crystal (the powers are found again by name) and export again is stable.
TEST_F(FenskeHall, RoundTrips) {
  for (const char* name : {"alanine", "acetonitrile", "cyclohexanol"}) {
    SCOPED_TRACE(name);
    const std::string file = ZTest::ReadWholeFile(ZTest::FixturePath(std::string(name) + ".fhz"));
    ZScatterer& a = NewZ("a");
    Import(a, file);
    const std::string e1 = Export(a);
    const auto want = Tokens(file), got = Tokens(e1);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0], want[0]);                         // count
    EXPECT_EQ(got[1], (std::vector<std::string>{want[1][0], "1"}));
    for (size_t k = 2; k < want.size(); ++k) {
      ASSERT_EQ(got[k].size(), want[k].size()) << k;
      EXPECT_EQ(got[k][0], want[k][0]);
      for (size_t f = 1; f < want[k].size(); ++f)
        EXPECT_NEAR(std::stod(got[k][f]), std::stod(want[k][f]), 1e-4) << k << " " << f;
    }
    const int nbPow = mCrystal->GetScatteringPowerRegistry().GetNb();
    ZScatterer& b = NewZ("b");
    Import(b, e1);
    EXPECT_EQ(mCrystal->GetScatteringPowerRegistry().GetNb(), nbPow);
    EXPECT_EQ(Export(b), e1);
  }
  // Powers with names other than their symbol are found by name.
  auto* carbonA = new ScatteringPowerAtom("Ca_sp3", "C", 1.f);
  mCrystal->AddScatteringPower(carbonA);
  ZScatterer& c = NewZ("named");
  {
    DrelTest::CoutCapture quiet;
    c.AddAtom("A", carbonA, 0, 0, 0, 0, 0, 0, 1);
    c.AddAtom("B", Pow("O"), 0, 1.43f, 0, 0, 0, 0, 1);
    c.AddAtom("C", nullptr, 0, 1.f, 1, 1.9f, 0, 0, 1);  // dummy
    c.AddAtom("D", carbonA, 1, 1.5f, 0, 1.9f, 2, 3.f, 1);
  }
  const std::string e = Export(c);
  EXPECT_EQ(Tokens(e)[1], (std::vector<std::string>{"Ca_sp3", "1"}));
  EXPECT_EQ(Tokens(e)[3][0], "X");
  const int nbPow = mCrystal->GetScatteringPowerRegistry().GetNb();
  ZScatterer& d = NewZ("back");
  Import(d, e);
  EXPECT_EQ(mCrystal->GetScatteringPowerRegistry().GetNb(), nbPow);
  EXPECT_EQ(d.GetZAtomRegistry().GetObj(0).GetScatteringPower(), carbonA);
  EXPECT_EQ(d.GetZAtomRegistry().GetObj(2).GetScatteringPower(), nullptr);
  EXPECT_EQ(d.GetNbComponent(), 3);
  EXPECT_EQ(Export(d), e);
  EXPECT_EQ(Export(NewZ("empty")), "");
}

// Malformed files are refused with a message; neither the scatterer nor the
// crystal nor the global power list keeps anything of them.
TEST_F(FenskeHall, MalformedFilesAreRefused) {
  const std::string longTitle(120, 't');
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "the input is empty"},
      {"only a title", "title\n", "ends before the number of rows"},
      {"count zero", "0\n", "not an integer from 1 to 1000000"},
      {"negative count", "-2\nC 1\n", "not an integer from 1 to 1000000"},
      {"fractional count", "3.5\nC 1\n", "not an integer from 1 to 1000000"},
      {"huge count", "99999999999\nC 1\n", "not an integer from 1 to 1000000"},
      {"text count", "title\nthree\nC 1\n", "not an integer from 1 to 1000000"},
      {"short file", "3\nS 1\nS 1 1.5\n", "ends before the symbol of row 3"},
      {"short row", "3\nS 1\nS 1 1.5\nS 2 1.5 1\n", "ends before the bond angle of row 3"},
      {"row 1 number", "1\nS one\n", "not an integer"},
      {"bond to later row", "2\nS 1\nS 2 1.5\n", "not a row number from 1 to 1"},
      {"bond to row 0", "2\nS 1\nS 0 1.5\n", "not a row number"},
      {"same bond and angle", "3\nS 1\nS 1 1.5\nS 1 1.5 1 109\n", "rows 0 and 1 (distinct)"},
      {"dihedral on bond row",
       "4\nS 1\nS 1 1.5\nS 2 1.5 1 109\nS 3 1.5 2 109 3 60\n", "three different rows"},
      {"row refers to itself",
       "4\nS 1\nS 1 1.5\nS 2 1.5 1 109\nS 4 1.5 2 109 1 60\n", "not a row number from 1 to 3"},
      {"text length", "2\nS 1\nS 1 abc\n", "\"abc\" is not a number"},
      {"partly numeric", "2\nS 1\nS 1 1.5x\n", "is not a number"},
      {"nan length", "2\nS 1\nS 1 nan\n", "is not a number"},
      {"infinite angle", "3\nS 1\nS 1 1.5\nS 2 1.5 1 inf\n", "is not a number"},
      {"overflowing angle", "3\nS 1\nS 1 1.5\nS 2 1.5 1 1e999\n", "is not a number"},
      {"zero length", "2\nS 1\nS 1 0\n", "not positive"},
      {"negative length", "2\nS 1\nS 1 -1.5\n", "not positive"},
      {"long title", longTitle + "\n2\nS 1\nS 1 1.5\n", "more than 99"},
      {"unknown symbol", "3\nS 1\nCl 1 2.0\nQq 2 1.5 1 109\n", "Qq"},
      // Ranges as stored (single precision): 1e39 would be stored as inf,
      // 1e-50 as 0.
      {"length beyond float", "2\nS 1\nS 1 1e39\n", "beyond single precision"},
      {"length below float", "2\nS 1\nS 1 1e-50\n", "not positive"},
      {"angle beyond float", "3\nS 1\nS 1 1.5\nS 2 1.5 1 1e300\n", "beyond single precision"},
      // NUL bytes: a number that read as 1.5, a symbol that made a power
      // named "C\0", a title.
      {"NUL in a number", std::string("2\nS 1\nS 1 1.5\0junk\n", 19), "NUL byte"},
      {"NUL in a symbol", std::string("2\nS 1\nC\0 1 1.5\n", 15), "NUL byte"},
      {"NUL in the title", std::string("t\0\n2\nS 1\nS 1 1.5\n", 17), "NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZScatterer& z = NewZ("bad");
    const int nbPow = mCrystal->GetScatteringPowerRegistry().GetNb();
    const int nbAll = gScatteringPowerRegistry.GetNb();
    const long nbPar = z.GetNbPar();
    try {
      Import(z, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(z.GetNbZAtom(), 0);
    EXPECT_EQ(z.GetNbPar(), nbPar);
    EXPECT_EQ(mCrystal->GetScatteringPowerRegistry().GetNb(), nbPow);
    EXPECT_EQ(gScatteringPowerRegistry.GetNb(), nbAll);
  }
  // A second file is not appended to rows that exist.
  ZScatterer& full = NewZ("full");
  Import(full, "2\nC 1\nO 1 1.2\n");
  EXPECT_THROW(Import(full, "2\nC 1\nO 1 1.2\n"), VarnexException);
  EXPECT_EQ(full.GetNbZAtom(), 2);
}

}  // namespace
