// The shared GL context itself: a drawn quad shows up in the read-back.
#include <GL/gl.h>

#include "support/gl_context.h"

using DrelTest::GLTest;

TEST_F(GLTest, DrawnQuadIsReadBack) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const auto rgb = DrelTest::ReadBackBufferRGB();
  const long n = DrelTest::CountNonBackgroundPixels(rgb);
  // A quad over half the width and height covers a quarter of the pixels.
  EXPECT_NEAR(n, DrelTest::kGLWidth * DrelTest::kGLHeight / 4, 600);
}
