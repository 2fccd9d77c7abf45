// Space group: symbols, symmetric positions, reflections, absences and the
// asymmetric unit, checked against gemmi where it computes the same thing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gemmi_fixture.h"
#include "model/SpaceGroup.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// A group built from a symbol, its console output swallowed.
std::unique_ptr<SpaceGroup> Make(const std::string& symbol, std::string* output = nullptr) {
  DrelTest::CoutCapture capture;
  auto spg = std::make_unique<SpaceGroup>();
  // Drops whatever the default construction printed, so that output receives only the text of the
  // change of group.
  capture.clear();
  spg->ChangeSpaceGroup(symbol);
  if (output != nullptr) *output = capture.str();
  return spg;
}

// The tabulated Hall symbols of groups without a centre at the origin start with a blank, which
// the fixture leaves out: " P 1" becomes "P 1", while "-P 2ybc" is unchanged. Blanks at the end
// are kept.
std::string Trim(const char* s) {
  std::string t(s);
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

// Distance of two fractional coordinates modulo 1.
double PeriodicDiff(double a, double b) {
  // The result lies between 0 and 0.5. For 0.99 and 0.02 the plain difference is 0.97, and the
  // shorter way round the cell is 0.03; 1.25 and 0.25 give 0.
  double d = std::fabs(a - b);
  d -= std::floor(d);
  return std::min(d, 1 - d);
}

// Each byte is written as two hex digits, high digit first, and its bits are counted from the
// lowest. Index 10 is in byte 1, so it reads hex[2] and hex[3] and tests bit 2.
bool AbsentInFixture(const char* hex, int index) {
  const int byte = index / 8;
  // Accepts the digits 0-9 and lowercase a-f only; an uppercase letter would give a wrong value
  // without an error.
  const auto nibble = [&](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  const int value = nibble(hex[2 * byte]) * 16 + nibble(hex[2 * byte + 1]);
  return (value >> (index % 8)) & 1;
}

}  // namespace

// Every tabulated setting, built from its Hermann-Mauguin symbol (with ":1",
// ":2", ":H" or ":R" where the row has two), finds its own setting and has
// exactly gemmi's systematic absences.
TEST(SpaceGroupGemmi, AbsencesOfAll530Settings) {
  // This limit fixes the layout of the bit strings: (2m+1)^3 reflections with l running fastest,
  // then k, then h. The loops below must keep that order, because index is only a running count.
  const int m = CellFixture::kAbsenceHklMax;
  int nbSettings = 0;
  for (const auto& c : CellFixture::kAbsenceCases) {
    SCOPED_TRACE(c.symbol);
    const auto spg = Make(c.symbol);
    ASSERT_EQ(spg->GetName(), c.symbol);
    EXPECT_EQ(spg->GetSpaceGroupNumber(), c.number);
    EXPECT_EQ(Trim(spg->GetSpaceGroupSetting().hall), c.hall);
    int index = 0, nbWrong = 0;
    for (int h = -m; h <= m; ++h)
      for (int k = -m; k <= m; ++k)
        for (int l = -m; l <= m; ++l, ++index) {
          const bool expected = AbsentInFixture(c.bits, index);
          // The counter moves only on a mismatch, so the first three are reported in detail and
          // the rest are just counted for the check after the loops.
          if (spg->IsExtinctRefl(h, k, l) != expected && nbWrong++ < 3)
            ADD_FAILURE() << "(" << h << "," << k << "," << l << ") gemmi absent: " << expected;
        }
    EXPECT_EQ(nbWrong, 0);
    ++nbSettings;
  }
  // Guards against a fixture with missing rows, which the loop alone would pass.
  EXPECT_EQ(nbSettings, 530);
}

// The symmetric positions of a general point are gemmi's, as a set modulo
// the lattice; counts of centring translations and the inversion agree.
TEST(SpaceGroupGemmi, SymmetricPositionsOfAGeneralPoint) {
  const double* p = CellFixture::kGeneralPoint;
  for (const auto& c : CellFixture::kPositionCases) {
    SCOPED_TRACE(c.symbol);
    const auto spg = Make(c.symbol);
    EXPECT_EQ(spg->GetSpaceGroupNumber(), c.number);
    EXPECT_EQ(spg->GetNbTranslationVectors(), c.nbCentring);
    EXPECT_EQ(spg->HasInversionCenter(), c.centric != 0);
    ASSERT_EQ(spg->GetNbSymmetrics(), c.nbPositions);
    const VeskMatrix<float> xyz = spg->GetAllSymmetrics(p[0], p[1], p[2]);
    ASSERT_EQ(xyz.rows(), c.nbPositions);
    // Each fixture position can be taken by one row only. As both lists have the same length, a
    // repeated row would find its partner used and fail, so the match is one to one.
    std::vector<bool> used(c.nbPositions, false);
    for (long i = 0; i < xyz.rows(); ++i) {
      bool found = false;
      for (int j = 0; j < c.nbPositions && !found; ++j) {
        if (used[j]) continue;
        // The rows are float and the fixture is double, hence the tolerance. The difference is
        // periodic because rows are not wrapped by default and may differ from gemmi's by whole
        // cells.
        found = PeriodicDiff(xyz(i, 0), c.xyz[3 * j]) < 1e-5 &&
                PeriodicDiff(xyz(i, 1), c.xyz[3 * j + 1]) < 1e-5 &&
                PeriodicDiff(xyz(i, 2), c.xyz[3 * j + 2]) < 1e-5;
        if (found) used[j] = true;
      }
      EXPECT_TRUE(found) << "row " << i << ": " << xyz(i, 0) << " " << xyz(i, 1) << " "
                         << xyz(i, 2);
    }
    // A general point has no duplicates to remove; wrapped rows lie in [0,1).
    const VeskMatrix<float> wrapped = spg->GetAllSymmetrics(p[0], p[1], p[2], false, false, true);
    ASSERT_EQ(wrapped.rows(), c.nbPositions);
    for (long i = 0; i < wrapped.size(); ++i) {
      EXPECT_GE(wrapped(i), 0.f);
      EXPECT_LT(wrapped(i), 1.f);
    }
  }
}

// Later code relies on the order of the rows: lattice translation outer,
// Seitz matrix inner, then the whole first half inverted through the centre.
TEST(SpaceGroup, OrderOfSymmetricPositions) {
  const auto spg = Make("F d -3 m");  // centring, inversion centre off the origin
  ASSERT_TRUE(spg->HasInversionCenter());
  ASSERT_FALSE(spg->IsInversionCenterAtOrigin());
  const int nbMat = spg->GetSgOps().nSeitz;
  const int nbTrans = spg->GetNbTranslationVectors();
  ASSERT_EQ(nbMat, 24);
  ASSERT_EQ(nbTrans, 4);
  const int* inv = spg->GetSgOps().inversionTranslation;
  const VeskMatrix<float> t = spg->GetTranslationVectors();
  ASSERT_EQ(t.rows(), 4);
  // The first centring translation is zero, so the first 24 rows are the plain Seitz images that
  // the checks below use as their base.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(t(0, j), 0.f);

  const float x = 0.1f, y = 0.22f, z = 0.345f;
  const VeskMatrix<float> all = spg->GetAllSymmetrics(x, y, z);
  ASSERT_EQ(all.rows(), 192);
  EXPECT_FLOAT_EQ(all(0, 0), x);
  EXPECT_FLOAT_EQ(all(0, 1), y);
  EXPECT_FLOAT_EQ(all(0, 2), z);
  // 24 matrices times 4 translations give 96 rows before the inverted ones start.
  const int half = nbMat * nbTrans;
  for (int i = 0; i < nbTrans; ++i)
    for (int m = 0; m < nbMat; ++m)
      for (int j = 0; j < 3; ++j) {
        // For translation 2 and matrix 5 the row is 2 * 24 + 5 = 53, and its inverted image is row
        // 96 + 53 = 149.
        const int row = i * nbMat + m;
        // Compared without taking the lattice modulo, so this also fixes that rows are not wrapped
        // into the cell.
        EXPECT_NEAR(all(row, j), all(m, j) + t(i, j), 1e-6) << row;
        // The inversion translation is stored in twelfths and is twice the position of the centre.
        // A centre at 1/8 has a translation of 1/4, or 3 twelfths, so x goes to 0.25 - x.
        EXPECT_NEAR(all(half + row, j), inv[j] / 12.f - all(row, j), 1e-6) << row;
      }

  struct Flags {
    bool noInversion, noCentring;
    int rows;
  };
  // Leaving out the inversion halves the 192 rows to 96, leaving out the centring divides them by
  // 4 to 48, and doing both leaves the 24 matrices.
  for (const Flags f : {Flags{true, false, 96}, Flags{false, true, 48}, Flags{true, true, 24}}) {
    EXPECT_EQ(spg->GetNbSymmetrics(f.noInversion, f.noCentring), f.rows);
    const VeskMatrix<float> part = spg->GetAllSymmetrics(x, y, z, f.noInversion, f.noCentring);
    ASSERT_EQ(part.rows(), f.rows);
    // Without the centring the inverted half follows the 24 matrices.
    for (long r = 0; r < part.rows(); ++r) {
      // Maps a row of the reduced list to its row in the full one. With the centring left out, row
      // 30 is the inverted image of matrix 6, found at 96 + 30 - 24 = 102. With only the inversion
      // left out, the first 96 rows are the same in both lists.
      const long source = f.noCentring && r >= nbMat ? half + r - nbMat : r;
      for (int j = 0; j < 3; ++j) EXPECT_EQ(part(r, j), all(source, j)) << r;
    }
  }
}

TEST(SpaceGroup, RemoveDuplicatesOfSpecialPositions) {
  struct Case {
    const char* symbol;
    float x, y, z;
    long rows;
  };
  // Duplicates are judged modulo the lattice: in P -1 the point (0.5, 0, 0.5) is inverted to
  // (-0.5, 0, -0.5), which is the same point one cell away, so one row is left.
  const Case cases[] = {
      {"P -1", 0.f, 0.f, 0.f, 1},
      {"P -1", 0.5f, 0.f, 0.5f, 1},
      {"P -1", 0.1f, 0.2f, 0.3f, 2},
      {"F m -3 m", 0.f, 0.f, 0.f, 4},       // 4a
      {"F m -3 m", 0.25f, 0.25f, 0.25f, 8},  // 8c
      {"P 63/m m c", 1.f / 3, 2.f / 3, 0.25f, 2},  // 2c
  };
  for (const Case& c : cases) {
    const auto spg = Make(c.symbol);
    // The last argument both wraps the rows into the cell and removes the duplicates.
    EXPECT_EQ(spg->GetAllSymmetrics(c.x, c.y, c.z, false, false, true).rows(), c.rows)
        << c.symbol << " " << c.x << " " << c.y << " " << c.z;
  }
  const auto p1bar = Make("P -1");
  const VeskMatrix<float> two = p1bar->GetAllSymmetrics(0.1f, 0.2f, 0.3f);
  ASSERT_EQ(two.rows(), 2);
  // Without that argument the inverted image stays at -0.1 and is not moved to 0.9.
  EXPECT_FLOAT_EQ(two(1, 0), -0.1f);
  EXPECT_FLOAT_EQ(two(1, 2), -0.3f);
  EXPECT_EQ(p1bar->GetAllSymmetrics(0.1f, 0.2f, 0.3f, true).rows(), 1);
}

// The Part's search over the 2197 test points, for the 230 reference
// settings: the box matches the same search run over gemmi's operations, and
// every test point has an image strictly inside it.
TEST(SpaceGroupGemmi, AsymmetricUnitOfThe230ReferenceSettings) {
  for (const auto& c : CellFixture::kAsuCases) {
    SCOPED_TRACE(c.number);
    // The bare number is used as the symbol and selects the reference setting of that group.
    const auto spg = Make(std::to_string(c.number));
    ASSERT_EQ(spg->GetSpaceGroupNumber(), c.number);
    const AsymmetricUnit& asu = spg->GetAsymmetricUnit();
    const float box[3] = {asu.UpperX(), asu.UpperY(), asu.UpperZ()};
    // The box may agree with either of the two fixture boxes, but all three of its limits must
    // come from the same one.
    const auto same = [&](const double* b) {
      return std::fabs(box[0] - b[0]) < 1e-6 && std::fabs(box[1] - b[1]) < 1e-6 &&
             std::fabs(box[2] - b[2]) < 1e-6;
    };
    EXPECT_TRUE(same(c.boxFloat) || same(c.boxDouble))
        << box[0] << " " << box[1] << " " << box[2] << " expected " << c.boxFloat[0] << " "
        << c.boxFloat[1] << " " << c.boxFloat[2];
    int uncovered = 0;
    for (int i = 0; i < 13; ++i)
      for (int j = 0; j < 13; ++j)
        for (int k = 0; k < 13; ++k) {
          // The coordinates run from 0.01 to 12/13 + 0.01 = 0.933 in steps of 1/13, 13 * 13 * 13 =
          // 2197 points in all. The small offset keeps them off the cell faces at 0.
          const VeskMatrix<float> s =
              spg->GetAllSymmetrics(i / 13.f + 0.01f, j / 13.f + 0.01f, k / 13.f + 0.01f);
          bool inside = false;
          for (long r = 0; r < s.rows() && !inside; ++r) {
            float v[3];
            for (int a = 0; a < 3; ++a) {
              // Brings the image into [0,1) before the comparison: -0.3 becomes 9.7, and taking
              // off the floor leaves 0.7.
              v[a] = s(r, a) + 10.f;
              v[a] -= std::floor(v[a]);
            }
            // The box starts at the origin, so only the upper limits are tested, and a point lying
            // on an upper face does not count as inside.
            inside = v[0] < box[0] && v[1] < box[1] && v[2] < box[2];
          }
          uncovered += !inside;
        }
    EXPECT_EQ(uncovered, 0);
  }
}

// The ways a user writes a group, and the settings they give.
TEST(SpaceGroup, AcceptedSymbols) {
  struct Case {
    const char* symbol;
    int number;
    const char* hall;
    // 0, 1 and 2 stand for a, b and c. Groups that are not monoclinic give 0 as well, so 0 alone
    // does not show that a group is monoclinic.
    int uniqueAxis;
    int nbTranslations;
    bool centric, atOrigin;
  };
  // Different spellings of one group share their expected values, while a setting can change them:
  // "F d -3 m" has its centre off the origin and ":2" puts it there, and "R -3" has three lattice
  // translations on hexagonal axes but one with ":R".
  const Case cases[] = {
      {"P1", 1, " P 1", 0, 1, false, true},
      {"1", 1, " P 1", 0, 1, false, true},
      {"C1^1", 1, " P 1", 0, 1, false, true},
      {"P21/c", 14, "-P 2ybc", 1, 1, true, true},
      {"P 1 21/c 1", 14, "-P 2ybc", 1, 1, true, true},
      {"14", 14, "-P 2ybc", 1, 1, true, true},
      {"C2h^5", 14, "-P 2ybc", 1, 1, true, true},
      {"P2(1)/c", 14, "-P 2ybc", 1, 1, true, true},
      {"P 1 1 21/b", 14, "-P 2bc", 2, 1, true, true},
      {"P 21/b 1 1", 14, "-P 2xab", 0, 1, true, true},
      {"-P 2ybc", 14, "-P 2ybc", 1, 1, true, true},  // a Hall symbol, matched
      {"F d -3 m", 227, " F 4d 2 3 -1d", 0, 4, true, false},
      {"Fd-3m:2", 227, "-F 4vw 2vw 3", 0, 4, true, true},
      {"R -3", 148, "-R 3", 0, 3, true, true},
      {"R -3:R", 148, "-P 3*", 0, 1, true, true},
      {"Fm3m", 225, "-F 4 2 3", 0, 4, true, true},
      {"Oh^10", 230, "-I 4bd 2c 3", 0, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto spg = Make(c.symbol);
    EXPECT_EQ(spg->GetName(), c.symbol);  // as typed
    EXPECT_EQ(spg->GetSpaceGroupNumber(), c.number);
    // Compared with its leading blank, unlike in the gemmi test, since this is the text as the
    // table holds it.
    EXPECT_STREQ(spg->GetSpaceGroupSetting().hall, c.hall);
    EXPECT_EQ(spg->GetMonoclinicUniqueAxis(), c.uniqueAxis);
    EXPECT_EQ(spg->GetNbTranslationVectors(), c.nbTranslations);
    EXPECT_EQ(spg->HasInversionCenter(), c.centric);
    EXPECT_EQ(spg->IsInversionCenterAtOrigin(), c.atOrigin);
  }
  const auto p1 = Make("P1");
  EXPECT_EQ(p1->GetNbSymmetrics(), 1);
  EXPECT_EQ(p1->GetAsymmetricUnit().UpperZ(), 1.f);
  // The inversion maps the upper half of the cell onto the lower one, so the unit needs half the
  // height it has in P1.
  EXPECT_EQ(Make("P -1")->GetAsymmetricUnit().UpperZ(), 0.5f);
  EXPECT_EQ(Make("F m -3 m")->GetNbSymmetrics(), 192);
}

// Looked up before being parsed, these Hall texts are Hermann-Mauguin
// symbols of other groups (documented in SpaceGroup.h).
TEST(SpaceGroup, HallTextsReadAsHermannMauguinSymbols) {
  // Read as a Hall symbol, " P 4 2" would be P 4 2 2, number 89; the lookup takes it as P 42,
  // number 77. Changing the order of lookup and parsing would change these numbers.
  const std::pair<const char*, int> cases[] = {{" P 2", 3},      {" P 4 2", 77},
                                               {" P 4 -2c", 112}, {" P 3 2", 145},
                                               {" P 6 2", 171},   {" P 6 -2c", 190}};
  for (const auto& c : cases) EXPECT_EQ(Make(c.first)->GetSpaceGroupNumber(), c.second) << c.first;
}

// A Hall symbol whose operations match no tabulated setting is a working
// group without a number.
TEST(SpaceGroup, HallSymbolOutsideTheTable) {
  // The shift is given in twelfths, so 3 means 1/4. A 2-fold axis at y = 1/4 sends y to 1/2 - y,
  // which takes 0.2 to 0.3.
  const auto spg = Make(" P 2x (0 3 0)");  // the 2-fold along a moved to y = 1/4
  EXPECT_EQ(spg->GetName(), " P 2x (0 3 0)");
  // 0 is the mark for a group without a tabulated setting; its symmetry operations work all the
  // same, as the positions below show.
  EXPECT_EQ(spg->GetSpaceGroupNumber(), 0);
  EXPECT_STREQ(spg->GetSpaceGroupSetting().hermannMauguin, "");
  EXPECT_STREQ(spg->GetSpaceGroupSetting().hall, "");
  EXPECT_EQ(spg->GetMonoclinicUniqueAxis(), 0);
  const VeskMatrix<float> xyz = spg->GetAllSymmetrics(0.1f, 0.2f, 0.3f, false, false, true);
  ASSERT_EQ(xyz.rows(), 2);
  EXPECT_NEAR(xyz(1, 0), 0.1f, 1e-6);
  EXPECT_NEAR(xyz(1, 1), 0.3f, 1e-6);  // -y + 1/2
  EXPECT_NEAR(xyz(1, 2), 0.7f, 1e-6);  // -z
}

// A symbol that cannot be understood leaves the previous group, tells the
// user, and still clicks the clock; nothing is thrown.
TEST(SpaceGroup, RejectedSymbolKeepsThePreviousGroup) {
  // "P21/n" is refused although "P21/c" is accepted, and "P21/c:1" because of its extension; " P 1
  // (" has a change of basis that is never closed.
  for (const char* bad : {"P 7", "", "hello", "P21/n", "P21/c:1", " P 1 (", " Q 1"}) {
    SCOPED_TRACE(bad);
    DrelTest::CoutCapture capture;
    SpaceGroup spg;
    spg.ChangeSpaceGroup("P 1 21/c 1");
    // This has to be a copy: a reference would follow the clock, and the comparison below would
    // then compare it with itself.
    const RefinableObjClock before = spg.GetClockSpaceGroup();
    // Without this the text of the successful change to P 1 21/c 1 would be searched too.
    capture.clear();
    EXPECT_NO_THROW(spg.ChangeSpaceGroup(bad));
    const std::string out = capture.str();
    EXPECT_EQ(spg.GetName(), "P 1 21/c 1");
    EXPECT_EQ(spg.GetSpaceGroupNumber(), 14);
    // Two Seitz matrices, doubled by the inversion centre.
    EXPECT_EQ(spg.GetNbSymmetrics(), 4);
    EXPECT_TRUE(spg.GetClockSpaceGroup() > before);
    EXPECT_NE(out.find("An Error occured ! Cannot build SpaceGroup Info :"
                       "Cannot understand Spacegroup Symbol !"),
              std::string::npos);
    // The newline right after the symbol shows that it is echoed in full, with nothing added.
    EXPECT_NE(out.find("Could not understand spacegroup symbol: " + std::string(bad) + "\n"),
              std::string::npos);
  }
}

// Hall symbols whose parser succeeds with no generator: a centred lattice
// alone, or a change of basis of P 1. They are groups (the lattice
// translations, or the identity) and replace the previous group.
TEST(SpaceGroup, HallSymbolsWithoutGeneratorsAreAccepted) {
  struct Case {
    const char* symbol;
    int nbSymmetrics;
    int number;  // 0: no tabulated setting matches
  };
  // The count is that of the lattice translations, as the identity is the only matrix: " F 1" has
  // 4. A change of basis of P 1 still has the operations of P 1 and so finds number 1.
  for (const Case& c : {Case{" C 1", 2, 0}, Case{" I 1", 2, 0}, Case{" F 1", 4, 0},
                        Case{" R 1", 3, 0}, Case{" P 1 (0 0 1)", 1, 1},
                        Case{" P 1 (y,z,x)", 1, 1}}) {
    SCOPED_TRACE(c.symbol);
    DrelTest::CoutCapture capture;
    SpaceGroup spg;
    // Starting from another group shows that the symbol really replaces it. For " F 1" the number
    // of positions is 4 before and after, so there only the name and the number tell the groups
    // apart.
    spg.ChangeSpaceGroup("P 1 21/c 1");
    spg.ChangeSpaceGroup(c.symbol);
    EXPECT_EQ(spg.GetName(), c.symbol);
    EXPECT_EQ(spg.GetNbSymmetrics(), c.nbSymmetrics);
    EXPECT_EQ(spg.GetSpaceGroupNumber(), c.number);
    EXPECT_EQ(capture.str().find("Could not understand"), std::string::npos);
  }
}

TEST(SpaceGroup, EquivalentReflections) {
  const auto p2 = Make("P 1 2 1");
  // The result is 1 for reflections related by the symmetry of the group, 2 for those related only
  // when Friedel mates are counted as equal, and 0 otherwise. The 2-fold axis along b takes
  // (h,k,l) to (-h,k,-l).
  EXPECT_EQ(p2->AreReflEquiv(1, 2, 3, -1, 2, -3), 1);
  EXPECT_EQ(p2->AreReflEquiv(1, 2, 3, -1, -2, -3), 2);  // Friedel mates only
  // (1,-2,3) is the Friedel mate of (-1,2,-3), the image under the 2-fold axis.
  EXPECT_EQ(p2->AreReflEquiv(1, 2, 3, 1, -2, 3), 2);
  EXPECT_EQ(p2->AreReflEquiv(1, 2, 3, 1, 2, 4), 0);
  // With an inversion centre the Friedel mate is a symmetry image, so the same pair now gives 1.
  EXPECT_EQ(Make("P 1 2/m 1")->AreReflEquiv(1, 2, 3, 1, -2, 3), 1);

  struct Case {
    const char* symbol;
    float h, k, l;
    // Without a centre, force adds the Friedel mates, taking P 1 2 1 from 2 rows to 4; with a
    // centre, omit leaves them out, taking P 4/m m m from 16 to 8.
    bool omit, force;
    long rows;
    int epsilon;
  };
  // The 2-fold axis of P 1 2 1 leaves (0,1,0) as it is, so its two images fall together: one row,
  // and an intensity factor of 2.
  const Case cases[] = {
      {"P 1 2 1", 1, 2, 3, false, false, 2, 1},
      {"P 1 2 1", 1, 2, 3, false, true, 4, 1},
      {"P 1 2 1", 0, 1, 0, false, false, 1, 2},
      {"P -1", 1, 2, 3, false, false, 2, 1},
      {"P -1", 1, 2, 3, true, false, 1, 1},
      {"P 4/m m m", 1, 2, 3, false, false, 16, 1},
      {"P 4/m m m", 1, 2, 3, true, false, 8, 1},
      {"P 4/m m m", 0, 0, 1, false, false, 2, 4},
      {"P 4/m m m", 1, 0, 0, false, false, 4, 2},
      {"F m -3 m", 1, 2, 3, false, false, 48, 1},
      {"F m -3 m", 1, 1, 1, false, false, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.h) + std::to_string(c.k) +
                 std::to_string(c.l));
    const auto spg = Make(c.symbol);
    const VeskMatrix<float> refl = spg->GetAllEquivRefl(c.h, c.k, c.l, c.omit, c.force);
    ASSERT_EQ(refl.rows(), c.rows);
    // The reflection asked for has to be the first row.
    EXPECT_EQ(refl(0, 0), c.h);
    EXPECT_EQ(refl(0, 2), c.l);
    for (long i = 0; i < refl.rows(); ++i) {
      EXPECT_NE(spg->AreReflEquiv(c.h, c.k, c.l, refl(i, 0), refl(i, 1), refl(i, 2)), 0);
      // The indices are whole numbers, so two different reflections differ by at least 1 in this
      // sum, and 0.5 is enough to show that no row is repeated.
      for (long j = 0; j < i; ++j)
        EXPECT_GT(std::fabs(refl(i, 0) - refl(j, 0)) + std::fabs(refl(i, 1) - refl(j, 1)) +
                      std::fabs(refl(i, 2) - refl(j, 2)),
                  0.5f);
    }
    EXPECT_EQ(spg->GetExpectedIntensityFactor(c.h, c.k, c.l), c.epsilon);
  }
}

// The description printed at each change of group.
TEST(SpaceGroup, Description) {
  std::string out;
  Make("P 1 21/c 1", &out);
  // Only two matrices are listed although the group has four positions: the inversion is not
  // folded into the matrices but has its own line. The whole text is compared, so any change of
  // spacing or order fails here.
  EXPECT_EQ(out,
            "Initializing spacegroup: P 1 21/c 1\n"
            "SpaceGroup:\n"
            "  Schoenflies symbol = C2h^5\n"
            "  Hermann-Maugin symbol = P 1 21/c 1\n"
            "  Hall symbol = -P 2ybc\n"
            "  SgNumber = 14\n"
            "  Number of Seitz Matrix = 2\n"
            "  Number of Translation Vectors = 1\n"
            "  List of Seitz Matrices : \n"
            "    x,y,z\n"
            "    -x,y+1/2,-z+1/2\n"
            "  There is an inversion center at 0 0 0\n"
            "  List of Translation vectors :\n"
            "     0,0,0\n"
            "Initializing spacegroup: P 1 21/c 1... Done\n");

  const auto r3 = Make("R 3");
  // Started after the group is built, so it holds only what Print writes.
  DrelTest::CoutCapture capture;
  r3->Print();
  // R 3 has no centre, so the inversion line is missing, and its three lattice translations are
  // printed as rounded decimals. The second blank before "R 3" in the Hall line belongs to the
  // symbol.
  EXPECT_EQ(capture.str(),
            "SpaceGroup:\n"
            "  Schoenflies symbol = C3^4\n"
            "  Hermann-Maugin symbol = R 3\n"
            "  Hall symbol =  R 3\n"
            "  SgNumber = 146\n"
            "  Number of Seitz Matrix = 3\n"
            "  Number of Translation Vectors = 3\n"
            "  List of Seitz Matrices : \n"
            "    x,y,z\n"
            "    -y,x-y,z\n"
            "    -x+y,-x,z\n"
            "  List of Translation vectors :\n"
            "     0,0,0\n"
            "     0.666667,0.333333,0.333333\n"
            "     0.333333,0.666667,0.666667\n");

  capture.clear();
  // The capture inside Make ends when Make returns, so the text of building the group stays out of
  // this one and only Print reaches it.
  Make("F d -3 m")->Print();
  // The position of the centre is printed, which is half the inversion translation: 0.25 / 2 =
  // 0.125.
  EXPECT_NE(capture.str().find("  There is an inversion center at 0.125 0.125 0.125\n"),
            std::string::npos);
}
