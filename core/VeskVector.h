#ifndef VARNEX_CORE_VESKVECTOR_H
#define VARNEX_CORE_VESKVECTOR_H
// Numeric containers of the library: VeskVector<T> (one index), VeskMatrix<T>
// (two indexes, row-major) and VeskArray3D<T> (three indexes, last fastest).
//
// Each owns one heap block, copies deeply and moves by handing the block over
// (the source is left empty). Every indexed access is checked
// (two signed comparisons per index); a bad index or a size mismatch prints a
// line on standard output and throws the int 0. Hot loops take data() and
// walk the raw pointer instead.
//
// Construction with a size does not initialise the elements, and resize() to
// an unchanged count keeps the block and its contents, so buffers reused from
// call to call cost nothing.
//
// A process-wide account counts the bytes held by vectors and matrices (3-D
// arrays are not counted) and prints each new peak ("vect-Alloc.MAX:"), and,
// at most every 2 s when the active trace level is below 3, the current total
// ("vect-Alloc.Mem:").
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iosfwd>
#include <type_traits>

#include "core/Trace.h"

namespace Varnex {

// ---------------------------------------------------------------------------
// Allocation account (diagnostic only; safe for concurrent updates).

// Bytes currently held by all vector and matrix blocks.
extern std::atomic<long> gContainerAllocBytes;
// Largest value gContainerAllocBytes has reached.
extern std::atomic<unsigned long> gContainerAllocMax;

namespace detail {
// Adds delta (negative to release) to the account and runs the report step.
void ContainerAllocChange(long delta);

[[noreturn]] void VectorIndexError(long i, bool writable);
[[noreturn]] void VectorSizeError(const char* op, long own, long other);
[[noreturn]] void MatrixFlatIndexError(long i);
[[noreturn]] void MatrixIndexError(long i, long j, long rows, long cols, bool readOnly);
[[noreturn]] void Array3DIndexError(long i, long j, long k, long depth, long rows,
                                    long cols);

template <class T>
constexpr long CountedBytes(long n) {
  return n * static_cast<long>(sizeof(T));
}

// A block of n elements (contents undefined) entered in the account; null
// for n <= 0.
template <class T>
T* NewCountedBlock(long n) {
  if (n <= 0) return nullptr;
  T* p = new T[n];
  ContainerAllocChange(CountedBytes<T>(n));
  return p;
}

// A new counted block of n elements holding the first min(n, oldNb) of old.
template <class T>
T* NewCountedBlockKeeping(const T* old, long oldNb, long n) {
  T* p = NewCountedBlock<T>(n);
  const long keep = n < oldNb ? n : oldNb;
  for (long i = 0; i < keep; ++i) p[i] = old[i];
  return p;
}

// Frees a block of n elements made by NewCountedBlock (unless it is
// borrowed) and takes it out of the account; the pointer becomes null.
template <class T>
void DeleteCountedBlock(T*& p, long n, bool borrowed) {
  if (p != nullptr && !borrowed) {
    delete[] p;
    ContainerAllocChange(-CountedBytes<T>(n));
  }
  p = nullptr;
}
}  // namespace detail

// ---------------------------------------------------------------------------
template <class T>
class VeskVector {
 public:
  VeskVector() : mpData(nullptr), mNb(0), mIsAreference(false) {}
  // n elements, contents undefined.
  explicit VeskVector(long n)
      : mpData(detail::NewCountedBlock<T>(n)), mNb(n > 0 ? n : 0), mIsAreference(false) {}
  VeskVector(const VeskVector& old)
      : mpData(detail::NewCountedBlockKeeping(old.mpData, old.mNb, old.mNb)),
        mNb(old.mNb),
        mIsAreference(false) {}
  // Takes the block over; `old` is left empty.
  VeskVector(VeskVector&& old) noexcept
      : mpData(old.mpData), mNb(old.mNb), mIsAreference(old.mIsAreference) {
    old.mpData = nullptr;
    old.mNb = 0;
    old.mIsAreference = false;
  }
  ~VeskVector() { Release(); }

