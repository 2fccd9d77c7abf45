#ifndef VARNEX_MAPS_FOURIERMAPGRD_H
#define VARNEX_MAPS_FOURIERMAPGRD_H
// A Fourier map read from a ".grd" grid file: a periodic grid of values over
// one unit cell, its periodic lookup and its iso-surfaces sampled over a
// display box. No toolkit here; the view's OpenGL side is in
// wxCrystalMaps.cpp.
//
// The ".grd" file: a title line (at most 99 characters, one trailing '\r'
// ignored), six numbers that are read and not used (the map takes its cell
// from the crystal), the grid sizes nx ny nz, then nx*ny*nz values with x
// slowest and z fastest. Grid point (i, j, k) is the fractional point
// (i/nx, j/ny, k/nz) of the crystal's cell.
#include <istream>
#include <string>
#include <vector>

#include "maps/marchingcubes.h"

namespace Varnex {

class UnitCell;
class WXGLCrystalCanvas;

// Grid sizes a file may give: each from 1 to kGrdMaxGridSize, and at most
// kGrdMaxGridPoints values in all (a 256 x 256 x 256 map).
constexpr long kGrdMaxGridSize = 1024;
constexpr long kGrdMaxGridPoints = 256L * 256 * 256;
// Points an iso-surface may sample (each a position and a value, 16 bytes):
// room for the largest map over the default display box, -0.1 to 1.1 on
// every axis (307^3, about 29 million points).
constexpr double kMapMaxSamplePoints = 32.0 * 1024 * 1024;

class UnitCellMapImport {
 public:
  explicit UnitCellMapImport(const UnitCell& cell);

  // Reads the file: 1 on success, 0 on failure, after telling the user why
  // through InformUserHook ("Error opening file: " or "Error reading file: "
  // and the file name). A failed read leaves the grid and the name as they
  // were. On success prints "name=" and the map's name.
  int ImportGRD(const std::string& fileName);
  // The same from a stream already open; fileName names it in messages and
  // gives the map's name.
  int ImportGRD(std::istream& is, const std::string& fileName);

  // The last component of the file name (after the last '/', '\\' or ':').
  const std::string& GetName() const { return mName; }
  // The value at fractional coordinates, periodic along the three axes; 0
  // while no grid is read.
  float GetValue(float x, float y, float z) const;
  // Element (k, j, i) of the grid: the value at (i/nx, j/ny, k/nz).
  float GetGridValue(int i, int j, int k) const;
  int GetNbX() const { return mNx; }
  int GetNbY() const { return mNy; }
  int GetNbZ() const { return mNz; }

  // What keeps the box from being sampled: "" when it can be (a box with
  // fewer than two points along an axis samples nothing), else a message
  // (not finite; more than kMapMaxSamplePoints points).
  std::string SamplingProblem(float xMin, float xMax, float yMin, float yMax, float zMin,
                              float zMax) const;
  // The iso-surface at the contour, sampled on the grid points of the box
  // (fractional limits, the grid repeated periodically) with orthonormal
  // positions from the cell. Empty when SamplingProblem objects, when the
  // contour is not finite, or when no grid is read.
  std::vector<MCTriangle> IsoSurface(float contour, float xMin, float xMax, float yMin,
                                     float yMax, float zMin, float zMax) const;

  // Issues the OpenGL triangles of IsoSurface over the view's map box (its
  // crystal box while the map box is unset). Between glNewList and glEndList.
  void GLInitDisplayList(float contour, const WXGLCrystalCanvas* view) const;

 private:
  const UnitCell* mpCell;
  int mNx = 0, mNy = 0, mNz = 0;
  std::vector<float> mGrid;  // element (k, j, i) at (k * ny + j) * nx + i
  std::string mName;
};

// The map's name for a file name: the text after the last '/', '\\' or ':',
// the whole name when it has none.
std::string GrdMapName(const std::string& fileName);

}  // namespace Varnex

#endif
