#ifndef VARNEX_MAPS_MARCHINGCUBES_H
#define VARNEX_MAPS_MARCHINGCUBES_H
// Marching cubes: the triangles of the surface on which a block of sampled
// values equals a contour value, with one normal per triangle corner. Knows
// nothing of maps, cells or OpenGL.
//
// Cell corners, for the cell whose lowest block point is (i, j, k):
//   0 (i,j,k)    1 (i+1,j,k)    2 (i+1,j,k+1)    3 (i,j,k+1)
//   4 (i,j+1,k)  5 (i+1,j+1,k)  6 (i+1,j+1,k+1)  7 (i,j+1,k+1)
// Edges (first -> second corner): 0 0-1, 1 1-2, 2 2-3, 3 3-0, 4 4-5, 5 5-6,
// 6 6-7, 7 7-4, 8 0-4, 9 1-5, 10 2-6, 11 3-7.
#include <array>
#include <vector>

namespace Varnex {

struct MCVector {
  float x = 0.f, y = 0.f, z = 0.f;
};
MCVector operator+(const MCVector& a, const MCVector& b);
MCVector operator-(const MCVector& a, const MCVector& b);
MCVector operator*(const MCVector& a, float s);
MCVector operator/(const MCVector& a, float s);

// A sample point (position and value); inside the routine also a gradient
// record (three components, and a weight in place of the value).
struct MCPoint {
  float x = 0.f, y = 0.f, z = 0.f, value = 0.f;
};

struct MCTriangle {
  MCVector p[3];  // corner positions
  MCVector n[3];  // one normal per corner, same order
};

// Row c: the triangles of cube index c as triples of edge numbers, ended by
// -1; at most 5 triangles. The public-domain table (marchingcubes_tritable.inc).
extern const int MCTriTable[256][16];
// Entry c: bit e set when edge e is crossed for cube index c; derived from
// the triangle table (the edges its row uses).
extern const std::array<int, 256> MCEdgeTable;

// The point where the values of p1 and p2, interpolated linearly, reach the
// contour; p1's position when the two values differ by at most 1e-5.
MCVector MCVertexInterp(const MCPoint& p1, const MCPoint& p2, float contour);

// nx, ny, nz cells (each at least 1, else no triangle); block holds
// (nx+1)(ny+1)(nz+1) points, point (I, J, K) at (I*(ny+1) + J)*(nz+1) + K.
// dx, dy, dz: the point spacing along the three block directions, in the
// units the normals are wanted in. Every triangle is kept (up to 5 a cell),
// wound counter-clockwise seen from the values at or below the contour, with
// normals pointing to the lower values (placeholders at the block's faces).
std::vector<MCTriangle> MarchingCubes(int nx, int ny, int nz, float dx, float dy, float dz,
                                      float contour, const MCPoint* block);

}  // namespace Varnex

#endif
