// Connectivity table, rotor groups, group rotation and flip groups, checked
// against listings worked out by hand for three small molecules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mol_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::Lines;

namespace {

// Expected rotor line: the text up to the mean cost, and whether the group
// is a free torsion. Free groups here change no restraint, so their mean
// is exactly 0; the others must be well above the threshold.
struct RotorLine {
  // Includes the two spaces that follow each atom name; the cost mark adds three more of its own.
  std::string head;
  bool free;
};

// Checks a run of lines beginning at index first and ignores what follows it, so callers compare
// the total line count themselves. A failed ASSERT leaves only this helper, not the calling test.
void ExpectRotorLines(const std::vector<std::string>& lines, std::size_t first,
                      const std::vector<RotorLine>& expected) {
  ASSERT_GE(lines.size(), first + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = lines[first + i];
    const std::string mark = "   <d(LLK)>=";
    const std::size_t at = line.find(mark);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, at), expected[i].head);
    const std::string tail = line.substr(at + mark.size());
    // The number ends at the first space: for "0 -> free torsion" end is 1 and the value is 0.
    const std::size_t end = tail.find(' ');
    const double value = std::stod(tail.substr(0, end));
    if (expected[i].free) {
      // The whole tail is compared as text, so even a tiny non-zero mean fails here.
      EXPECT_EQ(tail, "0 -> free torsion") << line;
    } else {
      EXPECT_EQ(tail.substr(end), " -> NOT a free torsion") << line;
      EXPECT_GT(value, 5000.0 / 36.0) << line;
    }
  }
}

// Takes the build step as a member pointer, so that one helper serves both the rotor and the flip
// build. The capture lives just for this call, which keeps the listings of successive builds
// apart.
std::string Capture(DrelTest::TestMolecule& mol, void (Molecule::*build)()) {
  DrelTest::CoutCapture out;
  (mol.*build)();
  return out.str();
}

}  // namespace

