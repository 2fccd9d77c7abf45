/*
 * Builds a crystal holding one molecule from constant tables and anneals it. The constructor does
 * all the setup in dependency order: scattering powers, their pair distances, atoms, bonds, then
 * angles, each step using objects made by the ones before. Restraint targets are measured on the
 * coordinates just added, so the tables are the single source of geometry. Run only picks the
 * history option and starts the optimiser. Both silence std::cout while they work.
 */
#include "support/trial_molecule.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/RefParType.h"
#include "model/ScatteringPower.h"
#include "model/UnitCell.h"

using namespace Varnex;

namespace DrelTest {

namespace {

struct AtomRow {
  const char* name;
  const char* element;
  float x, y, z;  // A, about the molecule's centre
};

// A planar indole (regular rings, 1.39 A edges) with its substituents on
// the ring normals, and a staggered CF3 group (C-F 1.33 A, tetrahedral).
const AtomRow kAtoms[TrialMolecule::kNbAtom] = {
    {"N1", "N", -0.7629f, -1.1379f, 0.f},  {"C2", "C", -1.5799f, -0.0134f, 0.f},
    {"C3", "C", -0.7629f, 1.1111f, 0.f},   {"C3a", "C", 0.5591f, 0.6816f, 0.f},
    {"C4", "C", 1.7629f, 1.3766f, 0.f},    {"C5", "C", 2.9667f, 0.6816f, 0.f},
    {"C6", "C", 2.9667f, -0.7084f, 0.f},   {"C7", "C", 1.7629f, -1.4034f, 0.f},
    {"C7a", "C", 0.5591f, -0.7084f, 0.f},  {"CN", "C", -1.2140f, -2.5265f, 0.f},
    {"CF", "C", -3.0799f, -0.0134f, 0.f},  {"F1", "F", -3.5232f, 0.5878f, 1.1004f},
    {"F2", "F", -3.5232f, 0.6390f, -1.0709f}, {"F3", "F", -3.5232f, -1.2670f, -0.0296f},
    {"CM", "C", -1.2264f, 2.5377f, 0.f},   {"Cl", "Cl", 4.4736f, 1.5516f, 0.f},
    {"O6", "O", 4.1445f, -1.3884f, 0.f}};

// Names must match kAtoms exactly: atoms are looked up by them, and indexOf gives -1 for an
// unknown one, which would index outside the neighbour lists.
const char* const kBonds[TrialMolecule::kNbBond][2] = {
    {"N1", "C2"},  {"C2", "C3"},  {"C3", "C3a"}, {"C3a", "C7a"}, {"C7a", "N1"}, {"C3a", "C4"},
    {"C4", "C5"},  {"C5", "C6"},  {"C6", "C7"},  {"C7", "C7a"},  {"N1", "CN"},  {"C2", "CF"},
    {"C3", "CM"},  {"C5", "Cl"},  {"C6", "O6"},  {"CF", "F1"},   {"CF", "F2"},  {"CF", "F3"}};

// Anti-bump distances: 0.9 times the sum of covalent radii, below every
// bond of the molecule, so only real clashes cost.
const char* const kElements[5] = {"C", "N", "O", "F", "Cl"};
// Same order as kElements, since one index serves both. For C-C the distance becomes 0.9 x (0.76 +
// 0.76) = 1.368 A, just under the 1.39 A ring edge.
const float kCovalentRadius[5] = {0.76f, 0.71f, 0.66f, 0.57f, 1.02f};

}  // namespace

TrialMolecule::TrialMolecule() {
  std::ostringstream quiet;
  // The old buffer must be put back before quiet goes out of scope, or std::cout would keep
  // writing to a destroyed buffer.
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  const float deg = static_cast<float>(M_PI / 180.);
  mCrystal.reset(new Crystal(13.1f, 7.6f, 13.8f, 90.f * deg, 110.f * deg, 90.f * deg, "P 1 21/c 1"));
  mCrystal->SetName("TrialMolecule");
  ScatteringPowerAtom* pow[5];
  for (int i = 0; i < 5; ++i) {
    pow[i] = new ScatteringPowerAtom(kElements[i], kElements[i], 1.f);
    mCrystal->AddScatteringPower(pow[i]);
  }
  // Starting j at i includes pairs of the same element: 15 pairs for five elements.
  for (int i = 0; i < 5; ++i)
    for (int j = i; j < 5; ++j)
      mCrystal->SetBumpMergeDistance(*pow[i], *pow[j],
                                     0.9f * (kCovalentRadius[i] + kCovalentRadius[j]));
  auto powerOf = [&pow](const char* element) {
    for (int i = 0; i < 5; ++i)
      if (std::strcmp(kElements[i], element) == 0) return pow[i];
    return pow[0];
  };

  mMolecule = new Molecule(*mCrystal, "Indole");
  // Added in table order, because the angle loop below fetches atoms by their kAtoms index.
  for (const AtomRow& a : kAtoms) mMolecule->AddAtom(a.x, a.y, a.z, powerOf(a.element), a.name);
  std::vector<std::vector<int>> neighbours(kNbAtom);
  auto indexOf = [](const char* name) {
    for (int i = 0; i < kNbAtom; ++i)
      if (std::strcmp(kAtoms[i].name, name) == 0) return i;
    return -1;
  };
  for (const auto& b : kBonds) {
    MolAtom& a1 = mMolecule->GetAtom(b[0]);
    MolAtom& a2 = mMolecule->GetAtom(b[1]);
    mMolecule->AddBond(a1, a2, GetBondLength(a1, a2), 0.01f, 0.02f, 1.f);
    // Recorded both ways, so each atom's list holds all its bonded neighbours.
    neighbours[indexOf(b[0])].push_back(indexOf(b[1]));
    neighbours[indexOf(b[1])].push_back(indexOf(b[0]));
  }
  // Every angle between two bonds of one atom.
  for (int v = 0; v < kNbAtom; ++v)
    for (std::size_t i = 0; i < neighbours[v].size(); ++i)
      for (std::size_t j = i + 1; j < neighbours[v].size(); ++j) {
        // With j above i each pair is taken once: CF with four neighbours gives 6 angles, a
        // terminal atom none, 29 in total.
        MolAtom& a1 = mMolecule->GetAtom(neighbours[v][i]);
        MolAtom& av = mMolecule->GetAtom(v);
        MolAtom& a3 = mMolecule->GetAtom(neighbours[v][j]);
        mMolecule->AddBondAngle(a1, av, a3, GetBondAngle(a1, av, a3), 0.01f, 0.02f);
      }
  mMolecule->SetX(0.3f);
  mMolecule->SetY(0.2f);
  mMolecule->SetZ(0.4f);
  mCrystal->AddScatterer(mMolecule);
  mCrystal->SetIsFixed(gRefParTypeUnitCell, true);

  mOptimizer.reset(new MonteCarloObj(true));
  mOptimizer->AddRefinableObj(*mCrystal);
  mOptimizer->SetAlgorithmSimulAnnealing(3, 100.f, 0.1f, 3, 8.f, 0.125f);
  std::cout.rdbuf(old);
}

// Members go in reverse order of declaration, so the optimiser is destroyed while the crystal it
// refers to still exists.
TrialMolecule::~TrialMolecule() = default;

long TrialMolecule::Run(long nbTrial, int historyChoice) {
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  mOptimizer->GetHistoryOption().SetChoice(historyChoice);
  // Optimize counts this copy down; with 1000 asked and 200 left, Run returns 800.
  long budget = nbTrial;
  mOptimizer->Optimize(budget, true, -1.f);
  std::cout.rdbuf(old);
  return nbTrial - budget;
}

}  // namespace DrelTest
