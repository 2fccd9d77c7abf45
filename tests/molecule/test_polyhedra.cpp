// Polyhedron builders: shape, restraints, names, and the XML round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "mol_fixture.h"
#include "model/Polyhedra.h"

using namespace Varnex;

namespace {

using Builder = Molecule* (*)(Crystal&, const std::string&, const ScatteringPower*,
                              const ScatteringPower*, float);

// One row per builder, so a single loop can check each shape against the same rules. The counts go
// with how a shape is held: a row with angles has centre bonds only, while a row with zero angles
// has edge bonds as well.
struct Shape {
  const char* name;
  Builder build;
  int corners;
  std::size_t bonds;   // centre bonds first, then edges
  std::size_t angles;
  float angle;         // target of every angle
};

// Where there are no angles, bonds are corners plus edges: cube 8 + 12 = 20, icosahedron 12 + 30 =
// 42. Where there are angles, opposite corners are left out: the octahedron has 15 corner pairs,
// less 3 opposite ones, giving 12. The tetrahedron's target is 109.5 degrees in radians, slightly
// more than the exact acos(-1/3) = 1.9106332.
const Shape kShapes[] = {
    {"Tetrahedron", MakeTetrahedron, 4, 4, 6, 1.9111356f},
    {"Octahedron", MakeOctahedron, 6, 6, 12, 1.5707964f},
    {"SquarePlane", MakeSquarePlane, 4, 4, 4, 1.5707964f},
    {"Triangle", MakeTriangle, 3, 3, 3, 2.0943952f},
    {"Cube", MakeCube, 8, 20, 0, 0.f},
    {"AntiPrism", MakeAntiPrismTetragonal, 8, 24, 0, 0.f},
    {"Prism", MakePrismTrigonal, 6, 15, 0, 0.f},
    {"Icosahedron", MakeIcosahedron, 12, 42, 0, 0.f},
};

std::string Xml(const Molecule& mol) {
  std::ostringstream os;
  mol.XMLOutput(os, 0);
  return os.str();
}

}  // namespace

TEST(Polyhedra, ShapesRestraintsNamesAndXmlRoundTrip) {
  const float d = 2.f;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // Declared before the molecule, so it is destroyed after it.
    DrelTest::ChemCrystal c;
    std::unique_ptr<Molecule> mol(shape.build(c.crystal, shape.name, c.oxygen, c.carbon, d));
    // Fatal on mismatch, because the loops below index atoms up to shape.corners; the extra one is
    // the centre, atom 0.
    ASSERT_EQ(mol->GetNbComponent(), shape.corners + 1);
    EXPECT_EQ(mol->GetName(), shape.name);
    EXPECT_EQ(c.crystal.GetNbScatterer(), 0);  // the caller adds it
    EXPECT_EQ(mol->GetAtom(0).GetName(), "O");
    EXPECT_EQ(mol->GetAtom(0).GetX(), 0.f);
    for (int k = 1; k <= shape.corners; ++k) {
      const MolAtom& corner = mol->GetAtom(k);
      EXPECT_EQ(corner.GetName(), "C" + std::to_string(k));
      EXPECT_EQ(corner.GetScatteringPower(), c.carbon);
      // The tetrahedron's three-decimal constants put its corners within
      // 0.1 % of d; every other shape to single precision.
      EXPECT_NEAR(GetBondLength(mol->GetAtom(0), corner), d, shape.build == MakeTetrahedron ? 2e-3 : 1e-5);
    }
    ASSERT_EQ(mol->GetBondList().size(), shape.bonds);
    ASSERT_EQ(mol->GetBondAngleList().size(), shape.angles);
    EXPECT_TRUE(mol->GetDihedralAngleList().empty());
    // Bond order is part of what is checked. Bond k below shape.corners joins the centre to atom k
    // + 1, and edges follow. In the antiprism bonds 0-7 are centre bonds, 8-15 are edges that
    // start at their target, and 16-23 are the zigzag, whose excess at d = 2 must lie between
    // 0.040 and 0.048.
    for (std::size_t k = 0; k < shape.bonds; ++k) {
      const MolBond& b = *mol->GetBondList()[k];
      EXPECT_EQ(b.GetSigma(), 0.01f);
      EXPECT_EQ(b.GetDelta(), 0.05f);
      EXPECT_EQ(b.GetBondOrder(), 1.f);
      if (static_cast<int>(k) < shape.corners) {
        EXPECT_EQ(&b.GetAtom1(), &mol->GetAtom(0));
        EXPECT_EQ(&b.GetAtom2(), &mol->GetAtom(static_cast<long>(k) + 1));
        EXPECT_EQ(b.GetLength0(), d);
      } else if (shape.build == MakeAntiPrismTetragonal && k >= 16) {
        // The zigzag starts about 0.022 d longer than its target.
        EXPECT_NEAR(b.GetLength() - b.GetLength0(), 0.022 * d, 0.002 * d) << b.GetName();
      } else {
        EXPECT_NEAR(b.GetLength(), b.GetLength0(), 1e-5) << b.GetName();
      }
    }
    // The centre must be the middle atom, as the angle is measured there.
    for (const MolBondAngle* a : mol->GetBondAngleList()) {
      EXPECT_EQ(a->GetAngle0(), shape.angle);
      EXPECT_EQ(&a->GetAtom2(), &mol->GetAtom(0));
      EXPECT_EQ(a->GetSigma(), 0.01f);
      EXPECT_EQ(a->GetDelta(), 0.05f);
    }

    const std::string text = Xml(*mol);
    // Starts with an empty name, so an equal text proves that the name too came from the element.
    Molecule back(c.crystal, "");
    std::istringstream is(text);
    XMLVeskTag tag;
    is >> tag;
    // The start tag has to be consumed first: XMLInput receives it parsed and goes on from the
    // stream position just behind it.
    back.XMLInput(is, tag);
    EXPECT_EQ(Xml(back), text);
  }
}