TEST(MoleculeConnectivity, EthaneListingRotorAndFlipGroups) {
  DrelTest::ChemCrystal c;
  auto mol = DrelTest::MakeEthane(c);
  // One build writes both parts: first the connectivity table, a line per atom, then the rotor
  // groups. The rotor checks therefore start at index table.size().
  const std::vector<std::string> lines = Lines(Capture(*mol, &Molecule::BuildRotorGroup));
  const std::vector<std::string> table = {
      "Atom C1 is connected to atoms: C2  H11  H12  H13  ",
      "Atom C2 is connected to atoms: C1  H21  H22  H23  ",
      "Atom H11 is connected to atoms: C1  ",
      "Atom H12 is connected to atoms: C1  ",
      "Atom H13 is connected to atoms: C1  ",
      "Atom H21 is connected to atoms: C2  ",
      "Atom H22 is connected to atoms: C2  ",
      "Atom H23 is connected to atoms: C2  "};
  ASSERT_GE(lines.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(lines[i], table[i]);

  const std::string t = "Rotation Group around bond :";
  const std::string s = "Rotation Group (single chain) around bond :";
  // Turning all three hydrogens of one end together is free, whichever end it is. Turning one
  // hydrogen alone is not, so the six single chains that follow are expected with a cost.
  std::vector<RotorLine> rotors = {{t + "C1-C2 : H11  H12  H13  ", true},
                                   {t + "C1-C2 : H21  H22  H23  ", true}};
  for (const char* h : {"H11", "H12", "H13", "H21", "H22", "H23"})
    rotors.push_back({s + "C1-C2 : " + h + "  ", false});
  // Column 0 is the bond used as axis, columns 1 and 2 the other hydrogens on the same carbon,
  // each turned alone. The branch through the other carbon, four of the eight atoms, is not
  // expected in the listing.
  const char* pairs[6][3] = {{"C1-H11", "H12", "H13"}, {"C1-H12", "H11", "H13"},
                             {"C1-H13", "H11", "H12"}, {"C2-H21", "H22", "H23"},
                             {"C2-H22", "H21", "H23"}, {"C2-H23", "H21", "H22"}};
  for (const auto& p : pairs)
    for (int k = 1; k <= 2; ++k) rotors.push_back({s + p[0] + " : " + p[k] + "  ", false});
  ExpectRotorLines(lines, table.size(), rotors);
  // 8 table lines and 2 + 6 + 12 = 20 rotor lines make 28; this catches extra lines that the
  // helper would pass over.
  EXPECT_EQ(lines.size(), table.size() + rotors.size());
  // Groups that are not free torsions are printed but not kept: of the 20 listed, the two
  // whole-end turns remain.
  EXPECT_EQ(mol->BondRotors().size(), 2u);
  EXPECT_TRUE(mol->ChainRotors().empty());
  EXPECT_TRUE(mol->InternalRotors().empty());

  // Nothing changed: no rebuild, no listing.
  EXPECT_EQ(Capture(*mol, &Molecule::BuildRotorGroup), "");

  // The degree sign is the single Latin-1 byte 0xB0, not the two-byte UTF-8 form, and the lines
  // are compared byte for byte.
  const std::string deg = "\xb0";
  // Each carbon has six pairs of neighbours. The three pairs with the other carbon give mirrors
  // that move the two remaining hydrogens; the three hydrogen pairs give half turns. A mirror
  // through two hydrogens would have to move the other carbon's whole branch and is not listed.
  const std::vector<std::string> flips = {
      "Flip group with respect to: C2-C1-H11 :     -H12:H12      -H13:H13  ",
      "Flip group with respect to: C2-C1-H12 :     -H11:H11      -H13:H13  ",
      "Flip group with respect to: C2-C1-H13 :     -H11:H11      -H12:H12  ",
      "Flip group from atom C1,exchanging bonds with H11 and H12, resulting in a 180" + deg +
          " rotation of atoms : H11  H12  ",
      "Flip group from atom C1,exchanging bonds with H11 and H13, resulting in a 180" + deg +
          " rotation of atoms : H11  H13  ",
      "Flip group from atom C1,exchanging bonds with H12 and H13, resulting in a 180" + deg +
          " rotation of atoms : H12  H13  ",
      "Flip group with respect to: C1-C2-H21 :     -H22:H22      -H23:H23  ",
      "Flip group with respect to: C1-C2-H22 :     -H21:H21      -H23:H23  ",
      "Flip group with respect to: C1-C2-H23 :     -H21:H21      -H22:H22  ",
      "Flip group from atom C2,exchanging bonds with H21 and H22, resulting in a 180" + deg +
          " rotation of atoms : H21  H22  ",
      "Flip group from atom C2,exchanging bonds with H21 and H23, resulting in a 180" + deg +
          " rotation of atoms : H21  H23  ",
      "Flip group from atom C2,exchanging bonds with H22 and H23, resulting in a 180" + deg +
          " rotation of atoms : H22  H23  "};
  // The table is current: the flip build writes only its own lines.
  EXPECT_EQ(Lines(Capture(*mol, &Molecule::BuildFlipGroup)), flips);
  // A second build with nothing changed must be silent, as for the rotor groups.
  EXPECT_EQ(Capture(*mol, &Molecule::BuildFlipGroup), "");
}

TEST(MoleculeConnectivity, RingKeepsInternalGroupsAndMirrorFlipsOnly) {
  DrelTest::ChemCrystal c;
  auto mol = DrelTest::MakeRing(c);
  const std::vector<std::string> lines = Lines(Capture(*mol, &Molecule::BuildRotorGroup));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Atom C1 is connected to atoms: C2  C6  H1  ");
  EXPECT_EQ(lines[5], "Atom C6 is connected to atoms: C1  C5  H6  ");
  EXPECT_EQ(lines[11], "Atom H6 is connected to atoms: C6  ");
  // Torsions about ring bonds reach round the ring and are dropped; each
  // ring bond keeps its two hydrogens as single branches; the internal
  // groups turn one ring atom and its hydrogen about the line through its
  // two ring neighbours.
  const std::string s = "Rotation Group (single chain) around bond :";
  const std::string i = "Rotation Group (internal) between :";
  // Twelve single branches, two for each ring bond, and six internal groups, one for each ring
  // atom. All are expected to be free, with a mean of exactly 0.
  const std::vector<RotorLine> rotors = {
      {s + "C1-C2 : H1  ", true},       {s + "C1-C2 : H2  ", true},
      {s + "C2-C3 : H2  ", true},       {s + "C2-C3 : H3  ", true},
      {s + "C3-C4 : H3  ", true},       {s + "C3-C4 : H4  ", true},
      {s + "C4-C5 : H4  ", true},       {s + "C4-C5 : H5  ", true},
      {s + "C5-C6 : H5  ", true},       {s + "C5-C6 : H6  ", true},
      {s + "C6-C1 : H6  ", true},       {s + "C6-C1 : H1  ", true},
      {i + "C1-C3 : C2  H2  ", true},   {i + "C1-C5 : C6  H6  ", true},
      {i + "C2-C4 : C3  H3  ", true},   {i + "C2-C6 : C1  H1  ", true},
      {i + "C3-C5 : C4  H4  ", true},   {i + "C4-C6 : C5  H5  ", true}};
  ExpectRotorLines(lines, 12, rotors);
  EXPECT_EQ(lines.size(), 12 + rotors.size());
  // Agrees with the listing, which has no line for a whole-side rotation about a bond.
  EXPECT_TRUE(mol->BondRotors().empty());

  // One mirror per ring atom, through its two ring neighbours, moving just the hydrogen. A pair
  // that included the hydrogen would leave a ring neighbour to move, and that branch reaches round
  // the ring, so neither such mirrors nor half turns are expected.
  const std::vector<std::string> flips = {
      "Flip group with respect to: C2-C1-C6 :     -H1:H1  ",
      "Flip group with respect to: C1-C2-C3 :     -H2:H2  ",
      "Flip group with respect to: C2-C3-C4 :     -H3:H3  ",
      "Flip group with respect to: C3-C4-C5 :     -H4:H4  ",
      "Flip group with respect to: C4-C5-C6 :     -H5:H5  ",
      "Flip group with respect to: C1-C6-C5 :     -H6:H6  "};
  EXPECT_EQ(Lines(Capture(*mol, &Molecule::BuildFlipGroup)), flips);
}

TEST(MoleculeConnectivity, BranchedCentreGroups) {
  DrelTest::ChemCrystal c;
  auto mol = DrelTest::MakeBranched(c);
  const std::vector<std::string> lines = Lines(Capture(*mol, &Molecule::BuildRotorGroup));
  const std::vector<std::string> table = {"Atom C0 is connected to atoms: C1  C2  O3  ",
                                          "Atom C1 is connected to atoms: C0  H4  ",
                                          "Atom C2 is connected to atoms: C0  ",
                                          "Atom O3 is connected to atoms: C0  ",
                                          "Atom H4 is connected to atoms: C1  "};
  ASSERT_GE(lines.size(), table.size());
  for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(lines[k], table[k]);
  const std::string t = "Rotation Group around bond :";
  const std::string s = "Rotation Group (single chain) around bond :";
  // H4 is the sole branch on its side of C0-C1, so it appears as a whole group and not again as a
  // single chain. The branch through C1 carries H4 along wherever it turns. The bond C1-H4 gives
  // no line, since the far side would be three of the five atoms.
  const std::vector<RotorLine> rotors = {
      {t + "C0-C1 : C2  O3  ", true},  {t + "C0-C1 : H4  ", true},
      {s + "C0-C1 : C2  ", false},     {s + "C0-C1 : O3  ", false},
      {s + "C0-C2 : C1  H4  ", false}, {s + "C0-C2 : O3  ", false},
      {s + "C0-O3 : C1  H4  ", false}, {s + "C0-O3 : C2  ", false}};
  ExpectRotorLines(lines, table.size(), rotors);
  EXPECT_EQ(lines.size(), table.size() + rotors.size());

  // The mirror through C2 and O3 moves C1 together with H4, and the same pair also gives the half
  // turn. Half turns that exchange C1 would move three of the five atoms and are not listed.
  const std::vector<std::string> flips = {
      "Flip group with respect to: C1-C0-C2 :     -O3:O3  ",
      "Flip group with respect to: C1-C0-O3 :     -C2:C2  ",
      "Flip group with respect to: C2-C0-O3 :     -C1:C1  H4  ",
      "Flip group from atom C0,exchanging bonds with C2 and O3, resulting in a 180\xb0 "
      "rotation of atoms : C2  O3  "};
  EXPECT_EQ(Lines(Capture(*mol, &Molecule::BuildFlipGroup)), flips);
}

TEST(MoleculeConnectivity, WithoutBondsNothingIsListed) {
  DrelTest::ChemCrystal c;
  DrelTest::TestMolecule mol(c.crystal, "Loose");
  mol.AddAtom(0, 0, 0, c.carbon, "C1");
  mol.AddAtom(1, 0, 0, c.carbon, "C2");
  EXPECT_EQ(Capture(mol, &Molecule::BuildRotorGroup), "");
  EXPECT_EQ(Capture(mol, &Molecule::BuildFlipGroup), "");
  // Silence alone could hide groups that were kept without being printed, so the four lists are
  // checked too.
  EXPECT_TRUE(mol.BondRotors().empty() && mol.ChainRotors().empty() &&
              mol.InternalRotors().empty() && mol.Flips().empty());
}

TEST(MoleculeConnectivity, RotorTestLeavesFixedAtomsWhereTheyWere) {
  DrelTest::ChemCrystal c;
  auto mol = DrelTest::MakeEthane(c);
  // Mixes an atom fixed in all three coordinates with one fixed only in y, so a restore that skips
  // fixed parameters would show.
  for (const char* p : {"H11_x", "H11_y", "H11_z", "H21_y"}) mol->GetPar(p)->SetIsFixed(true);
  const std::vector<float> before = DrelTest::Coordinates(*mol);
  Capture(*mol, &Molecule::BuildRotorGroup);
  // Exact equality: the build measures cost changes for the groups, and the coordinates must come
  // back bit for bit, not just within rounding.
  EXPECT_EQ(DrelTest::Coordinates(*mol), before);
}

TEST(MoleculeRotation, TurnsTheSetAboutTheAxisThroughTheFirstAtom) {
  DrelTest::ChemCrystal c;
  DrelTest::TestMolecule mol(c.crystal, "M");
  mol.AddAtom(1, 1, 0, c.carbon, "A");  // pivot
  mol.AddAtom(1, 1, 2, c.carbon, "B");  // axis along +z
  mol.AddAtom(2, 1, 5, c.carbon, "P");
  mol.AddAtom(1, 1, 7, c.carbon, "Q");  // on the axis
  // Holds the pivot and an atom on the axis as well, neither of which may move; B defines the axis
  // and is left out.
  const std::set<unsigned long> set = {0, 2, 3};
  // A quarter turn, counter-clockwise seen from B looking towards A.
  mol.RotateAtomGroup(mol.GetAtom(0), mol.GetAtom(1), set, static_cast<float>(M_PI / 2));
  // P starts at (1, 0, 5) relative to the pivot; a quarter turn about +z makes that (0, 1, 5),
  // hence (1, 2, 5).
  EXPECT_NEAR(mol.GetAtom(2).GetX(), 1.f, 1e-6);
  EXPECT_NEAR(mol.GetAtom(2).GetY(), 2.f, 1e-6);
  EXPECT_NEAR(mol.GetAtom(2).GetZ(), 5.f, 1e-6);
  EXPECT_NEAR(mol.GetAtom(3).GetX(), 1.f, 1e-6);
  EXPECT_NEAR(mol.GetAtom(3).GetY(), 1.f, 1e-6);
  EXPECT_EQ(mol.GetAtom(0).GetZ(), 0.f);  // the pivot in the set stays put

  // Angle 0 still clicks; a null axis neither moves nor clicks.
  RefinableObjClock before = mol.PositionClock();
  mol.RotateAtomGroup(mol.GetAtom(0), mol.GetAtom(1), set, 0.f);
  EXPECT_TRUE(mol.PositionClock() > before);
  before = mol.PositionClock();
  // Taken after the turn by 0, so it is the reference for both the null-axis calls and the refused
  // call below.
  const std::vector<float> xyz = DrelTest::Coordinates(mol);
  mol.RotateAtomGroup(mol.GetAtom(0), 0.f, 0.f, 0.f, set, 1.f);
  // The same atom given twice makes the axis vector zero, the second way to reach a null axis.
  mol.RotateAtomGroup(mol.GetAtom(0), mol.GetAtom(0), set, 1.f);
  EXPECT_FALSE(mol.PositionClock() > before);
  EXPECT_EQ(DrelTest::Coordinates(mol), xyz);

  // An index beyond the atoms is refused before anything moves.
  SetSaveAllObjectsHook(nullptr);
  // Index 2 is valid and comes before 9 in the set, and P lies off this axis. If indices were
  // checked while turning, P would already have moved.
  EXPECT_THROW(mol.RotateAtomGroup(mol.GetAtom(0), 0.f, 0.f, 1.f, {2, 9}, 1.f), VarnexException);
  EXPECT_EQ(DrelTest::Coordinates(mol), xyz);
}

namespace {

// Signed volume of three bonds at a centre: its sign is the handedness.
float Handedness(const Molecule& mol, int centre, int a, int b, int c) {
  const MolAtom& o = mol.GetAtom(centre);
  // Component k (0 = x, 1 = y, 2 = z) of the bond from the centre to atom i.
  auto v = [&](int i, int k) {
    const MolAtom& x = mol.GetAtom(i);
    return k == 0 ? x.GetX() - o.GetX() : k == 1 ? x.GetY() - o.GetY() : x.GetZ() - o.GetZ();
  };
  // The determinant of the three bond vectors. A mirror image or an exchange of two bonds changes
  // its sign; a rotation of the whole does not.
  return v(a, 0) * (v(b, 1) * v(c, 2) - v(b, 2) * v(c, 1)) -
         v(a, 1) * (v(b, 0) * v(c, 2) - v(b, 2) * v(c, 0)) +
         v(a, 2) * (v(b, 0) * v(c, 1) - v(b, 1) * v(c, 0));
}

}  // namespace

// A centre with four bonds of one length (so the mirror rule is exact) and
// a second shell of atoms, slightly off the tetrahedral angles.
TEST(MoleculeFlip, EveryFlipInvertsTheCentreAndTwiceRestores) {
  DrelTest::ChemCrystal c;
  DrelTest::TestMolecule mol(c.crystal, "Centre");
  mol.AddAtom(0.1f, -0.2f, 0.3f, c.carbon, "C0");
  const float tilt[4][3] = {{0.f, 0.02f, 0.f}, {0.03f, 0.f, 0.f}, {0.f, 0.f, -0.02f},
                            {0.01f, 0.01f, 0.f}};
  for (int k = 0; k < 4; ++k) {
    float x, y, z;
    DrelTest::Tetrahedral(k, 0.4f, x, y, z);
    x += tilt[k][0];
    y += tilt[k][1];
    z += tilt[k][2];
    const float n = std::sqrt(x * x + y * y + z * z);
    // Dividing by n after the tilt puts each atom back at exactly 1.5 from the centre, up to
    // rounding, so the tilt changes angles but not bond lengths.
    mol.AddAtom(0.1f + 1.5f * x / n, -0.2f + 1.5f * y / n, 0.3f + 1.5f * z / n, c.carbon,
                "C" + std::to_string(k + 1));
  }
  // Each outer atom carries one more atom, so the branches are chains.
  for (int k = 1; k <= 4; ++k) {
    const MolAtom& a = mol.GetAtom(k);
    mol.AddAtom(a.GetX() * 1.6f + 0.2f, a.GetY() * 1.6f - 0.1f, a.GetZ() * 1.6f, c.hydrogen,
                "H" + std::to_string(k));
  }
  for (int k = 1; k <= 4; ++k) DrelTest::Bond(mol, "C0", "C" + std::to_string(k));
  for (int k = 1; k <= 4; ++k)
    DrelTest::Bond(mol, "C" + std::to_string(k), "H" + std::to_string(k));
  {
    DrelTest::CoutCapture quiet;
    // No rotor build comes before, so the flip build has to work from a connectivity table that is
    // not yet there.
    mol.BuildFlipGroup();
  }
  // Of the six pairs, the mirrors move two branches of four atoms in nine,
  // which is kept; the half turns move the same amount.
  ASSERT_EQ(mol.Flips().size(), 12u);
  const std::vector<float> start = DrelTest::Coordinates(mol);
  // Three of the four bonds are enough to tell the handedness, as long as they do not lie in one
  // plane.
  const float hand = Handedness(mol, 0, 1, 2, 3);
  const float costStart = mol.GetLogLikelihood();
  for (const Molecule::FlipGroup& g : mol.Flips()) {
    SCOPED_TRACE(g.mpAtom1->GetName() + "-" + g.mpAtom0->GetName() + "-" + g.mpAtom2->GetName());
    mol.FlipAtomGroup(g);
    // A negative product means opposite signs, whichever hand the centre started with.
    EXPECT_LT(Handedness(mol, 0, 1, 2, 3) * hand, 0.f);
    // Bond lengths survive a flip: the cost stays that of the start.
    EXPECT_NEAR(mol.GetLogLikelihood(), costStart, 1e-3);
    // The same group is applied again to undo itself. The molecule is not reset between groups, so
    // the tolerance also has to cover the rounding gathered over all 24 flips.
    mol.FlipAtomGroup(g);
    const std::vector<float> back = DrelTest::Coordinates(mol);
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], start[i], 1e-5) << i;
  }
}

