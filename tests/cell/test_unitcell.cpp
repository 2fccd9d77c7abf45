// Unit cell: lattice parameters, constraints by the space group, matrices
// (checked against gemmi) and impossible cells.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/VarnexException.h"
#include "gemmi_fixture.h"
#include "model/UnitCell.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

const double kDeg = M_PI / 180;

// A cell, with the console output of its construction swallowed.
std::unique_ptr<UnitCell> MakeCell() {
  DrelTest::CoutCapture capture;
  return std::make_unique<UnitCell>();
}

void Init(UnitCell& cell, double a, double b, double c, double alphaDeg, double betaDeg,
          double gammaDeg, const std::string& symbol) {
  DrelTest::CoutCapture capture;
  cell.Init(a, b, c, alphaDeg * kDeg, betaDeg * kDeg, gammaDeg * kDeg, symbol, "cell");
}

std::string Matrix(const float* m) {
  std::ostringstream s;
  for (int i = 0; i < 9; ++i) s << m[i] << (i % 3 == 2 ? "; " : " ");
  return s.str();
}

}  // namespace

TEST(UnitCell, NewCell) {
  const auto cell = MakeCell();
  EXPECT_EQ(cell->GetClassName(), "UnitCell");
  EXPECT_EQ(cell->GetSpaceGroup().GetName(), "P1");
  const double expected[6] = {10, 11, 12, 95.73, 101.46, 107.19};
  const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  ASSERT_EQ(cell->GetNbPar(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_NEAR(cell->LatticePar(i) / (i < 3 ? 1 : kDeg), expected[i], 0.01);
    const RefinablePar& par = cell->GetParByIndex(i);
    EXPECT_EQ(par.GetName(), names[i]);
    EXPECT_TRUE(par.IsFixed());
    EXPECT_TRUE(par.IsUsed());
    EXPECT_TRUE(par.IsLimited());
    EXPECT_FALSE(par.IsPeriodic());
    EXPECT_NEAR(par.GetHumanValue(), expected[i], 0.01);  // angles shown in degrees
    EXPECT_FLOAT_EQ(par.GetDerivativeStep(), 1e-4f);
    EXPECT_FLOAT_EQ(par.GetGlobalOptStep(), i < 3 ? 0.99f : 0.025f);
    const RefParType* kind = i < 3 ? gRefParTypeUnitCellLength : gRefParTypeUnitCellAngle;
    EXPECT_EQ(par.GetType(), kind);
    EXPECT_TRUE(par.GetType()->IsDescendantFromOrSameAs(gRefParTypeUnitCell));
  }
  EXPECT_EQ(gRefParTypeUnitCellLength->GetName(), "Length");
  EXPECT_EQ(gRefParTypeUnitCellAngle->GetName(), "Angle");
  EXPECT_EQ(gRefParTypeUnitCell->GetName(), "Unit Cell");
  EXPECT_EQ(gRefParTypeUnitCell->GetParent(), static_cast<const RefParType*>(gRefParTypeCrystal));
  EXPECT_EQ(gRefParTypeCrystal->GetName(), "Crystal");
  EXPECT_EQ(gRefParTypeCrystal->GetParent(), static_cast<const RefParType*>(gRefParTypeVarnex));

  ASSERT_EQ(cell->GetNbOption(), 1);
  const RefObjOpt& opt = cell->GetOption(0);
  EXPECT_EQ(opt.GetName(), "Constrain Lattice to SpaceGroup Symmetry");
  EXPECT_EQ(opt.GetChoice(), 0);
  EXPECT_EQ(opt.GetChoiceName(0), "Yes (Default)");
  EXPECT_EQ(opt.GetChoiceName(1), "No (Allow Crystallographic Pseudo-Symmetry)");

  for (int bad : {-1, 6}) EXPECT_THROW(cell->LatticePar(bad), VarnexException) << bad;
}

// The lattice each crystal family allows, from one input a = 5, b = 7, c = 9,
// alpha = 80, beta = 85, gamma = 95: the stored values after Init, the values
// LatticePar gives, and the parameters left in use.
TEST(UnitCell, LatticeConstraints) {
  struct Case {
    const char* symbol;
    double expected[6];
    const char* used;  // one flag per parameter
  };
  const Case cases[] = {
      {"P -1", {5, 7, 9, 80, 85, 95}, "111111"},
      {"P 21 1 1", {5, 7, 9, 80, 90, 90}, "111100"},
      {"P 1 21/c 1", {5, 7, 9, 90, 85, 90}, "111010"},
      {"P 1 1 21/b", {5, 7, 9, 90, 90, 95}, "111001"},
      {"P n m a", {5, 7, 9, 90, 90, 90}, "111000"},
      {"I 41/a m d:2", {5, 5, 9, 90, 90, 90}, "101000"},
      {"P 63/m m c", {5, 5, 9, 90, 90, 120}, "101000"},
      {"R -3 c", {5, 5, 9, 90, 90, 120}, "101000"},
      {"R -3 c:R", {5, 5, 5, 80, 80, 80}, "100100"},
      {"F d -3 m:2", {5, 5, 5, 90, 90, 90}, "100000"},
      {" P 2x (0 3 0)", {5, 7, 9, 80, 85, 95}, "111111"},  // number 0: unconstrained
  };
  const auto cell = MakeCell();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    Init(*cell, 5, 7, 9, 80, 85, 95, c.symbol);
    ASSERT_EQ(cell->GetSpaceGroup().GetName(), c.symbol);
    ASSERT_EQ(cell->GetNbPar(), 6);
    for (int i = 0; i < 6; ++i) {
      const double unit = i < 3 ? 1 : kDeg;
      EXPECT_NEAR(cell->LatticePar(i) / unit, c.expected[i], 1e-4) << i;
      EXPECT_NEAR(cell->GetParByIndex(i).GetValue() / unit, c.expected[i], 1e-4) << i;
      EXPECT_EQ(cell->GetParByIndex(i).IsUsed(), c.used[i] == '1') << i;
    }
  }

  // Without the constraint nothing is tied or fixed, whatever the group.
  {
    DrelTest::CoutCapture capture;
    cell->GetOption(0).SetChoice(1);
  }
  Init(*cell, 5, 7, 9, 80, 85, 95, "F d -3 m:2");
  const double input[6] = {5, 7, 9, 80, 85, 95};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(cell->LatticePar(i) / (i < 3 ? 1 : kDeg), input[i], 1e-4) << i;
    EXPECT_TRUE(cell->GetParByIndex(i).IsUsed()) << i;
  }
}

