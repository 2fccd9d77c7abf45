// Drawing atoms into a display list: spheres and labels, with a GL context.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "support/gl_context.h"

using namespace Varnex;

namespace {

class AtomDrawing : public DrelTest::GLTest {
 protected:
  // Each test of this fixture draws into the context set up here and counts lit pixels in the back
  // buffer, so the checks compare amounts drawn, not exact pictures.
  AtomDrawing() : GLTest(8, 20) {}

  // Draws the atoms of the crystal through a display list, centred on the
  // cell, and returns the number of lit pixels.
  long Draw(const Crystal& crystal, bool onlyIndependent, bool names, bool enantiomer = false) {
    DrelTest::DrawThroughDisplayList([&] {
      // The cells passed to Draw() have edges of 10, so moving by half an edge along each axis
      // puts the cell centre (5, 5, 5) at the origin.
      glTranslatef(-5.f, -5.f, -5.f);
      for (int i = 0; i < crystal.GetNbScatterer(); ++i)
        crystal.GetScatt(i).GLInitDisplayList(onlyIndependent, -0.1f, 1.1f, -0.1f, 1.1f, -0.1f,
                                              1.1f, enantiomer, names);
    });
    return DrelTest::CountNonBackgroundPixels(DrelTest::ReadBackBufferRGB());
  }
};

}  // namespace

TEST_F(AtomDrawing, SpheresLabelsAndSymmetricCopies) {
  Crystal crystal(10, 10, 10, "P-1");
  ScatteringPowerAtom* iron = new ScatteringPowerAtom("Fe", "Fe", 1.f);
  crystal.AddScatteringPower(iron);
  crystal.AddScatterer(new Atom(0.2f, 0.3f, 0.4f, "Fe1", iron));
  crystal.AddScatterer(new Atom(0.7f, 0.7f, 0.7f, "X", nullptr));  // a dummy draws nothing

  const long independent = Draw(crystal, true, false);
  EXPECT_GT(independent, 0);
  // P-1 sends (0.2, 0.3, 0.4) to (-0.2, -0.3, -0.4), which a lattice translation brings to (0.8,
  // 0.7, 0.6), inside the -0.1 to 1.1 box.
  const long all = Draw(crystal, false, false);
  EXPECT_GT(all, independent);  // the inverted copy as well
  const long labels = Draw(crystal, true, true);
  EXPECT_GT(labels, 0);
  EXPECT_LT(labels, independent * 4);

  const long mirrored = Draw(crystal, true, false, true);
  EXPECT_GT(mirrored, 0);
  DrelTest::WritePPM("atom_drawing.ppm", DrelTest::ReadBackBufferRGB());
}

TEST_F(AtomDrawing, EmptyBoxDrawsNoCopy) {
  Crystal crystal(10, 10, 10, "P1");
  ScatteringPowerAtom* carbon = new ScatteringPowerAtom("C", "C", 1.f);
  crystal.AddScatteringPower(carbon);
  crystal.AddScatterer(new Atom(0.5f, 0.5f, 0.5f, "C1", carbon));
  // This test bypasses Draw(), so it clears the buffers itself; pixels left from before would
  // count as drawn.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  // The x range starts at 0.6, while the atom and its lattice copies lie at x = 0.5, 1.5, -0.5 and
  // so on, so none falls in the box.
  crystal.GetScatt(0).GLInitDisplayList(false, 0.6f, 1.f, 0.f, 1.f, 0.f, 1.f, false, false);
  glEndList();
  glCallList(list);
  glDeleteLists(list, 1);
  glFinish();
  // A GL error could also leave the picture empty, so the pixel count below means something only
  // if this check passes.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(DrelTest::CountNonBackgroundPixels(DrelTest::ReadBackBufferRGB()), 0);
}
