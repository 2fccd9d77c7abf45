// The crystal's 3D drawing recorded into a display list and rendered
// offscreen: the cell outline, the axis letters, the atoms and the labels.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "cif_support.h"
#include "support/gl_context.h"

using namespace Varnex;
using CifTest::TestCrystal;

namespace {

class CrystalDrawing : public DrelTest::GLTest {
 protected:
  CrystalDrawing() : GLTest(8.f, 8.f) {}
  // Orthographic view of +-half A around the origin (the box centre).
  static void Projection(float half) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -half, half);
    glMatrixMode(GL_MODELVIEW);
  }

  // Records the drawing as the 3D view does, replays it, and reads it back.
  std::vector<unsigned char> Draw(const Crystal& c, bool names, float lo = 0.f, float hi = 1.f,
                                  bool onlyIndependent = false) {
    DrelTest::DrawThroughDisplayList(
        [&] { c.GLInitDisplayList(onlyIndependent, lo, hi, lo, hi, lo, hi, names); });
    return DrelTest::ReadBackBufferRGB();
  }

  // Mean column of the lit pixels.
  static double MeanColumn(const std::vector<unsigned char>& rgb) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < DrelTest::kGLHeight; ++y)
      for (int x = 0; x < DrelTest::kGLWidth; ++x) {
        const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * DrelTest::kGLWidth + x)];
        if (p[0] || p[1] || p[2]) {
          sum += x;
          ++n;
        }
      }
    return n ? sum / n : -1;
  }
};

}  // namespace

TEST_F(CrystalDrawing, CellAtomsAndLabels) {
  TestCrystal t(10, "P-1", "drawn");
  auto* fe = t.Power("Fe", "Fe", 1.f);
  t.Add(.2f, .3f, .4f, "Fe1", fe);

  TestCrystal empty(10, "P1", "empty");
  const long cellOnly = DrelTest::CountNonBackgroundPixels(Draw(*empty.crystal, false));
  EXPECT_GT(cellOnly, 100);  // twelve edges and three letters
  // Labels only: an empty crystal shows nothing, no cell and no letters.
  EXPECT_EQ(DrelTest::CountNonBackgroundPixels(Draw(*empty.crystal, true)), 0);

  const auto structure = Draw(*t.crystal, false);
  DrelTest::WritePPM("crystal_drawing.ppm", structure);
  const long withAtoms = DrelTest::CountNonBackgroundPixels(structure);
  EXPECT_GT(withAtoms, cellOnly + 100);
  // A box that holds no copy of the atom shows the cell alone.
  EXPECT_EQ(DrelTest::CountNonBackgroundPixels(Draw(*t.crystal, false, .45f, .55f)),
            DrelTest::CountNonBackgroundPixels(Draw(*empty.crystal, false, .45f, .55f)));

  const long labels = DrelTest::CountNonBackgroundPixels(Draw(*t.crystal, true));
  EXPECT_GT(labels, 0);
  EXPECT_LT(labels, cellOnly);
}

TEST_F(CrystalDrawing, EnantiomerIsMirroredAboutTheBoxCentre) {
  // Letters outside the view (they sit beyond the cell), so the picture is
  // the cell and one atom off the centre.
  Projection(5.6f);
  TestCrystal t(10, "P1", "chiral");
  t.Add(.15f, .5f, .5f, "C1", t.Power("C", "C", 4.f));
  const double centre = (DrelTest::kGLWidth - 1) / 2.0;
  const double normal = MeanColumn(Draw(*t.crystal, false));
  ASSERT_GT(normal, 0);
  EXPECT_LT(normal, centre - 5);  // the atom is on the left
  CifTest::Option(*t.crystal, "Display Enantiomer").SetChoice(1);
  const auto mirroredImage = Draw(*t.crystal, false);
  DrelTest::WritePPM("crystal_drawing_enantiomer.ppm", mirroredImage);
  const double mirrored = MeanColumn(mirroredImage);
  EXPECT_NEAR(mirrored - centre, centre - normal, 1.0);
}

