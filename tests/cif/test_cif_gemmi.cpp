// The written CIF read back by gemmi, an independent CIF reader: the same
// cell, symbols, sites and symmetry copies as the crystal in memory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cif_support.h"
#include "model/Molecule.h"

using namespace Varnex;
using CifTest::Rad;
using CifTest::TestCrystal;

namespace {

constexpr double kRadToDeg = 57.29577951308232;

// One site row as gemmi reports it; x, y and z are fractions of the cell edges.
struct Site {
  std::string type;
  float x, y, z, occ, uiso;
};

// What tools/check_cif.py reports.
struct GemmiView {
  // These three stay empty when the script prints no line for them or a line with the wrong number
  // of fields.
  std::string block, hm, hall;
  std::array<double, 6> cell{};
  std::map<std::string, std::string> ops;  // "hm", "hall", "loop" -> sorted triplets
  std::vector<std::pair<std::string, Site>> sites;
  // Keyed by site label, so two sites with one label would pool their copies and fail the count in
  // ExpectSameImages.
  std::map<std::string, std::vector<std::array<float, 3>>> images;
};

// Keeps empty fields, also at the end: "hm" followed by a lone tab gives "hm" and "". The result
// holds at least one field, so the caller may read f[0] even for an empty line.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char ch : line) {
    if (ch == '\t') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  f.push_back(cur);
  return f;
}

// Writes the crystal's CIF and reads it with gemmi. False (with a reason)
// when gemmi cannot be run here.
bool ReadWithGemmi(const Crystal& crystal, GemmiView& view, std::string& whyNot) {
  char pattern[] = "/tmp/drel-gemmi-XXXXXX.cif";
  // mkstemps fills in the X's in place, so the pattern must be a writable array; 4 is the length
  // of the ".cif" suffix that it leaves alone.
  const int fd = mkstemps(pattern, 4);
  if (fd < 0) {
    whyNot = "no temporary file";
    return false;
  }
  // Only the reserved name is needed, since OutputCIF is given a path and not a descriptor.
  close(fd);
  const std::string path = pattern;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
  // returns a bool.
  EXPECT_TRUE(crystal.OutputCIF(path));
  // Standard error is merged into the output, so that a Python traceback ends up in the skip
  // reason or the failure message.
  const std::string command =
      "/usr/bin/python3 '" DREL_SOURCE_DIR "/tools/check_cif.py' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  }
  // The pipe has been read to its end before this call, so the child cannot be stuck writing to a
  // full pipe while pclose waits for it.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  std::remove(path.c_str());
  // The status is a wait status, not an exit code. Everything but a normal exit, such as a failed
  // popen or a child ended by a signal, becomes -1.
  const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  // 127 is the shell's code for a command it cannot find. These three codes lead to a skipped
  // test; another nonzero code is a failure.
  if (code == 3 || code == 127 || code == -1) {
    whyNot = "gemmi (python3-gemmi) is not available: " + out;
    return false;
  }
  // A failure here does not stop the parsing, so the caller still compares whatever was printed.
  EXPECT_EQ(code, 0) << out;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Lines with an unknown first field or an unexpected field count are passed over, which lets
    // stray messages from standard error through.
    const std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "block" && f.size() == 2) view.block = f[1];
    if (f[0] == "hm" && f.size() == 2) view.hm = f[1];
    if (f[0] == "hall" && f.size() == 2) view.hall = f[1];
    if (f[0] == "cell" && f.size() == 7)
      for (int i = 0; i < 6; ++i) view.cell[i] = std::stod(f[i + 1]);
    if (f[0] == "ops" && f.size() == 3) view.ops[f[1]] = f[2];
    if (f[0] == "site" && f.size() == 8)
      view.sites.push_back({f[1], Site{f[2], std::stof(f[3]), std::stof(f[4]), std::stof(f[5]),
                                       std::stof(f[6]), std::stof(f[7])}});
    if (f[0] == "image" && f.size() == 5)
      view.images[f[1]].push_back({std::stof(f[2]), std::stof(f[3]), std::stof(f[4])});
  }
  return true;
}

