/*
 * Imports the input over a small known map and compares grids as text: before and after a refusal,
 * and between an accepted map and one read back from it. Accepted grids of moderate size then go
 * on to the iso-surface. The checks run from sizes to values to triangles, so the loops and the
 * mean rest on sizes already checked.
 */
#include "fuzz/grd_fuzz_input.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "maps/FourierMapGrd.h"
#include "model/UnitCell.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) { FuzzFail("fuzz_grd", what, detail); }

// Nine significant digits are enough for a float to read back as the same value, so equal texts
// stand for equal grids. The last index runs fastest.
std::string Write(const Varnex::UnitCellMapImport& map) {
  std::ostringstream os;
  os.precision(9);
  os << "written back\n0 0 0 0 0 0\n" << map.GetNbX() << " " << map.GetNbY() << " " << map.GetNbZ() << "\n";
  for (int i = 0; i < map.GetNbX(); ++i)
    for (int j = 0; j < map.GetNbY(); ++j)
      for (int k = 0; k < map.GetNbZ(); ++k) os << map.GetGridValue(i, j, k) << "\n";
  return os.str();
}

// Built on the first call and shared by later ones. It silences output itself because FuzzGrdInput
// calls it before making its own FuzzQuiet.
const Varnex::UnitCell& Cell() {
  static Varnex::UnitCell* cell = [] {
    FuzzQuiet quiet;
    auto* c = new Varnex::UnitCell(true);
    c->Init(7.f, 8.f, 9.f, 1.6f, 1.7f, 1.8f, "P1", "fuzz");
    return c;
  }();
  return *cell;
}

}  // namespace

void FuzzGrdInput(const std::uint8_t* data, std::size_t size) {
  const Varnex::UnitCell& cell = Cell();
  FuzzQuiet quiet;
  Varnex::UnitCellMapImport map(cell);
  std::istringstream first("before\n1 2 3 4 5 6\n2 1 3\n1 2 3 4 5 6\n");
  if (map.ImportGRD(first, "before.grd") != 1) Fail("the starting map does not read", "");
  const std::string before = Write(map);
  std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
  if (map.ImportGRD(is, "dir/fuzz.grd") == 0) {
    if (Write(map) != before || map.GetName() != "before.grd")
      Fail("a refused file changed the map", Write(map));
    return;
  }
  const long nx = map.GetNbX(), ny = map.GetNbY(), nz = map.GetNbZ();
  if (nx < 1 || ny < 1 || nz < 1 || nx > Varnex::kGrdMaxGridSize || ny > Varnex::kGrdMaxGridSize ||
      nz > Varnex::kGrdMaxGridSize || nx * ny * nz > Varnex::kGrdMaxGridPoints)
    Fail("accepted grid sizes beyond the caps", std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(nz));
  if (map.GetName() != "fuzz.grd") Fail("wrong name", map.GetName());
  const std::string text = Write(map);
  double sum = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const float v = map.GetGridValue(i, j, k);
        if (!std::isfinite(v)) Fail("a value that is not finite", text);
        sum += v;
      }
  Varnex::UnitCellMapImport again(cell);
  std::istringstream in(text);
  if (again.ImportGRD(in, "again.grd") != 1 || Write(again) != text)
    Fail("the grid does not write out and read back", text);
  // Keeps the surface step short: a 16 x 16 x 16 grid (4096 points) still goes on, 17 x 16 x 16
  // stops here.
  if (nx * ny * nz > 4096) return;
  // One cell and a little around it, at the mean value.
  const float contour = static_cast<float>(sum / static_cast<double>(nx * ny * nz));
  const std::vector<Varnex::MCTriangle> t = map.IsoSurface(contour, -0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f);
  // Cells spanned along one axis, both ends cut towards zero: 10 points give 11 - (-1) = 12, and 4
  // points give 4 - 0 = 4. Marching cubes yields at most five triangles in a cell, hence the
  // bound.
  auto cells = [](long n) { return std::trunc(n * 1.1f) - std::trunc(n * -0.1f); };
  if (static_cast<double>(t.size()) > 5 * cells(nx) * cells(ny) * cells(nz))
    Fail("more than five triangles a cell", text);
  for (const Varnex::MCTriangle& tri : t)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(tri.p[c].x) || !std::isfinite(tri.p[c].y) || !std::isfinite(tri.p[c].z))
        Fail("a triangle corner that is not finite", text);
}

}  // namespace DrelTest