// Moving a of a tetragonal cell: LatticePar(1) follows at once, the stored b
// (and what Print writes) only at the next Init.
TEST(UnitCell, TiedParameterFollowsAtOnce) {
  const auto cell = MakeCell();
  Init(*cell, 5, 7, 9, 90, 90, 90, "P 4/m m m");
  std::ostringstream before;
  cell->Print(before);
  EXPECT_EQ(before.str(),
            "UnitCell : cell(P 4/m m m)\n"
            "    Cell dimensions :  5.00000    5.00000    9.00000   90.00000   90.00000   "
            "90.00000 \n");

  const RefinableObjClock lattice = cell->GetClockLatticePar();
  const RefinableObjClock metric = cell->GetClockMetricMatrix();
  cell->GetPar("a")->SetValue(6);
  EXPECT_TRUE(cell->GetClockLatticePar() > lattice);
  EXPECT_FLOAT_EQ(cell->LatticePar(1), 6);
  EXPECT_FLOAT_EQ(cell->GetOrthMatrix()(1, 1), 6);
  EXPECT_TRUE(cell->GetClockMetricMatrix() > metric);
  std::ostringstream after;
  cell->Print(after);
  EXPECT_NE(after.str().find(" 6.00000    5.00000 "), std::string::npos) << after.str();

  // Init rewrites the stored lattice and tells position caches about it.
  const RefinableObjClock beforeInit = cell->GetClockLatticePar();
  Init(*cell, 6, 6, 9, 90, 90, 90, "P 4/m m m");
  EXPECT_TRUE(cell->GetClockLatticePar() > beforeInit);
  EXPECT_FLOAT_EQ(cell->GetParByIndex(1).GetValue(), 6);
}

