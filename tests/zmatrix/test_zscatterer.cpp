// Z-matrix scatterers: rows and their checks, parameters, copies, global
// mode, coordinates and components.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "model/Molecule.h"
#include "model/ScatteringPowerSphere.h"
#include "zmatrix_support.h"

using namespace Varnex;
using ZTest::Position;
using ZTest::Vec;

namespace {

// The tests build small Z-matrices row by row inside a crystal and check what follows from the
// rows: the parameter list, the scattering components and the Cartesian coordinates. Expected
// values come from tables, closed formulas, distances and torsions measured back from the
// positions, or reference coordinates read from fixture files. Several tests read a result, change
// one input such as a length, a pivot, a lattice parameter or a scattering power, and read again,
// so a result kept from the first read would show up as stale. Console output is captured, either
// to keep the log quiet or to check its text.
constexpr float kPi = 3.14159265358979f;

class ZScattererTest : public ZTest::ZCrystal {};

// Expected attributes of one parameter. The scale turns the stored value into the human one, and
// for a periodic parameter max is also the expected period.
struct ParRow {
  const char* name;
  float min, max;
  bool limited, fixed, used, periodic;
  float scale;
  const char* type;
};

// Compares by position, so the order of the parameters is checked along with their attributes. The
// size check must be fatal because the loop indexes the table and the scatterer together; it
// leaves only this helper, and the calling test goes on.
void ExpectPars(const ZScatterer& z, const std::vector<ParRow>& table) {
  ASSERT_EQ(z.GetNbPar(), static_cast<long>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    const RefinablePar& p = z.GetParByIndex(static_cast<long>(i));
    const ParRow& e = table[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(p.GetName(), e.name);
    EXPECT_NEAR(p.GetMin(), e.min, 1e-5);
    EXPECT_NEAR(p.GetMax(), e.max, 1e-5);
    EXPECT_EQ(p.IsLimited(), e.limited);
    EXPECT_EQ(p.IsFixed(), e.fixed);
    EXPECT_EQ(p.IsUsed(), e.used);
    EXPECT_EQ(p.IsPeriodic(), e.periodic);
    if (e.periodic) {
      EXPECT_NEAR(p.GetPeriod(), e.max, 1e-5);
    }
    // Angles are stored in radians and shown in degrees: 1.91 * 57.29578 is about 109.43. Lengths,
    // positions and occupancies have scale 1.
    EXPECT_NEAR(p.GetHumanValue(), p.GetValue() * e.scale, 1e-4);
    EXPECT_EQ(p.GetType()->GetName(), e.type);
    EXPECT_EQ(p.GetDerivativeStep(), 1e-5f);  // absolute mode
  }
}

// Five rows, row 4 a dummy: the names, limits and flags of every parameter,
// when rows are added and when the list is rebuilt.
TEST_F(ZScattererTest, ParameterNamesAndLimits) {
  ZScatterer& z = NewZ();
  DrelTest::CoutCapture out;
  z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
  z.AddAtom("C1", Pow("C"), 0, 1.5f, 0, 0, 0, 0, 1);
  z.AddAtom("O2", Pow("O"), 1, 1.2f, 0, 2.f, 0, 0, 1);
  z.AddAtom("H3", Pow("H"), 2, 1.54f, 1, 1.91f, 0, 2.094f, 1);
  z.AddAtom("X4", nullptr, 3, 2.f, 2, 1.f, 1, 3.f, 1);
  // The logged line holds the row number, its bond, angle and dihedral rows, then the length and
  // the two angles in radians.
  EXPECT_NE(out.str().find("Added atom:3 : 2 : 1 : 0 : 1.54 : 1.91 : 2.094\n"),
            std::string::npos)
      << out.str();

  const float r = 57.29578f, T = 2 * kPi;
  const char *TX = "Translation along X", *TY = "Translation along Y", *TZ = "Translation along Z",
             *OC = "Occupancy", *OR = "Orientation", *BL = "BondLengths", *BA = "Bond Angles",
             *DA = "Dihedral Angles ";
  std::vector<ParRow> head = {
      {"x", 0, 1, false, false, true, true, 1, TX},  {"y", 0, 1, false, false, true, true, 1, TY},
      {"z", 0, 1, false, false, true, true, 1, TZ},  {"Occupancy", 0, 1, true, true, true, false, 1, OC},
      {"Phi", 0, T, false, false, true, true, r, OR}, {"Chi", 0, T, false, false, true, true, r, OR},
      {"Psi", 0, T, false, false, true, true, r, OR},
  };
  struct RowNames {
    const char *length, *angle, *dihed, *occ;
  };
  // Names are built from row numbers, not atom names: row 3 refers to 2, 1 and 0, which gives
  // Dihed3-2-1-0. The first rows still carry the unused references they were given, here 0.
  const RowNames names[5] = {{"Length0-0", "Angle0-0-0", "Dihed0-0-0-0", "Occupancy0"},
                             {"Length1-0", "Angle1-0-0", "Dihed1-0-0-0", "Occupancy1"},
                             {"Length2-1", "Angle2-1-0", "Dihed2-1-0-0", "Occupancy2"},
                             {"Length3-2", "Angle3-2-1", "Dihed3-2-1-0", "Occupancy3"},
                             {"Length4-3", "Angle4-3-2", "Dihed4-3-2-1", "Occupancy4"}};
  const float length[5] = {0, 1.5f, 1.2f, 1.54f, 2.f};
  auto table = [&](bool rebuilt) {
    std::vector<ParRow> t = head;
    for (int n = 0; n < 5; ++n) {
      // A row just added gets the fixed limits 1 to 5; a rebuild sets them 10% either side of the
      // current length. Length 1.5 then gives 1.35 to 1.65, and row 0 with length 0 gives 0 to 0.
      const float lmin = rebuilt ? 0.9f * length[n] : 1.f, lmax = rebuilt ? 1.1f * length[n] : 5.f;
      // The three internal coordinates exist for every row, but are marked used only where the
      // geometry needs them: a length from row 1, an angle from row 2, a dihedral from row 3.
      t.push_back({names[n].length, lmin, lmax, true, false, n >= 1, false, 1, BL});
      t.push_back({names[n].angle, 0, T, false, false, n >= 2, true, r, BA});
      t.push_back({names[n].dihed, 0, T, false, false, n >= 3, true, r, DA});
      // The rebuild leaves out the occupancy of dummy row 4, so the list shrinks from 7 + 5 * 4 =
      // 27 parameters to 26.
      if (!rebuilt || n != 4) t.push_back({names[n].occ, 0, 1, true, true, true, false, 1, OC});
    }
    return t;
  };
  {
    SCOPED_TRACE("as added");
    ExpectPars(z, table(false));
  }
  z.InitRefParList();
  {
    SCOPED_TRACE("rebuilt");
    ExpectPars(z, table(true));
  }
  // The parameters edit the rows' own values.
  z.GetPar("Length3-2")->SetValue(1.6f);
  // Reading through the row accessor after writing through the parameter shows that both reach the
  // same stored value.
  EXPECT_FLOAT_EQ(z.GetZBondLength(3), 1.6f);
}

// Row references: what each row may refer to, and the clear refusal.
TEST_F(ZScattererTest, RowReferencesAreChecked) {
  // The number of rows built beforehand is also the index of the row under test, so a reference is
  // in range only when it is below nbBefore.
  struct Case {
    int nbBefore, bond, angle, dihed;
    bool ok;
  };
  // Row 1 has just its bond checked, row 2 its bond and angle, later rows all three. Checked
  // references must be earlier rows and differ from each other. {2, 1, 0, 0} therefore passes
  // although the dihedral repeats the angle row, while {3, 2, 1, 1} is refused.
  const Case cases[] = {
      {0, 5, 7, 9, true},     // row 0 has no references to check
      {1, 0, 0, 0, true},     {1, 1, 0, 0, false},  {1, -1, 0, 0, false},
      {2, 0, 1, 0, true},     {2, 1, 0, 0, true},   {2, 0, 0, 0, false},
      {2, 1, 1, 0, false},    {2, 2, 0, 0, false},  {2, 0, 2, 0, false},
      {3, 2, 1, 0, true},     {3, 0, 2, 1, true},   {3, 3, 1, 0, false},  // itself
      {3, 2, 2, 0, false},    {3, 2, 1, 1, false},  {3, 2, 0, 2, false},
      {3, 2, 1, 4, false},    {3, -1, 1, 0, false}, {4, 3, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.nbBefore) + " refs " + std::to_string(c.bond) + "," +
                 std::to_string(c.angle) + "," + std::to_string(c.dihed));
    ZScatterer& z = NewZ("refs");
    DrelTest::CoutCapture quiet;
    // Builds a valid chain in which row k refers to k-1, k-2 and k-3. The fallback values for the
    // first rows stand where no reference is checked.
    for (int k = 0; k < c.nbBefore; ++k)
      z.AddAtom("C", Pow("C"), k >= 1 ? k - 1 : 0, 1.5f, k >= 2 ? k - 2 : 1, 1.9f,
                k >= 3 ? k - 3 : 0, 1.f, 1);
    // Taken before the attempt, so that a refused row which had already registered some of its
    // parameters would be noticed.
    const long nbPar = z.GetNbPar();
    if (c.ok) {
      EXPECT_NO_THROW(z.AddAtom("new", Pow("O"), c.bond, 1.5f, c.angle, 1.9f, c.dihed, 1.f, 1));
      EXPECT_EQ(z.GetNbZAtom(), c.nbBefore + 1);
    } else {
      try {
        z.AddAtom("new", Pow("O"), c.bond, 1.5f, c.angle, 1.9f, c.dihed, 1.f, 1);
        ADD_FAILURE() << "accepted";
      } catch (const VarnexException& e) {
        EXPECT_NE(std::string(e.what()).find("invalid references of row"), std::string::npos)
            << e.what();
      }
      // Nothing was added.
      EXPECT_EQ(z.GetNbZAtom(), c.nbBefore);
      EXPECT_EQ(z.GetNbPar(), nbPar);
      EXPECT_EQ(z.GetZAtomRegistry().GetNb(), c.nbBefore);
      EXPECT_EQ(z.GetNbComponent(), c.nbBefore);
    }
  }
}

// Dummy rows add no component; a copy has its own rows and the same
// parameter attributes; a row turned from dummy into an atom gets one.
TEST_F(ZScattererTest, ComponentsCopiesAndDummies) {
  ZScatterer& z = NewZ("src", 0.1f, 0.2f, 0.3f);
  {
    DrelTest::CoutCapture quiet;
    z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
    z.AddAtom("C1", Pow("C"), 0, 1.5f, 0, 0, 0, 0, 1);
    z.AddAtom("X2", nullptr, 1, 1.5f, 0, 1.9f, 0, 0, 1);
    z.AddAtom("O3", Pow("O"), 2, 1.4f, 1, 1.9f, 0, 1.f, 0.5f);
    z.AddAtom("H4", Pow("H"), 3, 1.f, 2, 1.9f, 1, 2.f, 1);
  }
  // Five rows less the dummy. Component indices skip the dummy, so component 2 is row 3 and
  // component 3 is row 4.
  ASSERT_EQ(z.GetNbComponent(), 4);
  EXPECT_EQ(z.GetComponentName(2), "O3");
  EXPECT_EQ(z.GetComponentName(3), "H4");
  z.SetOccupancy(0.8f);
  const ScatteringComponentList& list = z.GetScatteringComponentList();
  ASSERT_EQ(list.GetNbComponent(), 4);
  EXPECT_EQ(list(2).mpScattPow, Pow("O"));
  // A component's occupancy is the row's times the scatterer's: 0.5 * 0.8 = 0.4.
  EXPECT_FLOAT_EQ(list(2).mOccupancy, 0.4f);
  // Component 0 is the pivot row, at the scatterer's position.
  EXPECT_NEAR(list(0).mX, 0.1f, 1e-6);
  EXPECT_NEAR(list(0).mY, 0.2f, 1e-6);
  EXPECT_NEAR(list(0).mZ, 0.3f, 1e-6);

  // Changes a flag, a step and a limit away from what the rows were built with, so a copy that
  // merely added the rows again would differ from the source.
  z.GetPar("Length3-2")->SetIsFixed(true);
  z.GetPar("Phi")->SetGlobalOptStep(0.3f);
  z.GetPar("Dihed4-3-2-1")->SetHumanMax(300);
  ZScatterer* copy;
  {
    DrelTest::CoutCapture quiet;
    copy = z.CreateCopy();
  }
  mCrystal->AddScatterer(copy);
  ASSERT_EQ(copy->GetNbPar(), z.GetNbPar());
  for (long i = 0; i < z.GetNbPar(); ++i) {
    const RefinablePar &a = z.GetParByIndex(i), &b = copy->GetParByIndex(i);
    SCOPED_TRACE(a.GetName());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetValue(), b.GetValue());
    EXPECT_EQ(a.GetMin(), b.GetMin());
    EXPECT_EQ(a.GetMax(), b.GetMax());
    EXPECT_EQ(a.IsFixed(), b.IsFixed());
    EXPECT_EQ(a.IsLimited(), b.IsLimited());
    EXPECT_EQ(a.GetGlobalOptStep(), b.GetGlobalOptStep());
  }
  for (int i = 0; i < z.GetNbZAtom(); ++i) {
    EXPECT_NE(&z.GetZAtomRegistry().GetObj(i), &copy->GetZAtomRegistry().GetObj(i));
    // Each copied row must point back to the copy. A row still tied to the source would report its
    // changes to the wrong scatterer.
    EXPECT_EQ(&copy->GetZAtomRegistry().GetObj(i).GetZScatterer(), copy);
  }
  copy->GetPar("Length3-2")->SetIsFixed(false);
  copy->GetPar("Length3-2")->SetValue(1.45f);
  EXPECT_FLOAT_EQ(z.GetZBondLength(3), 1.4f);  // the source keeps its value