  VeskVector& operator=(const VeskVector& old) {
    DebugMessage(0, "VeskVector<T>::operator=()");
    if (this == &old) return *this;
    resize(old.mNb);
    mIsAreference = false;
    for (long i = 0; i < mNb; ++i) mpData[i] = old.mpData[i];
    return *this;
  }
  // Releases the own block and takes `old`'s; `old` is left empty.
  VeskVector& operator=(VeskVector&& old) noexcept {
    if (this == &old) return *this;
    Release();
    mpData = old.mpData;
    mNb = old.mNb;
    mIsAreference = old.mIsAreference;
    old.mpData = nullptr;
    old.mNb = 0;
    old.mIsAreference = false;
    return *this;
  }
  // Converts each element (float to an integer type truncates toward zero).
  template <class U, class = std::enable_if_t<!std::is_same<U, T>::value>>
  VeskVector& operator=(const VeskVector<U>& old) {
    DebugMessage(0, "VeskVector<T>::operator=()");
    resize(old.size());
    mIsAreference = false;
    const U* p = old.data();
    for (long i = 0; i < mNb; ++i) mpData[i] = static_cast<T>(p[i]);
    return *this;
  }
  // Every element := value.
  VeskVector& operator=(T value) {
    for (long i = 0; i < mNb; ++i) mpData[i] = value;
    return *this;
  }

  long size() const { return mNb; }
  T* data() { return mpData; }
  const T* data() const { return mpData; }

  T operator()(long i) const {
    if (i < 0 || i >= mNb) detail::VectorIndexError(i, false);
    return mpData[i];
  }
  T& operator()(long i) {
    if (i < 0 || i >= mNb) detail::VectorIndexError(i, true);
    return mpData[i];
  }

  // Unchanged count: nothing happens. Otherwise a new block of undefined
  // contents (none for n <= 0).
  void resize(long n) {
    if (n == mNb) return;
    DebugMessage(0, "VeskVector<T>::resize():(" << mNb << "->" << n << ").");
    Release();
    mNb = n > 0 ? n : 0;
    mpData = detail::NewCountedBlock<T>(mNb);
    mIsAreference = false;
  }
  // Keeps the first min(old, n) elements; the others are undefined.
  void resizeKeep(long n) {
    if (n < 0) n = 0;
    if (n == mNb) return;
    T* p = detail::NewCountedBlockKeeping(mpData, mNb, n);
    Release();
    mpData = p;
    mNb = n;
    mIsAreference = false;
  }

  VeskVector& operator*=(T x) {
    for (long i = 0; i < mNb; ++i) mpData[i] *= x;
    return *this;
  }
  VeskVector& operator/=(T x) {
    for (long i = 0; i < mNb; ++i) mpData[i] /= x;
    return *this;
  }
  VeskVector& operator+=(T x) {
    for (long i = 0; i < mNb; ++i) mpData[i] += x;
    return *this;
  }
  VeskVector& operator*=(const VeskVector& v) {
    if (v.mNb != mNb) detail::VectorSizeError("*=", mNb, v.mNb);
    for (long i = 0; i < mNb; ++i) mpData[i] *= v.mpData[i];
    return *this;
  }
  VeskVector& operator+=(const VeskVector& v) {
    if (v.mNb != mNb) detail::VectorSizeError("+=", mNb, v.mNb);
    for (long i = 0; i < mNb; ++i) mpData[i] += v.mpData[i];
    return *this;
  }
  VeskVector& operator-=(const VeskVector& v) {
    if (v.mNb != mNb) detail::VectorSizeError("-=", mNb, v.mNb);
    for (long i = 0; i < mNb; ++i) mpData[i] -= v.mpData[i];
    return *this;
  }

  // Sum accumulated in a float from 0, in index order.
  T sum() const {
    float s = 0;
    for (long i = 0; i < mNb; ++i) s += mpData[i];
    return static_cast<T>(s);
  }
  // Smallest / largest element; the first of equal extremes wins. An empty
  // vector raises the bound error for element 0.
  T min() const {
    T m = (*this)(0);
    for (long i = 1; i < mNb; ++i)
      if (mpData[i] < m) m = mpData[i];
    return m;
  }
  T max() const {
    T m = (*this)(0);
    for (long i = 1; i < mNb; ++i)
      if (mpData[i] > m) m = mpData[i];
    return m;
  }

 private:
  void Release() { detail::DeleteCountedBlock(mpData, mNb, mIsAreference); }

