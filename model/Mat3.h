#ifndef VARNEX_MODEL_MAT3_H
#define VARNEX_MODEL_MAT3_H
// A 3x3 matrix held by value (rows of T), for the cell, the distance search
// and the orientation of scatterers: no heap, no bound checks. Private to
// model/; the public interfaces keep VeskMatrix.
//
// Every operation fixes its order of evaluation (sums left to right, from a
// zero start in the product), so results are the same to the last bit
// wherever the same formula is applied.
#include <cmath>

#include "core/VeskVector.h"

namespace Varnex {

template <class T>
struct Mat3 {
  T m[3][3];

  T& operator()(int i, int j) { return m[i][j]; }
  T operator()(int i, int j) const { return m[i][j]; }

  // Element-wise conversion from any 3x3 matrix with (i, j) access.
  template <class M>
  static Mat3 From(const M& src) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = static_cast<T>(src(i, j));
    return r;
  }

  // Writes the elements into a 3x3 VeskMatrix (resized if needed).
  template <class U>
  void WriteTo(VeskMatrix<U>& dst) const {
    dst.resize(3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) dst(i, j) = static_cast<U>(m[i][j]);
  }

  // (x, y, z) := this * (x, y, z).
  void Apply(T& x, T& y, T& z) const { ApplyRowMajor(&m[0][0], x, y, z); }
  // The same with nine elements stored row by row elsewhere (the data() of
  // a 3x3 VeskMatrix).
  static void ApplyRowMajor(const T* p, T& x, T& y, T& z) {
    const T x0 = x, y0 = y, z0 = z;
    x = p[0] * x0 + p[1] * y0 + p[2] * z0;
    y = p[3] * x0 + p[4] * y0 + p[5] * z0;
    z = p[6] * x0 + p[7] * y0 + p[8] * z0;
  }

  Mat3 Transpose() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }

  Mat3 operator*(const Mat3& b) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        T s = 0;
        for (int k = 0; k < 3; ++k) s += m[i][k] * b.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }

  T Determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }

  // Transposed cofactors over the determinant; a singular matrix gives
  // non-finite elements (the caller decides).
  Mat3 Inverse() const {
    const T det = Determinant();
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
        r.m[i][j] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
      }
    return r;
  }

  // Euclidean length of row i.
  T RowLength(int i) const {
    return std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
  }
  // Dot product of columns i and j (of edges, when the columns are the
  // cell's edges).
  T ColumnDot(int i, int j) const {
    return m[0][i] * m[0][j] + m[1][i] * m[1][j] + m[2][i] * m[2][j];
  }
};

}  // namespace Varnex

#endif
