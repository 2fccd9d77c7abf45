/*
 * Checks the vector, matrix and 3-D array containers through their public calls: bound errors,
 * resizing, copying, conversion, arithmetic and the running count of allocated bytes. Failing
 * calls go through ExpectThrowsIntZero, whose returned text is compared with the whole expected
 * message, so a changed wording fails here. Pointers from data() show whether a resize kept its
 * block. The byte count and the trace level are shared by the whole process, so those tests
 * measure against a starting value or put the old level back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/Trace.h"
#include "core/VeskVector.h"
#include "error_check.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::ExpectThrowsIntZero;
using DrelTest::Vec;

namespace {

// One access that must fail, with the exact text it prints. The callables capture the test's
// containers by reference, so a row must not outlive them.
struct BoundCase {
  const char* what;
  std::function<void()> access;
  const char* expected;
};

}  // namespace

TEST(Containers, BoundErrorsPrintTheLineAndThrowZero) {
  VeskVector<float> v(3);
  // Reading through const references picks the const overloads, whose messages differ: a vector
  // read prints ":" before the index and a write prints "!".
  const VeskVector<float>& cv = v;
  VeskMatrix<float> m(2, 3);
  const VeskMatrix<float>& cm = m;
  VeskArray3D<float> a;
  a.resize(2, 3, 4);
  const VeskArray3D<float>& ca = a;
  // The two-index matrix read adds a dimensions line and the write does not. Reading (0,3) in the
  // 2 by 3 matrix would be flat element 3, inside the block of 6, so it fails only because the
  // column is checked on its own. The 3-D rows give flat offsets -1, -12 and (1*3+3)*4 = 24, all
  // outside the 24 elements.
  const BoundCase cases[] = {
      {"vector read -1", [&] { (void)cv(-1); },
       "VeskVector::operator()(i): Tried to access an element out of bounds :-1\n"},
      {"vector read size", [&] { (void)cv(3); },
       "VeskVector::operator()(i): Tried to access an element out of bounds :3\n"},
      {"vector write -1", [&] { v(-1) = 1; },
       "VeskVector::operator()(i): Tried to access an element out of bounds !-1\n"},
      {"vector write size", [&] { v(3) = 1; },
       "VeskVector::operator()(i): Tried to access an element out of bounds !3\n"},
      {"matrix flat", [&] { m(6) = 1; }, "VeskMatrix::operator()(i): element out of bounds !6\n"},
      {"matrix flat -1", [&] { (void)cm(-1); },
       "VeskMatrix::operator()(i): element out of bounds !-1\n"},
      {"matrix write j = cols", [&] { m(1, 3) = 1; },
       "VeskMatrix::operator()(i,j): element out of bounds:1,3\n"},
      {"matrix write i = -1", [&] { m(-1, 0) = 1; },
       "VeskMatrix::operator()(i,j): element out of bounds:-1,0\n"},
      {"matrix read j = cols", [&] { (void)cm(0, 3); },
       "VeskMatrix::operator()(i,j): element out of bounds:0,3\ndimensions:2,3\n"},
      {"matrix read i = rows", [&] { (void)cm(2, 0); },
       "VeskMatrix::operator()(i,j): element out of bounds:2,0\ndimensions:2,3\n"},
      {"3-D read negative k", [&] { (void)ca(0, 0, -1); },
       "VeskArray3D::operator()(i,j,k): element out of bounds:0,0,-1\ndimensions:2,3,4\n"},
      {"3-D write negative i", [&] { a(-1, 0, 0) = 1; },
       "VeskArray3D::operator()(i,j,k): element out of bounds:-1,0,0\ndimensions:2,3,4\n"},
      {"3-D write past the end", [&] { a(1, 3, 0) = 1; },
       "VeskArray3D::operator()(i,j,k): element out of bounds:1,3,0\ndimensions:2,3,4\n"},
      {"empty vector min", [] { (void)VeskVector<float>().min(); },
       "VeskVector::operator()(i): Tried to access an element out of bounds :0\n"},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExpectThrowsIntZero(c.access), c.expected);
  }
}

// The sizes must be compared before the first element is touched, or a failed operation would
// leave a half-changed vector.
TEST(Containers, SizeMismatchLeavesTheVectorUnchanged) {
  const VeskVector<float> other = Vec({1, 2, 3, 4});
  struct Case {
    // Serves as the trace label and as part of the expected message.
    const char* op;
    std::function<void(VeskVector<float>&)> apply;
  } cases[] = {
      {"*=", [&](VeskVector<float>& v) { v *= other; }},
      {"+=", [&](VeskVector<float>& v) { v += other; }},
      {"-=", [&](VeskVector<float>& v) { v -= other; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // Made anew for each operator, so that one case cannot hide damage done by another.
    VeskVector<float> v = Vec({5, 6, 7});
    EXPECT_EQ(ExpectThrowsIntZero([&] { c.apply(v); }),
              std::string("VeskVector::operator") + c.op +
                  "(&vect)(i): Number of elements differ:3!=4\n");
    EXPECT_EQ(v(0), 5);
    EXPECT_EQ(v(1), 6);
    EXPECT_EQ(v(2), 7);
  }
}

TEST(Containers, ResizeKeepsTheBlockOnAnUnchangedCount) {
  VeskVector<float> v = Vec({1, 2, 3});
  // An unchanged address after resize(3) shows that the elements were neither moved nor
  // reallocated. After resize(5) only the size is checked: plain resize is not relied on to keep
  // values.
  const float* block = v.data();
  v.resize(3);
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(v(0), 1);
  EXPECT_EQ(v(2), 3);
  v.resize(5);
  EXPECT_EQ(v.size(), 5);
  v.resize(0);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);
}

// Shrinking to 3 and growing back to 5 keeps elements 0 to 2; the two regrown elements are not
// compared, since nothing here fixes their value.
TEST(Containers, ResizeKeepKeepsLeadingElements) {
  VeskVector<long> v(5);
  for (long i = 0; i < 5; ++i) v(i) = 10 + i;
  v.resizeKeep(3);
  ASSERT_EQ(v.size(), 3);
  EXPECT_EQ(v(0), 10);
  EXPECT_EQ(v(2), 12);
  v.resizeKeep(5);
  ASSERT_EQ(v.size(), 5);
  EXPECT_EQ(v(0), 10);
  EXPECT_EQ(v(2), 12);

  // A matrix keeps the first elements of its old storage, not a sub-matrix.
  VeskMatrix<float> m(2, 3);
  for (long i = 0; i < 6; ++i) m(i) = static_cast<float>(i);
  // The column count stays 3, so row 1 starts at flat index 3 before and after, and (1,2) is still
  // flat element 5.
  m.resizeKeep(3, 3);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m(1, 0), 3);
  EXPECT_EQ(m(1, 2), 5);
}

// 2*6 and 3*4 are both 12 elements, so the block stays and only the mapping from (row, column) to
// flat index changes.
TEST(Containers, MatrixResizeToTheSameCountOnlyChangesTheShape) {
  VeskMatrix<float> m(2, 6);
  for (long i = 0; i < 12; ++i) m(i) = static_cast<float>(i);
  const float* block = m.data();
  m.resize(3, 4);
  EXPECT_EQ(m.data(), block);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 4);
  EXPECT_EQ(m(1, 0), 4);  // was element (0,4)
}

TEST(Containers, MatrixScalarAndListAssignment) {
  VeskMatrix<float> m(3, 3);
  for (long i = 0; i < 9; ++i) m(i) = 7;
  m = 0;
  for (long i = 0; i < 9; ++i) EXPECT_EQ(m(i), 0) << i;

  for (long i = 0; i < 9; ++i) m(i) = 7;
  // Parsed as ((m = 1), 2), 3: the assignment returns something whose comma operator stores the
  // following values in row order. A lone scalar fills the matrix, as m = 0 does above, yet once a
  // list follows, the elements beyond it must still hold their old 7.
  m = 1, 2, 3;
  EXPECT_EQ(m(0, 0), 1);
  EXPECT_EQ(m(0, 1), 2);
  EXPECT_EQ(m(0, 2), 3);
  for (long i = 3; i < 9; ++i) EXPECT_EQ(m(i), 7) << i;

  VeskMatrix<int> mi(2, 2);
  mi = 4, 3, 2, 1;
  EXPECT_EQ(mi(1, 1), 1);
  EXPECT_EQ(mi(1, 0), 2);
}

// Values are stored as the list is read, so 1 and 2 are already in place when the third one, at
// flat index 2, is refused.
TEST(Containers, MatrixListLongerThanTheMatrixIsRefused) {
  VeskMatrix<float> m(1, 2);
  EXPECT_EQ(ExpectThrowsIntZero([&] { m = 1, 2, 3; }),
            "VeskMatrix::operator()(i): element out of bounds !2\n");
  EXPECT_EQ(m(0), 1);
  EXPECT_EQ(m(1), 2);
}

TEST(Containers, CopiesAreDeep) {
  VeskVector<float> a = Vec({1, 2, 3});
  // Covers both ways to copy: construction, and assignment to an empty container, which must take
  // over the size as well. Changing the source afterwards shows whether storage is shared.
  VeskVector<float> b(a);
  VeskVector<float> c;
  c = a;
  a(0) = 9;
  EXPECT_EQ(b(0), 1);
  EXPECT_EQ(c(0), 1);
  EXPECT_NE(b.data(), a.data());

  VeskMatrix<float> m(2, 2);
  m = 1, 2, 3, 4;
  VeskMatrix<float> n(m), p;
  p = m;
  m(0, 0) = 9;
  EXPECT_EQ(n(0, 0), 1);
  EXPECT_EQ(p(0, 0), 1);
  EXPECT_EQ(p.rows(), 2);
  EXPECT_EQ(p.cols(), 2);

  VeskArray3D<float> x;
  x.resize(1, 1, 2);
  x(0, 0, 1) = 5;
  VeskArray3D<float> y(x), z;
  z = x;
  x(0, 0, 1) = 9;
  EXPECT_EQ(y(0, 0, 1), 5);
  EXPECT_EQ(z(0, 0, 1), 5);
}

TEST(Containers, AssignmentFromAnotherElementTypeConverts) {
  const VeskVector<float> f = Vec({2.9f, -1.7f, 0.5f, -0.5f});
  VeskVector<long> l;
  l = f;
  ASSERT_EQ(l.size(), 4);
  EXPECT_EQ(l(0), 2);  // truncated toward zero
  EXPECT_EQ(l(1), -1);
  EXPECT_EQ(l(2), 0);
  EXPECT_EQ(l(3), 0);
  VeskVector<float> back;
  back = l;
  // The fraction was lost on the way through long, so 2.9 comes back as 2.
  EXPECT_EQ(back(0), 2.0f);
  VeskVector<bool> flags;
  flags = f;
  // Conversion to bool tests for non-zero, so 0.5 gives true although it became 0 as a long.
  EXPECT_TRUE(flags(2));
}

TEST(Containers, ArithmeticAndReductions) {
  VeskVector<float> v = Vec({1, 4, -2, 4, -2});
  EXPECT_FLOAT_EQ(v.sum(), 5);
  EXPECT_EQ(v.max(), 4);
  EXPECT_EQ(v.min(), -2);
  // The scalar steps turn {1, 4, -2, 4, -2} into {2, 8, -4, 8, -4}, then {3, 9, -3, 9, -3}, then
  // {1, 3, -1, 3, -1}.
  v *= 2;
  v += 1;
  v /= 3;
  EXPECT_FLOAT_EQ(v(0), 1);
  EXPECT_FLOAT_EQ(v(2), -1);
  // Element by element, not a dot product: v(1) goes 3*2 = 6, 6-1 = 5, 5+0 = 5, and v(2) goes -1*3
  // = -3, -3-1 = -4, -4+1 = -3.
  v *= Vec({1, 2, 3, 4, 5});
  v -= Vec({1, 1, 1, 1, 1});
  v += Vec({0, 0, 1, 0, 0});
  EXPECT_FLOAT_EQ(v(1), 5);
  EXPECT_FLOAT_EQ(v(2), -3);
  v = 0.25f;
  EXPECT_EQ(v(4), 0.25f);

  VeskMatrix<float> m(2, 2);
  m = 1;
  m += 0.5f;
  EXPECT_EQ(m(1, 1), 1.5f);
}

TEST(Containers, Array3DLayoutHasTheLastIndexFastest) {
  VeskArray3D<float> a;
  EXPECT_EQ(a.depth(), 0);
  a.resize(2, 3, 4);
  EXPECT_EQ(a.depth(), 2);
  EXPECT_EQ(a.rows(), 3);
  EXPECT_EQ(a.cols(), 4);
  a(1, 2, 3) = 42;
  a(0, 1, 0) = 7;
  // The offset is (i*rows + j)*cols + k, here 23, the last of 24 elements.
  EXPECT_EQ(a.data()[(1 * 3 + 2) * 4 + 3], 42);
  EXPECT_EQ(a.data()[4], 7);
  const float* block = a.data();
  // 4*3*2 is again 24 elements, so the block and its values stay; a single zero dimension makes
  // the count 0 and releases it.
  a.resize(4, 3, 2);
  EXPECT_EQ(a.data(), block);
  EXPECT_EQ(a.data()[4], 7);
  a.resize(0, 3, 2);
  EXPECT_EQ(a.data(), nullptr);
}

TEST(AllocationAccount, CountsVectorAndMatrixBytesAndReportsPeaks) {
  // Containers made elsewhere in the process may still be counted, so the checks use differences
  // from this value.
  const long before = gContainerAllocBytes;
  DrelTest::CoutCapture cap;
  {
    VeskVector<float> v(1000);
    EXPECT_EQ(gContainerAllocBytes - before, 4000);
    // This can equal the current total only while no earlier total in the process was higher.
    const unsigned long peak = gContainerAllocMax;
    EXPECT_EQ(peak, static_cast<unsigned long>(before + 4000));
    EXPECT_NE(cap.raw().find("vect-Alloc.MAX:" + std::to_string(before + 4000) + "\n"),
              std::string::npos)
        << cap.raw();
    // Drops the peak line, so that the check after the scope sees only what the release prints.
    cap.clear();
  }
  EXPECT_EQ(gContainerAllocBytes, before);
  EXPECT_EQ(cap.raw(), "");  // a release never makes a new peak

  {
    VeskVector<bool> flags(10);
    // A bool takes one byte here, not one bit.
    EXPECT_EQ(gContainerAllocBytes - before, 10);
    VeskMatrix<float> m(3, 5);
    EXPECT_EQ(gContainerAllocBytes - before, 10 + 60);
    VeskArray3D<float> a;
    a.resize(10, 10, 10);
    // The 1000 floats of the 3-D array add nothing: only vectors and matrices are counted.
    EXPECT_EQ(gContainerAllocBytes - before, 10 + 60);
  }
  EXPECT_EQ(gContainerAllocBytes, before);
  // The report lines are printed at every trace level, including "off".
  EXPECT_GT(gDebugLevelActive.load(), 10);
}

TEST(AllocationAccount, MemoryLineOnlyBelowLevelThree) {
  const int saved = gDebugLevelActive;
  DrelTest::CoutCapture cap;
  gDebugLevelActive = 3;
  // One wait serves both allocations: level 3 stays silent after it, and level 2 prints without
  // waiting again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  { VeskVector<float> v(10); }
  EXPECT_EQ(cap.raw().find("vect-Alloc.Mem:"), std::string::npos) << cap.raw();
  gDebugLevelActive = 2;
  { VeskVector<float> v(10); }
  gDebugLevelActive = saved;
  EXPECT_NE(cap.raw().find("vect-Alloc.Mem:"), std::string::npos) << cap.raw();
}
