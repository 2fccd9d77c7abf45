// Hall-symbol parser: all 530 tabulated symbols and some with a change of
// basis against gemmi's operations, the parser's counts and its messages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gemmi_groups.h"
#include "sg_test_util.h"
#include "sglib/sglib.h"

using namespace SgTest;

namespace {

// Checks the Hall-symbol parser by comparing its records, return counts and error messages with
// fixture data and hand-written cases. The shared route is ExpectSameAsGemmi: it parses into a
// fresh record, expands that to a flat list of operations and compares it with the list built from
// the fixture's integer table. Both lists are sorted and hold translations reduced to 0..11, so
// storage order plays no part there; a separate test pins that order. The error text is a shared
// variable that keeps its first message, so it is cleared before a call whose message is read.
std::vector<Op> GemmiOps(const GemmiGroup& g)
{
  // One flat integer array serves all groups. From a group's offset come nCentring triples, then
  // nSym records of 12 ints, nine for the rotation and three for the translation. With four
  // centring vectors the first symmetry record starts 12 ints after the offset.
  const int* cen = kGemmiData + g.offset;
  const int* sym = cen + 3 * g.nCentring;
  std::vector<Op> all;
  // Expand has a loop for the inversion and this has none, so the two lists can only agree if the
  // fixture's nSym operations already include the inverted ones.
  for (int s = 0; s < g.nSym; s++)
    for (int c = 0; c < g.nCentring; c++) {
      Op op;
      for (int k = 0; k < 9; k++) op[k] = sym[12 * s + k];
      // The sum can leave 0..11, as 6 + 6 = 12 does, and is wrapped to 0 because Expand reduces
      // its translations the same way.
      for (int k = 0; k < 3; k++) op[9 + k] = Mod12(sym[12 * s + 9 + k] + cen[3 * c + k]);
      all.push_back(op);
    }
  return Sorted(all);
}

std::set<std::array<int, 3>> GemmiCentring(const GemmiGroup& g)
{
  // A set makes the comparison independent of order. The triples are not reduced here, so the
  // fixture must hold them in the same 0..11 form as the record.
  std::set<std::array<int, 3>> s;
  for (int c = 0; c < g.nCentring; c++)
    s.insert({kGemmiData[g.offset + 3 * c], kGemmiData[g.offset + 3 * c + 1],
              kGemmiData[g.offset + 3 * c + 2]});
  return s;
}

// Parses and compares every part of the record with gemmi's group.
void ExpectSameAsGemmi(const GemmiGroup& g)
{
  SCOPED_TRACE(std::string("Hall symbol \"") + g.hall + "\"");
  SgOps ops;
  ClearError();
  // A fatal assertion leaves only this helper, so the calling loop still goes on to the next
  // group. Such assertions also require the function to return void.
  ASSERT_GE(ParseNew(g.hall, &ops), 0) << Error();
  std::set<std::array<int, 3>> lattice;
  for (int i = 0; i < ops.nLatticeTranslations; i++)
    lattice.insert({ops.latticeTranslations[i][0], ops.latticeTranslations[i][1],
                    ops.latticeTranslations[i][2]});
  EXPECT_EQ(lattice, GemmiCentring(g));
  // The flag doubles as Expand's loop count: 1 means no inversion, 2 means every matrix also has
  // an inverted partner.
  EXPECT_EQ(ops.inversionFlag == 2, g.centrosymmetric != 0);
  std::vector<Op> mine = Expand(ops);
  std::vector<Op> unique = Sorted(mine);
  // std::unique drops only neighbouring repeats, so it depends on the list being sorted already.
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  // The next comparison uses the list without repeats and would not notice an operation stored
  // twice; comparing the sizes does.
  EXPECT_EQ(unique.size(), mine.size()) << "an operation is stored twice";
  EXPECT_EQ(unique, GemmiOps(g)) << "mine:  " << Text(unique) << "\ngemmi: " << Text(GemmiOps(g));
}

}  // namespace

