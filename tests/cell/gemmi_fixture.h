#ifndef DREL_TESTS_CELL_GEMMI_FIXTURE_H
#define DREL_TESTS_CELL_GEMMI_FIXTURE_H
// Reference data computed with gemmi by tools/gen_cell_fixture.py.
namespace CellFixture {

struct AbsenceCase {
  const char* symbol;  // Hermann-Mauguin symbol, with its extension
  const char* hall;    // gemmi's Hall symbol (no leading blank)
  int number;
  const char* bits;    // absence bits, hex
};

struct PositionCase {
  const char* symbol;
  int nbPositions;
  int nbCentring;
  int centric;
  int number;
  double xyz[192 * 3];
};

struct AsuCase {
  int number;
  double boxFloat[3];
  double boxDouble[3];
};

struct CellCase {
  const char* symbol;
  double par[6];  // A and degrees, before the constraints
  double orth[9];
  double frac[9];
  double b[9];
};

#include "gemmi_fixture.inc"

}  // namespace CellFixture

#endif
