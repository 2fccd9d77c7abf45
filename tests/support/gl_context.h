#ifndef DREL_TESTS_GL_CONTEXT_H
#define DREL_TESTS_GL_CONTEXT_H
// One GL context for every drawing test of a test program: a small GLUT
// window (under Xvfb in `make test`), made once, with glutInit called once
// with a private argc/argv as the 3D view does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DrelTest {

// Makes the context current; false when no display can be opened.
bool EnsureGLContext();

// Width and height of the drawing surface.
constexpr int kGLWidth = 256;
constexpr int kGLHeight = 256;

// RGB bytes of the back buffer, rows from the bottom up.
std::vector<unsigned char> ReadBackBufferRGB();
// Number of pixels that differ from the given clear colour (0..255 each).
long CountNonBackgroundPixels(const std::vector<unsigned char>& rgb, unsigned char r = 0,
                              unsigned char g = 0, unsigned char b = 0);
// Writes the RGB buffer as a binary PPM (to look at a drawing).
bool WritePPM(const std::string& path, const std::vector<unsigned char>& rgb);

// Fixture for drawing tests: skips when there is no display; clears the
// colour, depth and GL error state before each test.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace DrelTest

#endif