  // Dummy row 2 becomes an oxygen: five components, in row order.
  z.GetZAtomRegistry().GetObj(2).SetScatteringPower(Pow("O"));
  ASSERT_EQ(z.GetNbComponent(), 5);
  EXPECT_EQ(z.GetComponentName(2), "X2");
  EXPECT_EQ(z.GetScatteringComponentList().GetNbComponent(), 5);
  EXPECT_EQ(z.GetScatteringComponentList()(2).mpScattPow, Pow("O"));
  z.GetZAtomRegistry().GetObj(2).SetScatteringPower(nullptr);
  EXPECT_EQ(z.GetScatteringComponentList().GetNbComponent(), 4);
}

// Ignores the scatterer it is given and allocates a new power on every call.
ScatteringPower* SphereFactory(const ZScatterer&) { return new ScatteringPowerSphere(); }

// The global mode needs the orientation-averaged power: refused without a
// factory, one component with it, and back.
TEST_F(ZScattererTest, GlobalModeThroughFactory) {
  ZScatterer& z = Chain(4, "global");
  // The factory is static and shared by every scatterer, so it is cleared first instead of relying
  // on what an earlier test left.
  ZScatterer::SetGlobalScatteringPowerFactory(nullptr);
  try {
    z.SetUseGlobalScatteringPower(true);
    ADD_FAILURE() << "accepted without factory";
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos) << e.what();
  }
  // The refused switch must leave the scatterer as it was: mode off and one component per atom.
  EXPECT_FALSE(z.IsUsingGlobalScatteringPower());
  EXPECT_EQ(z.GetNbComponent(), 4);
  EXPECT_EQ(z.GetScatteringComponentList().GetNbComponent(), 4);

  ZScatterer::SetGlobalScatteringPowerFactory(&SphereFactory);
  // Changed before the mode is switched on, so that the limits checked at the end can tell a
  // rebuild round the current length (1.44 to 1.76) from older limits.
  z.GetPar("Length2-1")->SetValue(1.6f);
  z.SetUseGlobalScatteringPower(true);
  EXPECT_EQ(z.GetNbComponent(), 1);
  const ScatteringComponentList& list = z.GetScatteringComponentList();
  ASSERT_EQ(list.GetNbComponent(), 1);
  EXPECT_EQ(list(0).mpScattPow, z.GetGlobalScatteringPower());
  EXPECT_FLOAT_EQ(list(0).mX, 0.3f);
  {
    DrelTest::CoutCapture quiet;
    // The references 3, 2, 1 would be valid for row 4; the refusal comes from the global mode
    // alone.
    EXPECT_THROW(z.AddAtom("C", Pow("C"), 3, 1.5f, 2, 1.9f, 1, 1.f, 1), VarnexException);
  }
  z.SetUseGlobalScatteringPower(false);
  ZScatterer::SetGlobalScatteringPowerFactory(nullptr);
  EXPECT_EQ(z.GetGlobalScatteringPower(), nullptr);
  EXPECT_EQ(z.GetScatteringComponentList().GetNbComponent(), 4);
  EXPECT_NEAR(z.GetPar("Length2-1")->GetMin(), 0.9f * 1.6f, 1e-5);
  EXPECT_NEAR(z.GetPar("Length2-1")->GetMax(), 1.1f * 1.6f, 1e-5);
}

