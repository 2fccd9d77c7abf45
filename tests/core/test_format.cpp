/*
 * Checks the exact text, spaces included, that the stream formatters write for strings, single
 * numbers and side-by-side columns. Each formatter is built from its values plus a width and a
 * precision and does its work when streamed, so most tests pass one through Written and compare
 * the result. Numbers and column cells are followed by one space, and a value wider than its field
 * is written whole.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/NuvStreamFormat.h"
#include "error_check.h"

using namespace Varnex;
using DrelTest::Vec;

namespace {
template <class T>
std::string Written(const T& item) {
  std::ostringstream os;
  os << item;
  return os.str();
}
}  // namespace

TEST(FormatString, PadsOrCuts) {
  EXPECT_EQ(Written(FormatString("Cu", 4)), "Cu  ");
  EXPECT_EQ(Written(FormatString("Oxygen12", 4)), "Oxyg");
  EXPECT_EQ(Written(FormatString("", 0)), "");
  EXPECT_EQ(Written(FormatString("Fe", 2)), "Fe");
}

TEST(FormatFloat, FieldsAndLastingStreamFormat) {
  struct Case {
    float value;
    int width, precision;
    const char* expected;
  } cases[] = {
      {3.14159f, 10, 4, "    3.1416 "},
      {-0.5f, 6, 3, "-0.500 "},
      {12345.678f, 4, 2, "12345.68 "},  // wider than the field: written whole
      {2.0f, 5, 0, "   2. "},          // the decimal point is always shown
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(FormatFloat(c.value, c.width, c.precision)), c.expected) << c.value;

  // FormatFloat leaves the stream changed: left and scientific are replaced by right-aligned fixed
  // output with precision 2, which the plain 0.25 and 7.0 then follow. The width has to be set
  // again because it applies to one item only.
  std::ostringstream os;
  os << std::left << std::scientific << FormatFloat(1.5f, 8, 2) << 0.25f << "|";
  os.width(6);
  os << 7.0f;
  EXPECT_EQ(os.str(), "    1.50 0.25|  7.00");
}

TEST(FormatVertVector, ColumnsSideBySide) {
  const VeskVector<float> x = Vec({1, 2.5f, -3}), y = Vec({0.125f, 10, 100});
  EXPECT_EQ(Written(FormatVertVector<float>(x, y, 8, 3)),
            "   1.000    0.125 \n"
            "   2.500   10.000 \n"
            "  -3.000  100.000 \n");

  const VeskVector<float> rest[2] = {Vec({4, 5, 6}), Vec({7, 8, 9})};
  // Here 2 is the number of columns in the array; the width is 4 and the precision 0.
  EXPECT_EQ(Written(FormatVertVector<float>(x, rest, 2, 4, 0)),
            "  1.   4.   7. \n"
            "  2.   5.   8. \n"
            " -3.   6.   9. \n");
  EXPECT_EQ(Written(FormatVertVector<float>(x, x, x, y, y, 3, 0)),
            " 1.  1.  1.  0.  0. \n 2.  2.  2. 10. 10. \n-3. -3. -3. 100. 100. \n");

  VeskVector<long> a(2), b(2);
  a(0) = 1, a(1) = -20, b(0) = 300, b(1) = 4;
  // For integers the precision has no effect.
  EXPECT_EQ(Written(FormatVertVector<long>(a, b, 5, 2)), "    1   300 \n  -20     4 \n");

  // The first column sets the number of rows, so an empty one gives no text even though y has
  // three values.
  EXPECT_EQ(Written(FormatVertVector<float>(VeskVector<float>(), y, 8, 3)), "");
}

// The row count of 2 comes from x, and y fails at index 1. Text already streamed stays, including
// the first cell of the broken row.
TEST(FormatVertVector, ShortColumnFailsAfterTheRowsWritten) {
  const VeskVector<float> x = Vec({1, 2}), y = Vec({3});
  std::ostringstream os;
  const std::string message = DrelTest::ExpectThrowsIntZero(
      [&] { os << FormatVertVector<float>(x, y, 4, 1); });
  EXPECT_EQ(message, "VeskVector::operator()(i): Tried to access an element out of bounds :1\n");
  EXPECT_EQ(os.str(), " 1.0  3.0 \n 2.0 ");
}

TEST(FormatVertVectorHKLFloats, IntegerIndicesThenRealColumns) {
  const VeskVector<float> h = Vec({1.0f}), k = Vec({-2.0f}), l = Vec({3.9f}), i = Vec({12.5f});
  const FormatVertVectorHKLFloats<float> table({&h, &k, &l, &i}, 10, 4);
  // The first three columns are cut toward zero, 3.9 to 3, and are as wide as width minus
  // precision: 10-4 = 6 here, 6-2 = 4 below. Later columns use the full width and precision.
  EXPECT_EQ(Written(table), "     1     -2      3    12.5000 \n");

  const VeskVector<float> h2 = Vec({-1.9f, 0}), k2 = Vec({0, 2}), l2 = Vec({5, -5}),
                          c = Vec({1, 2});
  EXPECT_EQ(Written(FormatVertVectorHKLFloats<float>(h2, k2, l2, c, c, c, 6, 2)),
            "  -1    0    5   1.00   1.00   1.00 \n"
            "   0    2   -5   2.00   2.00   2.00 \n");
}
