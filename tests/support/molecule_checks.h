#ifndef DREL_TESTS_SUPPORT_MOLECULE_CHECKS_H
#define DREL_TESTS_SUPPORT_MOLECULE_CHECKS_H
// Molecules whose restraints a conformation search must meet, and the
// checks that the structure in memory is the one a save writes: a unit
// orientation, a component list at the scale of the atoms, and the same
// components after a copy through the molecule's XML.
#include "model/Molecule.h"

namespace DrelTest {

// Four carbons named C_0 .. C_3 at the origin with the restraints a user
// gives them in the molecule panel: three 1.5 A bonds, two 109 degree
// angles and a 180 degree dihedral (sigma 0.01, delta 0.05).
void MakeChainOfFour(Varnex::Molecule& mol, const Varnex::ScatteringPower* c);
// Twelve carbons C0 .. C11 strewn far from any conformation that meets
// their 1.54 A bond and 109.47 degree angle restraints.
void MakeDistortedChainOfTwelve(Varnex::Molecule& mol, const Varnex::ScatteringPower* c);

// Distance (A) between components i and j of the molecule's own list.
double ComponentDistance(const Varnex::Molecule& mol, long i, long j);
// Every bond as long in the component list as between its atoms, and a
// copy through the molecule's XML (a save and a reload) with the same
// components within 1e-5 A.
void ExpectComponentsAsSaved(const Varnex::Molecule& mol);
// The same, and an orientation of norm 1 within 1e-6.
void ExpectStructureAsSaved(const Varnex::Molecule& mol);
// The bonds of the component list within their band plus what a search
// stopped at stopCost lets one restraint keep ((d/sigma)^2 <= stopCost).
void ExpectBondsMeetTheirTargets(const Varnex::Molecule& mol, float stopCost);

}  // namespace DrelTest

#endif
