/*
 * Reads a periodic grid of map values from text and cuts contour surfaces out of it over a box of
 * fractional coordinates. A read collects and checks everything in local variables, then replaces
 * the stored grid, its sizes and the name together, so a refused file leaves the old map usable.
 * For a surface, the box limits become index ranges that are checked for distance and point count;
 * the grid, repeated as needed, then fills a block of positioned points for MarchingCubes.
 */
#include "maps/FourierMapGrd.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/VarnexException.h"
#include "model/UnitCell.h"

namespace Varnex {

namespace {

// The grid index of a fractional coordinate along an axis of n points: the
// integer part of n * u (in single precision, as the map's values are),
// truncated toward zero, wrapped into 0 .. n-1.
int PeriodicIndex(float u, int n) {
  const double t = std::trunc(static_cast<double>(static_cast<float>(n) * u));
  double m = std::fmod(t, static_cast<double>(n));
  // fmod keeps the sign of its first argument, so a negative index moves up by one period: n = 4
  // and u = -0.3 give -1.2, then -1, then 3.
  if (m < 0) m += n;
  // An infinite or NaN coordinate leaves m NaN, which fails both comparisons; casting it to int
  // would be undefined.
  if (!(m >= 0 && m < n)) return 0;  // not finite
  return static_cast<int>(m);
}

// Index ranges of a box: lo = trunc(n * min) to hi = trunc(n * max), both
// included, in double so that no box can overflow them.
struct AxisRange {
  double lo = 0, hi = 0;
  double Count() const { return hi - lo + 1; }
};

// n = 10 with limits -0.25 and 1.25 gives -2 to 12, a Count of 15. Reversed limits can give a
// Count of zero or less, so test it before sizing anything by it.
AxisRange Range(int n, float min, float max) {
  return {std::trunc(static_cast<double>(static_cast<float>(n) * min)),
          std::trunc(static_cast<double>(static_cast<float>(n) * max))};
}

// Farther than this from the cell a box is refused: its indices would lose
// their integer precision in the positions' single precision.
constexpr double kMaxIndex = 1 << 24;

bool ReadTitle(std::istream& is) {
  // At most 99 characters, and the '\r' of a Windows line end.
  std::string title;
  char c = 0;
  bool gotLine = false;
  while (is.get(c)) {
    gotLine = true;
    if (c == '\n') break;
    if (title.size() > 100) return false;
    title.push_back(c);
  }
  if (!gotLine) return false;
  if (!title.empty() && title.back() == '\r') title.pop_back();
  if (title.size() > 99) return false;
  is.clear(is.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
  return true;
}

}  // namespace

std::string GrdMapName(const std::string& fileName) {
  const std::string::size_type pos = fileName.find_last_of("/\\:");
  return pos == std::string::npos ? fileName : fileName.substr(pos + 1);
}

// Only the address is kept, so the cell must outlive this object.
UnitCellMapImport::UnitCellMapImport(const UnitCell& cell) : mpCell(&cell) {}

int UnitCellMapImport::ImportGRD(const std::string& fileName) {
  std::ifstream f(fileName.c_str());
  if (!f) {
    InformUserHook.load()("Error opening file: " + fileName);
    return 0;
  }
  return ImportGRD(f, fileName);
}

int UnitCellMapImport::ImportGRD(std::istream& is, const std::string& fileName) {
  auto refuse = [&fileName](const std::string& why) {
    InformUserHook.load()("Error reading file: " + fileName + " (" + why + ")");
    return 0;
  };
  if (!ReadTitle(is)) return refuse("no title line of at most 99 characters");
  float unused[6];
  for (float& v : unused) is >> v;
  if (!is) return refuse("no six numbers after the title");
  long n[3] = {0, 0, 0};
  is >> n[0] >> n[1] >> n[2];
  if (!is) return refuse("no three grid sizes after the six numbers");
  for (long size : n)
    if (size < 1 || size > kGrdMaxGridSize)
      return refuse("grid size " + std::to_string(size) + " is not from 1 to " +
                    std::to_string(kGrdMaxGridSize));
  // The sizes are at most 1024 each, so the product is at most 2^30 and cannot overflow.
  const long total = n[0] * n[1] * n[2];
  if (total > kGrdMaxGridPoints)
    return refuse("grid of " + std::to_string(total) + " points, more than " +
                  std::to_string(kGrdMaxGridPoints));
  // In file order (z fastest) first, grown as values come: a short file
  // never makes the full grid.
  std::vector<float> fileOrder;
  fileOrder.reserve(static_cast<std::size_t>(std::min(total, 1L << 16)));
  float v = 0.f;
  // The size is tested before the read, so nothing after the last needed value is consumed. A
  // non-finite value ends the loop and is refused below as a shortage.
  while (static_cast<long>(fileOrder.size()) < total && is >> v) {
    if (!std::isfinite(v)) break;
    fileOrder.push_back(v);
  }
  if (static_cast<long>(fileOrder.size()) < total)
    return refuse(std::to_string(fileOrder.size()) + " values where the grid needs " +
                  std::to_string(total));
  const int nx = static_cast<int>(n[0]), ny = static_cast<int>(n[1]), nz = static_cast<int>(n[2]);
  std::vector<float> grid(static_cast<std::size_t>(total));
  std::size_t next = 0;
  // Reorders from x slowest to x fastest: in a 2 x 3 x 4 grid, point (1, 0, 2) is value 14 of the
  // file, counting from 0, and goes to (2 * 3 + 0) * 2 + 1 = 13.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        grid[(static_cast<std::size_t>(k) * ny + j) * nx + i] = fileOrder[next++];
  mGrid.swap(grid);
  mNx = nx;
  mNy = ny;
  mNz = nz;
  mName = GrdMapName(fileName);
  std::cout << "name=" << mName << std::endl;
  return 1;
}

// Indices are not checked here: callers must pass them already wrapped into 0 .. n-1.
float UnitCellMapImport::GetGridValue(int i, int j, int k) const {
  return mGrid[(static_cast<std::size_t>(k) * mNy + j) * mNx + i];
}

float UnitCellMapImport::GetValue(float x, float y, float z) const {
  if (mGrid.empty()) return 0.f;
  return GetGridValue(PeriodicIndex(x, mNx), PeriodicIndex(y, mNy), PeriodicIndex(z, mNz));
}

std::string UnitCellMapImport::SamplingProblem(float xMin, float xMax, float yMin, float yMax,
                                               float zMin, float zMax) const {
  for (float v : {xMin, xMax, yMin, yMax, zMin, zMax})
    if (!std::isfinite(v)) return "The Fourier map box has a limit that is not a finite number.";
  if (mGrid.empty()) return "";
  const AxisRange r[3] = {Range(mNx, xMin, xMax), Range(mNy, yMin, yMax), Range(mNz, zMin, zMax)};
  double points = 1;
  // Done for the three axes before any Count: a finite limit times n can still overflow to
  // infinity in single precision, and is refused here.
  for (const AxisRange& a : r)
    if (std::fabs(a.lo) > kMaxIndex || std::fabs(a.hi) > kMaxIndex)
      return "The Fourier map box reaches too far from the cell.";
  for (const AxisRange& a : r) {
    // Too thin a box is no error to report, so "" does not promise a usable box; IsoSurface
    // repeats this test before it allocates.
    if (a.Count() < 2) return "";
    points *= a.Count();
  }
  if (points > kMapMaxSamplePoints) {
    std::ostringstream os;
    os << "The Fourier map box asks for " << points << " sample points of map " << mName
       << "; at most " << kMapMaxSamplePoints << " are allowed: choose a smaller box.";
    return os.str();
  }
  return "";
}

std::vector<MCTriangle> UnitCellMapImport::IsoSurface(float contour, float xMin, float xMax,
                                                      float yMin, float yMax, float zMin,
                                                      float zMax) const {
  if (mGrid.empty() || !std::isfinite(contour) ||
      !SamplingProblem(xMin, xMax, yMin, yMax, zMin, zMax).empty())
    return {};
  const AxisRange ri = Range(mNx, xMin, xMax), rj = Range(mNy, yMin, yMax), rk = Range(mNz, zMin, zMax);
  if (ri.Count() < 2 || rj.Count() < 2 || rk.Count() < 2) return {};
  const long imin = static_cast<long>(ri.lo), jmin = static_cast<long>(rj.lo),
             kmin = static_cast<long>(rk.lo);
  const long ni = static_cast<long>(ri.Count()), nj = static_cast<long>(rj.Count()),
             nk = static_cast<long>(rk.Count());
  const float sx = 1.f / static_cast<float>(mNx), sy = 1.f / static_cast<float>(mNy),
              sz = 1.f / static_cast<float>(mNz);
  // % keeps the sign of i, hence the added n and the second %: with n = 4, -1 gives 3 and -4 gives
  // 0.
  auto wrap = [](long i, long n) { return static_cast<int>(((i % n) + n) % n); };
  std::vector<MCPoint> block(static_cast<std::size_t>(ni * nj * nk));
  std::size_t r = 0;
  for (long i = imin; i < imin + ni; ++i)
    for (long j = jmin; j < jmin + nj; ++j)
      for (long k = kmin; k < kmin + nk; ++k, ++r) {
        MCPoint& p = block[r];
        // The position uses the unwrapped index and the value the wrapped one, which repeats the
        // map outside the cell: with mNx = 4, i = 5 lies at x = 1.25 and takes the value of index
        // 1.
        p.x = static_cast<float>(i) * sx;
        p.y = static_cast<float>(j) * sy;
        p.z = static_cast<float>(k) * sz;
        mpCell->FractionalToOrthonormalCoords(p.x, p.y, p.z);
        p.value = GetGridValue(wrap(i, mNx), wrap(j, mNy), wrap(k, mNz));
      }
  // MarchingCubes takes numbers of cells, one fewer than the points on each axis, and expects k to
  // run fastest, as filled above.
  return MarchingCubes(static_cast<int>(ni - 1), static_cast<int>(nj - 1), static_cast<int>(nk - 1), sx,
                       sy, sz, contour, block.data());
}

}  // namespace Varnex