// ---------------------------------------------------------------------------
// Coordinates

// The first three rows, the orientation and the pivot.
TEST_F(ZScattererTest, FirstRowsOrientationAndPivot) {
  ZScatterer& one = NewZ("one", 0.5f, 0.5f, 0.5f);
  {
    DrelTest::CoutCapture quiet;
    one.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
  }
  one.SetPhi(1.f);
  one.SetChi(2.f);
  // Position 0.5 on each axis lands at 5, 5.5 and 6, which corresponds to cell edges 10, 11 and
  // 12. The single row is the pivot, so the angles set above must not move it.
  EXPECT_NEAR(one.GetZAtomX(0), 5.f, 1e-5);
  EXPECT_NEAR(one.GetZAtomY(0), 5.5f, 1e-5);
  EXPECT_NEAR(one.GetZAtomZ(0), 6.f, 1e-5);

  const float L1 = 1.5f, L2 = 1.3f, t = 1.9f;
  // Row 2 may hang on either earlier row, with the angle row being the other one.
  for (int bond : {0, 1}) {
    ZScatterer& z = NewZ("three");
    {
      DrelTest::CoutCapture quiet;
      z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
      z.AddAtom("C1", Pow("C"), 0, L1, 0, 0, 0, 0, 1);
      z.AddAtom("O2", Pow("O"), bond, L2, 1 - bond, t, 0, 0, 1);
    }
    // The angle is measured at the bond row from the direction of the angle row. On row 0 that
    // direction is +x, giving 1.3 * cos(1.9) = -0.42; on row 1 it is -x, giving 1.5 + 0.42 = 1.92.
    const float x2 = bond == 0 ? L2 * std::cos(t) : L1 - L2 * std::cos(t);
    EXPECT_NEAR(z.GetZAtomX(1), L1, 1e-5);
    EXPECT_NEAR(z.GetZAtomY(1), 0, 1e-5);
    EXPECT_NEAR(z.GetZAtomX(2), x2, 1e-5);
    EXPECT_NEAR(z.GetZAtomY(2), L2 * std::sin(t), 1e-5);
    EXPECT_NEAR(z.GetZAtomZ(2), 0, 1e-5);
    z.SetPsi(kPi / 2);  // about x: y goes to z
    EXPECT_NEAR(z.GetZAtomX(2), x2, 1e-5);
    EXPECT_NEAR(z.GetZAtomY(2), 0, 1e-5);
    EXPECT_NEAR(z.GetZAtomZ(2), L2 * std::sin(t), 1e-5);

    // A new pivot moves every row by the same vector.
    const Vec p0 = Position(z, 0), p2 = Position(z, 2);
    // The new pivot row takes over the scatterer's position, here the origin, while the
    // differences between rows stay as they were.
    z.SetPivotAtom(2);
    const Vec q0 = Position(z, 0), q2 = Position(z, 2);
    EXPECT_NEAR(q2.x, 0, 1e-5);
    EXPECT_NEAR(q2.y, 0, 1e-5);
    EXPECT_NEAR(q2.z, 0, 1e-5);
    EXPECT_NEAR(q0.x - q2.x, p0.x - p2.x, 1e-5);
    EXPECT_NEAR(q0.z - q2.z, p0.z - p2.z, 1e-5);
  }
  // This scatterer has a single row, so index 1 is out of range.
  EXPECT_THROW(one.SetPivotAtom(1), VarnexException);
}