namespace {

// What the drawing sends down the pipeline, in window coordinates.
struct Feedback {
  std::vector<std::array<std::array<float, 3>, 2>> lines;
  std::vector<std::array<float, 3>> bitmaps;  // raster positions
};

Feedback RecordFeedback(const Crystal& c, float lo[3], float hi[3]) {
  std::vector<GLfloat> buf(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
  glRenderMode(GL_FEEDBACK);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  c.GLInitDisplayList(false, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], false);
  glEndList();
  glCallList(list);
  glDeleteLists(list, 1);
  const GLint n = glRenderMode(GL_RENDER);
  Feedback f;
  for (GLint i = 0; i < n;) {
    const int token = static_cast<int>(buf[i++]);
    auto vertex = [&]() {
      std::array<float, 3> v{buf[i], buf[i + 1], buf[i + 2]};
      i += 3;
      return v;
    };
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      const auto a = vertex();
      f.lines.push_back({a, vertex()});
    } else if (token == GL_BITMAP_TOKEN) {
      f.bitmaps.push_back(vertex());
    } else if (token == GL_POLYGON_TOKEN) {
      i += 3 * static_cast<int>(buf[i]) + 1;
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      ++i;
    } else {
      i += 3;  // points and pixel rectangles: one vertex
    }
  }
  return f;
}

}  // namespace

// The exact geometry in an oblique cell and an off-centre box: corners and
// letter positions relative to the box centre, mirrored in x on request.
TEST_F(CrystalDrawing, EdgesAndLettersOfAnObliqueCell) {
  const float h = 20.f;
  Projection(h);
  TestCrystal t(6, 7, 8, CifTest::Rad(80), CifTest::Rad(95), CifTest::Rad(105), "P1", "oblique");
  const Crystal& c = *t.crystal;
  float lo[3] = {0.f, -1.f, 0.f}, hi[3] = {1.f, 1.f, 2.f};
  float centre[3] = {.5f, 0.f, 1.f};
  c.FractionalToOrthonormalCoords(centre[0], centre[1], centre[2]);
  // Object coordinates to window coordinates of this view.
  auto window = [&](float x, float y, float z) {
    return std::array<float, 3>{(x / h + 1) / 2 * DrelTest::kGLWidth,
                                (y / h + 1) / 2 * DrelTest::kGLHeight, (1 - z / h) / 2};
  };
  auto near = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::fabs(a[0] - b[0]) < .02f && std::fabs(a[1] - b[1]) < .02f &&
           std::fabs(a[2] - b[2]) < 1e-4f;
  };
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    SCOPED_TRACE(mirrored ? "enantiomer" : "as is");
    CifTest::Option(*t.crystal, "Display Enantiomer").SetChoice(mirrored);
    const float en = mirrored ? -1.f : 1.f;
    const Feedback f = RecordFeedback(c, lo, hi);

    // Twelve edges: every pair of corners that differ in one coordinate.
    std::vector<std::array<std::array<float, 3>, 2>> expected;
    for (int p = 0; p < 8; ++p)
      for (int bit = 0; bit < 3; ++bit) {
        const int q = p | (1 << bit);
        if (q == p) continue;
        std::array<std::array<float, 3>, 2> e;
        for (int k = 0; k < 2; ++k) {
          const int corner = k ? q : p;
          float x = (corner >> 2) & 1, y = (corner >> 1) & 1, z = corner & 1;
          c.FractionalToOrthonormalCoords(x, y, z);
          e[k] = window(en * (x - centre[0]), y - centre[1], z - centre[2]);
        }
        expected.push_back(e);
      }
    ASSERT_EQ(f.lines.size(), 12u);
    for (const auto& e : expected) {
      const bool found = std::any_of(f.lines.begin(), f.lines.end(), [&](const auto& l) {
        return (near(l[0], e[0]) && near(l[1], e[1])) || (near(l[0], e[1]) && near(l[1], e[0]));
      });
      EXPECT_TRUE(found) << "edge from " << e[0][0] << "," << e[0][1] << " to " << e[1][0] << ","
                         << e[1][1];
    }

    // The letters a, b, c at 1.2 along each axis.
    ASSERT_EQ(f.bitmaps.size(), 3u);
    for (int axis = 0; axis < 3; ++axis) {
      float p[3] = {0.f, 0.f, 0.f};
      p[axis] = 1.2f;
      c.FractionalToOrthonormalCoords(p[0], p[1], p[2]);
      EXPECT_TRUE(near(f.bitmaps[axis],
                       window(en * (p[0] - centre[0]), p[1] - centre[1], p[2] - centre[2])))
          << "letter "
          << "abc"[axis];
    }
  }
}
