// Drawing a molecule with OpenGL: what reaches the pipeline is read back in
// feedback mode (labels as bitmap tokens at their raster positions, spheres
// and bonds as polygons).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mol_fixture.h"
#include "support/gl_context.h"

using namespace Varnex;

namespace {

struct Feedback {
  std::vector<std::vector<float>> bitmaps;  // window x, y, z of each label character
  std::vector<float> polygonZ;              // eye-space z of every polygon vertex
  long polygons = 0;
};

constexpr float kHalf = 30.f;   // orthographic box half-width, A
constexpr float kDepth = 50.f;  // near and far planes at -50 and +50

class MoleculeDrawing : public DrelTest::GLTest {
 protected:
  MoleculeDrawing() : GLTest(kHalf, kDepth) {}

  Feedback Draw(const Molecule& mol, bool independent, float lo, float hi, bool enantiomer,
                bool names) {
    std::vector<GLfloat> buffer(1 << 21);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    mol.GLInitDisplayList(independent, lo, hi, lo, hi, lo, hi, enantiomer, names);
    const GLint size = glRenderMode(GL_RENDER);
    EXPECT_GE(size, 0) << "feedback buffer too small";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Feedback fb;
    for (GLint i = 0; i < size;) {
      const GLint token = static_cast<GLint>(buffer[i++]);
      if (token == GL_POLYGON_TOKEN) {
        const GLint n = static_cast<GLint>(buffer[i++]);
        for (GLint k = 0; k < n; ++k) fb.polygonZ.push_back((0.5f - buffer[i + 3 * k + 2]) * 2.f * kDepth);
        i += 3 * n;
        ++fb.polygons;
      } else if (token == GL_BITMAP_TOKEN) {
        fb.bitmaps.push_back({buffer[i], buffer[i + 1], buffer[i + 2]});
        i += 3;
      } else if (token == GL_POINT_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                 token == GL_COPY_PIXEL_TOKEN) {
        i += 3;
      } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
        i += 6;
      } else if (token == GL_PASS_THROUGH_TOKEN) {
        i += 1;
      } else {
        ADD_FAILURE() << "unexpected feedback token " << token;
        break;
      }
    }
    return fb;
  }

  // The same drawing compiled into a display list and rendered.
  long Render(const Molecule& mol, bool enantiomer, bool names) {
    DrelTest::DrawThroughDisplayList([&] {
      glTranslatef(-5.f, -5.f, -5.f);
      mol.GLInitDisplayList(false, -0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f, enantiomer, names);
    });
    return DrelTest::CountNonBackgroundPixels(DrelTest::ReadBackBufferRGB());
  }
};

// Atoms A and B bonded, and a dummy D bonded to B; atom A's component at
// fractional (0.05, 0.5, 0.5) in a 10 A cubic cell.
Molecule* AddSmallMolecule(DrelTest::ChemCrystal& c) {
  Molecule* mol = new Molecule(c.crystal, "M");
  mol->AddAtom(0.f, 0.f, 0.f, c.carbon, "A");
  mol->AddAtom(1.5f, 0.f, 0.f, c.oxygen, "B");
  mol->AddAtom(0.f, 1.5f, 0.f, nullptr, "D");
  mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
  mol->AddBond(mol->GetAtom(1), mol->GetAtom(2), 1.5f, 0.01f, 0.05f, 1.f);
  mol->SetX(0.1f);
  mol->SetY(0.55f);
  mol->SetZ(0.5f);
  c.crystal.AddScatterer(mol);
  return mol;
}

std::vector<float> SortedX(const Feedback& fb) {
  std::vector<float> x;
  for (const auto& b : fb.bitmaps) x.push_back(b[0]);
  std::sort(x.begin(), x.end());
  return x;
}

}  // namespace