TEST(MoleculeFlip, MirrorAtRightAnglesLeavesEverythingAlone) {
  DrelTest::ChemCrystal c;
  DrelTest::TestMolecule mol(c.crystal, "Square");
  mol.AddAtom(0, 0, 0, c.carbon, "C0");
  mol.AddAtom(1.5f, 0, 0, c.carbon, "C1");
  mol.AddAtom(0, 1.5f, 0, c.carbon, "C2");
  // Lies off the plane of C1 and C2, so it is a real branch that a mirror could move.
  mol.AddAtom(-1.f, -1.f, 0.5f, c.carbon, "C3");
  for (int k = 1; k <= 3; ++k) DrelTest::Bond(mol, "C0", "C" + std::to_string(k));
  {
    DrelTest::CoutCapture quiet;
    mol.BuildFlipGroup();
  }
  ASSERT_FALSE(mol.Flips().empty());
  const Molecule::FlipGroup& mirror = mol.Flips().front();  // C1-C0-C2, at 90 degrees
  // The test relies on the order of the list; these checks stop it if the first group is not the
  // right-angled pair.
  ASSERT_EQ(mirror.mpAtom1->GetName(), "C1");
  ASSERT_EQ(mirror.mpAtom2->GetName(), "C2");
  const std::vector<float> xyz = DrelTest::Coordinates(mol);
  mol.FlipAtomGroup(mirror);
  // Exact equality, because at 90 degrees the flip must leave the coordinates untouched, not move
  // them and come back close.
  EXPECT_EQ(DrelTest::Coordinates(mol), xyz);
}
