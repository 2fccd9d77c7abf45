// The structure-solution problems built through the library from the shared
// data: their free parameters, the cost of the known answer against that of
// random starts, and the checker that compares a crystal with the known
// answer under the normaliser's shifts and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "core/Random.h"
#include "model/Atom.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "support/capture.h"
#include "support/solve_problems.h"

using namespace DrelTest;
using namespace Varnex;

namespace {

std::unique_ptr<SolveProblem> Make(SolveProblemKind kind) {
  CoutCapture quiet;
  return MakeSolveProblem(kind, DREL_SHARED_DATA_DIR);
}

long NbFreePar(RefinableObj& obj) {
  long n = 0;
  for (long i = 0; i < obj.GetNbPar(); ++i)
    if (!obj.GetParByIndex(i).IsFixed() && obj.GetParByIndex(i).IsUsed()) ++n;
  for (int i = 0; i < obj.GetSubRefObjRegistry().GetNb(); ++i)
    n += NbFreePar(obj.GetSubRefObjRegistry().GetObj(i));
  return n;
}

// A crystal holding the reference atoms as free atoms, moved by an
// operation of the normaliser (and a lattice translation per atom).
struct RefCopy {
  Crystal crystal;
  RefCopy(const SolveProblem& p, double shift[3], bool invert)
      : crystal(p.crystal->LatticePar(0), p.crystal->LatticePar(1), p.crystal->LatticePar(2),
                p.crystal->LatticePar(3), p.crystal->LatticePar(4), p.crystal->LatticePar(5),
                p.crystal->GetSpaceGroup().GetName()) {
    int k = 0;
    for (const RefAtom& r : p.reference) {
      ScatteringPowerAtom* pow = nullptr;
      for (int i = 0; i < crystal.GetScatteringPowerRegistry().GetNb(); ++i)
        if (crystal.GetScatteringPowerRegistry().GetObj(i).GetSymbol() == r.element)
          pow = dynamic_cast<ScatteringPowerAtom*>(&crystal.GetScatteringPowerRegistry().GetObj(i));
      if (pow == nullptr) {
        pow = new ScatteringPowerAtom(r.element, r.element, 1.f);
        crystal.AddScatteringPower(pow);
      }
      const double s = invert ? -1 : 1;
      const double lattice = (k++ % 3) - 1;  // whole cells do not matter
      crystal.AddScatterer(new Atom(
          static_cast<float>(s * r.x + shift[0] + lattice), static_cast<float>(s * r.y + shift[1]),
          static_cast<float>(s * r.z + shift[2] - lattice), r.element + std::to_string(k), pow));
    }
  }
};

}  // namespace

TEST(SolveProblem, ModelsHoldTheirFreeParameters) {
  struct Case {
    SolveProblemKind kind;
    long nbFree;  // crystal and its scatterers
    long nbAtom;  // components
  };
  for (const Case& c :
       {Case{SolveProblemKind::kPbSO4Neutron, 7, 6}, Case{SolveProblemKind::kPbSO4XRay, 7, 6},
        Case{SolveProblemKind::kPbSO4NeutronFreeY, 9, 6}, Case{SolveProblemKind::kHctz, 6, 25}}) {
    auto p = Make(c.kind);
    if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
    SCOPED_TRACE(p->name);
    EXPECT_EQ(NbFreePar(*p->crystal), c.nbFree);
    EXPECT_EQ(p->crystal->GetScatteringComponentList().GetNbComponent(), c.nbAtom);
    CoutCapture quiet;
    p->optim->GetLogLikelihood();
    EXPECT_GT(p->pattern->GetNbPointUsed(), 500u);
    EXPECT_LT(p->pattern->GetNbPointUsed(), p->pattern->GetNbPoints());
  }
}

// The known answer costs far less than random placements of the model, and
// the final cost of a run sits between the two.
TEST(SolveProblem, ReferenceCostsFarLessThanRandomStarts) {
  for (SolveProblemKind kind :
       {SolveProblemKind::kPbSO4Neutron, SolveProblemKind::kPbSO4XRay, SolveProblemKind::kHctz}) {
    auto p = Make(kind);
    if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
    SCOPED_TRACE(p->name);
    float norm = 0, ref = 0, final = 0, lowest = 1e30f;
    {
      CoutCapture quiet;
      final = FinalCost(*p, norm, ref);
      SetRandomSeed(3);
      for (int k = 0; k < 20; ++k) {
        p->optim->RandomizeStartingConfig();
        lowest = std::min(lowest, CostAsRun(*p->optim));
      }
    }
    ASSERT_GT(ref, norm);
    std::cout << p->name << ": N " << norm << ", C_ref " << ref << ", final cost " << final
              << ", lowest of 20 random starts " << lowest << "; peak FWHM at 0 degrees "
              << std::sqrt(p->phase->GetPar("W")->GetValue()) * 180 / M_PI << " degrees"
              << std::endl;
    EXPECT_LT(final, lowest);
    EXPECT_GT(lowest - norm, 3 * (ref - norm));
  }
}

TEST(SolveProblem, CheckerFindsTheReferenceUnderEveryNormaliserOperation) {
  for (SolveProblemKind kind : {SolveProblemKind::kPbSO4Neutron, SolveProblemKind::kHctz}) {
    auto p = Make(kind);
    if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
    SCOPED_TRACE(p->name);
    CoutCapture quiet;
    const bool hctz = kind == SolveProblemKind::kHctz;
    double shifts[3][3] = {{0, 0, 0}, {0.5, hctz ? 0.37 : 0.5, 0.5}, {0, hctz ? 0.81 : 0, 0.5}};
    for (auto& s : shifts)
      for (bool inv : {false, true}) {
        if (inv && !p->inversion) continue;
        RefCopy copy(*p, s, inv);
        const MatchResult m = MatchToReference(copy.crystal, *p);
        EXPECT_TRUE(m.success) << m.detail;
        EXPECT_LT(m.maxDist, hctz ? 0.02 : 1e-3) << m.detail;  // the y scan's step for HCTZ
      }
    // Off by a quarter cell along x: no operation brings it back.
    double off[3] = {0.25, 0, 0};
    RefCopy copy(*p, off, false);
    EXPECT_FALSE(MatchToReference(copy.crystal, *p).success);
  }
}

TEST(SolveProblem, CheckerRejectsRandomStartsAndAMovedAtom) {
  auto p = Make(SolveProblemKind::kPbSO4Neutron);
  if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
  CoutCapture quiet;
  SetRandomSeed(5);
  int matched = 0;
  for (int k = 0; k < 20; ++k) {
    p->optim->RandomizeStartingConfig();
    matched += MatchToReference(*p->crystal, *p).success;
  }
  EXPECT_EQ(matched, 0);
  // The reference with Pb moved by 0.4 A along x fails; by 0.2 A it passes.
  for (double dx : {0.2, 0.4}) {
    double none[3] = {0, 0, 0};
    RefCopy copy(*p, none, false);
    Scatterer& pb = copy.crystal.GetScatt(0);
    pb.SetX(pb.GetX() + static_cast<float>(dx / p->crystal->LatticePar(0)));
    EXPECT_EQ(MatchToReference(copy.crystal, *p).success, dx < 0.3) << dx;
  }
}
