// The molecule's random moves, its inner Metropolis loop and temperature,
// the initial conformation search and the private conformation optimiser.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Random.h"
#include "core/VarnexException.h"
#include "model/Polyhedra.h"
#include "model/Scatterer.h"
#include "mol_fixture.h"
#include "optim/GlobalOptimObj.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// Two atoms about the centre (their centroid is exactly the origin, so a
// re-centring changes nothing).
std::unique_ptr<DrelTest::TestMolecule> MakePair(DrelTest::ChemCrystal& c, const char* name) {
  std::unique_ptr<DrelTest::TestMolecule> mol(new DrelTest::TestMolecule(c.crystal, name));
  mol->AddAtom(-0.75f, 0.f, 0.f, c.carbon, "A");
  mol->AddAtom(0.75f, 0.f, 0.f, c.carbon, "B");
  mol->SetX(0.3f);
  mol->SetY(0.4f);
  mol->SetZ(0.5f);
  mol->PrepareForRefinement();
  return mol;
}

struct State {
  std::vector<float> xyz;
  float x, y, z;
  float q[4];
  bool operator==(const State& o) const {
    return xyz == o.xyz && x == o.x && y == o.y && z == o.z && q[0] == o.q[0] &&
           q[1] == o.q[1] && q[2] == o.q[2] && q[3] == o.q[3];
  }
};

State Snapshot(const Molecule& mol) {
  const Quaternion& q = mol.GetOrientation();
  return {DrelTest::Coordinates(mol), mol.GetX(), mol.GetY(), mol.GetZ(),
          {q.Q0(), q.Q1(), q.Q2(), q.Q3()}};
}

// The value the generator gives after `skip` further draws from `seed`.
int DrawAfter(std::uint32_t seed, int skip) {
  SetRandomSeed(seed);
  for (int i = 0; i < skip; ++i) VeskRand();
  return VeskRand();
}

}  // namespace

TEST(MoleculeMove, TwentyOneRejectionsRestoreTheConformationExactly) {
  DrelTest::ChemCrystal c;
  auto mol = MakePair(c, "Stiff");
  // Any change of the A-B distance costs far more than the Metropolis test
  // can accept.
  mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 1.5f, 1e-6f, 0.f, 1.f);
  ASSERT_EQ(mol->GetLogLikelihood(), 0.f);
  mol->Temperature() = 1.f;
  mol->TrialCount() = 0;
  mol->MoveCount() = 0;
  const State before = Snapshot(*mol);

  const std::uint32_t seed = 4242;
  SetRandomSeed(seed);
  const int r1 = VeskRand(), r2 = VeskRand(), r3 = VeskRand(), r4 = VeskRand();
  SetRandomSeed(seed);
  mol->ClearRandomMoveDone();
  mol->GlobalOptRandomMove(1.f, gRefParTypeConformation);
  const int next = VeskRand();

  EXPECT_EQ(mol->TrialCount(), 21u);
  EXPECT_EQ(mol->MoveCount(), 1u);
  const State after = Snapshot(*mol);
  EXPECT_EQ(after.xyz, before.xyz);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.z, before.z);
  // The orientation keeps the small turn made before the conformation step.
  Quaternion q;
  q *= Quaternion::RotationQuaternion(static_cast<float>(2 * r4 - 32767) * 1.9175345e-6f,
                                      static_cast<float>(r3), static_cast<float>(r2),
                                      static_cast<float>(r1));
  q.Normalize();
  EXPECT_FLOAT_EQ(after.q[0], q.Q0());
  EXPECT_FLOAT_EQ(after.q[1], q.Q1());
  EXPECT_FLOAT_EQ(after.q[2], q.Q2());
  EXPECT_FLOAT_EQ(after.q[3], q.Q3());
  EXPECT_NE(after.q[0], 1.f);
  // Draws: 4 for the turn; per trial 1 (flip), 6 (coordinates), 1
  // (acceptance); 1 for the re-centring.
  EXPECT_EQ(next, DrawAfter(seed, 4 + 21 * 8 + 1));
}

