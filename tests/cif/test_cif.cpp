// The CIF text of a crystal: the exact layout, the block name, the atoms
// left out as overlapping, names that need quoting, and the file writer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cif_support.h"
#include "support/capture.h"

using namespace Varnex;
using CifTest::Rad;
using CifTest::SiteLabels;
using CifTest::TestCrystal;

namespace {

// Zn on an inversion centre (special position, correction 0.5), O on a
// general position with a partial occupancy, N 0.3 A from O (left out) and
// a dummy atom.
struct SmallCrystal : TestCrystal {
  SmallCrystal() : TestCrystal(5, 6, 7, Rad(90), Rad(100), Rad(90), "P 1 21/c 1", "zinc oxide") {
    auto* zn = Power("Zn", "Zn", 1.f);
    auto* o = Power("O", "O", 1.5f);
    auto* n = Power("N", "N", 2.f);
    Add(0, 0, 0, "Zn1", zn);
    Add(.2f, .3f, .4f, "O1", o, .75f);
    Add(.26f, .3f, .4f, "N1", n);
    Add(.7f, .1f, .1f, "X", nullptr);
  }
};

const char* const kSmallCrystalCif = R"(data_zinc_oxide

_computing_structure_solution     'Drel'

loop_
    _atom_type_symbol
    _atom_type_description
    _atom_type_scat_source
    Zn Zn 'International Tables for Crystallography (Vol. IV)'
    O O 'International Tables for Crystallography (Vol. IV)'
    N N 'International Tables for Crystallography (Vol. IV)'

_symmetry_space_group_name_H-M    'P 1 21/c 1'
_symmetry_space_group_name_Hall   '-P 2ybc'

_cell_length_a     5.00000 
_cell_length_b     6.00000 
_cell_length_c     7.00000 
_cell_angle_alpha  90.000 
_cell_angle_beta  100.000 
_cell_angle_gamma  90.000 

loop_
    _atom_site_type_symbol
    _atom_site_label
    _atom_site_fract_x
    _atom_site_fract_y
    _atom_site_fract_z
    _atom_site_U_iso_or_equiv
    _atom_site_occupancy
    _atom_site_adp_type
    Zn       Zn1         0.0000   0.0000   0.0000      0.0127  1.0000  Uiso
    O        O1          0.2000   0.3000   0.4000      0.0190  0.7500  Uiso

# The following atoms have been excluded by Drel because they are
# almost fully overlapping with another atom (d<0.5A)
#    N        N1          0.2600   0.3000   0.4000      0.0253  1.0000  Uiso

#  Dynamical occupancy corrections found by Varnex++:
#  values below 1. (100%) indicate a correction,
#  which means either that the atom is on a special position,
#  or that it is overlapping with another identical atom.
#   Zn1              : 0.5000 
#   O1               : 1.0000 
#   N1               : 1.0000 
#   X                : 1.0000 
#
)";

}  // namespace

TEST(CrystalCif, ExactTextOfASmallCrystal) {
  SmallCrystal c;
  EXPECT_EQ(c.Cif(), kSmallCrystalCif);
}

TEST(CrystalCif, WithoutCorrectionOptionNoCorrectionSection) {
  SmallCrystal c;
  c.crystal->SetUseDynPopCorr(0);
  const std::string cif = c.Cif();
  EXPECT_EQ(cif.find("#  Dynamical occupancy corrections"), std::string::npos);
  // Everything before that section is unchanged.
  const std::string full = kSmallCrystalCif;
  EXPECT_EQ(cif, full.substr(0, full.find("#  Dynamical occupancy corrections")));
}