// Every distinct copy of the point in the cell, from the crystal's own group.
std::vector<std::array<float, 3>> OwnImages(const Crystal& c, float x, float y, float z) {
  const VeskMatrix<float> m = c.GetSpaceGroup().GetAllSymmetrics(x, y, z, false, false, true);
  std::vector<std::array<float, 3>> v;
  for (long i = 0; i < m.rows(); ++i) v.push_back({m(i, 0), m(i, 1), m(i, 2)});
  return v;
}

// Compares modulo whole cells: .99995 and .00005 differ by .9999, which the min turns into .0001,
// within the tolerance. Both points must lie in the same cell range, so that d does not exceed 1.
bool SamePoint(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  for (int k = 0; k < 3; ++k) {
    float d = std::fabs(a[k] - b[k]);
    d = std::min(d, 1.f - d);
    if (d > 2e-4f) return false;
  }
  return true;
}

// The same set of points, in any order.
void ExpectSameImages(std::vector<std::array<float, 3>> expected,
                      const std::vector<std::array<float, 3>>& got, const std::string& what) {
  // With equal counts and each match erased below, the pairing is one to one: a copy that gemmi
  // lists twice cannot match the same point of ours twice. That is why expected is taken by value.
  ASSERT_EQ(expected.size(), got.size()) << what;
  for (const auto& p : got) {
    auto it = std::find_if(expected.begin(), expected.end(),
                           [&](const std::array<float, 3>& q) { return SamePoint(p, q); });
    ASSERT_NE(it, expected.end()) << what << ": gemmi's copy " << p[0] << " " << p[1] << " " << p[2]
                                  << " is not one of ours";
    expected.erase(it);
  }
}

// The checks every crystal must pass: cell, symbols, sites and copies.
void ExpectReadBackAsWritten(TestCrystal& t, const std::string& expectedHM,
                             const std::string& expectedHall) {
  const Crystal& c = *t.crystal;
  GemmiView view;
  std::string whyNot;
  // GTEST_SKIP leaves only this helper, not the test that called it; callers that loop must look
  // at IsSkipped() themselves.
  if (!ReadWithGemmi(c, view, whyNot)) GTEST_SKIP() << whyNot;
  const std::string what = c.GetSpaceGroup().GetName();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(view.cell[i], c.LatticePar(i), 1e-4) << what;
  // The crystal holds its angles in radians, while the CIF gives degrees.
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(view.cell[i], c.LatticePar(i) * kRadToDeg, 1e-3) << what;
  EXPECT_EQ(view.hm, expectedHM) << what;
  EXPECT_EQ(view.hall, expectedHall) << what;
  // Readers that go by one line or the other see the same group.
  ASSERT_TRUE(view.ops.count("hall")) << what;
  // A group with a number must be readable from its symbol alone, without a list of operations.
  // One without a number must carry the list, and it has to agree with the Hall symbol. A missing
  // entry reads as an empty string through operator[] and so fails the comparison.
  if (c.GetSpaceGroup().GetSpaceGroupNumber() > 0) {
    EXPECT_EQ(view.ops["hm"], view.ops["hall"]) << what;
    EXPECT_EQ(view.ops.count("loop"), 0u) << what;
  } else {
    EXPECT_EQ(view.ops["loop"], view.ops["hall"]) << what;
  }

  // Sites: every atom with a power, in order, as the crystal holds it.
  std::vector<const Atom*> atoms;
  for (int i = 0; i < c.GetNbScatterer(); ++i) {
    // The cast throws std::bad_cast for a scatterer that is not an Atom, so this helper takes
    // crystals of single atoms only; the molecule test makes its own comparison.
    const Atom& a = dynamic_cast<const Atom&>(c.GetScatt(i));
    if (!a.IsDummy()) atoms.push_back(&a);
  }
  // Must be an ASSERT, since the loop indexes both lists with the same i.
  ASSERT_EQ(view.sites.size(), atoms.size()) << what;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const Atom& a = *atoms[i];
    const auto& [label, s] = view.sites[i];
    EXPECT_EQ(label, a.GetName()) << what;
    EXPECT_EQ(s.type, a.GetScatteringPower()->GetName()) << what;
    EXPECT_NEAR(s.x, a.GetX(), 1e-4) << what << " " << label;
    EXPECT_NEAR(s.y, a.GetY(), 1e-4) << what << " " << label;
    EXPECT_NEAR(s.z, a.GetZ(), 1e-4) << what << " " << label;
    EXPECT_NEAR(s.occ, a.GetOccupancy(), 1e-4) << what << " " << label;
    // U = B / (8 pi^2), so a Biso of 1 is expected as about 0.01267.
    const double uiso = a.GetScatteringPower()->GetBiso() / (8 * CifTest::kPi * CifTest::kPi);
    EXPECT_NEAR(s.uiso, uiso, 1e-4) << what << " " << label;
    // The copies gemmi makes from the written symmetry are the crystal's.
    // (The written coordinates have four decimals.)
    auto rounded = [](float v) { return std::round(v * 1e4f) / 1e4f; };
    ExpectSameImages(OwnImages(c, rounded(a.GetX()), rounded(a.GetY()), rounded(a.GetZ())),
                     view.images[label], what + " " + label);
  }
}

}  // namespace

