/*
 * Gives the drawing tests one shared GLUT window and the steps around a drawing: reset the GL
 * state, draw, read the pixels back, count or save them. GLTest::SetUp obtains the window from
 * EnsureGLContext before it makes a GL call of its own. Drawings stay in the back buffer, since
 * nothing here swaps buffers, and that is the buffer read back.
 */
#include "support/gl_context.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "model/GlutInit.h"

namespace DrelTest {

bool EnsureGLContext() {
  static int state = 0;  // 0 not tried, 1 ready, -1 failed
  if (state == 0) {
    // Marked as failed before the attempt, so that either early return leaves -1 behind and later
    // calls answer false without trying GLUT again.
    state = -1;
    if (!Varnex::EnsureGlutInit()) return false;
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kGLWidth, kGLHeight);
    if (glutCreateWindow("drel gl test") <= 0) return false;
    state = 1;
  }
  return state == 1;
}

std::vector<unsigned char> ReadBackBufferRGB() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kGLWidth) * kGLHeight * 3);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kGLWidth, kGLHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

long CountNonBackgroundPixels(const std::vector<unsigned char>& rgb, unsigned char r,
                              unsigned char g, unsigned char b) {
  long n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] != r || rgb[i + 1] != g || rgb[i + 2] != b) ++n;
  return n;
}

bool WritePPM(const std::string& path, const std::vector<unsigned char>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kGLWidth, kGLHeight);
  // PPM rows run top-down; GL rows bottom-up.
  for (int y = kGLHeight - 1; y >= 0; --y)
    std::fwrite(rgb.data() + static_cast<size_t>(y) * kGLWidth * 3, 1, kGLWidth * 3, f);
  return std::fclose(f) == 0;
}

void SetUpLitScene(float half, float depth) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Neither half nor depth may be 0: with equal clipping planes glOrtho raises GL_INVALID_VALUE
  // and the projection stays the identity.
  glOrtho(-half, half, -half, half, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
}

void DrawThroughDisplayList(const std::function<void()>& draw) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLuint list = glGenLists(1);
  // GL_COMPILE only records; the pixels appear with glCallList below.
  glNewList(list, GL_COMPILE);
  glPushMatrix();
  draw();
  glPopMatrix();
  glEndList();
  glCallList(list);
  glDeleteLists(list, 1);
  glFinish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

void GLTest::SetUp() {
  // GTEST_SKIP returns from SetUp, so no GL call below runs without a context.
  if (!EnsureGLContext()) GTEST_SKIP() << "no display for GL drawing (run under xvfb-run)";
  glViewport(0, 0, kGLWidth, kGLHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  while (glGetError() != GL_NO_ERROR) {
  }
  if (mSceneHalf > 0.f) SetUpLitScene(mSceneHalf, mSceneDepth);
}

}  // namespace DrelTest