TEST(Polyhedra, PartsOfTheShapes) {
  DrelTest::ChemCrystal c;
  std::unique_ptr<Molecule> tetra(MakeTetrahedron(c.crystal, "T", c.oxygen, c.carbon, 2.f));
  // With d = 2 these are 2 x 0.943 and 2 x -0.333, the rounded forms of sqrt(8)/3 and -1/3.
  EXPECT_FLOAT_EQ(tetra->GetAtom(2).GetY(), 1.886f);
  EXPECT_FLOAT_EQ(tetra->GetAtom(2).GetZ(), -0.666f);

  // No angle joins opposite corners of the octahedron.
  std::unique_ptr<Molecule> oct(MakeOctahedron(c.crystal, "O", c.oxygen, c.carbon, 1.5f));
  // An opposite pair would measure pi here instead of pi/2 and fail.
  for (const MolBondAngle* a : oct->GetBondAngleList())
    EXPECT_NEAR(GetBondAngle(a->GetAtom1(), a->GetAtom2(), a->GetAtom3()), M_PI / 2, 1e-6)
        << a->GetName();

  // Twelve corners: the last three names have two digits.
  std::unique_ptr<Molecule> ico(MakeIcosahedron(c.crystal, "I", c.oxygen, c.hydrogen, 1.5f));
  EXPECT_EQ(ico->GetAtom(12).GetName(), "H12");
  EXPECT_EQ(ico->GetBondList()[8]->GetName(), "O-H9");
  // Bonds 0-11 run from the centre, so index 12 is the first edge.
  EXPECT_EQ(ico->GetBondList()[12]->GetName(), "H1-H2");
  EXPECT_EQ(ico->GetBondList().back()->GetName(), "H10-H5");
}

TEST(Polyhedra, MissingScatteringPowerIsRefused) {
  SetSaveAllObjectsHook(nullptr);
  DrelTest::ChemCrystal c;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // Taken after the crystal exists, so only what the builders add would show.
    const int before = gScattererRegistry.GetNb();
    // One power is null at a time, so each argument's check has to work by itself.
    EXPECT_THROW(shape.build(c.crystal, "X", nullptr, c.carbon, 1.5f), VarnexException);
    EXPECT_THROW(shape.build(c.crystal, "X", c.oxygen, nullptr, 1.5f), VarnexException);
    EXPECT_EQ(gScattererRegistry.GetNb(), before);  // nothing half-built is left
  }
}
