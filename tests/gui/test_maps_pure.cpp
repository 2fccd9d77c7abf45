// Marching cubes on analytic fields, and the ".grd" reader of Fourier maps
// on hand-written files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "maps/FourierMapGrd.h"
#include "maps/marchingcubes.h"
#include "model/UnitCell.h"
#include "support/capture.h"
#include "support/work_folder.h"

using namespace Varnex;

namespace {

constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr int kCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                     {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

MCVector Cross(const MCVector& a, const MCVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const MCVector& a, const MCVector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
double Length(const MCVector& a) { return std::sqrt(Dot(a, a)); }

// A block of (n+1)^3 points with spacing h and value f(x, y, z).
template <class F>
std::vector<MCPoint> Block(int n, float h, F f) {
  std::vector<MCPoint> b;
  for (int I = 0; I <= n; ++I)
    for (int J = 0; J <= n; ++J)
      for (int K = 0; K <= n; ++K) {
        MCPoint p;
        p.x = I * h;
        p.y = J * h;
        p.z = K * h;
        p.value = f(p.x, p.y, p.z);
        b.push_back(p);
      }
  return b;
}

// One unit cell whose corners n take the values v[n].
std::vector<MCPoint> OneCell(const float v[8]) {
  std::vector<MCPoint> b(8);
  for (int n = 0; n < 8; ++n) {
    const int* o = kCornerOffset[n];
    MCPoint& p = b[(o[0] * 2 + o[1]) * 2 + o[2]];
    p.x = float(o[0]);
    p.y = float(o[1]);
    p.z = float(o[2]);
    p.value = v[n];
  }
  return b;
}

}  // namespace

TEST(MarchingCubesTables, AreThePublishedOnesWithTheEdgeTableDerived) {
  // Rows that identify the published triangle table.
  EXPECT_EQ(MCTriTable[0][0], -1);
  EXPECT_EQ(MCTriTable[255][0], -1);
  EXPECT_EQ(std::vector<int>(MCTriTable[1], MCTriTable[1] + 4), (std::vector<int>{0, 8, 3, -1}));
  EXPECT_EQ(std::vector<int>(MCTriTable[2], MCTriTable[2] + 4), (std::vector<int>{0, 1, 9, -1}));
  EXPECT_EQ(std::vector<int>(MCTriTable[3], MCTriTable[3] + 7), (std::vector<int>{1, 8, 3, 9, 8, 1, -1}));
  EXPECT_EQ(std::vector<int>(MCTriTable[254], MCTriTable[254] + 4), (std::vector<int>{0, 3, 8, -1}));
  EXPECT_EQ(MCEdgeTable[1], 265);
  int nbFive = 0;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The edges a row uses are exactly those whose corners differ in c.
    int expected = 0;
    for (int e = 0; e < 12; ++e)
      if (((c >> kEdgeCorners[e][0]) & 1) != ((c >> kEdgeCorners[e][1]) & 1)) expected |= 1 << e;
    EXPECT_EQ(MCEdgeTable[c], expected);
    int len = 0;
    while (len < 16 && MCTriTable[c][len] >= 0) ++len;
    ASSERT_LE(len, 15);
    EXPECT_EQ(len % 3, 0);
    for (int i = len; i < 16; ++i) EXPECT_EQ(MCTriTable[c][i], -1);
    if (len == 15) ++nbFive;
  }
  EXPECT_GT(nbFive, 0);
}

TEST(MarchingCubes, EveryCubeCaseFacesTheLowerValuesAndKeepsEveryTriangle) {
  // Corners at 0 (bit set: at or below the contour) or 1, contour 0.5: every
  // triangle's winding and its normals (placeholders here, so the winding
  // only) must face the side where the trilinear field is lower.
  for (int c = 1; c < 255; ++c) {
    SCOPED_TRACE(c);
    float v[8];
    for (int n = 0; n < 8; ++n) v[n] = (c >> n) & 1 ? 0.f : 1.f;
    const std::vector<MCPoint> cell = OneCell(v);
    const std::vector<MCTriangle> t = MarchingCubes(1, 1, 1, 1.f, 1.f, 1.f, 0.5f, cell.data());
    int len = 0;
    while (len < 16 && MCTriTable[c][len] >= 0) ++len;
    ASSERT_EQ(t.size(), std::size_t(len / 3));  // up to five from one cell
    for (const MCTriangle& tri : t) {
      const MCVector g = [&] {
        // Trilinear gradient at the centroid.
        const MCVector m = (tri.p[0] + tri.p[1] + tri.p[2]) / 3.f;
        MCVector d;
        for (int n = 0; n < 8; ++n) {
          const int* o = kCornerOffset[n];
          const float wx = o[0] ? m.x : 1 - m.x, wy = o[1] ? m.y : 1 - m.y, wz = o[2] ? m.z : 1 - m.z;
          d.x += v[n] * (o[0] ? 1 : -1) * wy * wz;
          d.y += v[n] * (o[1] ? 1 : -1) * wx * wz;
          d.z += v[n] * (o[2] ? 1 : -1) * wx * wy;
        }
        return d;
      }();
      const MCVector w = Cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]);
      EXPECT_LT(Dot(w, g), 0.0);
    }
  }
}

