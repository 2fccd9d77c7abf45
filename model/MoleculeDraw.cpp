// Molecule: 3D drawing into the display list the crystal's view has opened.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/Trace.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/SpaceGroup.h"

namespace Varnex {

namespace {

const GLfloat kBlack[] = {0.f, 0.f, 0.f, 0.f};

void SetSphereMaterial(const float* rgb) {
  const GLfloat colour[] = {rgb[0], rgb[1], rgb[2], 1.f};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kBlack);
  // Material settings persist between draws, so the emission a label sets would make later spheres
  // glow unless it is cleared here.
  glMaterialfv(GL_FRONT, GL_EMISSION, kBlack);
  glMaterialfv(GL_FRONT, GL_SHININESS, kBlack);
  glPolygonMode(GL_FRONT, GL_FILL);
}

// Pale atoms get a grey label so that it shows on a light background.
void SetLabelMaterial(const float* rgb) {
  // All three channels must exceed 0.8: (0.9, 0.9, 0.9) gives a 0.5 grey label, while yellow (1,
  // 1, 0) keeps a white one.
  const bool pale = rgb[0] > 0.8f && rgb[1] > 0.8f && rgb[2] > 0.8f;
  const GLfloat v = pale ? 0.5f : 1.f;
  const GLfloat emission[] = {v, v, v, 1.f};
  // With the reflected terms black, emission alone gives the label its colour, whatever the lights
  // do.
  glMaterialfv(GL_FRONT, GL_AMBIENT, kBlack);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kBlack);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kBlack);
  glMaterialfv(GL_FRONT, GL_SHININESS, kBlack);
  glMaterialfv(GL_FRONT, GL_EMISSION, emission);
}

void DrawLabel(const std::string& name) {
  // GLUT advances the raster position by the width of each character, so the letters follow one
  // another without further positioning.
  for (char c : name) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, c);
}

void SetBondMaterial() {
  const GLfloat grey[] = {0.5f, 0.5f, 0.5f, 1.f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kBlack);
  glMaterialfv(GL_FRONT, GL_EMISSION, kBlack);
  glMaterialfv(GL_FRONT, GL_SHININESS, kBlack);
  glPolygonMode(GL_FRONT, GL_FILL);
}

// A cylinder of radius 0.1 from p1 to p2 (x already mirrored by the caller).
void DrawBond(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Written as a negation so that a NaN length also returns here.
  if (!(length > 0.f)) return;  // coincident atoms: nothing to draw
  SetBondMaterial();
  glPushMatrix();
  glTranslatef(x1, y1, z1);
  GLUquadricObj* quadric = gluNewQuadric();
  // A half turn about the bisector of z and the bond carries the cylinder's
  // axis (z) onto the bond. For a bond along -z the bisector vanishes; any
  // axis perpendicular to z does the same turn.
  const float ax = dx, ay = dy, az = dz + length;
  // The threshold scales with the bond length, so the test depends on direction alone. A unit bond
  // along x gives the axis (1, 0, 1), and half a turn about it takes z onto x; a bond along -z
  // gives (0, 0, 0), which cannot serve as an axis.
  if (std::sqrt(ax * ax + ay * ay + az * az) > 1e-6f * length)
    glRotatef(180.f, ax, ay, az);
  else
    glRotatef(180.f, 1.f, 0.f, 0.f);
  // gluCylinder builds from z = 0 up to z = length, which is why the origin was first moved to p1.
  gluCylinder(quadric, 0.1, 0.1, length, 10, 1);
  gluDeleteQuadric(quadric);
  glPopMatrix();
}

}  // namespace