TEST(CrystalCif, BlockNames) {
  struct Case {
    std::string name, block, echoed;
  };
  const std::vector<Case> cases = {
      {"my phase 1", "data_my_phase_1", "my_phase 1\nmy_phase_1\n"},
      {"garnet", "data_garnet", ""},
      {std::string(40, 'q'), "data_" + std::string(32, 'q'), ""},
      // An empty name still gives a block that readers accept.
      {"", "data_crystal", ""},
      // A line break in a name must not end the block line.
      {"two\nlines", "data_two_lines", "two_lines\n"},
      // A CIF is ASCII: each other character is one '_', counted as one
      // character of the 32.
      {"Zirconiumdioxid-W\xc3\xbcrfel", "data_Zirconiumdioxid-W_rfel", ""},
      {std::string(31, 'q') + "\xe2\x82\xac\xe2\x82\xac", "data_" + std::string(31, 'q') + "_", ""},
  };
  for (const Case& k : cases) {
    TestCrystal c(10, "P1", k.name);
    std::string cif, echoed;
    {
      DrelTest::CoutCapture out;
      cif = c.Cif();
      echoed = out.str();
    }
    EXPECT_EQ(cif.substr(0, cif.find('\n')), k.block) << k.name;
    EXPECT_EQ(echoed, k.echoed) << k.name;
  }
}

// Which atoms the CIF lists and which it leaves as comments.
TEST(CrystalCif, OverlappingAtomsAreLeftOut) {
  using Labels = std::vector<std::string>;
  {
    // 0.3 A apart: the later atom in registry order is left out.
    TestCrystal c(10, "P1");
    auto* o = c.Power("O", "O", 1.f);
    c.Add(.5f, .5f, .5f, "O1", o);
    c.Add(.53f, .5f, .5f, "O2", o);
    c.Add(.1f, .1f, .1f, "O3", o);
    EXPECT_EQ(SiteLabels(c.Cif(), false), (Labels{"O1", "O3"}));
    EXPECT_EQ(SiteLabels(c.Cif(), true), (Labels{"O2"}));
  }
  {
    // Close to a symmetry copy of an earlier atom (its inverse through the
    // origin, 0.2 A away).
    TestCrystal c(10, "P-1");
    auto* o = c.Power("O", "O", 1.f);
    c.Add(.1f, .1f, .1f, "O1", o);
    c.Add(.92f, .9f, .9f, "O2", o);
    EXPECT_EQ(SiteLabels(c.Cif(), false), (Labels{"O1"}));
    EXPECT_EQ(SiteLabels(c.Cif(), true), (Labels{"O2"}));
  }
  {
    // A real bond below 1 A (O-H 0.9 A) keeps both atoms.
    TestCrystal c(10, "P1");
    auto* o = c.Power("O", "O", 1.f);
    auto* h = c.Power("H", "H", 1.f);
    c.Add(.5f, .5f, .5f, "O1", o);
    c.Add(.59f, .5f, .5f, "H1", h);
    EXPECT_EQ(SiteLabels(c.Cif(), false), (Labels{"O1", "H1"}));
    EXPECT_TRUE(SiteLabels(c.Cif(), true).empty());
  }
  {
    // A dummy atom marks a place: it is not written and hides nothing.
    TestCrystal c(10, "P1");
    auto* o = c.Power("O", "O", 1.f);
    c.Add(.5f, .5f, .5f, "Mark", nullptr);
    c.Add(.5f, .5f, .5f, "O1", o);
    EXPECT_EQ(SiteLabels(c.Cif(), false), (Labels{"O1"}));
    EXPECT_TRUE(SiteLabels(c.Cif(), true).empty());
  }
  {
    // Atoms far apart in a large cell (the distance table stops at 100 A).
    TestCrystal c(250, "P1");
    auto* o = c.Power("O", "O", 1.f);
    c.Add(.1f, .1f, .1f, "O1", o);
    c.Add(.6f, .1f, .1f, "O2", o);
    EXPECT_EQ(SiteLabels(c.Cif(), false), (Labels{"O1", "O2"}));
    EXPECT_TRUE(SiteLabels(c.Cif(), true).empty());
  }
}

// Names that cannot stand as bare CIF values are quoted, so each row keeps
// its eight values.
TEST(CrystalCif, NamesThatNeedQuotes) {
  TestCrystal c(10, "P1");
  auto* o = c.Power("my O", "O", 1.f);
  auto* h = c.Power("#H", "H", 1.f);
  c.Add(.1f, .1f, .1f, "O 1", o);
  c.Add(.3f, .3f, .3f, "_H1", h);
  c.Add(.6f, .6f, .6f, "", h);
  const std::string cif = c.Cif();
  EXPECT_NE(cif.find("    'my O' O 'International"), std::string::npos) << cif;
  EXPECT_NE(cif.find("    '#H' H 'International"), std::string::npos) << cif;
  EXPECT_NE(cif.find("    'my O'   'O 1'       0.1000 "), std::string::npos) << cif;
  EXPECT_NE(cif.find("    '#H'     '_H1'       0.3000 "), std::string::npos) << cif;
  EXPECT_NE(cif.find("    '#H'     ?           0.6000 "), std::string::npos) << cif;
}