TEST(SgHall, AllTabulatedSymbolsGiveGemmisOperations)
{
  // Pins the fixture's size, so that a shortened table cannot pass simply by running fewer cases.
  ASSERT_EQ(sizeof kGemmiGroups / sizeof kGemmiGroups[0], 530u);
  for (const GemmiGroup& g : kGemmiGroups) ExpectSameAsGemmi(g);
}

TEST(SgHall, ChangeOfBasisGivesGemmisOperations)
{
  ASSERT_GE(sizeof kGemmiChangeOfBasis / sizeof kGemmiChangeOfBasis[0], 10u);
  for (const GemmiGroup& g : kGemmiChangeOfBasis) ExpectSameAsGemmi(g);
}

TEST(SgHall, RecordsOfKnownSymbols)
{
  SgOps ops;
  // The return value counts generators: one for the leading minus sign and one for the matrix
  // symbol.
  ASSERT_EQ(ParseNew("-P 2ybc", &ops), 2);
  EXPECT_EQ(ops.nSeitz, 2);
  EXPECT_EQ(ops.nLatticeTranslations, 1);
  EXPECT_EQ(ops.inversionFlag, 2);
  EXPECT_EQ(std::vector<int>(ops.inversionTranslation, ops.inversionTranslation + 3),
            (std::vector<int>{0, 0, 0}));
  // Index 0 holds the identity, so the two-fold is at index 1. Its b and c each add 6 twelfths,
  // which gives y+1/2 and -z+1/2.
  EXPECT_EQ(Text(Op{ops.seitz[1].rotation[0], ops.seitz[1].rotation[1], ops.seitz[1].rotation[2],
                    ops.seitz[1].rotation[3], ops.seitz[1].rotation[4], ops.seitz[1].rotation[5],
                    ops.seitz[1].rotation[6], ops.seitz[1].rotation[7], ops.seitz[1].rotation[8],
                    ops.seitz[1].translation[0], ops.seitz[1].translation[1],
                    ops.seitz[1].translation[2]}),
            "-x,y+1/2,-z+1/2");
  // One lattice translation times two matrices times two for the inversion gives four operations.
  EXPECT_EQ(Expand(ops).size(), 4u);

  ASSERT_GE(ParseNew(" F 4d 2 3 -1d", &ops), 0);
  EXPECT_EQ(ops.nLatticeTranslations, 4);
  EXPECT_EQ(ops.nSeitz, 24);
  EXPECT_EQ(ops.inversionFlag, 2);
  // The centre need not lie at the origin. Here the inversion carries 3 twelfths, a quarter, along
  // each axis.
  EXPECT_EQ(std::vector<int>(ops.inversionTranslation, ops.inversionTranslation + 3),
            (std::vector<int>{3, 3, 3}));

  ASSERT_GE(ParseNew("-R 3", &ops), 0);
  EXPECT_EQ(ops.nLatticeTranslations, 3);
  EXPECT_EQ(ops.nSeitz, 3);
  EXPECT_EQ(ops.inversionFlag, 2);
  EXPECT_EQ(std::vector<int>(ops.inversionTranslation, ops.inversionTranslation + 3),
            (std::vector<int>{0, 0, 0}));

  // Letters in either case, '_' as a blank, ',' and ':' for the axis marks.
  SgOps a, b;
  ASSERT_GE(ParseNew("-p_3_2:C", &a), 0);
  ASSERT_GE(ParseNew("-P 3 2\"c", &b), 0);
  EXPECT_EQ(Sorted(Expand(a)), Sorted(Expand(b)));
  ASSERT_GE(ParseNew(" P 3 2,", &a), 0);
  ASSERT_GE(ParseNew(" P 3 2'", &b), 0);
  EXPECT_EQ(Sorted(Expand(a)), Sorted(Expand(b)));
}

