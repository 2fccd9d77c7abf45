// The crystal's 3D drawing recorded into a display list and rendered
// offscreen: the cell outline, the axis letters, the atoms and the labels.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "cif_support.h"
#include "support/gl_context.h"

using namespace Varnex;
using CifTest::TestCrystal;

namespace {

class CrystalDrawing : public DrelTest::GLTest {
 protected:
  void SetUp() override {
    DrelTest::GLTest::SetUp();
    if (IsSkipped()) return;
    Projection(8.f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
  }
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
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glPushMatrix();
    c.GLInitDisplayList(onlyIndependent, lo, hi, lo, hi, lo, hi, names);
    glPopMatrix();
    glEndList();
    glCallList(list);
    glDeleteLists(list, 1);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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