// Every label of a CIF is unique: a label that repeats one written before
// (names cut to ten characters, atoms named after their element) gets a
// suffix within the ten; names beyond ASCII are written in ASCII.
TEST(CrystalCif, SiteLabelsAreUniqueAndAscii) {
  TestCrystal c(10, "P1", "Zr\xc3\xb6");
  auto* zr = c.Power("Zr\xc3\xa9", "Zr", 1.f);
  const std::string longName(246, 'a');
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"C", "C"},
      {"C", "C_2"},
      {"C_2", "C_2_2"},
      {longName.c_str(), "aaaaaaaaaa"},
      {longName.c_str(), "aaaaaaaa_2"},
      {"aaaaaaaaaab", "aaaaaaaa_3"},
      {"\xc3\x96" "1", "'_1'"},
      {"O 1", "'O 1'"},
      {"O 1", "'O 1_2'"},
  };
  float x = 0.05f;
  for (const auto& k : cases) {
    c.Add(x, 0.5f, 0.5f, k.name, zr);
    x += 0.1f;
  }
  const std::string cif = c.Cif();
  std::vector<std::string> expected;
  for (const auto& k : cases) expected.push_back(k.label);
  // The helper splits at blanks: a quoted label with one shows its first part.
  std::vector<std::string> labels = SiteLabels(cif, false);
  ASSERT_EQ(labels.size(), expected.size()) << cif;
  for (size_t i = 0; i + 2 < expected.size(); ++i) EXPECT_EQ(labels[i], expected[i]) << i;
  EXPECT_NE(cif.find("    Zr_      'O 1'       0.7500 "), std::string::npos) << cif;
  EXPECT_NE(cif.find("    Zr_      'O 1_2'     0.8500 "), std::string::npos) << cif;
  EXPECT_EQ(cif.substr(0, cif.find('\n')), "data_Zr_");
  for (unsigned char ch : cif) ASSERT_LT(ch, 0x80) << "a byte beyond ASCII in\n" << cif;
}

TEST(CrystalCif, CrystalWithoutAtomsHasNoEmptyLoops) {
  TestCrystal c(10, "P1");
  const std::string cif = c.Cif();
  EXPECT_EQ(cif.find("loop_"), std::string::npos) << cif;
  EXPECT_NE(cif.find("_cell_length_a    10.00000 \n"), std::string::npos) << cif;
}

TEST(CrystalCif, ProjectAddressIsASetting) {
  TestCrystal c(10, "P1");
  Crystal::SetCIFProjectAddress("https://example.org/drel");
  const std::string cif = c.Cif();
  Crystal::SetCIFProjectAddress("");
  EXPECT_NE(cif.find("\n_computing_structure_solution     'Drel https://example.org/drel'\n"),
            std::string::npos);
  // Without an address the line names the program once.
  EXPECT_NE(c.Cif().find("\n_computing_structure_solution     'Drel'\n"), std::string::npos);
}

// Symbols of groups with an origin choice or two kinds of axes carry it.
TEST(CrystalCif, SymbolLinesOfSettings) {
  struct Case {
    std::string symbol, hm, hall;
  };
  const std::vector<Case> cases = {
      {"Fd-3m", "'F d -3 m:1'", "' F 4d 2 3 -1d'"},
      {"F d -3 m:2", "'F d -3 m:2'", "'-F 4vw 2vw 3'"},
      {"R-3", "'R -3:H'", "'-R 3'"},
      {"R -3:R", "'R -3:R'", "'-P 3*'"},
      {"P 3 2 1", "'P 3 2 1'", "' P 3 2\"'"},
      {"Pnnn:2", "'P n n n:2'", "'-P 2ab 2bc'"},
  };
  for (const Case& k : cases) {
    TestCrystal c(10, k.symbol);
    const std::string cif = c.Cif();
    EXPECT_NE(cif.find("\n_symmetry_space_group_name_H-M    " + k.hm + "\n"), std::string::npos)
        << k.symbol << "\n"
        << cif;
    EXPECT_NE(cif.find("\n_symmetry_space_group_name_Hall   " + k.hall + "\n"), std::string::npos)
        << k.symbol << "\n"
        << cif;
    EXPECT_EQ(cif.find("_symmetry_equiv_pos_as_xyz"), std::string::npos) << k.symbol;
  }
}

