// One optimisation trial of a 25-atom molecule with five free torsions (the
// random move with its inner conformation loop, then the restraint cost),
// and the rebuild of its scattering components after a move.
//
// The molecule: a benzene ring with four methyl groups, one hydroxyl group
// and one hydrogen; every bond and bond angle restrained at its starting
// value. Its free torsions are the four methyl groups and the hydroxyl
// hydrogen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/Random.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"

using namespace Varnex;

namespace {

class CountingMolecule : public Molecule {
 public:
  CountingMolecule(Crystal& crystal, const std::string& name) : Molecule(crystal, name) {}
  std::size_t NbRotorGroups() const {
    return mBondRotorGroups.size() + mChainRotorGroups.size() + mInternalRotorGroups.size();
  }
};

struct Fixture {
  Fixture() : crystal(12.f, 13.f, 14.f, 1.6f, 1.7f, 1.8f, "P1") {
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    c = new ScatteringPowerAtom("C", "C", 1.f);
    h = new ScatteringPowerAtom("H", "H", 1.f);
    o = new ScatteringPowerAtom("O", "O", 1.f);
    crystal.AddScatteringPower(c);
    crystal.AddScatteringPower(h);
    crystal.AddScatteringPower(o);
    mol = new CountingMolecule(crystal, "Xylenol");
    Build();
    crystal.AddScatterer(mol);
    SetRandomSeed(12345);
    mol->EnterOptimization(false, false);
    mol->PrepareForRefinement();
    startSet = mol->CreateParamSet("benchmark start");
    std::cout.rdbuf(old);
  }

  void Atom(const std::string& name, const ScatteringPower* pow, double x, double y, double z) {
    mol->AddAtom(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), pow, name);
  }
  void Bond(const std::string& a, const std::string& b) {
    MolAtom& x = mol->GetAtom(a);
    MolAtom& y = mol->GetAtom(b);
    mol->AddBond(x, y, GetBondLength(x, y), 0.01f, 0.02f, 1.f);
  }
  void Angle(const std::string& a, const std::string& v, const std::string& b) {
    MolAtom& x = mol->GetAtom(a);
    MolAtom& y = mol->GetAtom(v);
    MolAtom& z = mol->GetAtom(b);
    mol->AddBondAngle(x, y, z, GetBondAngle(x, y, z), 0.01f, 0.02f);
  }

  void Build() {
    // Ring C1..C6 in the xy plane; substituents radially outside.
    for (int k = 0; k < 6; ++k) {
      const double a = k * M_PI / 3.0;
      Atom("C" + std::to_string(k + 1), c, 1.39 * std::cos(a), 1.39 * std::sin(a), 0.0);
    }
    for (int k = 0; k < 6; ++k) {
      const std::string ck = "C" + std::to_string(k + 1);
      const double a = k * M_PI / 3.0, ca = std::cos(a), sa = std::sin(a);
      if (k < 4) {  // methyl: carbon, then three hydrogens about its axis
        const std::string m = "M" + std::to_string(k + 1);
        Atom(m, c, 2.90 * ca, 2.90 * sa, 0.0);
        for (int j = 0; j < 3; ++j) {
          const double phi = j * 2.0 * M_PI / 3.0 + 0.3;
          const double r = 2.90 + 1.09 / 3.0, t = 1.09 * std::sqrt(8.0) / 3.0;
          Atom(m + "H" + std::to_string(j + 1), h, r * ca - t * std::cos(phi) * sa,
               r * sa + t * std::cos(phi) * ca, t * std::sin(phi));
        }
        Bond(ck, m);
        for (int j = 1; j <= 3; ++j) {
          const std::string hj = m + "H" + std::to_string(j);
          Bond(m, hj);
          Angle(ck, m, hj);
          for (int i = 1; i < j; ++i) Angle(m + "H" + std::to_string(i), m, hj);
        }
      } else if (k == 4) {  // hydroxyl
        Atom("O5", o, 2.75 * ca, 2.75 * sa, 0.0);
        Atom("HO5", h, 2.75 * ca + 0.6, 2.75 * sa + 0.2, 0.7);
        Bond(ck, "O5");
        Bond("O5", "HO5");
        Angle(ck, "O5", "HO5");
      } else {
        Atom("H6", h, 2.47 * ca, 2.47 * sa, 0.0);
        Bond(ck, "H6");
      }
    }
    for (int k = 0; k < 6; ++k) Bond("C" + std::to_string(k + 1), "C" + std::to_string((k + 1) % 6 + 1));
    const char* sub[6] = {"M1", "M2", "M3", "M4", "O5", "H6"};
    for (int k = 0; k < 6; ++k) {
      const std::string prev = "C" + std::to_string((k + 5) % 6 + 1);
      const std::string ck = "C" + std::to_string(k + 1);
      const std::string next = "C" + std::to_string((k + 1) % 6 + 1);
      Angle(prev, ck, next);
      Angle(prev, ck, sub[k]);
      Angle(next, ck, sub[k]);
    }
  }

  Crystal crystal;
  ScatteringPowerAtom* c;
  ScatteringPowerAtom* h;
  ScatteringPowerAtom* o;
  CountingMolecule* mol;
  unsigned long startSet;
};

// The temperature lines and restraint reports of the inner loop are not
// part of what is timed on a terminal.
struct QuietCout {
  QuietCout() : old(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietCout() { std::cout.rdbuf(old); }
  std::ostringstream sink;
  std::streambuf* old;
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_MoleculeTrial(benchmark::State& state) {
  Fixture& f = GetFixture();
  QuietCout quiet;
  for (auto _ : state) {
    f.mol->ClearRandomMoveDone();
    f.mol->GlobalOptRandomMove(1.f, gRefParTypeVarnex);
    benchmark::DoNotOptimize(f.mol->GetLogLikelihood());
    // The optimiser's undo of a rejected trial keeps the molecule near its
    // starting shape, as in a run (not timed).
    state.PauseTiming();
    f.mol->RestoreRefParSet(f.startSet);
    quiet.sink.str("");
    state.ResumeTiming();
  }
  state.counters["atoms"] = static_cast<double>(f.mol->GetNbComponent());
  state.counters["rotor_groups"] = static_cast<double>(f.mol->NbRotorGroups());
  state.counters["restraint_cost"] = f.mol->GetLogLikelihood();
}
BENCHMARK(BM_MoleculeTrial);

void BM_MoleculeComponentRebuild(benchmark::State& state) {
  Fixture& f = GetFixture();
  float x = 0.25f;
  for (auto _ : state) {
    // Moving the molecule makes its component list stale.
    x = x > 0.5f ? 0.25f : x + 0.001f;
    f.mol->SetX(x);
    benchmark::DoNotOptimize(f.mol->GetScatteringComponentList()(0).mX);
  }
  state.counters["atoms"] = static_cast<double>(f.mol->GetNbComponent());
}
BENCHMARK(BM_MoleculeComponentRebuild);

}  // namespace
