#ifndef DREL_TESTS_SUPPORT_TRIAL_MOLECULE_H
#define DREL_TESTS_SUPPORT_TRIAL_MOLECULE_H
// A small structure-solution problem without diffraction data, shared by the
// trial benchmark and the test that pins its annealing path: one 17-atom
// molecule (a substituted indole, heavy atoms only: 2-trifluoromethyl-
// 1,3-dimethyl-5-chloro-6-hydroxyindole) in P 1 21/c 1, a = 13.1, b = 7.6,
// c = 13.8 A, beta = 110 degrees, with its 18 bonds and 29 bond angles
// restrained at their starting values, an anti-bump distance for every pair
// of its five elements, and a simulated-annealing optimiser over the crystal
// (the lattice fixed). The optimiser's cost is the anti-bump cost plus the
// restraint cost.
#include <memory>
#include <string>

#include "model/Crystal.h"
#include "model/Molecule.h"
#include "optim/GlobalOptimObj.h"

namespace DrelTest {

class TrialMolecule {
 public:
  TrialMolecule();
  ~TrialMolecule();
  TrialMolecule(const TrialMolecule&) = delete;
  TrialMolecule& operator=(const TrialMolecule&) = delete;

  // Sets the history option (0 none ... 3 every trial) and runs `nbTrial`
  // trials; returns the trials done.
  long Run(long nbTrial, int historyChoice = 0);

  Varnex::Crystal& GetCrystal() { return *mCrystal; }
  Varnex::Molecule& GetMolecule() { return *mMolecule; }
  Varnex::MonteCarloObj& GetOptimizer() { return *mOptimizer; }

  static constexpr int kNbAtom = 17;
  static constexpr int kNbBond = 18;
  static constexpr int kNbBondAngle = 29;

 private:
  std::unique_ptr<Varnex::Crystal> mCrystal;
  Varnex::Molecule* mMolecule;  // owned by the crystal
  std::unique_ptr<Varnex::MonteCarloObj> mOptimizer;
};

}  // namespace DrelTest

#endif
