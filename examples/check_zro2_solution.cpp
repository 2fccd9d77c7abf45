// Checks a solution of the shipped example against the answer:
//
//   check_zro2_solution <file.xml>
//
// loads the file (the batch run's output), takes its last crystal named
// "ZrO2" and compares each of its atoms with the atom of the answer of the
// same element, allowing for what leaves a structure the same: the copies
// of an atom by the space group's operations and lattice translations, and
// the choice of origin (the same shift for every atom). Exit status 0 when
// every atom is within 0.25 A of the answer, 1 when not, 2 when the file
// cannot be read.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "core/Trace.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "zro2_structure.h"

using namespace Varnex;
using namespace DrelExample;

namespace {

constexpr float kTolerance = 0.25f;  // Angstrom

// Shortest distance between site `answer` and any copy of (x, y, z)
// shifted by `origin`.
float DistanceToCopies(const Crystal& crystal, float x, float y, float z, const float* origin,
                       const Site& answer) {
  const VeskMatrix<float> copies = crystal.GetSpaceGroup().GetAllSymmetrics(x, y, z);
  float best = 1e30f;
  for (long k = 0; k < copies.rows(); ++k) {
    float d[3] = {copies(k, 0) + origin[0] - answer.x, copies(k, 1) + origin[1] - answer.y,
                  copies(k, 2) + origin[2] - answer.z};
    for (float& v : d) v -= std::round(v);
    crystal.FractionalToOrthonormalCoords(d[0], d[1], d[2]);
    best = std::min(best, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  return best;
}

// Standard output goes nowhere while it lives.
class QuietStdout {
 public:
  QuietStdout() : mOld(std::cout.rdbuf(mLog.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(mOld); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  std::ostringstream mLog;
  std::streambuf* mOld;
};

struct Solved {
  const Atom* atom;
  std::string element;
};

// The distance of each answer site to the solution atom matched to it, for
// the best matching of atoms of the same element and the best origin.
std::vector<float> BestMatch(const Crystal& crystal, const std::vector<Solved>& solved) {
  std::vector<float> best;
  float bestWorst = 1e30f;
  std::vector<int> order(solved.size());
  for (const float* origin : kOriginShifts) {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    do {
      std::vector<float> dist;
      float worst = 0;
      for (int s = 0; s < 3; ++s) {
        const Solved& a = solved[order[s]];
        if (a.element != kSites[s].element) {
          worst = 1e30f;
          break;
        }
        dist.push_back(DistanceToCopies(crystal, a.atom->GetX(), a.atom->GetY(), a.atom->GetZ(),
                                        origin, kSites[s]));
        worst = std::max(worst, dist.back());
      }
      if (worst < bestWorst) {
        bestWorst = worst;
        best = dist;
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_zro2_solution <file.xml>" << std::endl;
    return 2;
  }
  gDebugLevel = 11;
  InitDebugLevels();
  // Loading lists what it builds (space groups, containers) on standard
  // output; only the verdict goes out there. Errors go to standard error.
  std::optional<QuietStdout> quiet(std::in_place);
  try {
    XMLVeskFileLoadAllObject(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "check_zro2_solution: " << e.what() << std::endl;
    return 2;
  }
  const int k = gCrystalRegistry.Find(kCrystalName);
  if (k < 0) {
    DeleteAllObjects();
    std::cerr << "check_zro2_solution: " << argv[1] << " holds no crystal \"" << kCrystalName << "\""
              << std::endl;
    return 2;
  }
  const Crystal& crystal = gCrystalRegistry.GetObj(k);
  std::vector<Solved> solved;
  for (int i = 0; i < crystal.GetNbScatterer(); ++i) {
    const auto* atom = dynamic_cast<const Atom*>(&crystal.GetScatt(i));
    if (atom != nullptr && atom->GetScatteringPower() != nullptr)
      solved.push_back({atom, atom->GetScatteringPower()->GetSymbol()});
  }
  if (solved.size() != 3) {
    DeleteAllObjects();
    std::cerr << "check_zro2_solution: the crystal holds " << solved.size() << " atoms, not 3" << std::endl;
    return 2;
  }
  const std::vector<float> dist = BestMatch(crystal, solved);
  DeleteAllObjects();
  quiet.reset();
  bool ok = dist.size() == 3;
  std::cout << std::fixed << std::setprecision(2);
  for (std::size_t s = 0; s < dist.size(); ++s) {
    std::cout << "  " << kSites[s].name << ": " << dist[s] << " A from the answer" << std::endl;
    ok = ok && dist[s] <= kTolerance;
  }
  std::cout << (ok ? "ZrO2 solved: every atom is within " : "ZrO2 not solved: an atom is farther than ")
            << kTolerance << " A of the answer" << std::endl;
  return ok ? 0 : 1;
}