TEST(MoleculeMove, RequestedKindSelectsTheMoves) {
  struct Case {
    const char* kind;
    const RefParType* type;
    bool moves, conforms;
  };
  const Case cases[] = {{"Translation", gRefParTypeTranslation, true, false},
                        {"Orientation", gRefParTypeOrientation, false, false},
                        {"Conformation", gRefParTypeConformation, false, true},
                        {"root", gRefParTypeVarnex, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    DrelTest::ChemCrystal c;
    auto mol = MakePair(c, "Free");
    mol->Temperature() = 1.f;
    const State before = Snapshot(*mol);
    SetRandomSeed(77);
    mol->ClearRandomMoveDone();
    mol->GlobalOptRandomMove(1.f, k.type);
    const State after = Snapshot(*mol);
    EXPECT_TRUE(mol->MoveDone());
    EXPECT_FALSE(after.q[0] == before.q[0] && after.q[1] == before.q[1]);  // always turned
    EXPECT_EQ(after.x != before.x || after.y != before.y || after.z != before.z, k.moves);
    EXPECT_EQ(after.xyz != before.xyz, k.conforms);

    // Until the optimiser clears the flag, a second call changes nothing
    // and draws nothing.
    const int next = DrawAfter(99, 0);
    SetRandomSeed(99);
    mol->GlobalOptRandomMove(1.f, k.type);
    EXPECT_TRUE(Snapshot(*mol) == after);
    EXPECT_EQ(VeskRand(), next);
  }
}

TEST(MoleculeMove, TemperatureAdaptsToTheAcceptanceOfTheInnerLoop) {
  struct Case {
    unsigned int movesBefore;  // after this call: movesBefore + 1 of 1000 trials
    float temperature;
    float expected;
    std::vector<std::string> lines;  // the temperature lines written
  };
  const Case cases[] = {
      {149, 1.f, 2.6f, {"mRandomConformChangeTemp=1", "mRandomConformChangeTemp=2"}},
      {499, 1.f, 1.3f, {"mRandomConformChangeTemp=1"}},
      {699, 1.f, 1.f, {}},
      {799, 1.f, static_cast<float>(1.0 / 1.3), {"mRandomConformChangeTemp=0.769231"}},
      {949, 1.f, static_cast<float>(static_cast<float>(1.0 / 1.3) * 0.5),
       {"mRandomConformChangeTemp=0.769231", "mRandomConformChangeTemp=0.384615"}},
      {949, 0.05f, 0.05f, {}},
      // The float nearest 0.1 counts as above 0.1.
      {949, 0.1f, static_cast<float>(static_cast<float>(0.1f / 1.3) * 0.5),
       {"mRandomConformChangeTemp=0.0769231", "mRandomConformChangeTemp=0.0384615"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.movesBefore);
    DrelTest::ChemCrystal c;
    auto mol = MakePair(c, "Loose");
    // A restraint that always costs 0, so every trial is kept and the
    // restraint status has one line to show.
    mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 1.5f, 0.01f, 1.f, 1.f);
    mol->TrialCount() = 999;
    mol->MoveCount() = k.movesBefore;
    mol->Temperature() = k.temperature;
    SetRandomSeed(5);
    DrelTest::CoutCapture out;
    mol->ClearRandomMoveDone();
    mol->GlobalOptRandomMove(1.f, gRefParTypeConformation);
    EXPECT_FLOAT_EQ(mol->Temperature(), k.expected);
    EXPECT_EQ(mol->TrialCount(), 0u);
    EXPECT_EQ(mol->MoveCount(), 0u);
    std::vector<std::string> temperatureLines;
    std::size_t statusLines = 0;
    for (const std::string& line : DrelTest::Lines(out.str())) {
      if (line.rfind("mRandomConformChangeTemp=", 0) == 0) temperatureLines.push_back(line);
      if (line.rfind("Bond A-B", 0) == 0) ++statusLines;
    }
    EXPECT_EQ(temperatureLines, k.lines);
    EXPECT_EQ(statusLines, k.lines.size());
  }
}

namespace {

std::vector<std::string> gUserMessages;
void RecordUserMessage(const std::string& text) { gUserMessages.push_back(text); }

std::vector<bool> gPanelEnables;
void RecordEnable(WXRefinableObj*, bool on) { gPanelEnables.push_back(on); }

// Five bonds at a centre: one costs exactly 2500 = 500 x 5, the others 0.
std::unique_ptr<DrelTest::TestMolecule> MakeStrained(DrelTest::ChemCrystal& c,
                                                     float length0 = 1.4375f) {
  std::unique_ptr<DrelTest::TestMolecule> mol(new DrelTest::TestMolecule(c.crystal, "Five"));
  mol->AddAtom(0.f, 0.f, 0.f, c.carbon, "C0");
  mol->AddAtom(3.f, 0.f, 0.f, c.carbon, "C1");
  mol->AddAtom(0.f, 1.5f, 0.f, c.carbon, "C2");
  mol->AddAtom(0.f, -1.5f, 0.f, c.carbon, "C3");
  mol->AddAtom(0.f, 0.f, 1.5f, c.carbon, "C4");
  mol->AddAtom(0.f, 0.f, -1.5f, c.carbon, "C5");
  // d = 3 - 1.4375 = 1.5625, sigma 1/32: (d / sigma)^2 = 50^2, all exact.
  mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), length0, 0.03125f, 0.f, 1.f);
  for (int k = 2; k <= 5; ++k) mol->AddBond(mol->GetAtom(0), mol->GetAtom(k), 1.5f, 0.01f, 0.1f, 1.f);
  return mol;
}

}  // namespace

