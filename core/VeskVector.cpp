/*
 * Keeps the byte account behind the vector and matrix blocks, raises the containers' bound and
 * size errors, and holds the float algorithms that are not templates. The header's block helpers
 * call ContainerAllocChange after allocating and after freeing, possibly from several threads, so
 * the counters are atomic and the report timer sits behind a mutex. The error functions print
 * first and then throw the int 0, which is not a std::exception. InvertMatrix works on a copy with
 * SwapRows and returns a new matrix.
 */
#include "core/VeskVector.h"

#include <cmath>
#include <iostream>
#include <mutex>

#include "core/Chronometer.h"
#include "core/NuvStreamFormat.h"

namespace Varnex {

std::atomic<long> gContainerAllocBytes{0};
std::atomic<unsigned long> gContainerAllocMax{0};

namespace {
// The timer that paces the "vect-Alloc.Mem:" line; started on first use,
// which is the first allocation of the process.
struct AllocTimer {
  std::mutex mutex;
  Chronometer timer;
};
// A function-local static, so an allocation made by another module's static initialiser still
// finds a constructed timer.
AllocTimer& GetAllocTimer() {
  static AllocTimer t;
  return t;
}
// Started at start-up so the first report comes 2 s into the run.
const bool gAllocTimerStarted = (GetAllocTimer(), true);
}  // namespace

namespace detail {

void ContainerAllocChange(long delta) {
  // fetch_add returns the value before the addition, so delta is added again to get the total this
  // call produced.
  const long now = gContainerAllocBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
  if (DebugLevelOn(2)) {
    AllocTimer& t = GetAllocTimer();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.timer.ElapsedSeconds() > 2.0f) {
      std::cout << "vect-Alloc.Mem:" << static_cast<unsigned long>(now) << std::endl;
      t.timer.Restart();
    }
  }
  const unsigned long unow = static_cast<unsigned long>(now);
  unsigned long peak = gContainerAllocMax.load(std::memory_order_relaxed);
  // A failed exchange reloads peak. With peak 100 and unow 150, if another thread stores 180
  // first, the loop ends without printing a lower maximum.
  while (unow > peak) {
    if (gContainerAllocMax.compare_exchange_weak(peak, unow, std::memory_order_relaxed)) {
      std::cout << "vect-Alloc.MAX:" << unow << std::endl;
      break;
    }
  }
}

void VectorIndexError(long i, bool writable) {
  std::cout << "VeskVector::operator()(i): Tried to access an element out of bounds "
            << (writable ? "!" : ":") << i << std::endl;
  throw 0;
}

void VectorSizeError(const char* op, long own, long other) {
  std::cout << "VeskVector::operator" << op << "(&vect)(i): Number of elements differ:" << own
            << "!=" << other << std::endl;
  throw 0;
}

void MatrixFlatIndexError(long i) {
  std::cout << "VeskMatrix::operator()(i): element out of bounds !" << i << std::endl;
  throw 0;
}

void MatrixIndexError(long i, long j, long rows, long cols, bool readOnly) {
  std::cout << "VeskMatrix::operator()(i,j): element out of bounds:" << i << "," << j
            << std::endl;
  if (readOnly) std::cout << "dimensions:" << rows << "," << cols << std::endl;
  throw 0;
}

void Array3DIndexError(long i, long j, long k, long depth, long rows, long cols) {
  std::cout << "VeskArray3D::operator()(i,j,k): element out of bounds:" << i << "," << j << ","
            << k << std::endl;
  std::cout << "dimensions:" << depth << "," << rows << "," << cols << std::endl;
  throw 0;
}

}  // namespace detail

VeskMatrix<float> product(const VeskMatrix<float>& a, const VeskMatrix<float>& b) {
  DebugEnter(2, "VeskMatrix<T> product()");
  VeskMatrix<float> c(a.rows(), b.cols());
  for (long i = 0; i < a.rows(); ++i)
    for (long j = 0; j < b.cols(); ++j) {
      // The new block is uninitialised, so the sum must start from an explicit zero.
      c(i, j) = 0;
      for (long k = 0; k < b.rows(); ++k) c(i, j) += a(i, k) * b(k, j);
    }
  DebugExit(2, "VeskMatrix<T> product()");
  return c;
}

