// Operation-set record, integer arithmetic, change of basis and operation text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sg_test_util.h"
#include "sglib/sginternal.h"

using namespace SgTest;

namespace {

// Tests the integer layer under the symbol parser: adding operations to a record and closing it,
// exact matrix arithmetic, reading and writing operation text, and moving a record to another
// basis. Seitz builds operations from literal lists, and Lattice copies out a record's
// translations for comparison. Records count translations in twelfths with whole-number rotations,
// while change-of-basis matrices use rotation base 12 and translation base 72, so the same
// integers mean different things in the two places. Error text stays at the first message until
// cleared, which is why ClearError comes before calls whose message is checked.
SeitzMatrix Seitz(std::initializer_list<int> r, std::initializer_list<int> t)
{
  SeitzMatrix m;
  // The number of values copied comes from the list, so callers must pass exactly nine rotation
  // entries, row by row, and three translation entries.
  std::copy(r.begin(), r.end(), m.rotation);
  std::copy(t.begin(), t.end(), m.translation);
  return m;
}

// A namespace-scope initializer_list keeps its backing array alive for the whole program, so these
// can be handed to Seitz by any test.
const std::initializer_list<int> kTwoFoldZ = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
const std::initializer_list<int> kMinusI = {-1, 0, 0, 0, -1, 0, 0, 0, -1};

std::vector<std::array<int, 3>> Lattice(const SgOps& ops)
{
  // Keeps the stored order and does not sort, because the tests below also check the order in
  // which translations were found.
  std::vector<std::array<int, 3>> v;
  for (int i = 0; i < ops.nLatticeTranslations; i++)
    v.push_back({ops.latticeTranslations[i][0], ops.latticeTranslations[i][1],
                 ops.latticeTranslations[i][2]});
  return v;
}

}  // namespace

TEST(SgOpsRecord, ResetIsTheIdentityGroup)
{
  SgOps ops;
  // Filling the record with a non-zero pattern first exposes any checked field that the reset
  // fails to set.
  std::memset(&ops, 0x5a, sizeof ops);
  SgOpsReset(&ops);
  EXPECT_EQ(ops.expansionOff, 0);
  EXPECT_EQ(ops.nLatticeRotated, 1);
  EXPECT_EQ(ops.nSeitzApplied, 1);
  EXPECT_EQ(ops.nLatticeTranslations, 1);
  EXPECT_EQ(ops.inversionFlag, 1);
  EXPECT_EQ(ops.nSeitz, 1);
  // All three loop counts are 1 in a fresh record, never 0, so expanding it yields exactly the
  // identity.
  EXPECT_EQ(Expand(ops), (std::vector<Op>{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}));
}

TEST(SgOpsRecord, SameRotationTwiceAddsALatticeTranslation)
{
  SgOps ops;
  SgOpsReset(&ops);
  SeitzMatrix a = Seitz(kTwoFoldZ, {0, 0, 0}), b = Seitz(kTwoFoldZ, {0, 0, 6});
  EXPECT_EQ(SgOpsAddSeitz(&ops, &a), 1);
  // The rotation is known already, so no matrix is added. The two translations differ by {0,0,6},
  // which must then be a lattice translation, and the return value 1 reports that the record grew.
  EXPECT_EQ(SgOpsAddSeitz(&ops, &b), 1);
  EXPECT_EQ(ops.nSeitz, 2);
  EXPECT_EQ(Lattice(ops), (std::vector<std::array<int, 3>>{{0, 0, 0}, {0, 0, 6}}));
  // The same translation again is already known.
  EXPECT_EQ(SgOpsAddSeitz(&ops, &b), 0);
}

TEST(SgOpsRecord, MinusIdentityBecomesTheInversion)
{
  SgOps ops;
  SgOpsReset(&ops);
  SeitzMatrix m = Seitz(kMinusI, {6, 6, 6});
  EXPECT_EQ(SgOpsAddSeitz(&ops, &m), 1);
  EXPECT_EQ(ops.inversionFlag, 2);
  // Minus identity is kept as a flag and a translation, not as a stored matrix, so the matrix
  // count stays at 1.
  EXPECT_EQ(ops.nSeitz, 1);
  EXPECT_EQ(ops.inversionTranslation[0], 6);
  EXPECT_EQ(ops.inversionTranslation[1], 6);
  EXPECT_EQ(ops.inversionTranslation[2], 6);
  // A second centre differs from the first by a lattice translation.
  const int other[3] = {0, 0, 6};
  EXPECT_EQ(SgOpsAddInversion(&ops, other), 1);
  // {0,0,6} minus {6,6,6} is {-6,-6,0}, which reduces to {6,6,0}.
  EXPECT_EQ(Lattice(ops), (std::vector<std::array<int, 3>>{{0, 0, 0}, {6, 6, 0}}));
}

