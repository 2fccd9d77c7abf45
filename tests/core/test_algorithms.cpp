/*
 * Checks the matrix and vector functions against known values: inversion, product, sorting index,
 * element-wise functions and stream output. Matrices are built from row-major lists by Mat. Errors
 * are told apart by the type thrown: a singular matrix throws its column as a long, while refused
 * shapes and bad indices throw the int 0, which ExpectThrowsIntZero catches along with the printed
 * message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/VeskVector.h"
#include "error_check.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::ExpectThrowsIntZero;

namespace {

// Fills through the one-index access, row by row. The list must hold at least rows * cols values,
// which is not checked here.
VeskMatrix<float> Mat(long rows, long cols, const std::vector<double>& values) {
  VeskMatrix<float> m(rows, cols);
  for (long i = 0; i < rows * cols; ++i) m(i) = static_cast<float>(values[i]);
  return m;
}

// Both lists are row-major with n * n values.
struct InverseCase {
  const char* name;
  long n;
  std::vector<double> matrix;
  std::vector<double> inverse;
};

// Known inverses, then matrices inverted by numpy (tools/gen_invert_fixture.py).
const InverseCase kInverses[] = {
    {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"row exchange", 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
    {"2x2", 2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}},
    {"3x3 integer inverse", 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}},
#include "invert_fixture.inc"
};

// Throws the long the inversion throws, or fails.
long SingularColumn(const VeskMatrix<float>& m) {
  // Captures the output so that the handler can check that nothing but allocation reports was
  // printed.
  DrelTest::CoutCapture cap;
  try {
    InvertMatrix(m);
  } catch (long column) {
    // No message for a singular matrix (only allocation report lines).
    std::istringstream lines(cap.raw());
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("vect-Alloc.", 0), 0u) << line;
    return column;
  }
  ADD_FAILURE() << "no exception";
  // No column has this number, so the caller's comparison fails as well.
  return -1;
}

}  // namespace

TEST(InvertMatrix, MatchesKnownInverses) {
  for (const InverseCase& c : kInverses) {
    SCOPED_TRACE(c.name);
    const VeskMatrix<float> m = Mat(c.n, c.n, c.matrix);
    const VeskMatrix<float> inv = InvertMatrix(m);
    ASSERT_EQ(inv.rows(), c.n);
    ASSERT_EQ(inv.cols(), c.n);
    // The tolerance follows the largest element of the inverse: with 24 in the integer case, it is
    // 4.8e-4.
    double scale = 0;
    for (double x : c.inverse) scale = std::max(scale, std::fabs(x));
    for (long i = 0; i < c.n * c.n; ++i)
      EXPECT_NEAR(inv(i), c.inverse[i], 2e-5 * scale) << "element " << i;
    // The inversion must leave its argument as it was.
    for (long i = 0; i < c.n * c.n; ++i) EXPECT_EQ(m(i), static_cast<float>(c.matrix[i]));
  }
}

TEST(InvertMatrix, SingularMatrixThrowsTheColumnAsLong) {
  EXPECT_EQ(SingularColumn(Mat(3, 3, {0, 1, 2, 0, 3, 4, 0, 5, 7})), 0);
  // Rows 0 and 1 are equal, so clearing column 0 leaves only zeros to choose a pivot from in
  // column 1.
  EXPECT_EQ(SingularColumn(Mat(3, 3, {1, 2, 3, 1, 2, 3, 0, 0, 1})), 1);
  EXPECT_EQ(SingularColumn(Mat(2, 2, {1, 2, 2, 4})), 1);
  // A NaN in the first column must be reported as singular there instead of spreading into a
  // result.
  EXPECT_EQ(SingularColumn(Mat(2, 2, {NAN, 1, 1, 1})), 0);
}

TEST(InvertMatrix, RefusesNonSquareAndOneByOne) {
  // The 1 x 1 matrix is refused too, although 2 has an inverse.
  const VeskMatrix<float> cases[] = {Mat(2, 3, {1, 0, 0, 0, 1, 0}), Mat(1, 1, {2})};
  for (const VeskMatrix<float>& m : cases)
    EXPECT_EQ(ExpectThrowsIntZero([&] { InvertMatrix(m); }),
              "Matrix inversion: Cannot invert matrix !\n");
}

TEST(MatrixProduct, ShapesAndValues) {
  const VeskMatrix<float> a = Mat(2, 3, {1, 2, 3, 4, 5, 6});
  // An identity with a column of ones added, so the product repeats a and appends its row sums 6
  // and 15.
  const VeskMatrix<float> b = Mat(3, 4, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
  const VeskMatrix<float> c = product(a, b);
  ASSERT_EQ(c.rows(), 2);
  ASSERT_EQ(c.cols(), 4);
  const float expected[] = {1, 2, 3, 6, 4, 5, 6, 15};
  for (long i = 0; i < 8; ++i) EXPECT_EQ(c(i), expected[i]) << i;

  const VeskMatrix<float> small = Mat(2, 2, {1, 2, 3, 4});
  const VeskMatrix<float> big = Mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // The inner sizes 2 and 3 differ, and the error comes from the element access itself: column 2
  // of row 0 does not exist in the 2 x 2 matrix.
  EXPECT_EQ(ExpectThrowsIntZero([&] { product(small, big); }),
            "VeskMatrix::operator()(i,j): element out of bounds:0,2\ndimensions:2,2\n");
}

TEST(SortIndex, OrdersThePermutationAscending) {
  VeskVector<float> v(3);
  v(0) = 3;
  v(1) = 1;
  v(2) = 2;
  // p(i) is the position in v of the i-th smallest value, not the rank of v(i).
  const VeskVector<long> p = SortIndex(v);
  ASSERT_EQ(p.size(), 3);
  EXPECT_EQ(p(0), 1);
  EXPECT_EQ(p(1), 2);
  EXPECT_EQ(p(2), 0);
  EXPECT_EQ(v(0), 3);  // argument untouched

  VeskVector<float> one(1);
  one(0) = 5;
  EXPECT_EQ(SortIndex(one)(0), 0);
  EXPECT_EQ(SortIndex(VeskVector<float>()).size(), 0);
}

TEST(SortIndex, LongVectorsWithTiesGiveASortingPermutation) {
  for (long n : {2L, 17L, 1000L}) {
    SCOPED_TRACE(n);
    VeskVector<long> v(n);
    // Only 13 values occur, from -6 to 6, starting with -6, -4, -2.
    for (long i = 0; i < n; ++i) v(i) = (i * 7919) % 13 - 6;  // many ties
    const VeskVector<long> p = SortIndex(v);
    // Sorted, the indices must be 0 to n - 1, each once. The order among equal values is left
    // open.
    std::vector<long> seen(p.data(), p.data() + n);
    std::sort(seen.begin(), seen.end());
    for (long i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
    for (long i = 1; i < n; ++i) ASSERT_LE(v(p(i - 1)), v(p(i)));
  }
}

TEST(VectorFunctions, ElementWiseAndMagnitudes) {
  VeskVector<float> v(3);
  v(0) = 0;
  v(1) = 0.5f;
  v(2) = -4;
  EXPECT_FLOAT_EQ(cos(v)(1), std::cos(0.5f));
  EXPECT_FLOAT_EQ(sin(v)(2), std::sin(-4.0f));
  EXPECT_FLOAT_EQ(sqrt(v)(1), std::sqrt(0.5f));
  EXPECT_TRUE(std::isnan(sqrt(v)(2)));
  EXPECT_EQ(MaxAbs(v), 4);
  EXPECT_EQ(cos(2.0f), std::cos(2.0f));  // scalar functions still reachable

  VeskVector<long> a(3), b(3);
  a(0) = 1, a(1) = 5, a(2) = -2;
  b(0) = 1, b(1) = 2, b(2) = 2;
  // The differences are 0, 3 and -4; the largest counts without its sign.
  EXPECT_EQ(MaxAbsDifference(a, b), 4);
}

TEST(VectorOutput, VectorsAndMatrices) {
  std::ostringstream os;
  VeskMatrix<float> id(2, 2);
  id = 1, 0, 0, 1;
  os << id;
  // Each element takes ten characters with four decimals and a blank after it, also at the end of
  // a row.
  EXPECT_EQ(os.str(), "    1.0000     0.0000 \n    0.0000     1.0000 \n");
  os << 2.5f;  // the stream keeps the fixed format of the fields
  EXPECT_EQ(os.str().substr(os.str().size() - 6), "2.5000");

  std::ostringstream vs;
  VeskVector<long> l(2);
  l(0) = 3;
  l(1) = -4;
  VeskVector<bool> flags(2);
  flags(0) = true;
  flags(1) = false;
  vs << l << flags;
  EXPECT_EQ(vs.str(), "3\n-4\n1\n0\n");
}
