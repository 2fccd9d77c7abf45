// Drawing Z-matrix scatterers with a GL context: spheres and rods, names,
// symmetric copies in a box, the mirror image and global mode.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "model/ScatteringPowerSphere.h"
#include "support/gl_context.h"
#include "zmatrix_support.h"

using namespace Varnex;

namespace {

class ZDrawing : public DrelTest::GLTest {
 protected:
  ZDrawing() : GLTest(12, 30) {}
  void SetUp() override {
    DrelTest::GLTest::SetUp();
    if (IsSkipped()) return;
    mOldSave = SetSaveAllObjectsHook(nullptr);
    mCrystal = new Crystal(10, 10, 10, "P-1");
    for (const char* s : {"C", "O", "H"}) mCrystal->AddScatteringPower(new ScatteringPowerAtom(s, s, 1.f));
    mZ = new ZScatterer("Z", *mCrystal, 0.3f, 0.4f, 0.5f, 0.2f, 0.3f, 0.4f);
    mCrystal->AddScatterer(mZ);
    DrelTest::CoutCapture quiet;
    mZ->AddAtom("C0", &mCrystal->GetScatteringPower("C"), 0, 0, 0, 0, 0, 0, 1);
    mZ->AddAtom("O1", &mCrystal->GetScatteringPower("O"), 0, 1.4f, 0, 0, 0, 0, 1);
    mZ->AddAtom("X2", nullptr, 1, 1.f, 0, 1.9f, 0, 0, 1);
    mZ->AddAtom("H3", &mCrystal->GetScatteringPower("H"), 1, 1.f, 0, 1.9f, 2, 2.f, 1);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    delete mCrystal;
    SetSaveAllObjectsHook(mOldSave);
  }
  // Draws through a display list and returns the lit pixels; the matrix
  // stack is as it was and GL reports no error.
  long Draw(bool onlyIndependent, bool names, bool enantiomer = false, float lo = -0.1f,
            float hi = 1.1f) {
    GLint depth0 = 0, depth1 = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
    DrelTest::DrawThroughDisplayList([&] {
      glTranslatef(-5.f, -5.f, -5.f);
      mZ->GLInitDisplayList(onlyIndependent, lo, hi, lo, hi, lo, hi, enantiomer, names);
    });
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth1);
    EXPECT_EQ(depth0, depth1);
    return DrelTest::CountNonBackgroundPixels(DrelTest::ReadBackBufferRGB());
  }

  Crystal* mCrystal = nullptr;
  ZScatterer* mZ = nullptr;
  SaveAllObjectsFunction mOldSave = nullptr;
};

ScatteringPower* SphereFactory(const ZScatterer&) { return new ScatteringPowerSphere(); }

TEST_F(ZDrawing, SpheresRodsNamesAndCopies) {
  const long independent = Draw(true, false);
  EXPECT_GT(independent, 0);
  DrelTest::WritePPM("zscatterer_drawing.ppm", DrelTest::ReadBackBufferRGB());
  const long all = Draw(false, false);
  EXPECT_GT(all, independent);  // the inverted copy too
  const long names = Draw(true, true);
  EXPECT_GT(names, 0);
  EXPECT_NE(names, independent);
  EXPECT_GT(Draw(true, false, true), 0);
  // Row 0 of both copies exactly on the face z = 0.5 of the box: nothing drawn.
  EXPECT_EQ(Draw(false, false, false, 0.5f, 0.95f), 0);

  ZScatterer::SetGlobalScatteringPowerFactory(&SphereFactory);
  mZ->SetUseGlobalScatteringPower(true);
  ZScatterer::SetGlobalScatteringPowerFactory(nullptr);
  EXPECT_EQ(Draw(true, false), 0);
  EXPECT_EQ(Draw(false, true), 0);
  mZ->SetUseGlobalScatteringPower(false);
  EXPECT_EQ(Draw(true, false), independent);
}

// A bond along -z (the half-way axis vanishes) draws its rod like the bond
// along +z: seen from the side, both drawings light the same area.
TEST_F(ZDrawing, BondAlongMinusZ) {
  long lit[2] = {0, 0};
  for (int up = 0; up < 2; ++up) {
    ZScatterer* z = new ZScatterer("vertical", *mCrystal, 0.5f, 0.5f, 0.5f, 0,
                                   up ? 1.5707963f : -1.5707963f, 0);
    mCrystal->AddScatterer(z);
    {
      DrelTest::CoutCapture quiet;
      z->AddAtom("C0", &mCrystal->GetScatteringPower("C"), 0, 0, 0, 0, 0, 0, 1);
      z->AddAtom("C1", &mCrystal->GetScatteringPower("C"), 0, 6.f, 0, 0, 0, 0, 1);
    }
    EXPECT_NEAR(z->GetZAtomZ(1) - z->GetZAtomZ(0), up ? 6.f : -6.f, 1e-4);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(90.f, 1.f, 0.f, 0.f);  // z in the plane of the picture
    glTranslatef(-5.f, -5.f, -5.f);
    z->GLInitDisplayList(true, 0, 1, 0, 1, 0, 1, false, false);
    glPopMatrix();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lit[up] = DrelTest::CountNonBackgroundPixels(DrelTest::ReadBackBufferRGB());
    mCrystal->RemoveScatterer(z);
  }
  EXPECT_GT(lit[0], 0);
  EXPECT_NEAR(lit[1], lit[0], 0.05 * lit[0]);
}

}  // namespace