VeskMatrix<float> InvertMatrix(const VeskMatrix<float>& m) {
  DebugEnter(2, "InvertMatrix()");
  DebugMessage(1, "->Matrix to invert :" << std::endl << m);
  if (m.rows() != m.cols() || m.rows() < 2) {
    std::cout << "Matrix inversion: Cannot invert matrix !" << std::endl;
    throw 0;
  }
  const long n = m.rows();
  VeskMatrix<float> inv(n, n);
  // The fill runs when the temporary returned by operator= dies at the end of this statement,
  // hence before the diagonal is set.
  inv = 0;
  for (long i = 0; i < n; ++i) inv(i, i) = 1;
  VeskMatrix<float> w(m);

  for (long p = 0; p < n; ++p) {
    long r = p;
    float best = std::fabs(w(p, p));
    for (long i = p + 1; i < n; ++i)
      if (std::fabs(w(i, p)) > best) {
        best = std::fabs(w(i, p));
        r = i;
      }
    // NaN compares false with the limit and needs its own test. The long thrown here is not caught
    // by a handler for int, which keeps a singular matrix distinct from a bad shape.
    if (best < 1e-8f || std::isnan(best)) throw static_cast<long>(p);
    if (r != p) {
      // Both matrices take the same row operations; for rows (0,2),(4,1) the swap brings pivot 4
      // up.
      SwapRows(w, p, r);
      SwapRows(inv, p, r);
    }
    for (long i = p + 1; i < n; ++i) {
      const float f = w(i, p) / w(p, p);
      for (long j = 0; j < n; ++j) inv(i, j) -= f * inv(p, j);
      for (long j = 0; j < n; ++j) w(i, j) -= f * w(p, j);
    }
  }
  DebugMessage(1, "Finish solving from the upper triangular matrix...");
  // Row i is still zero left of its diagonal, so clearing column i above it leaves the columns
  // already done intact.
  for (long i = 0; i < n; ++i) {
    for (long b = i - 1; b >= 0; --b) {
      const float f = w(b, i) / w(i, i);
      for (long j = 0; j < n; ++j) inv(b, j) -= f * inv(i, j);
      for (long j = 0; j < n; ++j) w(b, j) -= f * w(i, j);
    }
    // Saved first, because the division loop overwrites w(i, i) with 1 before reaching the
    // elements to its right.
    const float d = w(i, i);
    for (long j = 0; j < n; ++j) inv(i, j) /= d;
    for (long j = 0; j < n; ++j) w(i, j) /= d;
  }
  DebugMessage(1, "->Inverted Matrix :" << std::endl << inv);
  DebugExit(2, "InvertMatrix()");
  return inv;
}

namespace {
// Both blocks have v.size() elements, so raw pointers can skip the index checks; an empty vector
// dereferences neither.
template <class F>
VeskVector<float> Apply(const VeskVector<float>& v, F f) {
  VeskVector<float> r(v.size());
  const float* p = v.data();
  float* q = r.data();
  for (long i = 0; i < v.size(); ++i) q[i] = static_cast<float>(f(static_cast<double>(p[i])));
  return r;
}
}  // namespace

VeskVector<float> cos(const VeskVector<float>& v) {
  return Apply(v, [](double x) { return std::cos(x); });
}
VeskVector<float> sin(const VeskVector<float>& v) {
  return Apply(v, [](double x) { return std::sin(x); });
}
VeskVector<float> sqrt(const VeskVector<float>& v) {
  return Apply(v, [](double x) { return std::sqrt(x); });
}

std::ostream& operator<<(std::ostream& os, const VeskMatrix<float>& m) {
  for (long i = 0; i < m.rows(); ++i) {
    for (long j = 0; j < m.cols(); ++j) os << FormatFloat(m(i, j), 10, 4);
    os << '\n';
  }
  return os;
}

}  // namespace Varnex