TEST(MoleculeMove, InitialConformationSearchThresholdsAndNestedRun) {
  DrelTest::ChemCrystal c;
  auto mol = MakeStrained(c);
  ASSERT_EQ(mol->GetLogLikelihood(), 2500.f);
  gUserMessages.clear();
  gPanelEnables.clear();
  const InformUserFunction oldHook = InformUserHook.exchange(&RecordUserMessage);
  RefinableObjPanelHooks::enable = &RecordEnable;
  int fakePanel = 0;
  mol->SetPanel(reinterpret_cast<WXRefinableObj*>(&fakePanel));
  SetRandomSeed(11);
  {
    DrelTest::CoutCapture quiet;
    // Exactly 500 per restraint: no search on entering a run.
    mol->EnterOptimization(false, false);
    EXPECT_TRUE(gUserMessages.empty());
    EXPECT_TRUE(mol->IsInOptimization());
    gPanelEnables.clear();
    // Above 50 per restraint: a random start searches first, inside the run
    // the molecule is already part of, which it must not leave.
    mol->RandomizeConfiguration();
  }
  ASSERT_EQ(gUserMessages.size(), 2u);
  EXPECT_EQ(gUserMessages[0], "Optimizing initial conformation of Molecule:Five");
  EXPECT_EQ(gUserMessages[1], "");
  EXPECT_TRUE(mol->IsInOptimization());
  for (bool on : gPanelEnables) EXPECT_FALSE(on) << "the panel was enabled during the run";
  EXPECT_FALSE(mol->SearchRunning());
  EXPECT_LT(mol->GetLogLikelihood(), 5.f);
  EXPECT_EQ(mol->FlipClock().GetStamp(), 0u);  // rebuilt on the next entry

  mol->LeaveOptimization();
  mol->SetPanel(nullptr);

  // Above 500 per restraint: entering a run searches first, and the panel
  // stays disabled throughout.
  auto hot = MakeStrained(c, 1.4f);
  ASSERT_GT(hot->GetLogLikelihood(), 2500.f);
  hot->SetPanel(reinterpret_cast<WXRefinableObj*>(&fakePanel));
  gUserMessages.clear();
  gPanelEnables.clear();
  {
    DrelTest::CoutCapture quiet;
    hot->EnterOptimization(false, false);
  }
  EXPECT_EQ(gUserMessages.size(), 2u);
  EXPECT_TRUE(hot->IsInOptimization());
  EXPECT_EQ(gPanelEnables, std::vector<bool>({false}));
  EXPECT_LT(hot->GetLogLikelihood(), 5.f);
  EXPECT_GT(hot->RotorClock().GetStamp(), 0u);  // built for the new conformation
  hot->LeaveOptimization();
  hot->SetPanel(nullptr);
  RefinableObjPanelHooks::enable = nullptr;
  InformUserHook.store(oldHook);
}

