#ifndef DREL_TESTS_SUPPORT_SOLVE_PROBLEMS_H
#define DREL_TESTS_SUPPORT_SOLVE_PROBLEMS_H
// Two published structures set up for a solution from their powder data,
// read from the shared data folder at run time:
//   - PbSO4 (P n m a): a Pb atom and a rigid SO4 Z-matrix on the mirror,
//     against the ILL D1A neutron pattern or (the harder case) the Cu X-ray
//     pattern, and a variant off the mirror (y free too);
//   - hydrochlorothiazide (P 1 21 1): one 25-row Z-matrix read from the
//     tutorial's ".zmatrix" file with one free torsion, against the
//     synchrotron pattern.
// Each problem is the objects the program would hold (crystal, pattern
// with background and crystal phase, optimisation object), registered as
// usual, so the library's whole-file writer saves it as the program's own
// input. The reference structure comes from the data's known answer; the
// checker compares a crystal's atoms with it after the origin shifts and
// copies the space group's normaliser allows.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "model/Crystal.h"

namespace DrelTest {

// kPbSO4NeutronFreeY: the neutron problem with y of Pb and of the SO4 group
// free as well (9 free parameters instead of 7).
enum class SolveProblemKind { kPbSO4Neutron, kPbSO4XRay, kHctz, kPbSO4NeutronFreeY };

struct RefAtom {
  std::string element;
  double x, y, z;  // fractional
};

// The criterion of a problem: per element, the largest allowed distance
// (A) of a matched atom; for RMS problems an RMS bound and one maximum.
struct SolveCriterion {
  bool rms = false;
  double rmsMax = 0, maxDist = 0;
  std::vector<std::pair<std::string, double>> perElement;  // when !rms
  std::vector<std::string> ignored;                        // elements left out
};

struct SolveProblem {
  SolveProblemKind kind;
  std::string name;
  std::string dataFolder;  // where the problem's files are
  Varnex::Crystal* crystal = nullptr;
  Varnex::PowderPattern* pattern = nullptr;
  Varnex::PowderPatternDiffraction* phase = nullptr;
  Varnex::MonteCarloObj* optim = nullptr;
  std::vector<RefAtom> reference;  // the asymmetric unit of the known answer
  SolveCriterion criterion;
  // Origin shifts and inversion of the normaliser (the inversion applied
  // after the shift when `invert`).
  std::vector<std::array<double, 3>> shifts;
  bool inversion = false;
  // The run's stop: final cost = N + factor x (C_ref - N), C_ref scored as
  // the run scores; measured per problem to lie between the costs of the
  // right and of the wrong ends (see MakeSolveProblem).
  double finalCostFactor = 1.3;
  long budget = 0;               // trials per seed
  SolveProblem() = default;
  SolveProblem(const SolveProblem&) = delete;
  SolveProblem& operator=(const SolveProblem&) = delete;
  ~SolveProblem();  // deletes the optimisation object, pattern and crystal
};

// Null (the data folder or a file missing) when the data are absent.
std::unique_ptr<SolveProblem> MakeSolveProblem(SolveProblemKind kind, const std::string& dataDir);

// The cost of an optimisation object as a run scores it: its objects in
// their optimisation state (tabulated trigonometry, shorter profile rows).
// A run's costs, and so its final cost, are in this scoring; the exact
// cost of the same structure differs from it by more than the margins of
// a stop criterion.
float CostAsRun(Varnex::OptimizationObj& optim);

// The cost the optimisation object sees (sum of its objects' costs, as a
// run scores them) with the crystal put at the reference structure,
// computed on a copy of the problem's settings: a crystal of free atoms at
// the reference positions in place of the Z-matrix groups, with the same
// powers, anti-bump table and pattern. `norm` receives the pattern's
// constant normalisation term.
float ReferenceCost(SolveProblem& problem, float& norm);

// The problem's final cost, N + factor x (C_ref - N); norm and ref receive
// N and C_ref.
float FinalCost(SolveProblem& problem, float& norm, float& ref);

struct MatchResult {
  bool success = false;
  double rms = 0, maxDist = 0;
  std::string detail;  // per element the largest distance
};

// Every non-ignored atom of the crystal (Z-matrix rows included) matched to
// the reference by element, each atom to a symmetry copy of a reference
// atom (one-to-one per element), after the best common normaliser
// operation.
MatchResult MatchToReference(const Varnex::Crystal& crystal, const SolveProblem& problem);

}  // namespace DrelTest

#endif
