/*
 * Builds eight coordination polyhedra as molecules, each in the same steps: check the two powers,
 * work out the corner positions from d, make the atoms and centre bonds, then restrain the corners
 * among themselves. The builders differ in their corner table and their list of pairs. These two
 * are tied by number: the centre is atom 0, so corner k of a table is atom k and the pairs count
 * from 1. Reordering a corner table therefore means renumbering its pairs. A unique_ptr holds the
 * molecule until the builder returns, so an exception on the way deletes it.
 */
#include "model/Polyhedra.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPower.h"

namespace Varnex {

namespace {

// Position relative to the centre, in the unit of d. MakeCentredMolecule gives the centre bonds
// the length d without measuring, so a corner table has to place its corners at that distance.
struct Corner {
  float x, y, z;
};
using Pairs = std::vector<std::pair<int, int>>;

constexpr float kSigma = 0.01f;
constexpr float kDelta = 0.05f;

// Checks the powers before anything is made, so a refused call leaves no
// half-built molecule behind.
void CheckPowers(const char* builder, const ScatteringPower* centralPower,
                 const ScatteringPower* ligandPower) {
  // Tested first, so when both powers are null the central one is reported.
  if (centralPower == nullptr)
    ThrowVarnexException(builder, "(): no scattering power for the central atom");
  if (ligandPower == nullptr)
    ThrowVarnexException(builder, "(): no scattering power for the corner atoms");
}

// The central atom (atom 0), the corners (atoms 1 .. N) and the N centre
// bonds.
std::unique_ptr<Molecule> MakeCentredMolecule(Crystal& crystal, const std::string& name,
                                              const ScatteringPower* centralPower,
                                              const ScatteringPower* ligandPower,
                                              const std::vector<Corner>& corners, float d) {
  std::unique_ptr<Molecule> mol(new Molecule(crystal, name));
  // Has to be the first atom added, because the bonds below and AddAngles take the centre as atom
  // 0. The power is dereferenced for its name, so CheckPowers must have run before.
  mol->AddAtom(0.f, 0.f, 0.f, centralPower, centralPower->GetName());
  // k counts from 0 here, hence k + 1 in the name: a corner power named O gives O1 for atom 1, O2
  // for atom 2.
  for (std::size_t k = 0; k < corners.size(); ++k)
    mol->AddAtom(corners[k].x, corners[k].y, corners[k].z, ligandPower,
                 ligandPower->GetName() + std::to_string(k + 1));
  // Here k is the atom number, so it skips the centre and includes corners.size().
  for (std::size_t k = 1; k <= corners.size(); ++k)
    mol->AddBond(mol->GetAtom(0), mol->GetAtom(static_cast<long>(k)), d, kSigma, kDelta, 1.f);
  return mol;
}

// The centre goes in as the middle atom, so the angle restrained is the one seen from atom 0
// between the two corners.
void AddAngles(Molecule& mol, const Pairs& pairs, float angle) {
  for (const auto& p : pairs)
    mol.AddBondAngle(mol.GetAtom(p.first), mol.GetAtom(0), mol.GetAtom(p.second), angle, kSigma,
                     kDelta);
}

// One length serves the whole list, so edges of another length need a call of their own.
void AddEdges(Molecule& mol, const Pairs& pairs, float length) {
  for (const auto& p : pairs)
    mol.AddBond(mol.GetAtom(p.first), mol.GetAtom(p.second), length, kSigma, kDelta, 1.f);
}

// The corners 1 to 4 of the cube (the upper square), shared with the
// antiprism.
std::vector<Corner> UpperSquare(float r) {
  // Listed going round the square, so neighbours in the list, and the last with the first, are 2r
  // apart.
  return {{r, -r, r}, {r, r, r}, {-r, r, r}, {-r, -r, r}};
}

// In radians. The exact tetrahedral angle is arccos(-1/3), about 109.47 degrees; the rounding is
// far below kDelta.
constexpr float kAngle1095 = 1.9111356f;  // 109.5 degrees
constexpr float kAngle90 = 1.5707964f;
constexpr float kAngle120 = 2.0943952f;

}  // namespace

Molecule* MakeTetrahedron(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d) {
  DebugMessage(5, "MakeTetrahedron()" << name);
  CheckPowers("MakeTetrahedron", centralPower, ligandPower);
  // Components of unit vectors to three decimals, scaled by d. The squares of 0.943 and 0.333 add
  // up to 1.000, those of 0.817, 0.472 and 0.333 to 1.001, so the corners are within 0.1 % of the
  // distance d.
  const std::vector<Corner> corners = {{0.f, 0.f, d},
                                       {0.f, 0.943f * d, -0.333f * d},
                                       {0.817f * d, -0.472f * d, -0.333f * d},
                                       {-0.817f * d, -0.472f * d, -0.333f * d}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  // All six pairs of the four corners, as no two of them are opposite each other.
  AddAngles(*mol, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, kAngle1095);
  return mol.release();
}

Molecule* MakeOctahedron(Crystal& crystal, const std::string& name,
                         const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                         float d) {
  DebugMessage(5, "MakeOctahedron()" << name);
  CheckPowers("MakeOctahedron", centralPower, ligandPower);
  const std::vector<Corner> corners = {{0.f, 0.f, d},  {d, 0.f, 0.f},  {0.f, d, 0.f},
                                       {-d, 0.f, 0.f}, {0.f, -d, 0.f}, {0.f, 0.f, -d}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  // Corner 1 is the top, 6 the bottom and 2 to 5 go round the equator. Of the fifteen pairs the
  // opposite ones, 1-6, 2-4 and 3-5, are left out because they stand at 180 degrees.
  AddAngles(*mol,
            {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {2, 3}, {3, 4},
             {4, 5}, {5, 2}},
            kAngle90);
  return mol.release();
}

Molecule* MakeSquarePlane(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d) {
  DebugMessage(5, "MakeSquarePlane()" << name);
  CheckPowers("MakeSquarePlane", centralPower, ligandPower);
  const std::vector<Corner> corners = {{d, 0.f, 0.f}, {0.f, d, 0.f}, {-d, 0.f, 0.f},
                                       {0.f, -d, 0.f}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  // Neighbours round the plane only; the diagonals 1-3 and 2-4 are at 180 degrees.
  AddAngles(*mol, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, kAngle90);
  return mol.release();
}

Molecule* MakeTriangle(Crystal& crystal, const std::string& name,
                       const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                       float d) {
  DebugMessage(5, "MakeTriangle()" << name);
  CheckPowers("MakeTriangle", centralPower, ligandPower);
  // The sine of 120 degrees times d. With d = 2, h is 1.732 and corner 2 is (-1, 1.732, 0), again
  // 2 from the centre.
  const float h = d * std::sqrt(3.f) / 2.f;
  const std::vector<Corner> corners = {{d, 0.f, 0.f}, {-d / 2.f, h, 0.f}, {-d / 2.f, -h, 0.f}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  // Three angles of 120 degrees make a full turn, which needs the centre and corners in one plane,
  // so these restraints also hold the molecule flat.
  AddAngles(*mol, {{1, 2}, {1, 3}, {2, 3}}, kAngle120);
  return mol.release();
}

Molecule* MakeCube(Crystal& crystal, const std::string& name, const ScatteringPower* centralPower,
                   const ScatteringPower* ligandPower, float d) {
  DebugMessage(5, "MakeCube()" << name);
  CheckPowers("MakeCube", centralPower, ligandPower);
  // A corner (r, r, r) is sqrt(3) r from the centre: d = 1.732 gives r = 1 and edges of 2.
  const float r = d / std::sqrt(3.f);
  std::vector<Corner> corners = UpperSquare(r);
  // Same order as the upper square, so corner k + 4 lies straight below corner k. The last four
  // pairs of the edge list rely on it.
  const std::vector<Corner> lower = {{r, -r, -r}, {r, r, -r}, {-r, r, -r}, {-r, -r, -r}};
  corners.insert(corners.end(), lower.begin(), lower.end());
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  AddEdges(*mol,
           {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6},
            {3, 7}, {4, 8}},
           2.f * r);
  return mol.release();
}

Molecule* MakeAntiPrismTetragonal(Crystal& crystal, const std::string& name,
                                  const ScatteringPower* centralPower,
                                  const ScatteringPower* ligandPower, float d) {
  DebugMessage(5, "MakeAntiPrismTetragonal()" << name);
  CheckPowers("MakeAntiPrismTetragonal", centralPower, ligandPower);
  const float r = d / std::sqrt(3.f);
  const float q = r * std::sqrt(2.f);
  std::vector<Corner> corners = UpperSquare(r);
  // The lower square is turned by 45 degrees against the upper one. With q = sqrt(2) r its corners
  // keep the distance d, since 2 r² + r² = 3 r², and its side is still sqrt(2) q = 2r.
  const std::vector<Corner> lower = {{q, 0.f, -r}, {0.f, q, -r}, {-q, 0.f, -r}, {0.f, -q, -r}};
  corners.insert(corners.end(), lower.begin(), lower.end());
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  AddEdges(*mol, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}}, 2.f * r);
  AddEdges(*mol, {{5, 1}, {5, 2}, {6, 2}, {6, 3}, {7, 3}, {7, 4}, {8, 4}, {8, 1}},
           r * std::sqrt(5.f));
  return mol.release();
}

Molecule* MakePrismTrigonal(Crystal& crystal, const std::string& name,
                            const ScatteringPower* centralPower,
                            const ScatteringPower* ligandPower, float d) {
  DebugMessage(5, "MakePrismTrigonal()" << name);
  CheckPowers("MakePrismTrigonal", centralPower, ligandPower);
  // h is half the height, chosen so that all nine edges measure 2h. The triangle's side sqrt(3) s
  // is then 2h as well, and the corner distance squared is s² + h² = 7 h² / 3, hence the 3/7. With
  // d = 2.646, h is 1.732, s is 2 and the edges are 3.464.
  const float h = static_cast<float>(d * std::sqrt(3.0 / 7.0));
  const float s = 2.f * h / std::sqrt(3.f);
  const float sy = s * std::sqrt(3.f) / 2.f;
  const std::vector<Corner> corners = {{s, 0.f, h},       {-s / 2.f, sy, h},
                                       {-s / 2.f, -sy, h}, {s, 0.f, -h},
                                       {-s / 2.f, sy, -h}, {-s / 2.f, -sy, -h}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  AddEdges(*mol, {{1, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6}, {5, 6}, {1, 4}, {2, 5}, {3, 6}},
           2.f * h);
  return mol.release();
}

Molecule* MakeIcosahedron(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d) {
  DebugMessage(5, "MakeIcosahedron()" << name);
  CheckPowers("MakeIcosahedron", centralPower, ligandPower);
  const float phi = (1.f + std::sqrt(5.f)) / 2.f;
  // The corners are (0, phi, 1) and its cyclic permutations with all signs, scaled by r. With d =
  // 1.902, r is 1 and pr is 1.618.
  const float r = d / std::sqrt(phi * phi + 1.f);
  const float pr = phi * r;
  const std::vector<Corner> corners = {{0.f, pr, r},  {0.f, pr, -r},  {0.f, -pr, r},
                                       {0.f, -pr, -r}, {r, 0.f, pr},   {-r, 0.f, pr},
                                       {r, 0.f, -pr},  {-r, 0.f, -pr}, {pr, r, 0.f},
                                       {pr, -r, 0.f},  {-pr, r, 0.f},  {-pr, -r, 0.f}};
  std::unique_ptr<Molecule> mol =
      MakeCentredMolecule(crystal, name, centralPower, ligandPower, corners, d);
  // Thirty edges, five at each corner, all 2r long. Corners 1 and 11, for example, differ by pr,
  // pr - r and r, whose squares add up to (2.618 + 0.382 + 1) r² = 4 r².
  AddEdges(*mol,
           {{1, 2},  {1, 11}, {1, 6},  {1, 5},  {1, 9},  {2, 11}, {11, 6}, {6, 5},
            {5, 9},  {9, 2},  {4, 3},  {4, 12}, {4, 8},  {4, 7},  {4, 10}, {3, 12},
            {12, 8}, {8, 7},  {7, 10}, {10, 3}, {3, 5},  {3, 6},  {12, 6}, {12, 11},
            {8, 11}, {8, 2},  {7, 2},  {7, 9},  {10, 9}, {10, 5}},
           2.f * r);
  return mol.release();
}

}  // namespace Varnex