// Later rows: length, angle and signed torsion as asked, also with the bond
// along z (the exchanged axes) and with cis and trans dihedrals; angles 0 and
// pi put the row on the line through its bond and angle rows.
TEST_F(ZScattererTest, LaterRowsMeetTheirInternalCoordinates) {
  struct Orientation {
    float phi, chi, psi;
  };
  const Orientation orientations[] = {{0, 0, 0}, {0.3f, 1.1f, -0.4f}, {0, kPi / 2, 0}};
  const float dihedrals[] = {0.f, kPi, 1.f, -1.f, 2.5f, -2.9f, kPi / 2};
  for (const Orientation& o : orientations)
    for (float tau : dihedrals) {
      SCOPED_TRACE("chi " + std::to_string(o.chi) + " tau " + std::to_string(tau));
      ZScatterer& z = NewZ("geom");
      z.SetPhi(o.phi);
      z.SetChi(o.chi);
      z.SetPsi(o.psi);
      {
        DrelTest::CoutCapture quiet;
        z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
        z.AddAtom("C1", Pow("C"), 0, 1.5f, 0, 0, 0, 0, 1);
        z.AddAtom("C2", Pow("C"), 1, 1.4f, 0, 2.f, 0, 0, 1);
        // Bond row 0, angle row 1: with chi = pi/2 the bond 0-1 lies along z.
        z.AddAtom("O3", Pow("O"), 0, 1.3f, 1, 1.8f, 2, tau, 1);
        // Hangs on row 3, so it also tests a row placed from a computed one, with a torsion of its
        // own: tau = 1 gives -0.5.
        z.AddAtom("H4", Pow("H"), 3, 1.1f, 0, 2.1f, 1, -tau + 0.5f, 1);
      }
      // Repeats the references and values of the two AddAtom calls above as row, bond, angle and
      // dihedral; the two must be changed together.
      const struct {
        int j, b, a, d;
        float l, t, tau;
      } rows[] = {{3, 0, 1, 2, 1.3f, 1.8f, tau}, {4, 3, 0, 1, 1.1f, 2.1f, -tau + 0.5f}};
      for (const auto& r : rows) {
        const Vec j = Position(z, r.j), b = Position(z, r.b), a = Position(z, r.a),
                  d = Position(z, r.d);
        EXPECT_NEAR(ZTest::Distance(j, b), r.l, 1e-5);
        EXPECT_NEAR(ZTest::Angle(j, b, a), r.t, 2e-5);
        // Torsions are compared modulo a full turn. With tau = -2.9 row 4 asks for 3.4, which is
        // the same angle as -2.883, and a plain subtraction would report a difference of 2 pi.
        EXPECT_NEAR(ZTest::AngleDiff(ZTest::Torsion(j, b, a, d), r.tau), 0, 5e-5);
      }
    }
  for (float theta : {0.f, kPi}) {
    ZScatterer& z = NewZ("line");
    {
      DrelTest::CoutCapture quiet;
      z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
      z.AddAtom("C1", Pow("C"), 0, 1.5f, 0, 0, 0, 0, 1);
      z.AddAtom("C2", Pow("C"), 1, 1.4f, 0, 2.f, 0, 0, 1);
      // With the angle at 0 or pi the dihedral has no influence on the position, so its value of 1
      // is arbitrary.
      z.AddAtom("N3", Pow("N"), 1, 1.2f, 2, theta, 0, 1.f, 1);
    }
    const Vec b = Position(z, 1), a = Position(z, 2), j = Position(z, 3);
    const Vec u = ZTest::Sub(a, b), w = ZTest::Sub(j, b);
    // Scales the bond-to-angle vector, 1.4 long, to the new bond of 1.2, with the sign taken from
    // the cosine: about 0.857 for angle 0, and -0.857 for pi, on the far side of the bond row.
    const double s = std::cos(theta) * 1.2 / ZTest::Norm(u);
    EXPECT_NEAR(w.x, s * u.x, 1e-5);
    EXPECT_NEAR(w.y, s * u.y, 1e-5);
    EXPECT_NEAR(w.z, s * u.z, 1e-5);
  }
}