TEST(SgHall, OperationOrderOfTheClosure)
{
  // The order of the stored matrices is what the structure factors and the
  // distance table iterate over.
  SgOps ops;
  ASSERT_EQ(ParseNew(" P 4 2", &ops), 2);
  std::vector<std::string> texts;
  for (int i = 0; i < ops.nSeitz; i++)
    texts.push_back(RTMx2XYZ(&ops.seitz[i], 1, 12, 0, 0, 1, nullptr, nullptr, 0));
  // The four-fold is closed first: identity, the rotation, its square and its cube. The last four
  // entries are those same four, each applied after the two-fold x,-y,-z; for example -y,x,z after
  // x,-y,-z gives y,x,-z.
  EXPECT_EQ(texts, (std::vector<std::string>{"x,y,z", "-y,x,z", "-x,-y,z", "y,-x,z", "x,-y,-z",
                                             "y,x,-z", "-x,y,-z", "-y,-x,-z"}));
}

TEST(SgHall, GeneratorCounts)
{
  struct Case {
    const char* text;
    int flags, count;
  } cases[] = {
      {" P 1", SgHall_Pedantic, 0},      {" P 1 (0 0 4)", SgHall_Pedantic, 0},
      {"-P 1", SgHall_Pedantic, 1},      {" P 2y", SgHall_Pedantic, 1},
      {"-P 2ybc", SgHall_Pedantic, 2},   {" P 31 2 (0 0 4)", SgHall_Pedantic, 2},
      {" I 4bw -2aw", SgHall_Pedantic, 2},
      // Without the pedantic flag the matrix part may be missing or glued on.
      {" P", 0, 0},                      {"P2", 0, 1},
      {"-C", 0, 1},
  };
  for (const Case& c : cases) {
    ClearError();
    // The parser accepts a null record and still returns the count. The identity, the lattice
    // letter and a change of basis add nothing to it, so " P 1 (0 0 4)" gives 0.
    EXPECT_EQ(SgOpsParseHall(c.text, nullptr, c.flags), c.count) << c.text << ": " << Error();
  }
}

TEST(SgHall, MatrixSymbolsOnly)
{
  SgOps ops, expected;
  ASSERT_EQ(ParseNew("-P 1", &ops), 1);
  // This call adds to the record that already holds the inversion, so it must not go through
  // ParseNew, which would reset it. Only the generator read by this call is counted.
  ASSERT_EQ(SgOpsParseHall("2ybc", &ops, SgHall_Pedantic | SgHall_NoLattice), 1);
  ASSERT_EQ(ParseNew("-P 2ybc", &expected), 2);
  EXPECT_EQ(Sorted(Expand(ops)), Sorted(Expand(expected)));
}