// Orthogonalisation, fractionalisation and B matrices of random triclinic and
// constrained cells, against gemmi (B as the upper-triangular factor of the
// reciprocal metric tensor). Tolerance 1e-5, absolute, for lengths 3-30 A.
TEST(UnitCellGemmi, MatricesOfRandomCells) {
  const auto cell = MakeCell();
  for (const auto& c : CellFixture::kCellCases) {
    SCOPED_TRACE(c.symbol);
    Init(*cell, c.par[0], c.par[1], c.par[2], c.par[3], c.par[4], c.par[5], c.symbol);
    ASSERT_TRUE(cell->IsCellValid());
    const VeskMatrix<float>& orth = cell->GetOrthMatrix();
    const VeskMatrix<float>& b = cell->GetBMatrix();
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(orth(i), c.orth[i], 1e-5) << i << ": " << Matrix(orth.data());
      EXPECT_NEAR(b(i), c.b[i], 1e-5) << i << ": " << Matrix(b.data());
    }
    // The conversions use the matrices and their inverses, column by column.
    for (int j = 0; j < 3; ++j) {
      float e[3] = {0, 0, 0};
      e[j] = 1;
      float o[3] = {e[0], e[1], e[2]};
      cell->FractionalToOrthonormalCoords(o[0], o[1], o[2]);
      float f[3] = {e[0], e[1], e[2]};
      cell->OrthonormalToFractionalCoords(f[0], f[1], f[2]);
      float r[3] = {e[0], e[1], e[2]};
      cell->MillerToOrthonormalCoords(r[0], r[1], r[2]);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(o[i], c.orth[3 * i + j], 1e-5);
        EXPECT_NEAR(f[i], c.frac[3 * i + j], 1e-5);
        EXPECT_NEAR(r[i], c.b[3 * i + j], 1e-5);
      }
      cell->OrthonormalToMillerCoords(r[0], r[1], r[2]);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], e[i], 1e-5);
    }
  }
}

TEST(UnitCell, UnitCubeMatricesAreTheIdentity) {
  const auto cell = MakeCell();
  Init(*cell, 1, 1, 1, 90, 90, 90, "P 1");
  for (int i = 0; i < 9; ++i) {
    const float id = i % 4 == 0 ? 1.f : 0.f;
    EXPECT_NEAR(cell->GetOrthMatrix()(i), id, 1e-6);
    EXPECT_NEAR(cell->GetBMatrix()(i), id, 1e-6);
  }
  float x = 0.5f, y = 0.5f, z = 0.5f;
  cell->FractionalToOrthonormalCoords(x, y, z);
  EXPECT_NEAR(x, 0.5f, 1e-6);
  cell->OrthonormalToFractionalCoords(x, y, z);
  EXPECT_NEAR(z, 0.5f, 1e-6);
}