// Coordinates and components follow the cell: a new lattice parameter moves
// the group (its position is fractional) and refreshes the fractional
// components, though no parameter of the scatterer changed.
TEST_F(ZScattererTest, CoordinatesFollowTheLattice) {
  ZScatterer& z = Chain(4);
  const Vec before = Position(z, 2);
  // Read before the cell changes so that both the coordinates and the component list have been
  // computed once; the second reads would expose values that were not refreshed.
  const float fx = z.GetScatteringComponentList()(2).mX;
  RefinablePar* a = mCrystal->GetPar("a");
  ASSERT_NE(a, nullptr);
  a->SetValue(12.f);
  const Vec after = Position(z, 2);
  EXPECT_NEAR(after.x - before.x, 0.3 * 2.0, 1e-4);  // row 0 at x = 0.3 * a
  const float fx2 = z.GetScatteringComponentList()(2).mX;
  // Distances inside the group stay in length units, so the fraction changes: an atom d away from
  // row 0 along x goes from 0.3 + d/10 to 0.3 + d/12.
  EXPECT_NEAR(fx2, after.x / 12.0, 1e-5);
  EXPECT_NE(fx, fx2);
}

// A degenerate Z-matrix is an error outside a run; inside one it is reported
// once and makes the configuration too costly to keep.
TEST_F(ZScattererTest, DegenerateZMatrix) {
  ZScatterer& z = Degenerate("degenerate");
  try {
    // Row 3 is placed from the direction between rows 1 and 2, which does not exist when the two
    // coincide.
    z.GetZAtomX(3);
    ADD_FAILURE() << "no error";
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("two atoms (C1 and C2) have the same coordinates"),
              std::string::npos)
        << e.what();
  }
  // From here on a degenerate geometry is answered with a cost instead of an exception, and
  // coordinates must still come out finite.
  z.EnterOptimization();
  DrelTest::CoutCapture out;
  EXPECT_GE(z.GetLogLikelihood(), ZScatterer::kDegenerateCost);
  EXPECT_TRUE(std::isfinite(z.GetZAtomX(3)));
  z.GetPar("Dihed3-1-2-0")->SetValue(2.f);  // still degenerate: no second report
  EXPECT_GE(z.GetLogLikelihood(), ZScatterer::kDegenerateCost);
  size_t first = out.str().find("have the same coordinates");
  ASSERT_NE(first, std::string::npos);
  // Searching again from just past the first match proves that the report was written exactly
  // once, although the geometry changed and was evaluated again.
  EXPECT_EQ(out.str().find("have the same coordinates", first + 1), std::string::npos);
  // Opening this angle moves C2 away from C1. The cost and the flag must both clear while the
  // scatterer is still in optimisation mode.
  z.GetPar("Angle2-0-1")->SetValue(1.9f);
  EXPECT_EQ(z.GetLogLikelihood(), 0.f);
  EXPECT_FALSE(z.IsDegenerate());
  z.LeaveOptimization();
}