  T* mpData;
  long mNb;
  // Set when the block is not this vector's own (never set by the library).
  bool mIsAreference;
};

// ---------------------------------------------------------------------------
template <class T>
class VeskMatrix {
 public:
  // What `m = x` returns: on its own it fills the matrix with x when the
  // statement ends; followed by a comma list (`m = 1, 2, 3;`) it stores the
  // values in storage order instead and leaves the rest unchanged.
  class ListInitializer {
   public:
    ListInitializer(T* p, T* end, long index) : mpNext(p), mpEnd(end), mIndex(index) {}
    ListInitializer operator,(T x) {
      if (mpNext >= mpEnd) detail::MatrixFlatIndexError(mIndex);
      *mpNext = x;
      return ListInitializer(mpNext + 1, mpEnd, mIndex + 1);
    }

   private:
    T* mpNext;
    T* mpEnd;
    long mIndex;
  };
  class ListInitializerSwitch {
   public:
    ListInitializerSwitch(T* p, T x, long nb) : mpCurrent(p), mValue(x), mNb(nb), mFill(true) {}
    ListInitializerSwitch(const ListInitializerSwitch&) = delete;
    ListInitializerSwitch& operator=(const ListInitializerSwitch&) = delete;
    ~ListInitializerSwitch() {
      if (mFill)
        for (long i = 0; i < mNb; ++i) mpCurrent[i] = mValue;
    }
    ListInitializer operator,(T x) {
      mFill = false;
      if (mNb < 2) detail::MatrixFlatIndexError(mNb < 1 ? 0 : 1);
      mpCurrent[0] = mValue;
      mpCurrent[1] = x;
      return ListInitializer(mpCurrent + 2, mpCurrent + mNb, 2);
    }

   private:
    T* mpCurrent;
    T mValue;
    long mNb;
    bool mFill;
  };

  VeskMatrix() : mpData(nullptr), mNb(0), mXSize(0), mYSize(0), mIsAreference(false) {}
  // rows x cols elements, contents undefined.
  VeskMatrix(long rows, long cols)
      : mpData(nullptr), mNb(0), mXSize(cols), mYSize(rows), mIsAreference(false) {
    if (rows > 0 && cols > 0) {
      mNb = rows * cols;
      mpData = detail::NewCountedBlock<T>(mNb);
    }
  }
  VeskMatrix(const VeskMatrix& old)
      : mpData(detail::NewCountedBlockKeeping(old.mpData, old.mNb, old.mNb)),
        mNb(old.mNb),
        mXSize(old.mXSize),
        mYSize(old.mYSize),
        mIsAreference(false) {}
  // Takes the block over; `old` is left empty (0 x 0).
  VeskMatrix(VeskMatrix&& old) noexcept
      : mpData(old.mpData),
        mNb(old.mNb),
        mXSize(old.mXSize),
        mYSize(old.mYSize),
        mIsAreference(old.mIsAreference) {
    old.Forget();
  }
  ~VeskMatrix() { Release(); }

  VeskMatrix& operator=(const VeskMatrix& old) {
    if (this == &old) return *this;
    mXSize = old.mXSize;
    mYSize = old.mYSize;
    if (old.mNb != mNb) {
      Release();
      mNb = old.mNb;
      mpData = detail::NewCountedBlock<T>(mNb);
    }
    mIsAreference = false;
    for (long i = 0; i < mNb; ++i) mpData[i] = old.mpData[i];
    return *this;
  }
  // Releases the own block and takes `old`'s (so `m = InvertMatrix(x)`
  // copies nothing); `old` is left empty (0 x 0).
  VeskMatrix& operator=(VeskMatrix&& old) noexcept {
    if (this == &old) return *this;
    Release();
    mpData = old.mpData;
    mNb = old.mNb;
    mXSize = old.mXSize;
    mYSize = old.mYSize;
    mIsAreference = old.mIsAreference;
    old.Forget();
    return *this;
  }
  ListInitializerSwitch operator=(T x) { return ListInitializerSwitch(mpData, x, mNb); }

  long size() const { return mNb; }
  long rows() const { return mYSize; }
  long cols() const { return mXSize; }
  T* data() { return mpData; }
  const T* data() const { return mpData; }

  T operator()(long i, long j) const {
    if (i < 0 || j < 0 || i >= mYSize || j >= mXSize)
      detail::MatrixIndexError(i, j, mYSize, mXSize, true);
    return mpData[i * mXSize + j];
  }
  T& operator()(long i, long j) {
    if (i < 0 || j < 0 || i >= mYSize || j >= mXSize)
      detail::MatrixIndexError(i, j, mYSize, mXSize, false);
    return mpData[i * mXSize + j];
  }
  // Flat index in storage order.
  T operator()(long i) const {
    if (i < 0 || i >= mNb) detail::MatrixFlatIndexError(i);
    return mpData[i];
  }
  T& operator()(long i) {
    if (i < 0 || i >= mNb) detail::MatrixFlatIndexError(i);
    return mpData[i];
  }

