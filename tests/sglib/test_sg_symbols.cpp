// Symbol tables, lookup and setting match, canonical form and point groups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gemmi_groups.h"
#include "sg_test_util.h"
#include "sglib/sglib.h"

using namespace SgTest;

namespace {

// Checks the path from a space-group name to its operations and back. Lookup turns text into a
// table setting with a Hall symbol, the parser turns that symbol into a record, and the matcher
// finds the table setting for a record; the round-trip test chains all three. Further tests cover
// the canonical form used to compare records and the point group derived from the matrices. The
// settings table ends at a row with number 0, and a row has one or two Hall symbols, the second
// being null when there is no alternative.
std::string Str(const char* s)
{
  // Building a std::string from a null pointer is undefined, so a null field becomes a visible
  // text that fails the comparison cleanly.
  return s ? s : "(null)";
}

}  // namespace

TEST(SgTables, ShapeOfTheSettingsTable)
{
  int rows = 0, halls = 0, two = 0, last = 0;
  std::vector<int> twoChoices;
  // The fixture pointer advances once per Hall symbol, not once per row, so a row with two symbols
  // uses up two fixture entries.
  const GemmiGroup* g = kGemmiGroups;
  for (const SgSettingRow* r = gSpaceGroupSettings; r->number != 0; r++, rows++) {
    // Ends the walk if the terminating row is missing, before it can run far past the table.
    ASSERT_LT(rows, SgNbSettingRows);
    EXPECT_GE(r->number, last);
    last = r->number;
    for (int a = 0; a < 2 && r->hall[a]; a++, halls++, g++) {
      // Table order is gemmi's order, leading blank included.
      EXPECT_STREQ(r->hall[a], g->hall);
      EXPECT_EQ(r->number, g->number);
      EXPECT_TRUE(r->hall[a][0] == ' ' || r->hall[a][0] == '-') << r->hall[a];
    }
    if (r->hall[1]) {
      two++;
      // Rows come in ascending number, so comparing with the last entry is enough to list each
      // number once.
      if (twoChoices.empty() || twoChoices.back() != r->number) twoChoices.push_back(r->number);
    }
  }
  // The three totals depend on each other: 490 first symbols plus 40 second ones make the 530 Hall
  // symbols.
  EXPECT_EQ(rows, 490);
  EXPECT_EQ(halls, 530);
  EXPECT_EQ(two, 40);
  EXPECT_EQ(twoChoices, (std::vector<int>{48,  50,  59,  68,  70,  85,  86,  88,  125, 126, 129,
                                          130, 133, 134, 137, 138, 141, 142, 146, 148, 155, 160,
                                          161, 166, 167, 201, 203, 222, 224, 227, 228}));
  // The names are indexed directly by space-group number, with no shift by one.
  EXPECT_STREQ(gSchoenfliesNames[1], "C1^1");
  EXPECT_STREQ(gSchoenfliesNames[14], "C2h^5");
  EXPECT_STREQ(gSchoenfliesNames[230], "Oh^10");

  // The monoclinic defaults are symbols of their number's unique-axis rows.
  for (int n = 3; n <= 15; n++)
    for (int axis = 0; axis < 2; axis++) {
      SpaceGroupSetting s;
      EXPECT_EQ(SgOpsLookupSymbol('A', gMonoclinicDefaultSymbols[n][axis], &s), n);
      // The first default symbol of each number has unique axis b, the second c. The qualifier may
      // carry a cell choice as well, as in "b1", so the letter is searched for instead of
      // comparing the whole text.
      EXPECT_NE(std::strchr(s.qualifier, axis == 0 ? 'b' : 'c'), nullptr)
          << gMonoclinicDefaultSymbols[n][axis] << " " << s.qualifier;
    }
}