TEST(SgOpsRecord, ClosingTranslationsKeepsTheOrderOfDiscovery)
{
  SgOps ops;
  SgOpsReset(&ops);
  const int r[3] = {8, 4, 4};
  ASSERT_EQ(SgOpsCloseLTr(&ops, r), 0);
  // Twice {8,4,4} is {16,8,8}, reduced to {4,8,8}; three times is {24,12,12}, which is zero again,
  // so the set closes at three.
  EXPECT_EQ(Lattice(ops), (std::vector<std::array<int, 3>>{{0, 0, 0}, {8, 4, 4}, {4, 8, 8}}));
  // Translations are reduced modulo the cell before they are stored.
  const int f[3] = {-6, 18, 0};
  ASSERT_EQ(SgOpsCloseLTr(&ops, f), 0);
  // {-6,18,0} reduces to {6,6,0}, whose double is zero. It combines with each of the three known
  // translations, giving 3 * 2 = 6.
  EXPECT_EQ(ops.nLatticeTranslations, 6);
}

TEST(SgOpsRecord, TooManyRotationsIsNonCrystallographic)
{
  SgOps ops;
  SgOpsReset(&ops);
  // Shears are all distinct and never opposite: 23 fill the record.
  int added = 0;
  // The grid offers 7 * 7 - 1 = 48 shears, more than enough. The loops stop at 23, because the
  // identity already takes one of the 24 places.
  for (int a = -3; a <= 3 && added < 23; a++)
    for (int b = -3; b <= 3 && added < 23; b++) {
      if (a == 0 && b == 0) continue;
      SeitzMatrix m = Seitz({1, a, b, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
      ASSERT_EQ(SgOpsAddSeitz(&ops, &m), 1);
      added++;
    }
  ASSERT_EQ(ops.nSeitz, 24);
  ClearError();
  SeitzMatrix m = Seitz({1, 0, 0, 5, 1, 0, 0, 0, 1}, {0, 0, 0});
  // This rotation is new, so it would be the 25th matrix and is refused.
  EXPECT_EQ(SgOpsAddSeitz(&ops, &m), -1);
  EXPECT_EQ(Error(), "Error: Non-crystallographic rotation matrix encountered");
  // An infinite group never closes: the closure stops with the same error.
  SgOpsReset(&ops);
  ClearError();
  m = Seitz({1, 1, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  // The nth power of this shear has n in its second entry and never returns to the identity, so
  // only the size limit ends the closure.
  EXPECT_EQ(SgOpsAddSeitzAndClose(&ops, &m), -1);
  EXPECT_EQ(Error(), "Error: Non-crystallographic rotation matrix encountered");
}

TEST(SgOpsRecord, TooManyLatticeTranslations)
{
  SgOps ops;
  SgOpsReset(&ops);
  ClearError();
  // (1,0,0), (0,1,0), (0,0,1) twelfths generate 1728 translations.
  const int t[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int r = 0;
  // Stops at the first failure, so that r still holds the error code for the check below.
  for (int k = 0; k < 3 && r == 0; k++) r = SgOpsCloseLTr(&ops, t[k]);
  EXPECT_EQ(r, -1);
  // On failure the record is left filled to its limit and not rolled back, so its contents are not
  // a closed set.
  EXPECT_EQ(ops.nLatticeTranslations, SgOps_mLTr);
  EXPECT_EQ(Error(), "Internal Error: SgOps_mLTr too small");
}

TEST(SgOpsRecord, InternalErrorKeepsTheFirstMessage)
{
  ClearError();
  // The first argument is handed back, which lets a caller report the error and return its code in
  // one statement.
  EXPECT_EQ(SgErrorInternal(-7, "sgtidy.c", 42), -7);
  EXPECT_EQ(Error(), "Internal Error: file \"sgtidy.c\", line 42");
  SgErrorSet("Error: later");
  EXPECT_EQ(Error(), "Internal Error: file \"sgtidy.c\", line 42");
  ClearError();
}

TEST(SgOpsRecord, CopyAndCompare)
{
  SgOps a, b;
  ASSERT_GE(ParseNew("-P 2ybc", &a), 0);
  SgOpsCopy(&b, &a);
  EXPECT_EQ(SgOpsCompare(&a, &b), 0);
  b.inversionFlag = 1;
  EXPECT_NE(SgOpsCompare(&a, &b), 0);
  // Swapping the arguments must give the exact negative, so the result defines a consistent order
  // and not just equality.
  EXPECT_EQ(SgOpsCompare(&a, &b), -SgOpsCompare(&b, &a));
}

TEST(SgMath, GcdLcmAndFractions)
{
  EXPECT_EQ(SgGcd(12, -8), 4);
  EXPECT_EQ(SgGcd(-5, 0), 5);
  EXPECT_EQ(SgGcd(0, 0), 0);
  const int list[] = {12, 18, -30};
  EXPECT_EQ(SgGcdList(list, 3), 6);
  EXPECT_EQ(SgLcm(4, 6), 12);
  // A zero argument yields the other value instead of 0, so a running multiple can start from
  // zero.
  EXPECT_EQ(SgLcm(0, 6), 6);
  EXPECT_EQ(SgLcm(-4, 6), 12);
  int n = 8, d = -12;
  // The common divisor 4 turns 8/-12 into 2/-3, and the sign then moves to the numerator so that
  // the denominator is positive.
  SgReduceFraction(&n, &d);
  EXPECT_EQ(n, -2);
  EXPECT_EQ(d, 3);
}

TEST(SgMath, MatrixProductsInversesAndRounding)
{
  const int r3[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  int p[9], q[9];
  SgRotMxMultiply(r3, r3, p);
  SgRotMxMultiply(p, r3, q);
  EXPECT_EQ(std::vector<int>(q, q + 9), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(SgRotMxDeterminant(r3), 1);
  EXPECT_EQ(SgRotMxTrace(r3), 0);
  int inv[9];
  EXPECT_EQ(SgRotMxInverse(r3, 1, inv), 1);
  // The rotation has order three, so its square, already held in p, is also its inverse.
  EXPECT_EQ(std::vector<int>(inv, inv + 9), std::vector<int>(p, p + 9));

  // x-y, x+y, z in base 12 has an inverse in base 12; 2x does not.
  const int c[9] = {12, -12, 0, 12, 12, 0, 0, 0, 12};
  // The return value is the determinant of the scaled integers: 12 * 144 + 12 * 144 = 3456. The
  // real inverse has entries of one half, stored as 6.
  EXPECT_EQ(SgRotMxInverse(c, 12, inv), 2 * 12 * 12 * 12);
  EXPECT_EQ(std::vector<int>(inv, inv + 9), (std::vector<int>{6, 6, 0, -6, 6, 0, 0, 0, 12}));
  const int singular[9] = {1, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(SgRotMxInverse(singular, 1, inv), 0);
  const int twice[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  // Zero does not only mean singular. This matrix has determinant 2, but its inverse needs 1/2,
  // which base 1 cannot express.
  EXPECT_EQ(SgRotMxInverse(twice, 1, inv), 0);

  SeitzMatrix m = Seitz({0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 3}), mi, id;
  ASSERT_NE(SgSeitzInverse(&m, 1, &mi), 0);
  SgSeitzMultiply(&m, &mi, &id);
  EXPECT_EQ(std::vector<int>(id.rotation, id.rotation + 9),
            (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(std::vector<int>(id.translation, id.translation + 3), (std::vector<int>{0, 0, 0}));

  int v;
  EXPECT_EQ(SgRealToInt(-0.5, 12, &v), 0);
  EXPECT_EQ(v, -6);
  EXPECT_EQ(SgRealToInt(1.0 / 3.0, 12, &v), 0);
  EXPECT_EQ(v, 4);
  // 0.1 * 12 is 1.2, not a whole number, so the conversion fails instead of rounding.
  EXPECT_EQ(SgRealToInt(0.1, 12, &v), -1);

  int echelon[9] = {2, 4, 0, 3, 1, 0, 0, 0, 0};
  // The first two rows are independent and the third is zero, so the rank is 2 and the third
  // unknown is free. Its value, 1, is set by the caller before back-substitution, which then finds
  // 0 for the other two.
  EXPECT_EQ(SgRowEchelon(echelon, 3, 3), 2);
  int sol[3] = {0, 0, 1};
  EXPECT_EQ(SgBackSubstitution(echelon, 3, 3, sol), 0);
  EXPECT_EQ(std::vector<int>(sol, sol + 3), (std::vector<int>{0, 0, 1}));
}

TEST(SgText, FormatFraction)
{
  EXPECT_STREQ(FormatFraction(6, 12, 0, nullptr, 0), "1/2");
  EXPECT_STREQ(FormatFraction(-8, 12, 0, nullptr, 0), "-2/3");
  EXPECT_STREQ(FormatFraction(12, 12, 0, nullptr, 0), "1");
  EXPECT_STREQ(FormatFraction(0, 12, 0, nullptr, 0), "0");
  EXPECT_STREQ(FormatFraction(3, -12, 0, nullptr, 0), "-1/4");
  char small[3];
  ClearError();
  // "-2/3" takes five bytes with its terminator; a short buffer gives null and a message, not a
  // cut-off text.
  EXPECT_EQ(FormatFraction(-8, 12, 0, small, sizeof small), nullptr);
  EXPECT_EQ(Error(), "Internal Error: FormatFraction(): Buffer too small");
}

TEST(SgText, OperationText)
{
  struct Case {
    SeitzMatrix m;
    int translationFirst, lowerCase;
    const char* separator;
    const char* text;
  } cases[] = {
      {Seitz({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), 0, 1, nullptr, "x,y,z"},
      {Seitz({0, -1, 0, 1, -1, 0, 0, 0, 1}, {0, 0, 0}), 0, 1, nullptr, "-y,x-y,z"},
      {Seitz(kMinusI, {3, 3, 3}), 0, 1, nullptr, "-x+1/4,-y+1/4,-z+1/4"},
      {Seitz({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 6, 6}), 0, 1, nullptr, "-x,y+1/2,-z+1/2"},
      {Seitz({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 6, 6}), 1, 0, "; ", "-X; 1/2+Y; 1/2-Z"},
      {Seitz({0, 0, 0, 0, 1, 0, 0, 0, 1}, {8, 0, 4}), 0, 1, nullptr, "2/3,y,z+1/3"},
  };
  // A null separator means a comma. Unit coefficients and zero translations are left out, except
  // that a row with no axis term prints its translation alone, as in "2/3".
  for (const Case& c : cases) {
    const char* t = RTMx2XYZ(&c.m, 1, 12, 0, c.translationFirst, c.lowerCase, c.separator,
                             nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
  }
  // Rotation base 12 (change-of-basis operators): fractional coefficients.
  SeitzMatrix h = Seitz({6, 6, 0, -6, 6, 0, 0, 0, 12}, {0, 0, 0});
  // In base 12 a 6 prints as 1/2 with a star, while 12 is one and leaves a bare z.
  EXPECT_STREQ(RTMx2XYZ(&h, 12, 72, 0, 0, 1, nullptr, nullptr, 0), "1/2*x+1/2*y,-1/2*x+1/2*y,z");
  char small[6];
  ClearError();
  EXPECT_EQ(RTMx2XYZ(&cases[2].m, 1, 12, 0, 0, 1, nullptr, small, sizeof small), nullptr);
  EXPECT_EQ(Error(), "Internal Error: RTMx2XYZ(): BufferXYZ too small");
}

TEST(SgText, ParseOperationTextReadsWhatTheWriterWrites)
{
  struct Case {
    const char* text;
    std::vector<int> rotation, translation;
  } cases[] = {
      {"x,y,-x+z", {1, 0, 0, 0, 1, 0, -1, 0, 1}, {0, 0, 0}},
      {"-y,x-y,z+1/3", {0, -1, 0, 1, -1, 0, 0, 0, 1}, {0, 0, 4}},
      {" X ; 1/2+Y ; 1/2 - Z ", {1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 6, 6}},
      {"2*x, -y*2/2, z*3/3", {2, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0}},
      {"x_, y, z-0.25", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -3}},
      {"0/0+x,y,z", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SeitzMatrix m;
    // A closing character of 0 means the text must run to its end, so the result equals the
    // length. Translations keep their sign: z-0.25 gives -3, not 9.
    int r = ParseOperationText(c.text, 0, &m, 1, 12);
    ASSERT_EQ(r, (int)std::strlen(c.text)) << c.text;
    EXPECT_EQ(std::vector<int>(m.rotation, m.rotation + 9), c.rotation) << c.text;
    EXPECT_EQ(std::vector<int>(m.translation, m.translation + 3), c.translation) << c.text;
  }
  // The position after the closing character is returned.
  SeitzMatrix m;
  EXPECT_EQ(ParseOperationText("x,y,z) rest", ')', &m, 1, 12), 6);

  // Values must be exact in the given bases: 0.1 is 1.2 twelfths, and 0.5x has no whole
  // coefficient in base 1. The last check shows the same 0.5x accepted as 6 in base 12.
  for (const char* bad : {"", "x,y", "x,y,z,x", "x,y,z+0.1", "x,y,1/0", "x,y,z+1/0", "x y,y,z",
                          "x,y,?", "x,,z", "x,y,2.5.1", "x,y,+-z", "x,y,z*", "0.5x,y,z"}) {
    EXPECT_LT(ParseOperationText(bad, 0, &m, 1, 12), 0) << bad;
  }
  // With rotation base 12 half coefficients are fine.
  EXPECT_GT(ParseOperationText("0.5x,y,z", 0, &m, 12, 72), 0);
}

TEST(SgChangeBasis, DoubledCellAddsTheHalfTranslation)
{
  SgOps source, target;
  ASSERT_EQ(ParseNew(" P 2", &source), 1);
  // z' = z/2: rotation base 12, translation base 72.
  SeitzMatrix c = Seitz({12, 0, 0, 0, 12, 0, 0, 0, 6}, {0, 0, 0}), ci;
  ASSERT_NE(SgSeitzInverse(&c, 12, &ci), 0);
  SgOpsReset(&target);
  ASSERT_EQ(SgOpsChangeBasis(&source, &c, &ci, &target), 0);
  // Halving z turns the old unit translation along z into half of the new cell, 6 twelfths.
  EXPECT_EQ(Lattice(target), (std::vector<std::array<int, 3>>{{0, 0, 0}, {0, 0, 6}}));
  EXPECT_EQ(target.nSeitz, 2);

  // An origin shift of 1/72 cannot be written in twelfths.
  SeitzMatrix s = Seitz({12, 0, 0, 0, 12, 0, 0, 0, 12}, {1, 0, 0}), si;
  ASSERT_NE(SgSeitzInverse(&s, 12, &si), 0);
  ASSERT_EQ(ParseNew("-P 1", &source), 1);
  SgOpsReset(&target);
  ClearError();
  // Moving the centre by 1/72 changes the inversion's translation by 2/72, which is a third of a
  // twelfth.
  EXPECT_EQ(SgOpsChangeBasis(&source, &s, &si, &target), -1);
  EXPECT_NE(Error().find("Internal Error: file \""), std::string::npos) << Error();
  EXPECT_NE(Error().find("sgcb"), std::string::npos) << Error();

  ASSERT_EQ(ParseNew(" P 2y", &source), 1);
  SgOpsReset(&target);
  ClearError();
  // The two-fold along y reverses x, so the shift doubles to 2/72 here as well, but a matrix
  // reports it with a different message from the inversion.
  EXPECT_EQ(SgOpsChangeBasis(&source, &s, &si, &target), -1);
  EXPECT_EQ(Error(), "Error: Change-of-basis -> out of translation-base-factor range");

  // A shear that a 4-fold does not survive.
  SeitzMatrix h = Seitz({12, 6, 0, 0, 12, 0, 0, 0, 12}, {0, 0, 0}), hi;
  ASSERT_NE(SgSeitzInverse(&h, 12, &hi), 0);
  ASSERT_EQ(ParseNew(" P 4", &source), 1);
  SgOpsReset(&target);
  ClearError();
  // In the sheared axes the four-fold gets entries such as 1/2 and -5/4, while a record holds only
  // whole-number rotations. A two-fold along z would pass unchanged.
  EXPECT_EQ(SgOpsChangeBasis(&source, &h, &hi, &target), -1);
  EXPECT_EQ(Error(), "Error: Change-of-basis -> out of rotation-base-factor range");
  ClearError();
}