  // The shape always changes; the block (and its contents) is kept when the
  // element count is unchanged, else replaced by one of undefined contents.
  void resize(long rows, long cols) {
    mXSize = cols > 0 ? cols : 0;
    mYSize = rows > 0 ? rows : 0;
    const long n = mXSize * mYSize;
    if (n == mNb) return;
    Release();
    mNb = n;
    mpData = detail::NewCountedBlock<T>(mNb);
    mIsAreference = false;
  }
  // Keeps the first elements of the old storage (not a sub-matrix).
  void resizeKeep(long rows, long cols) {
    mXSize = cols > 0 ? cols : 0;
    mYSize = rows > 0 ? rows : 0;
    const long n = mXSize * mYSize;
    if (n == mNb) return;
    T* p = detail::NewCountedBlockKeeping(mpData, mNb, n);
    Release();
    mpData = p;
    mNb = n;
    mIsAreference = false;
  }

  VeskMatrix& operator+=(T x) {
    for (long i = 0; i < mNb; ++i) mpData[i] += x;
    return *this;
  }

 private:
  void Release() { detail::DeleteCountedBlock(mpData, mNb, mIsAreference); }
  // Empty, without releasing the block (it now belongs to another matrix).
  void Forget() {
    mpData = nullptr;
    mNb = mXSize = mYSize = 0;
    mIsAreference = false;
  }

  T* mpData;
  long mNb;
  long mXSize;  // columns (second index)
  long mYSize;  // rows (first index)
  bool mIsAreference;
};

// ---------------------------------------------------------------------------
// Element (i,j,k) lies at (i*rows + j)*cols + k. Not counted in the account.
template <class T>
class VeskArray3D {
 public:
  VeskArray3D() : mpData(nullptr), mNb(0), mXSize(0), mYSize(0), mZSize(0), mIsAreference(false) {}
  VeskArray3D(const VeskArray3D& old)
      : mpData(nullptr), mNb(old.mNb), mXSize(old.mXSize), mYSize(old.mYSize),
        mZSize(old.mZSize), mIsAreference(false) {
    if (mNb > 0) {
      mpData = new T[mNb];
      for (long i = 0; i < mNb; ++i) mpData[i] = old.mpData[i];
    }
  }
  VeskArray3D& operator=(const VeskArray3D& old) {
    if (this == &old) return *this;
    resize(old.mZSize, old.mYSize, old.mXSize);
    for (long i = 0; i < mNb; ++i) mpData[i] = old.mpData[i];
    return *this;
  }
  ~VeskArray3D() { Release(); }

  long size() const { return mNb; }
  long depth() const { return mZSize; }
  long rows() const { return mYSize; }
  long cols() const { return mXSize; }
  T* data() { return mpData; }
  const T* data() const { return mpData; }

  T operator()(long i, long j, long k) const {
    if (i < 0 || j < 0 || k < 0 || i >= mZSize || j >= mYSize || k >= mXSize)
      detail::Array3DIndexError(i, j, k, mZSize, mYSize, mXSize);
    return mpData[(i * mYSize + j) * mXSize + k];
  }
  T& operator()(long i, long j, long k) {
    if (i < 0 || j < 0 || k < 0 || i >= mZSize || j >= mYSize || k >= mXSize)
      detail::Array3DIndexError(i, j, k, mZSize, mYSize, mXSize);
    return mpData[(i * mYSize + j) * mXSize + k];
  }

  // Sets the shape; replaces the block only when the element count changes
  // (contents are not cleared; a count of 0 leaves no block).
  void resize(long depth, long rows, long cols) {
    mZSize = depth > 0 ? depth : 0;
    mYSize = rows > 0 ? rows : 0;
    mXSize = cols > 0 ? cols : 0;
    const long n = mZSize * mYSize * mXSize;
    if (n == mNb) return;
    Release();
    mNb = n;
    if (mNb > 0) mpData = new T[mNb];
    mIsAreference = false;
  }

 private:
  void Release() {
    if (mpData != nullptr && !mIsAreference) delete[] mpData;
    mpData = nullptr;
  }