TEST(MoleculeConformation, DistortedOctahedronComesBackUnderItsRestraints) {
  DrelTest::ChemCrystal c;
  std::unique_ptr<Molecule> built(MakeOctahedron(c.crystal, "Oct", c.oxygen, c.carbon, 2.f));
  // The same shape in a molecule whose clocks the test can read.
  DrelTest::TestMolecule mol(c.crystal, "Oct");
  for (const MolAtom* a : built->GetAtomList())
    mol.AddAtom(a->GetX(), a->GetY(), a->GetZ(), a->GetScatteringPower(), a->GetName());
  for (const MolBond* b : built->GetBondList())
    mol.AddBond(mol.GetAtom(b->GetAtom1().GetName()), mol.GetAtom(b->GetAtom2().GetName()),
                b->GetLength0(), b->GetSigma(), b->GetDelta(), 1.f);
  for (const MolBondAngle* a : built->GetBondAngleList())
    mol.AddBondAngle(mol.GetAtom(a->GetAtom1().GetName()), mol.GetAtom(a->GetAtom2().GetName()),
                     mol.GetAtom(a->GetAtom3().GetName()), a->GetAngle0(), a->GetSigma(),
                     a->GetDelta());
  SetRandomSeed(2024);
  for (MolAtom* a : mol.GetAtomList()) {
    a->X() += 0.4f * (VeskRand() / 32767.f - 0.5f);
    a->Y() += 0.4f * (VeskRand() / 32767.f - 0.5f);
    a->Z() += 0.4f * (VeskRand() / 32767.f - 0.5f);
  }
  mol.GetPar("C1_x")->SetValue(mol.GetAtom(1).GetX());  // clicks the position clock
  const float distorted = mol.GetLogLikelihood();
  ASSERT_GT(distorted, 1000.f);
  {
    DrelTest::CoutCapture quiet;
    mol.BuildRotorGroup();
    mol.OptimizeConformation(30000, 1.f);
  }
  EXPECT_LT(mol.GetLogLikelihood(), 10.f) << "from " << distorted;
  EXPECT_FALSE(mol.SearchRunning());
  EXPECT_FALSE(mol.IsInOptimization());
  EXPECT_EQ(mol.RotorClock().GetStamp(), 0u);
  EXPECT_EQ(mol.FlipClock().GetStamp(), 0u);
}

