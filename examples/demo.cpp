// Packing demonstration: the atoms of lead sulfate (PbSO4, Pnma, Z = 4) start
// at random places in the cell and a simulated-annealing run moves them until
// no two atoms are closer than their anti-bump distances. It shows the
// crystal model, the anti-bump cost and the Monte-Carlo engine together.
// Set DREL_SEED for a reproducible run.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/Random.h"
#include "core/Trace.h"
#include "diffraction/GlobalScatteringPower.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"

using namespace Varnex;

namespace {

float RandomFraction() { return static_cast<float>(VeskRand()) / VeskRandMax; }

void PrintAtoms(const Crystal& crystal) {
  for (int i = 0; i < crystal.GetNbScatterer(); ++i) crystal.GetScatt(i).Print();
}

}  // namespace

int main(int argc, char** argv) {
  InitDebugLevels();
  InstallGlobalScatteringPower();
  long nbTrial = 200000;
  if (argc > 1) nbTrial = std::strtol(argv[1], nullptr, 10);
  SeedRandomOnce();

  // Cell of PbSO4 (anglesite), space group Pnma.
  Crystal* crystal = new Crystal(8.482f, 5.398f, 6.959f, "Pnma");
  crystal->SetName("PbSO4 packing");
  ScatteringPowerAtom* pb = new ScatteringPowerAtom("Pb", "Pb", 1.3f);
  ScatteringPowerAtom* s = new ScatteringPowerAtom("S", "S", 0.8f);
  ScatteringPowerAtom* o = new ScatteringPowerAtom("O", "O", 1.5f);
  crystal->AddScatteringPower(pb);
  crystal->AddScatteringPower(s);
  crystal->AddScatteringPower(o);

  // Independent atoms: Pb, S, O1, O2 on mirror planes (y = 1/4), O3 general.
  struct Site {
    const char* name;
    ScatteringPowerAtom* pow;
    bool onMirror;
  };
  const Site sites[] = {{"Pb", pb, true}, {"S", s, true}, {"O1", o, true}, {"O2", o, true},
                        {"O3", o, false}};
  for (const Site& site : sites) {
    const float y = site.onMirror ? 0.25f : RandomFraction();
    Atom* atom = new Atom(RandomFraction(), y, RandomFraction(), site.name, site.pow);
    if (site.onMirror) atom->GetPar("y")->SetIsFixed(true);
    crystal->AddScatterer(atom);
  }

  // Shortest contacts allowed; S-O is a bond, so it may be short.
  crystal->SetBumpMergeDistance(*pb, *pb, 3.8f);
  crystal->SetBumpMergeDistance(*pb, *s, 3.3f);
  crystal->SetBumpMergeDistance(*pb, *o, 2.5f);
  crystal->SetBumpMergeDistance(*s, *s, 3.5f);
  crystal->SetBumpMergeDistance(*s, *o, 1.4f);
  crystal->SetBumpMergeDistance(*o, *o, 2.3f);

  PrintAtoms(*crystal);
  std::cout << "Starting anti-bump cost: " << crystal->GetBumpMergeCost() << std::endl;

  MonteCarloObj opt("PbSO4 packing run");
  opt.AddRefinableObj(*crystal);
  // Exponential temperature and amplitude schedules, from hot and wide to
  // cold and fine.
  opt.SetAlgorithmSimulAnnealing(3, 10.0f, 0.01f, 3, 4.0f, 0.25f);
  opt.Optimize(nbTrial, true, 0.0f);

  std::cout << "Best anti-bump cost: " << opt.GetBestCost() << std::endl;
  std::cout << "Final anti-bump cost: " << crystal->GetBumpMergeCost() << std::endl;
  PrintAtoms(*crystal);
  std::cout << "Shortest distances (A):" << std::endl;
  crystal->PrintMinDistanceTable(0.05f, std::cout);
  delete crystal;
  return 0;
}