  T* mpData;
  long mNb;
  long mXSize;  // cols, last index (fastest)
  long mYSize;  // rows, middle index
  long mZSize;  // depth, first index
  bool mIsAreference;
};

// ---------------------------------------------------------------------------
// Algorithms on the containers.

// Matrix product a x b (rows(a) x cols(b)); a shape mismatch shows as the
// matrix bound error when cols(a) < rows(b).
VeskMatrix<float> product(const VeskMatrix<float>& a, const VeskMatrix<float>& b);

// Inverse of a square matrix of at least 2 x 2, by Gauss-Jordan elimination
// with partial pivoting. Not square or smaller: prints
// "Matrix inversion: Cannot invert matrix !" and throws int 0. Singular
// (largest candidate pivot below 1e-8): throws the column index as a long.
VeskMatrix<float> InvertMatrix(const VeskMatrix<float>& m);

// Exchanges rows r1 and r2 of m (nothing when r1 == r2).
template <class T>
void SwapRows(VeskMatrix<T>& m, long r1, long r2) {
  if (r1 == r2) return;
  for (long j = 0; j < m.cols(); ++j) {
    const T tmp = m(r1, j);
    m(r1, j) = m(r2, j);
    m(r2, j) = tmp;
  }
}

// Number of exchanges made by QuickSortWithIndex<T> (never reset).
template <class T>
inline std::atomic<long> gQuickSortSwapCount{0};

// Sorts v(first..last) ascending in place, applying every exchange to index
// too (not stable). Returns gQuickSortSwapCount<T>.
template <class T>
long QuickSortWithIndex(VeskVector<T>& v, VeskVector<long>& index, long last, long first) {
  const T pivot = v((first + last) / 2);
  long i = first, j = last;
  do {
    while (v(i) < pivot) ++i;
    while (v(j) > pivot) --j;
    if (j >= i) {
      gQuickSortSwapCount<T>.fetch_add(1, std::memory_order_relaxed);
      const T tv = v(i);
      v(i) = v(j);
      v(j) = tv;
      const long ti = index(i);
      index(i) = index(j);
      index(j) = ti;
      ++i;
      --j;
    }
  } while (j >= i);
  if (j > first) QuickSortWithIndex(v, index, j, first);
  if (i < last) QuickSortWithIndex(v, index, last, i);
  return gQuickSortSwapCount<T>.load(std::memory_order_relaxed);
}

// The permutation p with v(p(0)) <= v(p(1)) <= ...; v is left unchanged.
// An empty vector gives an empty permutation.
template <class T>
VeskVector<long> SortIndex(const VeskVector<T>& v) {
  const long n = v.size();
  VeskVector<long> p(n);
  for (long i = 0; i < n; ++i) p(i) = i;
  if (n == 0) return p;
  VeskVector<T> copy(v);
  QuickSortWithIndex(copy, p, n - 1, 0);
  return p;
}

// Keep the scalar functions visible beside the vector overloads below, so
// code inside the namespace can still call cos(x) on a plain number.
using std::cos;
using std::sin;
using std::sqrt;
// Element-wise functions (computed in double, stored as float).
VeskVector<float> cos(const VeskVector<float>& v);
VeskVector<float> sin(const VeskVector<float>& v);
VeskVector<float> sqrt(const VeskVector<float>& v);

// Largest absolute value of the elements (the vector must not be empty).
template <class T>
T MaxAbs(const VeskVector<T>& v) {
  T best = std::abs(v(0));
  for (long i = 1; i < v.size(); ++i)
    if (std::abs(v(i)) > best) best = std::abs(v(i));
  return best;
}

// Largest absolute difference a(i) - b(i); b needs at least size(a) elements.
template <class T>
long MaxAbsDifference(const VeskVector<T>& a, const VeskVector<T>& b) {
  float best = 0;
  for (long i = 0; i < a.size(); ++i) {
    const float d = std::trunc(std::fabs(static_cast<float>(a(i) - b(i))));
    if (d > best) best = d;
  }
  return static_cast<long>(best);
}

// One element per line, in the stream's current format (bool as 0 or 1).
template <class T>
std::ostream& operator<<(std::ostream& os, const VeskVector<T>& v) {
  for (long i = 0; i < v.size(); ++i) os << v(i) << '\n';
  return os;
}
// Row by row, each element as FormatFloat(width 10, precision 4); the stream
// keeps the format flags that FormatFloat sets.
std::ostream& operator<<(std::ostream& os, const VeskMatrix<float>& m);

}  // namespace Varnex

#endif