TEST(MarchingCubes, SphereAreaVerticesWindingAndNormals) {
  // Distance from the centre, contour r: the values are lower inside. 40
  // cells of 0.25 along each axis, the sphere 8 steps from the faces.
  const int n = 40;
  const float h = 0.25f, r = 3.1f;  // no block point on the sphere
  const MCVector c{5.f, 5.f, 5.f};
  const std::vector<MCPoint> b = Block(n, h, [&](float x, float y, float z) {
    return float(Length(MCVector{x, y, z} - c));
  });
  const std::vector<MCTriangle> t = MarchingCubes(n, n, n, h, h, h, r, b.data());
  ASSERT_GT(t.size(), 1000u);
  double area = 0;
  for (const MCTriangle& tri : t) {
    const MCVector w = Cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]);
    area += Length(w) / 2;
    const MCVector m = (tri.p[0] + tri.p[1] + tri.p[2]) / 3.f;
    // Counter-clockwise seen from inside, where the values are lower.
    EXPECT_GT(Dot(w, c - m), 0.0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Length(tri.p[k] - c), r, h);
      // Central differences scaled to minus the gradient: a unit vector
      // pointing to the centre.
      const MCVector inward = (c - tri.p[k]) / float(Length(c - tri.p[k]));
      EXPECT_GT(Dot(tri.n[k], inward), 0.95 * Length(tri.n[k]));
      EXPECT_NEAR(Length(tri.n[k]), 1.0, 0.1);
    }
  }
  const double sphere = 4 * M_PI * r * r;
  EXPECT_NEAR(area, sphere, 0.02 * sphere);
}

TEST(MarchingCubes, EmptyDegenerateNearlyEqualAndOneCellCases) {
  float v[8] = {2, 2, 2, 2, 2, 2, 2, 2};
  std::vector<MCPoint> cell = OneCell(v);
  EXPECT_TRUE(MarchingCubes(1, 1, 1, 1, 1, 1, 1.f, cell.data()).empty());  // all above
  EXPECT_TRUE(MarchingCubes(1, 1, 1, 1, 1, 1, 2.f, cell.data()).empty());  // all at or below
  EXPECT_TRUE(MarchingCubes(0, 1, 1, 1, 1, 1, 1.5f, cell.data()).empty());

  // Corner 0 exactly at the contour, the rest above: one triangle, all its
  // corners at corner 0.
  v[0] = 1.f;
  cell = OneCell(v);
  std::vector<MCTriangle> t = MarchingCubes(1, 1, 1, 0.5f, 0.25f, 2.f, 1.f, cell.data());
  ASSERT_EQ(t.size(), 1u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(Length(t[0].p[k]), 0.0, 1e-6);
    // Every corner of a one-cell block is on a face: 1/(2 dx), 1/(2 dy), 1/(2 dz).
    EXPECT_FLOAT_EQ(t[0].n[k].x, 1.f);
    EXPECT_FLOAT_EQ(t[0].n[k].y, 2.f);
    EXPECT_FLOAT_EQ(t[0].n[k].z, 0.25f);
  }

  MCPoint a, b;
  b.x = 1.f;
  a.value = 1.f;
  b.value = 1.000005f;
  EXPECT_EQ(MCVertexInterp(a, b, 1.000002f).x, 0.f);  // |delta| <= 1e-5: the first corner
  b.value = 1.0001f;
  EXPECT_NEAR(MCVertexInterp(a, b, 1.00005f).x, 0.5f, 1e-3f);
  b.value = 3.f;
  EXPECT_FLOAT_EQ(MCVertexInterp(a, b, 1.5f).x, 0.25f);
}

namespace {

class MessageCapture {
 public:
  MessageCapture() : mOld(InformUserHook.exchange(&Keep)) { Messages().clear(); }
  ~MessageCapture() { InformUserHook = mOld; }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  static void Keep(const std::string& text) { Messages().push_back(text); }
  InformUserFunction mOld;
};

// A grid file of nx x ny x nz with value 100 i + 10 j + k, in file order.
std::string Grid(int nx, int ny, int nz, const std::string& title = "a map") {
  std::ostringstream os;
  os << title << "\n 10 11 12 90 90 90\n" << nx << " " << ny << " " << nz << "\n";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) os << 100 * i + 10 * j + k << (k + 1 == nz ? "\n" : " ");
  return os.str();
}

