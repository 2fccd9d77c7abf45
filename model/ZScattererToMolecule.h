#ifndef VARNEX_MODEL_ZSCATTERERTOMOLECULE_H
#define VARNEX_MODEL_ZSCATTERERTOMOLECULE_H
// The Z-matrix to molecule conversion behind "Convert to Molecule" (Z-matrix
// panel) and the Fenske-Hall import of the crystal panel. wx-free.
//
// The molecule has the Z-scatterer's name and crystal, one atom per row
// (same name, power, occupancy; a dummy row gives a dummy atom) at the
// place the Z-scatterer puts the row, and these restraints (sigma 0.01,
// delta 0.05; bonds of order 1):
//  - a bond from row i to its bond row when that bond length is fixed (its
//    value) or limited (the middle of its limits); a free length gives none;
//  - the same for the bond angle (atom i, bond row as vertex, angle row);
//  - a bond at the current distance between two non-dummy atoms closer than
//    1.1 x the sum of their powers' radii and not yet bonded;
//  - at every atom, an angle at its current value between each pair of its
//    bonded neighbours that has none yet.
// Dihedral angles give no restraint. The molecule's position is the mean of
// the rows in fractional coordinates, and it has the identity orientation,
// so its atoms stay where they were. Nothing else is carried over (the
// Z-scatterer's occupancy, orientation, pivot, fixed flags and limits).
namespace Varnex {

class Molecule;
class ZScatterer;

// A new molecule owned by the caller (until it is handed to a crystal with
// Crystal::AddScatterer); the Z-scatterer is not changed. A Z-scatterer
// without rows, which has no position to give, is refused with
// VarnexException before anything is made.
Molecule* ZScatterer2Molecule(ZScatterer* zscatterer);

}  // namespace Varnex

#endif
