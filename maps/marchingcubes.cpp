/*
 * Turns a block of sampled points into triangles of the surface where the value equals a contour.
 * The low corners of each cell form an 8-bit pattern that selects a row of the triangle table; the
 * edges named there get a crossing point and a normal by interpolation, and the row joins them by
 * threes. The edge masks are derived from the same table, so the two agree.
 */
#include "maps/marchingcubes.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace Varnex {

constexpr int MCTriTable[256][16] = {
#include "maps/marchingcubes_tritable.inc"
};

namespace {

// Corner offsets (I, J, K) in the block, and the two corners of each edge.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                               {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// The order must match the edge numbers in the table: edge 9 joins corners 1 and 5, at (1, 0, 0)
// and (1, 1, 0).
constexpr int kEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The first negative entry ends a row. A row naming edges 0, 8 and 3 would give the mask 1 + 256 +
// 8 = 265.
constexpr std::array<int, 256> DeriveEdgeTable() {
  std::array<int, 256> t{};
  for (int c = 0; c < 256; ++c)
    for (int i = 0; i < 16 && MCTriTable[c][i] >= 0; ++i) t[c] |= 1 << MCTriTable[c][i];
  return t;
}

}  // namespace

constexpr std::array<int, 256> MCEdgeTable = DeriveEdgeTable();

MCVector operator+(const MCVector& a, const MCVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MCVector operator-(const MCVector& a, const MCVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MCVector operator*(const MCVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
MCVector operator/(const MCVector& a, float s) { return {a.x / s, a.y / s, a.z / s}; }

MCVector MCVertexInterp(const MCPoint& p1, const MCPoint& p2, float contour) {
  const MCVector a{p1.x, p1.y, p1.z};
  // Nearly equal values would mean dividing by almost zero, so p1 then stands for the crossing.
  // Otherwise values 1 and 3 with contour 1.5 give the point a quarter of the way to p2.
  if (std::fabs(static_cast<double>(p1.value) - static_cast<double>(p2.value)) > 0.00001) {
    const MCVector b{p2.x, p2.y, p2.z};
    return a + (b - a) / (p2.value - p1.value) * (contour - p1.value);
  }
  return a;
}

std::vector<MCTriangle> MarchingCubes(int nx, int ny, int nz, float dx, float dy, float dz,
                                      float contour, const MCPoint* block) {
  std::vector<MCTriangle> triangles;
  if (nx < 1 || ny < 1 || nz < 1 || block == nullptr) return triangles;
  // K runs fastest, and each axis has one more point than cells: ny = 2 and nz = 3 give strides of
  // 4 for J and 12 for I.
  const std::ptrdiff_t strideJ = static_cast<std::ptrdiff_t>(nz) + 1;
  const std::ptrdiff_t strideI = (static_cast<std::ptrdiff_t>(ny) + 1) * strideJ;
  const float sx = 1.f / (2.f * dx), sy = 1.f / (2.f * dy), sz = 1.f / (2.f * dz);
  auto value = [&](std::ptrdiff_t I, std::ptrdiff_t J, std::ptrdiff_t K) {
    return block[I * strideI + J * strideJ + K].value;
  };
  // Minus twice the step times the central-difference gradient, weighted by
  // the corner's value; a corner on the block's faces gets (1, 1, 1) and 1.
  auto gradient = [&](int I, int J, int K) {
    MCPoint g;
    if (I >= 1 && I <= nx - 1 && J >= 1 && J <= ny - 1 && K >= 1 && K <= nz - 1) {
      g.x = value(I - 1, J, K) - value(I + 1, J, K);
      g.y = value(I, J - 1, K) - value(I, J + 1, K);
      g.z = value(I, J, K - 1) - value(I, J, K + 1);
      g.value = value(I, J, K);
    } else {
      g.x = g.y = g.z = g.value = 1.f;
    }
    return g;
  };
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        MCPoint corner[8];
        int cube = 0;
        for (int n = 0; n < 8; ++n) {
          corner[n] = block[(i + kCorner[n][0]) * strideI + (j + kCorner[n][1]) * strideJ +
                            (k + kCorner[n][2])];
          // A value equal to the contour counts as low. With only corners 0 and 3 low, cube is 1 +
          // 8 = 9.
          if (corner[n].value <= contour) cube |= 1 << n;
        }
        const int crossed = MCEdgeTable[cube];
        if (crossed == 0) continue;
        MCPoint grad[8];
        // Three edges meet at each corner, so a gradient is computed at first use and kept for
        // this cell.
        unsigned known = 0;
        auto gradientOf = [&](int n) -> const MCPoint& {
          if (!(known & (1u << n))) {
            grad[n] = gradient(i + kCorner[n][0], j + kCorner[n][1], k + kCorner[n][2]);
            known |= 1u << n;
          }
          return grad[n];
        };
        MCVector vertex[12], normal[12];
        for (int e = 0; e < 12; ++e) {
          // Entries skipped here stay unset but are not read: the mask comes from the same row
          // that picks the vertices below.
          if (!(crossed & (1 << e))) continue;
          const int a = kEdge[e][0], b = kEdge[e][1];
          vertex[e] = MCVertexInterp(corner[a], corner[b], contour);
          const MCVector n = MCVertexInterp(gradientOf(a), gradientOf(b), contour);
          // Between inner corners, dividing by twice the step leaves minus the gradient, which
          // points to lower values; its length is not brought to 1.
          normal[e] = {n.x * sx, n.y * sy, n.z * sz};
        }
        const int* row = MCTriTable[cube];
        for (int t = 0; t < 15 && row[t] >= 0; t += 3) {
          MCTriangle tri;
          // The table's order reversed: counter-clockwise from the low side.
          for (int c = 0; c < 3; ++c) {
            tri.p[c] = vertex[row[t + 2 - c]];
            tri.n[c] = normal[row[t + 2 - c]];
          }
          triangles.push_back(tri);
        }
      }
  return triangles;
}

}  // namespace Varnex