struct GrdFixture : ::testing::Test {
  GrdFixture() {
    DrelTest::CoutCapture quiet;
    cell.Init(10.f, 10.f, 10.f, float(M_PI / 2), float(M_PI / 2), float(M_PI / 2), "P1", "cubic");
    MessageCapture::Messages().clear();
  }
  int Read(const std::string& text, const std::string& name = "dir/a.grd") {
    std::istringstream is(text);
    DrelTest::CoutCapture out;
    const int ok = map.ImportGRD(is, name);
    console = out.str();
    return ok;
  }
  UnitCell cell{true};
  UnitCellMapImport map{cell};
  MessageCapture messages;
  std::string console;
};

}  // namespace

TEST_F(GrdFixture, ReadsEveryPointAlongTheRightAxesAndRepeatsPeriodically) {
  ASSERT_EQ(Read(Grid(2, 3, 5)), 1);
  EXPECT_EQ(map.GetName(), "a.grd");
  EXPECT_EQ(console, "name=a.grd\n");
  EXPECT_TRUE(MessageCapture::Messages().empty());
  ASSERT_EQ(map.GetNbX(), 2);
  ASSERT_EQ(map.GetNbY(), 3);
  ASSERT_EQ(map.GetNbZ(), 5);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 5; ++k) {
        const float want = float(100 * i + 10 * j + k);
        EXPECT_EQ(map.GetGridValue(i, j, k), want);
        // A little inside the point's cell, and whole periods away (the
        // truncation toward zero shifts the negative side by one point: see
        // the next test).
        const float x = (i + 0.25f) / 2, y = (j + 0.25f) / 3, z = (k + 0.25f) / 5;
        EXPECT_EQ(map.GetValue(x, y, z), want);
        EXPECT_EQ(map.GetValue(x + 1, y + 2, z + 1), want);
        EXPECT_EQ(map.GetValue(x + 3, y + 1, z + 2), want);
      }
  // Two files that differ in the six numbers only give the same map.
  std::string other = Grid(2, 3, 5);
  other.replace(other.find("10 11 12"), 8, "1 2 3");
  UnitCellMapImport again(cell);
  std::istringstream is(other);
  DrelTest::CoutCapture quiet;
  ASSERT_EQ(again.ImportGRD(is, "a.grd"), 1);
  EXPECT_EQ(again.GetValue(0.6f, 0.7f, 0.9f), map.GetValue(0.6f, 0.7f, 0.9f));
}

TEST_F(GrdFixture, PeriodicIndexTruncatesTowardZero) {
  ASSERT_EQ(Read(Grid(4, 1, 1)), 1);  // value 100 i
  EXPECT_EQ(map.GetValue(0.25f, 0, 0), 100.f);
  EXPECT_EQ(map.GetValue(1.25f, 0, 0), 100.f);
  EXPECT_EQ(map.GetValue(-0.25f, 0, 0), 300.f);
  EXPECT_EQ(map.GetValue(-0.1f, 0, 0), 0.f);  // trunc(-0.4) = 0
  EXPECT_EQ(map.GetValue(NAN, 0, 0), 0.f);     // no crash, some value
}

TEST_F(GrdFixture, NamesTitlesAndWindowsLines) {
  const struct {
    std::string file, name;
  } names[] = {{"map.grd", "map.grd"}, {"C:\\maps\\b.grd", "b.grd"}, {"x:y/z\\w:m.grd", "m.grd"}, {"dir/", ""}};
  for (const auto& n : names) {
    ASSERT_EQ(Read(Grid(1, 1, 1), n.file), 1) << n.file;
    EXPECT_EQ(map.GetName(), n.name);
  }
  const std::string t99(99, 't'), t100(100, 't');
  EXPECT_EQ(Read(Grid(1, 1, 1, t99)), 1);
  EXPECT_EQ(Read(Grid(1, 1, 1, t99 + "\r")), 1);  // a Windows line end
  std::string windows = Grid(2, 1, 1, t99);
  for (std::size_t p = 0; (p = windows.find('\n', p)) != std::string::npos; p += 2) windows.insert(p, "\r");
  EXPECT_EQ(Read(windows), 1);
  EXPECT_EQ(map.GetValue(0.5f, 0, 0), 100.f);
  EXPECT_TRUE(MessageCapture::Messages().empty());
  EXPECT_EQ(Read(Grid(1, 1, 1, t100)), 0);
  EXPECT_EQ(Read(Grid(1, 1, 1, t100 + "\r")), 0);
  EXPECT_EQ(Read(Grid(1, 1, 1, t100 + t100 + t100)), 0);
  ASSERT_EQ(MessageCapture::Messages().size(), 3u);
  EXPECT_EQ(MessageCapture::Messages()[0].rfind("Error reading file: dir/a.grd", 0), 0u);
}

