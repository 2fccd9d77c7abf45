// The molecule's restraint cost after one atom moved (summed over every bond,
// bond angle and dihedral angle), and the rebuild of its component list:
// both run for every conformation trial of an optimisation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "core/Trace.h"
#include "model/Crystal.h"
#include "model/Molecule.h"

namespace {

// A zig-zag chain of n carbons with every bond, angle and torsion restrained.
void BuildChain(Varnex::Molecule& mol, const Varnex::ScatteringPower* c, long n) {
  for (long i = 0; i < n; ++i)
    mol.AddAtom(1.25f * i, (i % 2) * 0.9f, 0.1f * std::sin(0.7f * i), c, "C" + std::to_string(i));
  for (long i = 0; i + 1 < n; ++i)
    mol.AddBond(mol.GetAtom(i), mol.GetAtom(i + 1), 1.54f, 0.01f, 0.02f, 1.f);
  for (long i = 0; i + 2 < n; ++i)
    mol.AddBondAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2), 1.9111f, 0.01f, 0.05f);
  for (long i = 0; i + 3 < n; ++i)
    mol.AddDihedralAngle(mol.GetAtom(i), mol.GetAtom(i + 1), mol.GetAtom(i + 2),
                         mol.GetAtom(i + 3), 3.1416f, 0.05f, 0.1f);
}

// Builds the chain of state.range(0) atoms, then moves parameter `parName`
// back and forth and times what `measure` computes after each move.
template <class Measure>
void RunOnChain(benchmark::State& state, const std::string& parName, Measure measure) {
  Varnex::gDebugLevelActive = 11;
  Varnex::Crystal crystal(10.f, 11.f, 12.f, "P1");
  auto* c = new Varnex::ScatteringPowerAtom("C", "C", 1.f);
  crystal.AddScatteringPower(c);
  Varnex::Molecule mol(crystal, "Chain");
  BuildChain(mol, c, state.range(0));
  Varnex::RefinablePar& x = *mol.GetPar(parName);
  float step = 1e-3f;
  for (auto _ : state) {
    x.Mutate(step);
    step = -step;
    measure(mol);
  }
}

void BM_MoleculeRestraintCost(benchmark::State& state) {
  RunOnChain(state, "C0_x",
             [](Varnex::Molecule& mol) { benchmark::DoNotOptimize(mol.GetLogLikelihood()); });
  state.SetItemsProcessed(state.iterations() * (3 * state.range(0) - 6));
}
BENCHMARK(BM_MoleculeRestraintCost)->Arg(10)->Arg(100);

void BM_MoleculeComponentList(benchmark::State& state) {
  RunOnChain(state, "Chain_x", [](Varnex::Molecule& mol) {
    benchmark::DoNotOptimize(&mol.GetScatteringComponentList());
  });
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoleculeComponentList)->Arg(10)->Arg(100);

}  // namespace