// Draws either the listed atoms once, without bonds, or every symmetry copy whose first atom falls
// inside the limits. The limits are fractional coordinates and are ignored when
// onlyIndependentAtoms is set.
void Molecule::GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                                 float yMax, float zMin, float zMax, bool displayEnantiomer,
                                 bool displayNames) const {
  DebugEnter(3, "Molecule::GLInitDisplayList()");
  // The code below reads element 0 of the per-atom arrays, so an empty list has to leave here.
  if (mAtomList.empty()) {
    DebugMessage(4, "Molecule::GLInitDisplayList():No atom to display !");
    DebugExit(3, "Molecule::GLInitDisplayList()");
    return;
  }
  // The mirror is applied to orthonormal x, after conversion; the limits are tested on unmirrored
  // fractional coordinates.
  const float s = displayEnantiomer ? -1.f : 1.f;
  const ScatteringComponentList& components = GetScatteringComponentList();
  const Crystal& crystal = GetCrystal();
  const long n = static_cast<long>(mAtomList.size());
  GLUquadricObj* quadric = gluNewQuadric();

  // One atom: its sphere at the current matrix, or its label at (x, y, z).
  auto drawAtom = [&](const MolAtom& atom, float x, float y, float z) {
    const ScatteringPower& pow = *atom.GetScatteringPower();
    if (displayNames) {
      // The material must come before glRasterPos3f, which fixes the colour of the bitmaps that
      // follow.
      SetLabelMaterial(pow.GetColourRGB());
      glRasterPos3f(x, y, z);
      DrawLabel(atom.GetName());
    } else {
      SetSphereMaterial(pow.GetColourRGB());
      gluSphere(quadric, pow.GetRadius() / 3.f, 10, 10);
    }
  };

  if (onlyIndependentAtoms) {
    for (long i = 0; i < n; ++i) {
      const MolAtom& atom = *mAtomList[i];
      if (atom.IsDummy()) continue;
      // These are copies because the conversion overwrites its arguments. Component i must belong
      // to atom i of mAtomList.
      float x = components(i).mX, y = components(i).mY, z = components(i).mZ;
      crystal.FractionalToOrthonormalCoords(x, y, z);
      glPushMatrix();
      glTranslatef(s * x, y, z);
      drawAtom(atom, 0.f, 0.f, 0.f);
      glPopMatrix();
    }
  } else {
    DebugMessage(3, "Molecule::GLInitDisplayList():Show all symmetrics");
    std::vector<VeskMatrix<float>> symmetrics;
    symmetrics.reserve(n);
    for (long i = 0; i < n; ++i)
      symmetrics.push_back(crystal.GetSpaceGroup().GetAllSymmetrics(
          components(i).mX, components(i).mY, components(i).mZ, false, false, false));
    // Row k is taken as the same symmetry operation for every atom, so that the k-th rows together
    // form one whole molecule.
    const long nbSymmetrics = symmetrics[0].rows();

    // Bond ends as atom indices, dummies left out.
    std::map<const MolAtom*, long> index;
    for (long i = 0; i < n; ++i) index[mAtomList[i]] = i;
    std::vector<std::pair<long, long>> bonds;
    for (const MolBond* bond : mBondList) {
      const auto a = index.find(&bond->GetAtom1());
      const auto b = index.find(&bond->GetAtom2());
      if (a == index.end() || b == index.end()) continue;
      if (mAtomList[a->second]->IsDummy() || mAtomList[b->second]->IsDummy()) continue;
      bonds.push_back(std::make_pair(a->second, b->second));
    }

    std::vector<float> fx(n), fy(n), fz(n), ox(n), oy(n), oz(n);
    for (long k = 0; k < nbSymmetrics; ++k) {
      for (long i = 0; i < n; ++i) {
        fx[i] = symmetrics[i](k, 0);
        fy[i] = symmetrics[i](k, 1);
        fz[i] = symmetrics[i](k, 2);
      }
      // The copy moves as a whole so that its first atom is in the cell.
      auto intoCell = [](float v) {
        // fmod keeps the sign of v: -0.3 stays -0.3, becomes 0.7, and the shift returned is 1. For
        // 2.3 the shift is -2.
        float r = std::fmod(v, 1.f);
        if (r < 0.f) r += 1.f;
        return r - v;
      };
      const float cx = intoCell(fx[0]), cy = intoCell(fy[0]), cz = intoCell(fz[0]);
      for (long i = 0; i < n; ++i) {
        fx[i] += cx;
        fy[i] += cy;
        fz[i] += cz;
      }
      for (int tx = -1; tx <= 1; ++tx)
        for (int ty = -1; ty <= 1; ++ty)
          for (int tz = -1; tz <= 1; ++tz) {
            // The first atom decides for the whole copy, even if it is a dummy, so other atoms may
            // stick out of the limits. The comparisons are strict: an atom exactly on a limit is
            // out.
            const float x0 = fx[0] + tx, y0 = fy[0] + ty, z0 = fz[0] + tz;
            if (!(x0 > xMin && x0 < xMax && y0 > yMin && y0 < yMax && z0 > zMin && z0 < zMax))
              continue;
            for (long i = 0; i < n; ++i) {
              // Written to separate arrays because fx, fy and fz must stay fractional for the
              // remaining translations.
              ox[i] = fx[i] + tx;
              oy[i] = fy[i] + ty;
              oz[i] = fz[i] + tz;
              crystal.FractionalToOrthonormalCoords(ox[i], oy[i], oz[i]);
            }
            for (long i = 0; i < n; ++i) {
              const MolAtom& atom = *mAtomList[i];
              if (atom.IsDummy()) continue;
              glPushMatrix();
              if (displayNames) {
                drawAtom(atom, s * ox[i], oy[i], oz[i]);
              } else {
                glTranslatef(s * ox[i], oy[i], oz[i]);
                drawAtom(atom, 0.f, 0.f, 0.f);
              }
              glPopMatrix();
            }
            if (!displayNames)
              for (const auto& b : bonds)
                DrawBond(s * ox[b.first], oy[b.first], oz[b.first], s * ox[b.second],
                         oy[b.second], oz[b.second]);
          }
    }
  }
  // Both branches end here; the early return above happens before the quadric is created.
  gluDeleteQuadric(quadric);
  DebugExit(3, "Molecule::GLInitDisplayList()");
}

}  // namespace Varnex