// Angles that admit no cell (a random move can make them): the last valid
// matrices stay, the cell says it is invalid, nothing throws; a valid lattice
// brings it back.
TEST(UnitCell, ImpossibleCellKeepsTheLastValidMatrices) {
  const auto cell = MakeCell();
  Init(*cell, 5, 6, 7, 80, 85, 95, "P 1");
  ASSERT_TRUE(cell->IsCellValid());
  const VeskMatrix<float> orth = cell->GetOrthMatrix();
  const VeskMatrix<float> b = cell->GetBMatrix();
  const RefinableObjClock metric = cell->GetClockMetricMatrix();

  for (const char* name : {"alpha", "beta", "gamma"}) {
    RefinablePar* par = cell->GetPar(name);
    ASSERT_NE(par, nullptr);
    par->SetIsFixed(false);
    par->SetValue(2.9f);
  }
  const auto useCell = [&] {
    EXPECT_FALSE(cell->IsCellValid());
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(cell->GetOrthMatrix()(i), orth(i));
      EXPECT_EQ(cell->GetBMatrix()(i), b(i));
    }
    float x = 0.1f, y = 0.2f, z = 0.3f;
    cell->FractionalToOrthonormalCoords(x, y, z);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
    cell->OrthonormalToFractionalCoords(x, y, z);
    EXPECT_NEAR(x, 0.1f, 1e-5);
    std::ostringstream os;
    cell->Print(os);
  };
  EXPECT_NO_THROW(useCell());
  EXPECT_FALSE(cell->GetClockMetricMatrix() > metric);  // nothing was recomputed

  // Random moves of the freed angles never throw either.
  for (int i = 0; i < 200; ++i) {
    cell->ClearRandomMoveDone();
    EXPECT_NO_THROW(cell->GlobalOptRandomMove(10, gRefParTypeUnitCellAngle));
    EXPECT_NO_THROW(cell->IsCellValid());
  }

  for (const char* name : {"alpha", "beta", "gamma"}) cell->GetPar(name)->SetValue(1.5f);
  EXPECT_TRUE(cell->IsCellValid());
  EXPECT_TRUE(cell->GetClockMetricMatrix() > metric);
  EXPECT_NEAR(cell->GetOrthMatrix()(0, 0), 5, 1e-5);

  // Init with impossible angles behaves the same.
  EXPECT_NO_THROW(Init(*cell, 5, 6, 7, 166, 166, 166, "P 1"));
  EXPECT_FALSE(cell->IsCellValid());
}

// Angles are between edges: outside the open interval 0-180 degrees no
// cell has them, even where their sine and cosine would pass.
TEST(UnitCell, AnglesOutsideZeroToOneEightyAreImpossible) {
  struct Case {
    double alpha, beta, gamma;
    bool valid;
  };
  for (const Case& c : {Case{90, 90, 90, true}, Case{1, 90, 90, true}, Case{90, 179, 90, true},
                        Case{400, 90, 90, false}, Case{90, 180, 90, false},
                        Case{90, 90, 0, false}, Case{-80, 90, 90, false},
                        Case{90, 90, 360 + 80, false}, Case{90, 90, -100, false}}) {
    SCOPED_TRACE(testing::Message() << c.alpha << " " << c.beta << " " << c.gamma);
    const auto cell = MakeCell();
    Init(*cell, 5, 6, 7, c.alpha, c.beta, c.gamma, "P 1");
    EXPECT_EQ(cell->IsCellValid(), c.valid);
  }
}

// A number that is not finite is refused before anything changes: the
// stored lattice, the group and the name stay.
TEST(UnitCell, InitRefusesNonFiniteValuesAndKeepsTheCell) {
  const float nan = std::nanf(""), inf = INFINITY;
  for (int i = 0; i < 6; ++i)
    for (const float bad : {nan, inf, -inf}) {
      SCOPED_TRACE(testing::Message() << "parameter " << i << " = " << bad);
      const auto cell = MakeCell();
      Init(*cell, 5, 6, 7, 80, 85, 95, "P 1");
      float v[6] = {8, 9, 10, 1.5f, 1.6f, 1.7f};
      v[i] = bad;
      DrelTest::CoutCapture capture;
      try {
        cell->Init(v[0], v[1], v[2], v[3], v[4], v[5], "P 1 21/c 1", "other");
        ADD_FAILURE() << "accepted";
      } catch (const VarnexException& e) {
        EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos);
      }
      EXPECT_EQ(cell->GetName(), "cell");
      EXPECT_EQ(cell->GetSpaceGroup().GetSpaceGroupNumber(), 1);
      const float expected[6] = {5, 6, 7, static_cast<float>(80 * kDeg),
                                 static_cast<float>(85 * kDeg), static_cast<float>(95 * kDeg)};
      for (int k = 0; k < 6; ++k) EXPECT_EQ(cell->LatticePar(k), expected[k]) << k;
      EXPECT_TRUE(cell->IsCellValid());
    }
}