TEST_F(GrdFixture, BadFilesAreRefusedAndLeaveTheMapAsItWas) {
  ASSERT_EQ(Read(Grid(2, 3, 5)), 1);
  const std::string full = Grid(3, 2, 2);
  const std::string bad[] = {
      "",
      "title only\n",
      "t\n1 2 3 4 5\n",
      "t\n1 2 3 4 5 6\n2 2\n",
      "t\n1 2 3 4 5 x\n1 1 1\n 7\n",
      full.substr(0, full.size() - 4),  // a value short
      full.substr(0, full.rfind(' ')) + " abc\n",
      "t\n1 2 3 4 5 6\n0 1 1\n",
      "t\n1 2 3 4 5 6\n1 -1 1\n 7\n",
      "t\n1 2 3 4 5 6\n1 1 1025\n",
      "t\n1 2 3 4 5 6\n1024 1024 17\n",  // each size fits, the grid does not
      "t\n1 2 3 4 5 6\n99999999999999999999 1 1\n",
      "t\n1 2 3 4 5 6\n1 1 2\n 1 1e39\n",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    MessageCapture::Messages().clear();
    EXPECT_EQ(Read(text, "b.grd"), 0);
    ASSERT_EQ(MessageCapture::Messages().size(), 1u);
    EXPECT_EQ(MessageCapture::Messages()[0].rfind("Error reading file: b.grd", 0), 0u);
    EXPECT_EQ(console, "");
    EXPECT_EQ(map.GetName(), "a.grd");
    ASSERT_EQ(map.GetNbX(), 2);
    EXPECT_EQ(map.GetNbZ(), 5);
    EXPECT_EQ(map.GetValue(0.5f, 0.4f, 0.9f), 114.f);
  }
}

TEST_F(GrdFixture, FilesFromDiskAndOneThatCannotBeOpened) {
  DrelTest::WorkFolder folder("drel-grd");
  ASSERT_FALSE(folder.Path().empty());
  std::ofstream("m.grd") << Grid(2, 2, 2);
  {
    DrelTest::CoutCapture quiet;
    EXPECT_EQ(map.ImportGRD("m.grd"), 1);
    EXPECT_EQ(map.ImportGRD("missing.grd"), 0);
  }
  ASSERT_EQ(MessageCapture::Messages().size(), 1u);
  EXPECT_EQ(MessageCapture::Messages()[0], "Error opening file: missing.grd");
  EXPECT_EQ(map.GetName(), "m.grd");
}

TEST_F(GrdFixture, IsoSurfaceOverABoxAndBoxesThatAreRefused) {
  // A peak at the cell's origin on a 10^3 grid: the surface closes around
  // each periodic image that the box holds.
  std::ostringstream os;
  constexpr int n = 10;
  os << "peak\n0 0 0 0 0 0\n" << n << " " << n << " " << n << "\n";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        auto d = [](int u) { return std::min(u, n - u) / float(n); };
        os << 10 * std::exp(-30 * (d(i) * d(i) + d(j) * d(j) + d(k) * d(k))) << " ";
      }
  ASSERT_EQ(Read(os.str()), 1);
  EXPECT_EQ(map.SamplingProblem(-0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f), "");
  const std::vector<MCTriangle> t = map.IsoSurface(5.f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f);
  ASSERT_FALSE(t.empty());
  for (const MCTriangle& tri : t)
    for (const MCVector& p : tri.p) {
      // The contour at 5 lies at fractional distance sqrt(ln 2 / 30) ~ 0.152.
      EXPECT_NEAR(Length(p), 1.52, 0.3);
    }
  // The box's size and nothing else decides the points sampled.
  EXPECT_NE(map.SamplingProblem(0, 100, 0, 100, 0, 100), "");
  EXPECT_TRUE(map.IsoSurface(5.f, 0, 100, 0, 100, 0, 100).empty());
  EXPECT_NE(map.SamplingProblem(0, INFINITY, 0, 1, 0, 1), "");
  EXPECT_NE(map.SamplingProblem(0, 1, NAN, 1, 0, 1), "");
  EXPECT_NE(map.SamplingProblem(1e30f, 1e30f + 1, 0, 1, 0, 1), "");
  EXPECT_TRUE(map.IsoSurface(NAN, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f).empty());
  // A box with its minimum above its maximum samples nothing.
  EXPECT_EQ(map.SamplingProblem(1, 0, 0, 1, 0, 1), "");
  EXPECT_TRUE(map.IsoSurface(5.f, 1, 0, 0, 1, 0, 1).empty());
  // Above every value, or below every value: no triangle.
  EXPECT_TRUE(map.IsoSurface(11.f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f).empty());
  EXPECT_TRUE(map.IsoSurface(-1.f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f).empty());
}