TEST_F(MoleculeDrawing, CopiesInTheBoxLabelsAndMirrorImage) {
  DrelTest::ChemCrystal c;
  Molecule* mol = AddSmallMolecule(c);
  ASSERT_NEAR(mol->GetScatteringComponentList()(0).mX, 0.05f, 1e-6);

  // Labels: one bitmap per non-dummy atom (one-letter names) and copy.
  EXPECT_EQ(Draw(*mol, false, 0.f, 1.f, false, true).bitmaps.size(), 2u);
  const Feedback two = Draw(*mol, false, -0.1f, 1.1f, false, true);
  EXPECT_EQ(two.bitmaps.size(), 4u);
  EXPECT_EQ(Draw(*mol, true, 0.f, 1.f, false, true).bitmaps.size(), 2u);

  // Spheres and bonds: the second copy doubles what is drawn.
  const Feedback oneCopy = Draw(*mol, false, 0.f, 1.f, false, false);
  const Feedback twoCopies = Draw(*mol, false, -0.1f, 1.1f, false, false);
  EXPECT_GT(oneCopy.polygons, 0);
  EXPECT_EQ(twoCopies.polygons, 2 * oneCopy.polygons);
  // One copy without bonds draws fewer polygons than with its bond.
  EXPECT_LT(Draw(*mol, true, 0.f, 1.f, false, false).polygons, oneCopy.polygons);

  // The enantiomer is the mirror image through x = 0: window x mirrored
  // about the centre of the (symmetric) view.
  const std::vector<float> x = SortedX(two);
  std::vector<float> mirrored = SortedX(Draw(*mol, false, -0.1f, 1.1f, true, true));
  ASSERT_EQ(mirrored.size(), x.size());
  for (float& v : mirrored) v = DrelTest::kGLWidth - v;
  std::sort(mirrored.begin(), mirrored.end());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(mirrored[i], x[i], 1e-2);

  // Rendered through a display list, as the crystal view does.
  EXPECT_GT(Render(*mol, false, false), 0);
  EXPECT_GT(Render(*mol, true, true), 0);
  DrelTest::WritePPM("molecule_drawing.ppm", DrelTest::ReadBackBufferRGB());
}

TEST_F(MoleculeDrawing, BondAlongMinusZStaysBetweenItsAtoms) {
  for (float dir : {-1.f, 1.f}) {
    SCOPED_TRACE(dir);
    DrelTest::ChemCrystal c;
    Molecule* mol = new Molecule(c.crystal, "Z");
    mol->AddAtom(0.f, 0.f, -dir, c.carbon, "A");
    mol->AddAtom(0.f, 0.f, dir, c.carbon, "B");  // the bond A -> B points along dir * z
    mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 2.f, 0.01f, 0.05f, 1.f);
    mol->SetX(0.5f);
    mol->SetY(0.5f);
    mol->SetZ(0.5f);
    c.crystal.AddScatterer(mol);
    const Feedback fb = Draw(*mol, false, 0.f, 1.f, false, false);
    ASSERT_FALSE(fb.polygonZ.empty());
    const float radius = c.carbon->GetRadius() / 3.f;
    // Orthonormal z of the atoms: the centre of the cell, plus or minus 1.
    const float top = 5.f + 1.f + radius + 1e-3f, bottom = 5.f - 1.f - radius - 1e-3f;
    const auto range = std::minmax_element(fb.polygonZ.begin(), fb.polygonZ.end());
    EXPECT_LE(*range.second, top);
    EXPECT_GE(*range.first, bottom);
    EXPECT_GT(*range.second, 5.f + 1.f);  // the spheres are there
  }
}

TEST_F(MoleculeDrawing, EmptyMoleculeDrawsNothing) {
  DrelTest::ChemCrystal c;
  Molecule* mol = new Molecule(c.crystal, "Empty");
  c.crystal.AddScatterer(mol);
  const Feedback fb = Draw(*mol, false, -0.1f, 1.1f, false, false);
  EXPECT_EQ(fb.polygons, 0);
  EXPECT_TRUE(fb.bitmaps.empty());
}