TEST(SgLookup, SymbolsNumbersAndNames)
{
  // The convention only settles what the text leaves open. 'A' takes unique axis b, origin choice
  // 1 and hexagonal axes; 'I' takes axis c and rhombohedral axes; 0 takes origin choice 2 and
  // hexagonal axes. An explicit suffix such as ":2" or ":R" wins. A bare number is a space-group
  // number, so "3" means number 3 and not a three-fold group.
  struct Case {
    int convention;
    const char* text;
    int number;
    const char* qualifier;
    int extension;
    const char* hall;
  } cases[] = {
      {'A', "P 21/c", 14, "b1", 0, "-P 2ybc"},
      {'A', "p21/c", 14, "b1", 0, "-P 2ybc"},
      {'A', "P2(1)/c", 14, "b1", 0, "-P 2ybc"},
      {'A', "P 1 21/c 1", 14, "b1", 0, "-P 2ybc"},
      {'A', "  14 ", 14, "b1", 0, "-P 2ybc"},
      {'A', "C2h^5", 14, "b1", 0, "-P 2ybc"},
      {'A', "P_1_21/n_1", 14, "b2", 0, "-P 2yn"},
      {'A', "Fd-3m", 227, "", '1', " F 4d 2 3 -1d"},
      {'A', "Fd-3m:1", 227, "", '1', " F 4d 2 3 -1d"},
      {'A', "Fd-3ms", 227, "", '1', " F 4d 2 3 -1d"},
      {'A', "Fd-3m:2", 227, "", '2', "-F 4vw 2vw 3"},
      {'A', "Fd-3mz", 227, "", '2', "-F 4vw 2vw 3"},
      {'A', "Fd-3m:o2", 227, "", '2', "-F 4vw 2vw 3"},
      {'A', "F d -3 m o2", 227, "", '2', "-F 4vw 2vw 3"},
      {'A', "Fd3m", 227, "", '1', " F 4d 2 3 -1d"},
      {'A', "Fd3-m", 227, "", '1', " F 4d 2 3 -1d"},
      {'A', "227:2", 227, "", '2', "-F 4vw 2vw 3"},
      {'A', "R-3", 148, "", 'H', "-R 3"},
      {'A', "R-3:H", 148, "", 'H', "-R 3"},
      {'A', "R-3:R", 148, "", 'R', "-P 3*"},
      {'A', "R-3r", 148, "", 'R', "-P 3*"},
      {'A', "Oh^10", 230, "", 0, "-I 4bd 2c 3"},
      {'A', "P-4m2", 115, "", 0, " P -4 -2"},
      {'A', "P4-m2", 115, "", 0, " P -4 -2"},
      {'A', "Pm3", 200, "", 0, "-P 2 2 3"},
      {'A', "1", 1, "", 0, " P 1"},
      {'A', "C1^1", 1, "", 0, " P 1"},
      {'A', "3", 3, "b", 0, " P 2y"},
      // Unique axis c and rhombohedral axes by default with convention 'I'.
      {'I', "3", 3, "c", 0, " P 2"},
      {'I', "P21", 4, "c", 0, " P 2c"},
      {'i', "R-3", 148, "", 'R', "-P 3*"},
      {'1', "Fd-3m", 227, "", '1', " F 4d 2 3 -1d"},
      // The default convention takes origin choice 2.
      {0, "Fd-3m", 227, "", '2', "-F 4vw 2vw 3"},
      {0, "R-3", 148, "", 'H', "-R 3"},
      {'a', "P21", 4, "b", 0, " P 2yb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" convention " + std::to_string(c.convention));
    SpaceGroupSetting s;
    ASSERT_EQ(SgOpsLookupSymbol(c.convention, c.text, &s), c.number);
    EXPECT_EQ(s.number, c.number);
    EXPECT_STREQ(s.schoenflies, gSchoenfliesNames[c.number]);
    // A setting without a qualifier must give an empty string, not null; Str would turn null into
    // "(null)" and fail here.
    EXPECT_EQ(Str(s.qualifier), c.qualifier);
    EXPECT_EQ(s.extension, c.extension);
    EXPECT_EQ(Str(s.hall), c.hall);
  }
}

TEST(SgLookup, NotFound)
{
  // Rejected texts include suffixes that do not fit the group: "P21/c:1" names an origin choice
  // where there is none, and "R-3:1" uses an origin digit where H or R is needed. Numbers outside
  // 1..230 fail too, and the hall prefix is not honoured under this convention.
  const char* texts[] = {
      "P21/n",     "P21/c:1", "P-1:H",  "Fd-3m:3", "Fd-3mh",  "R-3:1", "Fd-3m:",  "P 7",
      "0",         "231",     "1234",   "X",       "",        "   ",   "P2(2)/c", "hall: P 1",
      "D6h^0",     "C2h^",    "P 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 "
                              "1 2 1 2 1 2 1",
      "Fm3m:x:y",  "P21/c:x", "Fd-3m:o3",
  };
  for (const char* t : texts) {
    SpaceGroupSetting s;
    // Starting from 99 shows that a failed lookup clears the result itself, so stale values cannot
    // be taken for a match.
    s.number = 99;
    EXPECT_EQ(SgOpsLookupSymbol('A', t, &s), 0) << '"' << t << '"';
    EXPECT_EQ(s.number, 0);
    EXPECT_STREQ(s.hall, "");
    EXPECT_STREQ(s.hermannMauguin, "");
  }
  EXPECT_EQ(SgOpsLookupSymbol('A', nullptr, nullptr), 0);
  // The output is optional; with a null pointer the number is still returned.
  EXPECT_EQ(SgOpsLookupSymbol('A', "P21/c", nullptr), 14);
}

TEST(SgLookup, HallPrefixWithTheDefaultConvention)
{
  SpaceGroupSetting s;
  const char* text = "  HALL: -P 2ybc";
  // A Hall prefix gives 0 as well, since no table row is looked up. The caller has to test the
  // hall field to tell this case from a failed lookup.
  EXPECT_EQ(SgOpsLookupSymbol(0, text, &s), 0);
  EXPECT_STREQ(s.hall, "-P 2ybc");
  EXPECT_EQ(SgOpsLookupSymbol(0, "hall  P 31 2 (0 0 4)", &s), 0);
  EXPECT_STREQ(s.hall, "P 31 2 (0 0 4)");
  EXPECT_EQ(SgOpsLookupSymbol(0, "hallP1", &s), 0);
  // The prefix must be followed by a blank or a colon, so "hallP1" is not taken as a Hall symbol.
  EXPECT_STREQ(s.hall, "");
}

TEST(SgMatch, EveryTabulatedSettingFindsItself)
{
  int sameRow = 0, rowIndex = 0;
  std::vector<std::string> others;
  for (const SgSettingRow* r = gSpaceGroupSettings; r->number != 0; r++, rowIndex++)
    for (int a = 0; a < 2 && r->hall[a]; a++) {
      std::string symbol = r->hermannMauguin;
      // Rows with two Hall symbols need a suffix to select one. For names starting with R, index 0
      // is the hexagonal setting and index 1 the rhombohedral; elsewhere they are origin choices 1
      // and 2.
      if (r->hall[1]) symbol += r->hermannMauguin[0] == 'R' ? (a ? ":R" : ":H") : (a ? ":2" : ":1");
      SCOPED_TRACE(symbol);
      SpaceGroupSetting found, matched;
      ASSERT_EQ(SgOpsLookupSymbol('A', symbol.c_str(), &found), r->number);
      ASSERT_STREQ(found.hall, r->hall[a]);
      SgOps ops;
      ASSERT_GE(ParseNew(found.hall, &ops), 0);
      ClearError();
      ASSERT_EQ(SgOpsMatchSetting(&ops, &matched), r->number) << Error();
      EXPECT_EQ(matched.extension, found.extension);
      // The Hall symbol is compared by address, so the matcher must return the table's own string
      // and not a copy.
      if (std::strcmp(matched.hermannMauguin, r->hermannMauguin) == 0 &&
          matched.hall == r->hall[a]) {
        sameRow++;
        EXPECT_EQ(Str(matched.qualifier), Str(r->qualifier ? r->qualifier : ""));
      } else {
        // Only a row whose Hall symbol repeats the row before it may lose.
        ASSERT_GT(rowIndex, 0);
        // Reading the previous row is valid because the assertion above has excluded the first
        // one. When two rows share the same operations, the matcher reports the earlier.
        EXPECT_STREQ(matched.hall, r[-1].hall[a]);
        EXPECT_STREQ(matched.hermannMauguin, r[-1].hermannMauguin);
        others.push_back(symbol);
      }
    }
  // Together with the three settings listed next, this accounts for all 530 symbols.
  EXPECT_EQ(sameRow, 527);
  EXPECT_EQ(others, (std::vector<std::string>{"C c c b:1", "A c a a:1", "B b a b:1"}));
}

TEST(SgMatch, GroupsBuiltFromHallSymbols)
{
  // Number 0 marks a valid group that matches no table setting. Shifting the origin by one twelfth
  // moves the two-fold axis to a place no row uses, and halving z adds the translation {0,0,6},
  // which no lattice letter describes.
  struct Case {
    const char* hall;
    int number;
    int extension;
  } cases[] = {
      {"-P 2ybc", 14, 0},
      {"-P 3*", 148, 'R'},
      {"-R 3", 148, 'H'},
      {"-P 2ac 2n", 62, 0},
      {" P 2 2 -1n", 48, '1'},
      {"-P 2ab 2bc", 48, '2'},
      // The same group written another way: same operations.
      {"-P 2ybc (0 0 0)", 14, 0},
      {" P 2yb -1", 11, 0},
      // An origin that no table row uses, and a translation set that is no
      // lattice symbol.
      {" P 2y (1 0 0)", 0, 0},
      {" P 2 (x,y,z/2)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hall);
    SgOps ops;
    ASSERT_GE(ParseNew(c.hall, &ops), 0);
    SgOps copy;
    SgOpsCopy(&copy, &ops);
    SpaceGroupSetting s;
    ClearError();
    EXPECT_EQ(SgOpsMatchSetting(&ops, &s), c.number) << Error();
    EXPECT_EQ(s.extension, c.extension);
    // Callers may rely on the stored order of the matrices, so the record must be the same byte
    // for byte after matching.
    EXPECT_EQ(std::memcmp(&copy, &ops, sizeof ops), 0) << "the matcher must not reorder its input";
    if (c.number == 0) {
      EXPECT_STREQ(s.hall, "");
    }
  }
}

TEST(SgTidy, SameGroupsCompareEqualOthersDoNot)
{
  SgOps a, b;
  ASSERT_GE(ParseNew("-P 2yb", &a), 0);
  ASSERT_GE(ParseNew(" P 2yb -1", &b), 0);
  ASSERT_EQ(SgOpsTidy(&a), 0);
  ASSERT_EQ(SgOpsTidy(&b), 0);
  // One symbol gives the inversion by its leading minus, the other as a separate generator. The
  // records may be built differently, but the canonical forms must agree.
  EXPECT_EQ(SgOpsCompare(&a, &b), 0);

  ASSERT_GE(ParseNew(" P 2 2 -1n", &a), 0);
  ASSERT_GE(ParseNew("-P 2ab 2bc", &b), 0);
  ASSERT_EQ(SgOpsTidy(&a), 0);
  ASSERT_EQ(SgOpsTidy(&b), 0);
  // These are the two origin choices of number 48. Tidying does not move the origin, so they stay
  // different although the group type is the same.
  EXPECT_NE(SgOpsCompare(&a, &b), 0);

  // For every tabulated group: the canonical form keeps the operations, is
  // stable, and the 4-fold axis of an I lattice comes out the same from two
  // symbols.
  for (const GemmiGroup& g : kGemmiGroups) {
    SCOPED_TRACE(g.hall);
    SgOps ops, tidy, again;
    ASSERT_GE(ParseNew(g.hall, &ops), 0);
    // Tidying changes the record in place, so it works on a copy and the original remains for the
    // comparison.
    SgOpsCopy(&tidy, &ops);
    ASSERT_EQ(SgOpsTidy(&tidy), 0);
    // Tidying may reorder or swap stored matrices, so only the sorted full sets can be compared.
    EXPECT_EQ(Sorted(Expand(tidy)), Sorted(Expand(ops)));
    SgOpsCopy(&again, &tidy);
    ASSERT_EQ(SgOpsTidy(&again), 0);
    EXPECT_EQ(SgOpsCompare(&again, &tidy), 0);
    // With an inversion present, every matrix has a negated partner, so the canonical form can
    // always keep the proper one of the pair. Index 0 is skipped because it holds the identity.
    for (int i = 1; i < tidy.nSeitz && tidy.inversionFlag == 2; i++) {
      RotationInfo ri;
      EXPECT_GT(GetRotationInfo(tidy.seitz[i].rotation, &ri), 0) << "improper matrix kept";
    }
  }
  ASSERT_GE(ParseNew("-I 4 2", &a), 0);
  ASSERT_GE(ParseNew("-I 4 2 (x+1/2,y+1/2,z+1/2)", &b), 0);
  ASSERT_EQ(SgOpsTidy(&a), 0);
  ASSERT_EQ(SgOpsTidy(&b), 0);
  // The origin shift is itself a translation of the body-centred lattice, so it maps the group
  // onto itself and both symbols describe the same operations.
  EXPECT_EQ(SgOpsCompare(&a, &b), 0);
}

TEST(SgPointGroup, RotationInfo)
{
  // A negative type means an improper rotation, and 0 means no crystallographic one. The sense is
  // non-zero only for orders above two: a three-fold and its inverse share the axis {0,0,1} but
  // have sense 1 and -1. For identity and inversion the axis stays zero. As an example,
  // determinant 1 with trace 2 gives type 6.
  struct Case {
    std::vector<int> r;
    int type;
    std::vector<int> axis;
    int sense;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, {0, 0, 0}, 0},
      {{-1, 0, 0, 0, -1, 0, 0, 0, -1}, -1, {0, 0, 0}, 0},
      {{0, -1, 0, 1, -1, 0, 0, 0, 1}, 3, {0, 0, 1}, 1},
      {{-1, 1, 0, -1, 0, 0, 0, 0, 1}, 3, {0, 0, 1}, -1},
      {{0, 0, 1, 1, 0, 0, 0, 1, 0}, 3, {1, 1, 1}, 1},
      {{1, 0, 0, 0, -1, 0, 0, 0, 1}, -2, {0, 1, 0}, 0},
      {{0, -1, 0, -1, 0, 0, 0, 0, -1}, 2, {-1, 1, 0}, 0},
      {{1, 0, 0, 0, 0, -1, 0, 1, 0}, 4, {1, 0, 0}, 1},
      {{0, 1, 0, -1, 0, 0, 0, 0, -1}, -4, {0, 0, 1}, 1},
      {{1, -1, 0, 1, 0, 0, 0, 0, 1}, 6, {0, 0, 1}, 1},
      {{2, 0, 0, 0, 1, 0, 0, 0, 1}, 0, {0, 0, 0}, 0},
      // Determinant and trace of a 2-fold, but no axis.
      {{0, 1, 0, 0, 0, 1, 1, -1, -1}, 0, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    RotationInfo ri;
    EXPECT_EQ(GetRotationInfo(c.r.data(), &ri), c.type);
    EXPECT_EQ(ri.type, c.type);
    EXPECT_EQ(std::vector<int>(ri.axis, ri.axis + 3), c.axis) << c.type;
    EXPECT_EQ(ri.sense, c.sense) << c.type;
  }
}

TEST(SgPointGroup, AllTabulatedGroupsAgreeWithGemmi)
{
  // Several fixture names lead to one code because they differ only in orientation: 32, 321 and
  // 312 are the same point group, as are -42m and -4m2.
  const std::map<std::string, int> names = {
      {"1", SgPG_1},       {"-1", SgPG_1b},     {"2", SgPG_2},        {"m", SgPG_m},
      {"2/m", SgPG_2_m},   {"222", SgPG_222},   {"mm2", SgPG_mm2},    {"mmm", SgPG_mmm},
      {"4", SgPG_4},       {"-4", SgPG_4b},     {"4/m", SgPG_4_m},    {"422", SgPG_422},
      {"4mm", SgPG_4mm},   {"-42m", SgPG_4b2m}, {"-4m2", SgPG_4b2m},  {"4/mmm", SgPG_4_mmm},
      {"3", SgPG_3},       {"-3", SgPG_3b},     {"32", SgPG_32},      {"321", SgPG_32},
      {"312", SgPG_32},    {"3m", SgPG_3m},     {"3m1", SgPG_3m},     {"31m", SgPG_3m},
      {"-3m", SgPG_3bm},   {"-3m1", SgPG_3bm},  {"-31m", SgPG_3bm},   {"6", SgPG_6},
      {"-6", SgPG_6b},     {"6/m", SgPG_6_m},   {"622", SgPG_622},    {"6mm", SgPG_6mm},
      {"-6m2", SgPG_6bm2}, {"-62m", SgPG_6bm2}, {"6/mmm", SgPG_6_mmm}, {"23", SgPG_23},
      {"m-3", SgPG_m3b},   {"432", SgPG_432},   {"-43m", SgPG_4b3m},  {"m-3m", SgPG_m3bm},
  };
  for (const GemmiGroup& g : kGemmiGroups) {
    SCOPED_TRACE(g.hall);
    SgOps ops;
    ASSERT_GE(ParseNew(g.hall, &ops), 0);
    auto it = names.find(g.pointGroup);
    // Stops at a name that is not in the map, before the iterator is dereferenced.
    ASSERT_NE(it, names.end()) << g.pointGroup;
    EXPECT_EQ(SgOpsPointGroup(&ops), it->second) << g.pointGroup;
    // The table indexed by space-group number must agree with the point group computed from the
    // matrices, for every setting of that number.
    EXPECT_EQ(gSpaceGroupPointGroups[g.number], it->second);
  }
  struct Case {
    const char* hall;
    int pg;
  } cases[] = {
      {"-P 2ybc", SgPG_2_m}, {" P 2c -2", SgPG_mm2}, {" F 4d 2 3 -1d", SgPG_m3bm}, {"-P 3*", SgPG_3b}};
  for (const Case& c : cases) {
    SgOps ops;
    ASSERT_GE(ParseNew(c.hall, &ops), 0);
    EXPECT_EQ(SgOpsPointGroup(&ops), c.pg) << c.hall;
  }
  // A set that is no point group: an internal error naming the file.
  SgOps ops;
  ASSERT_GE(ParseNew(" P 4", &ops), 0);
  // Cutting the four matrices to two leaves the identity and one four-fold without its square, a
  // set that fits no point group.
  ops.nSeitz = 2;
  ClearError();
  EXPECT_EQ(SgOpsPointGroup(&ops), SgPG_Unknown);
  EXPECT_NE(Error().find("sgtype"), std::string::npos) << Error();
  ClearError();
}