TEST(SgHall, ErrorMessages)
{
  // Some messages follow from number bases. The inverse of 5z needs 1/5, which is no whole number
  // of twelfths. Shifting a two-fold along y by 1/72 in x leaves a translation of 2/72, a third of
  // a twelfth. Dividing all three axes by 6 turns the unit translations into steps of 1/6, giving
  // 6 * 6 * 6 = 216, more than the record holds.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Error: Lattice type not specified"},
      {"  -", "Error: Lattice type not specified"},
      {" X 1", "Error: Illegal symbol for centring type of cell"},
      {" Q 1", "Error: Illegal symbol for centring type of cell"},
      {"- P 1", "Error: Illegal symbol for centring type of cell"},
      {" P", "Error: Matrix symbol expected"},
      {" P  (0 0 1)", "Error: Matrix symbol expected"},
      {"P2", "Error: Space expected after lattice type symbol"},
      {" P -", "Error: Incomplete matrix symbol"},
      {" P - 2", "Error: Incomplete matrix symbol"},
      {" P 5", "Error: Expected a symbol for rotational order"},
      {" P x", "Error: Expected a symbol for rotational order"},
      {" P 22", "Error: Improper screw translation"},
      {" P 33", "Error: Improper screw translation"},
      {" P 2xy", "Error: Multiple axis symbols"},
      {" P 2'\"", "Error: Multiple axis symbols"},
      {" P 1x", "Error: Inconsistent matrix symbol"},
      {" P 3*x", "Error: Inconsistent matrix symbol"},
      {" P 3x*", "Error: Inconsistent matrix symbol"},
      {" P 2*", "Error: Inconsistent matrix symbol"},
      {" P 3'", "Error: Inconsistent matrix symbol"},
      {" P 4\"", "Error: Inconsistent matrix symbol"},
      {" P 6*", "Error: Inconsistent matrix symbol"},
      {" P 1'", "Error: Inconsistent matrix symbol"},
      {" P 21'", "Error: Screw translation for non-principal direction"},
      {" P 2(0 0 1)", "Error: Space expected before change-of-basis operator"},
      {" P 2?", "Error: Malformed matrix symbol"},
      {" P 2)", "Error: Malformed matrix symbol"},
      {" P 1 2", "Error: Need explicit axis symbol"},
      {" P 2 2 2 2", "Error: Need explicit axis symbol"},
      {" P 2 (", "Error: Malformed change-of-basis operator"},
      {" P 2 (x,y)", "Error: Malformed change-of-basis operator"},
      {" P 2 (0 0)", "Error: Malformed change-of-basis operator"},
      {" P 2 (13x,y,z)", "Error: Malformed change-of-basis operator"},
      {" P 2 (x+101,y,z)", "Error: Malformed change-of-basis operator"},
      {" P 2 (x+y,x+13/12*y,z)", "Error: Change-of-basis -> out of rotation-base-factor range"},
      {" P 2 (0 0 1", "Error: Closing parenthesis expected after change-of-basis operator"},
      {" P 2 (0 0 1 2)", "Error: Closing parenthesis expected after change-of-basis operator"},
      {" P 2 (x,y,z", "Error: Closing parenthesis expected after change-of-basis operator"},
      {" P 2 (x,x,z)", "Error: Change-of-basis operator is not invertible"},
      {" P 2 (x,y,5z)", "Error: Change-of-basis operator is not invertible"},
      {" P 2 (0 0 1) x", "Error: Unexpected extra character"},
      {" P 2 (x,y,z)(x,y,z)", "Error: Unexpected extra character"},
      {" P 4 (x+1/2*y,y,z)", "Error: Change-of-basis -> out of rotation-base-factor range"},
      {" P 2y (x+1/72,y,z)", "Error: Change-of-basis -> out of translation-base-factor range"},
      {" P 1 (x/6,y/6,z/6)", "Internal Error: SgOps_mLTr too small"},
  };
  for (const Case& c : cases) {
    SgOps ops, before;
    SgOpsReset(&ops);
    SgOpsCopy(&before, &ops);
    ClearError();
    int r = ParseNew(c.text, &ops);
    EXPECT_LT(r, 0) << '"' << c.text << '"';
    EXPECT_EQ(Error(), c.message) << '"' << c.text << '"';
  }
  // A failed parse leaves the caller's record as it was.
  SgOps ops, before;
  ASSERT_GE(ParseNew("-P 2ybc", &ops), 0);
  SgOpsCopy(&before, &ops);
  // Calls the parser directly, since ParseNew would reset the record first. The text starts with
  // valid symbols before it fails, so a parser that wrote its results straight into the record
  // would be caught.
  EXPECT_LT(SgOpsParseHall(" P 2 2 2 2", &ops, SgHall_Pedantic), 0);
  EXPECT_EQ(std::memcmp(&ops, &before, sizeof ops), 0);
  // A failing lattice transformation reports the library file.
  ClearError();
  EXPECT_LT(ParseNew("-P 1 (x+1/72,y,z)", &ops), 0);
  // Only a fragment of the file name is checked, so the line number in the message is free to
  // change.
  EXPECT_NE(Error().find("sgcb"), std::string::npos) << Error();
  ClearError();

  // No table entry for these combinations; the parser never asks for them.
  int r[9];
  EXPECT_EQ(GetRMx(0, 4, 'z', '*', r), -1);
  EXPECT_EQ(GetRMx(0, 5, 'z', 0, r), -1);
  // The first argument negates the matrix: the two-fold along x has diagonal 1,-1,-1 and comes
  // back as -1,1,1. Success returns 0.
  EXPECT_EQ(GetRMx(1, 2, 'x', 0, r), 0);
  EXPECT_EQ(std::vector<int>(r, r + 9), (std::vector<int>{-1, 0, 0, 0, 1, 0, 0, 0, 1}));
}
