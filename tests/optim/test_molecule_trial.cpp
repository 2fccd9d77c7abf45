// The molecule problem of the trial benchmark: its make-up, and a seeded
// annealing run whose history file (every accepted configuration: trial,
// cost and all parameter values) must stay byte-identical to the committed
// one. A change of the distance table, the clocks, the random draws or the
// kind checks that alters a cost in its last bit, or the random sequence,
// shows here as a different Metropolis path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Random.h"
#include "optim_fixture.h"
#include "support/trial_molecule.h"
#include "support/work_folder.h"

using DrelTest::TrialMolecule;

using DrelTest::ReadWholeFile;
namespace {

const char* const kFixture = DREL_SOURCE_DIR "/tests/optim/data/molecule_trial_history.out";

TEST(TrialMolecule, HoldsSeventeenAtomsEighteenBondsAndTwentyNineAngles) {
  TrialMolecule t;
  EXPECT_EQ(t.GetMolecule().GetNbComponent(), TrialMolecule::kNbAtom);
  EXPECT_EQ(static_cast<int>(t.GetMolecule().GetBondList().size()), TrialMolecule::kNbBond);
  EXPECT_EQ(static_cast<int>(t.GetMolecule().GetBondAngleList().size()),
            TrialMolecule::kNbBondAngle);
  EXPECT_EQ(t.GetCrystal().GetSpaceGroup().GetSpaceGroupNumber(), 14);
  // Restraints at their starting values, no clash inside the molecule: the
  // start costs only what the symmetry copies overlap.
  EXPECT_EQ(t.GetMolecule().GetLogLikelihood(), 0.f);
  EXPECT_EQ(t.GetCrystal().GetBumpMergeParList().size(), 15u);
}

TEST(TrialMolecule, SeededAnnealingWritesTheCommittedHistory) {
  const std::string expected = ReadWholeFile(kFixture);
  DrelTest::TempDir dir;
  DrelTest::FixSeed(2027);
  TrialMolecule t;
  EXPECT_EQ(t.Run(1000, 2), 1000);
  const std::string written = ReadWholeFile("GlobalOptim_history.out");
  ASSERT_FALSE(written.empty());
  // Regenerating the fixture is a deliberate act: DREL_WRITE_FIXTURE=1.
  const char* update = std::getenv("DREL_WRITE_FIXTURE");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(kFixture).parent_path());
    std::ofstream(kFixture, std::ios::binary) << written;
    GTEST_SKIP() << "fixture written: " << kFixture;
  }
  ASSERT_FALSE(expected.empty()) << "missing fixture " << kFixture;
  EXPECT_TRUE(written == expected) << "the annealing path changed";
}

}  // namespace