TEST(CrystalCif, UntabulatedHallSymbolListsItsOperations) {
  TestCrystal c(10, " P 2y (x+1/4,y,z)");
  ASSERT_EQ(c.crystal->GetSpaceGroup().GetSpaceGroupNumber(), 0);
  const std::string cif = c.Cif();
  EXPECT_NE(cif.find("_symmetry_space_group_name_H-M    ''\n"
                     "_symmetry_space_group_name_Hall   ' P 2y (x+1/4,y,z)'\n\n"
                     "loop_\n"
                     "    _symmetry_equiv_pos_as_xyz\n"
                     "    'x,y,z'\n"
                     "    '-x+1/2,y,-z'\n\n"
                     "_cell_length_a"),
            std::string::npos)
      << cif;
}

// ---------------------------------------------------------------------------
// Into a file

namespace {

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/drel-cif-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string path;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The matrices of an impossible cell are those of an earlier one: a CIF of
// it would describe another crystal.
TEST(CrystalCif, ImpossibleCellWritesNothing) {
  for (const double alpha : {400., 180., 0.}) {
    SCOPED_TRACE(alpha);
    TestCrystal c(5, 6, 7, Rad(alpha), Rad(90), Rad(90), "P 1");
    c.Add(0.1f, 0.2f, 0.3f, "C1", c.Power("C", "C", 1.f));
    DrelTest::CoutCapture capture;
    std::ostringstream os;
    EXPECT_FALSE(c.crystal->OutputCIF(os));
    EXPECT_EQ(os.str(), "");
    EXPECT_NE(capture.str().find("admit no cell; no CIF written"), std::string::npos);

    // The file form leaves an existing file as it was.
    const std::string path = testing::TempDir() + "impossible_cell.cif";
    { std::ofstream(path) << "previous\n"; }
    EXPECT_FALSE(c.crystal->OutputCIF(path));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "previous\n");
  }
}

TEST(CrystalCifFile, WritesTheTextAndNothingElse) {
  SmallCrystal c;
  TempFolder dir;
  const std::string cifPath = dir.path + "/out.cif";
  const std::string txtPath = dir.path + "/out.txt";
  {
    std::ofstream old(cifPath);
    old << "previous content";
  }
  ASSERT_TRUE(c.crystal->OutputCIF(cifPath));
  ASSERT_TRUE(c.crystal->PrintToFile(txtPath));
  EXPECT_EQ(ReadFile(cifPath), kSmallCrystalCif);
  std::ostringstream text;
  c.crystal->Print(text);
  c.crystal->PrintMinDistanceTable(0.05f, text);
  EXPECT_EQ(ReadFile(txtPath), text.str());
  auto files = dir.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"out.cif", "out.txt"}));  // no temporary left
}

TEST(CrystalCifFile, FailedWriteKeepsThePreviousFile) {
  SmallCrystal c;
  TempFolder dir;
  const std::string cifPath = dir.path + "/out.cif";
  {
    std::ofstream old(cifPath);
    old << "previous content";
  }
  // A file-size limit makes the write fail half way (as a full disk would).
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok;
  std::string message;
  {
    DrelTest::CoutCapture out;
    ok = c.crystal->OutputCIF(cifPath);
    message = out.str();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_NE(message.find("Could not write " + cifPath), std::string::npos) << message;
  EXPECT_EQ(ReadFile(cifPath), "previous content");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"out.cif"}));
}

TEST(CrystalCifFile, MissingFolderIsReported) {
  SmallCrystal c;
  TempFolder dir;
  const std::string path = dir.path + "/no/such/folder/out.cif";
  DrelTest::CoutCapture out;
  EXPECT_FALSE(c.crystal->OutputCIF(path));
  EXPECT_FALSE(c.crystal->PrintToFile(path));
  EXPECT_NE(out.str().find("Could not write " + path), std::string::npos);
}
