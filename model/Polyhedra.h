#ifndef VARNEX_MODEL_POLYHEDRA_H
#define VARNEX_MODEL_POLYHEDRA_H
// Builders of coordination polyhedra as restrained molecules: a central atom
// at the molecule's origin and N corner atoms at distance d from it, held by
// a bond from the centre to every corner and either bond angles at the
// centre (tetrahedron, octahedron, square plane, triangle) or bonds along the
// edges (cube, square antiprism, trigonal prism, icosahedron). Every bond has
// sigma 0.01 and delta 0.05 A, every angle sigma 0.01 and delta 0.05 rad.
//
// The central atom is named after centralPower, corner k after ligandPower
// followed by k (1 .. N). The new molecule belongs to the caller; it is not
// added to the crystal. A null power is refused with VarnexException.
#include <string>

namespace Varnex {

class Crystal;
class Molecule;
class ScatteringPower;

Molecule* MakeTetrahedron(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d);
Molecule* MakeOctahedron(Crystal& crystal, const std::string& name,
                         const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                         float d);
Molecule* MakeSquarePlane(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d);
Molecule* MakeTriangle(Crystal& crystal, const std::string& name,
                       const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                       float d);
Molecule* MakeCube(Crystal& crystal, const std::string& name, const ScatteringPower* centralPower,
                   const ScatteringPower* ligandPower, float d);
Molecule* MakeAntiPrismTetragonal(Crystal& crystal, const std::string& name,
                                  const ScatteringPower* centralPower,
                                  const ScatteringPower* ligandPower, float d);
Molecule* MakePrismTrigonal(Crystal& crystal, const std::string& name,
                            const ScatteringPower* centralPower,
                            const ScatteringPower* ligandPower, float d);
Molecule* MakeIcosahedron(Crystal& crystal, const std::string& name,
                          const ScatteringPower* centralPower, const ScatteringPower* ligandPower,
                          float d);

}  // namespace Varnex

#endif