TEST(CifReadByGemmi, MonoclinicWithSpecialAndGeneralPositions) {
  TestCrystal t(5.1f, 6.2f, 7.3f, Rad(90), Rad(101.5), Rad(90), "P 1 21/c 1", "zinc oxide");
  auto* zn = t.Power("Zn", "Zn", 1.f);
  auto* o = t.Power("O", "O", 1.5f);
  // Zn1 and Zn2 sit on inversion centres and have two copies each in the cell; O1 is general and
  // has four.
  t.Add(0, 0, 0, "Zn1", zn);
  t.Add(.5f, 0, .5f, "Zn2", zn, .5f);
  t.Add(.2134f, .3012f, .4411f, "O1", o, .75f);
  t.Add(.7f, .1f, .1f, "X", nullptr);  // a dummy is not written
  ExpectReadBackAsWritten(t, "P 1 21/c 1", "-P 2ybc");
}

TEST(CifReadByGemmi, SettingsWithOriginChoiceOrRhombohedralAxes) {
  struct Case {
    std::string symbol, hm, hall;
    float a, c, alpha, gamma;
  };
  // A symbol given without its setting must come back with it: "Fd-3m" as "F d -3 m:1" and "R -3
  // c" as "R -3 c:H".
  const std::vector<Case> cases = {
      {"F d -3 m:2", "F d -3 m:2", "-F 4vw 2vw 3", 8.1f, 8.1f, 90, 90},
      {"Fd-3m", "F d -3 m:1", " F 4d 2 3 -1d", 8.1f, 8.1f, 90, 90},
      {"R -3 c", "R -3 c:H", "-R 3 2\"c", 4.9f, 13.f, 90, 120},
      {"R -3:R", "R -3:R", "-P 3*", 5.4f, 5.4f, 55, 55},
      {"P 43 21 2", "P 43 21 2", " P 4nw 2abw", 5.f, 7.f, 90, 90},
      {"C 1 2/c 1", "C 1 2/c 1", "-C 2yc", 9.f, 5.f, 90, 90},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.symbol);
    // The first length serves for a and b and the first angle for alpha and beta, which suits all
    // the cells listed.
    TestCrystal t(k.a, k.a, k.c, Rad(k.alpha), Rad(k.alpha), Rad(k.gamma), k.symbol);
    auto* si = t.Power("Si", "Si", .8f);
    auto* o = t.Power("O", "O", 1.2f);
    // In F d -3 m this point has 8 copies with origin choice 2 but 16 with choice 1, so a mixed-up
    // origin shows in the number of copies.
    t.Add(.125f, .125f, .125f, "Si1", si);
    t.Add(.3012f, .1176f, .0823f, "O1", o, .9f);
    ExpectReadBackAsWritten(t, k.hm, k.hall);
    // A fatal failure or a skip inside the helper only returns here, so the loop has to be ended
    // by hand.
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(CifReadByGemmi, GroupOfAnUntabulatedHallSymbol) {
  // P 2 with its origin moved by a/4, and a centred group with a shifted
  // origin: neither is a tabulated setting.
  for (const std::string symbol : {" P 2y (x+1/4,y,z)", "-C 2yc (x+1/8,y+1/8,z)"}) {
    SCOPED_TRACE(symbol);
    TestCrystal t(6, 7, 8, Rad(90), Rad(95), Rad(90), symbol);
    // Number 0 is what sends ExpectReadBackAsWritten into its branch for a written list of
    // operations.
    ASSERT_EQ(t.crystal->GetSpaceGroup().GetSpaceGroupNumber(), 0);
    auto* cu = t.Power("Cu", "Cu", 1.f);
    t.Add(.1f, .2f, .3f, "Cu1", cu);
    // In the first group this atom lies on the twofold axis, moved to x = 1/4, and has a single
    // copy.
    t.Add(.25f, .3f, 0, "Cu2", cu);
    ExpectReadBackAsWritten(t, "", symbol);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(CifReadByGemmi, NamesWithBlanksAndCommentMarks) {
  TestCrystal t(10, 10, 10, Rad(90), Rad(90), Rad(90), "P 21 21 21", "a phase");
  auto* o = t.Power("my O", "O", 1.f);
  auto* h = t.Power("#H", "H", 1.f);
  // Unquoted, the blank in "O 1" would split the value, "#H" would start a comment and "_H1" would
  // read as a data name. The helper wants each of them back unchanged.
  t.Add(.1f, .2f, .3f, "O 1", o);
  t.Add(.4f, .1f, .2f, "_H1", h);
  ExpectReadBackAsWritten(t, "P 21 21 21", " P 2ac 2ab");
}

// A crystal named beyond ASCII holding a molecule whose four atoms are all
// labelled after their element: gemmi reads the file, with four distinct
// labels at the molecule's positions.
TEST(CifReadByGemmi, MoleculeInACrystalNamedBeyondAscii) {
  TestCrystal t(10, 11, 12, Rad(90), Rad(90), Rad(90), "P1", "Zirconiumdioxid-W\xc3\xbcrfel");
  auto* c = t.Power("C", "C", 1.f);
  auto* mol = new Molecule(*t.crystal, "M\xc3\xb6l");
  for (int i = 0; i < 4; ++i)
    mol->AddAtom(1.5f * static_cast<float>(i), 0.2f * static_cast<float>(i % 2), 0.f, c,
                 "C_" + std::to_string(i));
  mol->SetX(0.5f);
  mol->SetY(0.5f);
  mol->SetZ(0.5f);
  t.crystal->AddScatterer(mol);
  GemmiView view;
  std::string whyNot;
  if (!ReadWithGemmi(*t.crystal, view, whyNot)) GTEST_SKIP() << whyNot;
  // The two UTF-8 bytes of the u umlaut come back as one underscore.
  EXPECT_EQ(view.block, "Zirconiumdioxid-W_rfel");
  const ScatteringComponentList& list = mol->GetScatteringComponentList();
  ASSERT_EQ(view.sites.size(), 4u);
  // The labels themselves are not prescribed, only that no two are equal.
  std::set<std::string> labels;
  for (size_t i = 0; i < 4; ++i) {
    const auto& [label, s] = view.sites[i];
    labels.insert(label);
    EXPECT_EQ(s.type, "C");
    EXPECT_NEAR(s.x, list(static_cast<long>(i)).mX, 1e-4) << label;
    EXPECT_NEAR(s.y, list(static_cast<long>(i)).mY, 1e-4) << label;
    EXPECT_NEAR(s.z, list(static_cast<long>(i)).mZ, 1e-4) << label;
  }
  EXPECT_EQ(labels.size(), 4u);
}