// Coordinates of Z-matrices written by Open Babel agree with the Cartesian
// coordinates Open Babel computes from the same Z-matrix: every distance
// within 2e-3 A, and the same hand at alanine's chiral carbon.
TEST_F(ZScattererTest, AgreesWithOpenBabel) {
  for (const char* name : {"alanine", "acetonitrile", "cyclohexanol"}) {
    SCOPED_TRACE(name);
    const std::vector<Vec> ref = ZTest::ReadXYZ(ZTest::FixturePath(std::string(name) + ".xyz"));
    std::ifstream in(ZTest::FixturePath(std::string(name) + ".fhz"));
    ASSERT_TRUE(in) << "fixture missing";
    ZScatterer& z = NewZ(name, 0.2f, 0.7f, 0.1f);
    // An arbitrary orientation and position are harmless here, because distances and the sign of a
    // chiral volume do not change under rotation or translation.
    z.SetPhi(0.7f);
    z.SetChi(2.3f);
    z.SetPsi(-1.2f);
    {
      DrelTest::CoutCapture quiet;
      z.ImportFenskeHallZMatrix(in);
    }
    ASSERT_EQ(static_cast<size_t>(z.GetNbZAtom()), ref.size());
    double worst = 0;
    // Compares each pair by index, so both fixtures must list the atoms in the same order. Only
    // the largest deviation is kept and checked once after the loops.
    for (int i = 0; i < z.GetNbZAtom(); ++i)
      for (int j = i + 1; j < z.GetNbZAtom(); ++j) {
        const double d = ZTest::Distance(Position(z, i), Position(z, j));
        worst = std::max(worst, std::fabs(d - ZTest::Distance(ref[i], ref[j])));
      }
    EXPECT_LT(worst, 2e-3);
    // Distances alone cannot tell a molecule from its mirror image, so the sign of the volume
    // spanned at the chiral carbon is compared as well.
    if (std::string(name) == "alanine") {
      const double v = ZTest::ChiralVolume(Position(z, 1), Position(z, 0), Position(z, 2),
                                           Position(z, 3));
      const double vRef = ZTest::ChiralVolume(ref[1], ref[0], ref[2], ref[3]);
      // A reference volume near zero would make the sign comparison below meaningless.
      EXPECT_GT(std::fabs(vRef), 0.5);
      EXPECT_GT(v * vRef, 0) << v << " " << vRef;
    }
  }
}

