#ifndef DREL_TESTS_GL_CONTEXT_H
#define DREL_TESTS_GL_CONTEXT_H
// One GL context for every drawing test of a test program: a small GLUT
// window (under Xvfb in `make test`), made once, with GLUT initialised
// through the guard the 3D view uses (model/GlutInit.h).
#include <gtest/gtest.h>

#include <functional>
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

// The scene of the drawing tests: an orthographic view of [-half, half] in x
// and y and [-depth, depth] in z, the model-view matrix reset, light 0 and
// the depth test on.
void SetUpLitScene(float half, float depth);

// Clears, records what `draw` draws into a display list inside a pushed
// matrix (as the 3D view does), replays the list and waits for it; GL must
// report no error.
void DrawThroughDisplayList(const std::function<void()>& draw);

// Fixture for drawing tests: skips when there is no display; clears the
// colour, depth and GL error state before each test, and with a positive
// half-width sets up the lit scene (SetUpLitScene) too.
class GLTest : public ::testing::Test {
 protected:
  explicit GLTest(float sceneHalf = 0.f, float sceneDepth = 0.f)
      : mSceneHalf(sceneHalf), mSceneDepth(sceneDepth) {}
  void SetUp() override;

 private:
  float mSceneHalf, mSceneDepth;
};

}  // namespace DrelTest

#endif