TEST(MoleculeConformation, MoleculeInACrystalMovesAndKeepsItsShapeDuringARun) {
  DrelTest::ChemCrystal c;
  Molecule* mol = MakeTetrahedron(c.crystal, "SiO4", c.carbon, c.oxygen, 1.6f);
  mol->SetX(0.2f);
  mol->SetY(0.3f);
  mol->SetZ(0.4f);
  c.crystal.AddScatterer(mol);
  // A strained start (below the threshold of the initial search), so the
  // best configuration of the run is not the starting one.
  mol->GetPar("O1_x")->SetValue(mol->GetAtom(1).GetX() + 0.3f);
  const float start = mol->GetLogLikelihood();
  ASSERT_GT(start, 20.f);
  ASSERT_LT(start, 500.f * 10);
  const float x0 = mol->GetX(), q00 = mol->GetOrientation().Q0();
  MonteCarloObj run(true);
  run.AddRefinableObj(c.crystal);
  run.SetAlgorithmSimulAnnealing(3, 1.f, 0.1f, 3, 4.f, 1.f);
  SetRandomSeed(31);
  long trials = 3000;
  {
    DrelTest::CoutCapture quiet;
    run.Optimize(trials, true, -1.f);
  }
  EXPECT_FALSE(mol->IsInOptimization());
  EXPECT_NE(mol->GetX(), x0);
  EXPECT_NE(mol->GetOrientation().Q0(), q00);
  // The restraints hold the shape: corners stay near 1.6 A from the centre.
  for (int k = 1; k <= 4; ++k)
    EXPECT_NEAR(GetBondLength(mol->GetAtom(0), mol->GetAtom(k)), 1.6f, 0.1f);
  EXPECT_LT(mol->GetLogLikelihood(), 0.2f * start);
}

// With every atom coordinate and the orientation fixed, the molecule still
// turns its rotor groups, flips, re-centres and turns as a whole: values
// change behind fixed parameters. A rejected trial and the end-of-run
// restore must put those back too, so the run ends on the configuration it
// scored best, with the shape of the rigid groups intact.
TEST(MoleculeConformation, FixedCoordinatesFollowRejectedTrialsAndTheBestConfiguration) {
  for (bool tempering : {false, true}) {
    SCOPED_TRACE(tempering ? "parallel tempering" : "simulated annealing");
    DrelTest::ChemCrystal c;
    DrelTest::TestMolecule* mol = DrelTest::MakeEthane(c).release();
    c.crystal.AddScatterer(mol);
    // The torsion is the only thing the cost sees; it starts away from its
    // target, so accepted rotations exist and the best is not the start.
    mol->AddDihedralAngle(DrelTest::Atom(*mol, "H11"), DrelTest::Atom(*mol, "C1"),
                          DrelTest::Atom(*mol, "C2"), DrelTest::Atom(*mol, "H21"),
                          static_cast<float>(M_PI), 0.3f, 0.f);
    mol->SetIsFixed(gRefParTypeConformation, true);
    mol->SetIsFixed(gRefParTypeOrientation, true);
    const std::vector<float> start = DrelTest::Coordinates(*mol);
    const float startCost = mol->GetLogLikelihood();
    ASSERT_GT(startCost, 1.f);

    MonteCarloObj run(true);
    run.AddRefinableObj(c.crystal);
    if (tempering)
      run.SetAlgorithmParallTempering(3, 1.f, 0.01f, 3, 4.f, 1.f);
    else
      run.SetAlgorithmSimulAnnealing(3, 1.f, 0.01f, 3, 4.f, 1.f);
    SetRandomSeed(7);
    long trials = 3000;
    {
      DrelTest::CoutCapture quiet;
      run.Optimize(trials, true, -1.f);
    }
    EXPECT_NE(DrelTest::Coordinates(*mol), start) << "the fixed coordinates were moved";
    EXPECT_LT(run.GetBestCost(), startCost);
    // What the run leaves is what it scored best.
    EXPECT_NEAR(run.GetLogLikelihood(), run.GetBestCost(), 1e-4f * run.GetBestCost() + 1e-6f);
    for (const char* h : {"H11", "H12", "H13"})
      EXPECT_NEAR(GetBondLength(DrelTest::Atom(*mol, "C1"), DrelTest::Atom(*mol, h)), 1.09f, 1e-3f);
    for (const char* h : {"H21", "H22", "H23"})
      EXPECT_NEAR(GetBondLength(DrelTest::Atom(*mol, "C2"), DrelTest::Atom(*mol, h)), 1.09f, 1e-3f);
  }
}