// The molecule measures the same signed dihedral on the Z-matrix's atoms.
TEST_F(ZScattererTest, DihedralConventionSharedWithMolecule) {
  ZScatterer& z = Chain(10, "shared");
  z.SetChi(0.8f);
  auto* mol = new Molecule(*mCrystal, "copy");
  mCrystal->AddScatterer(mol);
  {
    DrelTest::CoutCapture quiet;
    // Atoms are added in row order, so atom index and row index agree; the lookups below depend on
    // this.
    for (int i = 0; i < z.GetNbZAtom(); ++i)
      mol->AddAtom(z.GetZAtomX(i), z.GetZAtomY(i), z.GetZAtomZ(i), Pow("C"), "A" + std::to_string(i));
  }
  // Starts at row 3, the first row that has a dihedral.
  for (int j = 3; j < z.GetNbZAtom(); ++j) {
    const float measured = GetDihedralAngle(mol->GetAtom(j), mol->GetAtom(z.GetZBondAtom(j)),
                                            mol->GetAtom(z.GetZAngleAtom(j)),
                                            mol->GetAtom(z.GetZDihedralAngleAtom(j)));
    EXPECT_NEAR(ZTest::AngleDiff(measured, z.GetZDihedralAngle(j)), 0, 1e-4) << j;
  }
}

TEST_F(ZScattererTest, PovRayLine) {
  ZScatterer& z = Chain(3, "ring");
  std::ostringstream os;
  z.POVRayDescription(os, true);
  // The whole output is compared: even with three atoms and the flag set to true, just the header
  // line is written.
  EXPECT_EQ(os.str(), "// Description of ZScatterer :ring\n");
}

}  // namespace
