// A seeded run of the hydrochlorothiazide problem, on integration intervals
// and then on whole profiles, whose history (every accepted configuration:
// trial, world, cost and the free parameters) and final state (cost and
// parameters to the last bit) must stay byte-identical to the committed
// file. A change of the structure factors, the Z-matrix coordinates, the
// profiles, the scale fit or the caches that alters a cost in its last bit
// shows here, as a different final cost or a different Metropolis path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "support/capture.h"
#include "support/solve_problems.h"
#include "support/work_folder.h"

using namespace DrelTest;
using namespace Varnex;

namespace {

const char* const kFixture = DREL_SOURCE_DIR "/tests/solve/data/hctz_trial_history.out";

// One seeded run of `nbTrial` trials: its history, then the final cost and
// parameters in hexadecimal.
std::string SeededRun(SolveProblem& p, int profile, long nbTrial) {
  p.pattern->GetOption(0).SetChoice(profile);
  MonteCarloObj& optim = *p.optim;
  optim.GetHistoryOption().SetChoice(2);
  long budget = nbTrial;
  {
    CoutCapture quiet;
    optim.Optimize(budget, true, 0.f);
  }
  optim.GetHistoryOption().SetChoice(0);
  std::ostringstream s;
  s << "# profile " << profile << ", " << nbTrial - budget << " trials\n"
    << ReadWholeFile(optim.GetHistoryFileName()) << "final " << std::hexfloat << optim.GetLogLikelihood();
  RefinableObj& pars = optim.GetRefParList();
  for (long i = 0; i < pars.GetNbRefinedPar(); ++i) s << " " << pars.GetRefinedPar(i).GetValue();
  s << "\n";
  return s.str();
}

TEST(SolveHistory, SeededHydrochlorothiazideRunWritesTheCommittedHistory) {
  std::unique_ptr<SolveProblem> p;
  {
    CoutCapture quiet;
    p = MakeSolveProblem(SolveProblemKind::kHctz, DREL_SHARED_DATA_DIR);
  }
  if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
  WorkFolder dir("drel-history");
  SetRandomSeed(2029);
  {
    CoutCapture quiet;
    p->optim->RandomizeStartingConfig();
  }
  // Integrated first (the default cost), then whole profiles from where it
  // stopped; both long enough for a few dozen conformational moves.
  const std::string written = SeededRun(*p, 0, 6000) + SeededRun(*p, 1, 3000);
  const char* update = std::getenv("DREL_WRITE_FIXTURE");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(kFixture).parent_path());
    std::ofstream(kFixture, std::ios::binary) << written;
    GTEST_SKIP() << "fixture written: " << kFixture;
  }
  const std::string expected = ReadWholeFile(kFixture);
  ASSERT_FALSE(expected.empty()) << "missing fixture " << kFixture;
  EXPECT_TRUE(written == expected) << "the run's path changed";
}

}  // namespace
