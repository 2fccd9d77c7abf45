// The optimisation object base: lists, aggregate parameters, cost,
// randomisation, stop flag, registry membership.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/RefParType.h"
#include "optim/GlobalOptimObj.h"
#include "optim_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::PlainObj;
using DrelTest::TestCostObj;

namespace {

// Gives the position in the registry, or -1 for an object that is not listed.
int FindInOptimRegistry(const OptimizationObj& obj) { return gOptimizationObjRegistry.Find(obj); }

TEST(OptimizationObj, ConstructorsNameAndListTheObject) {
  // Counts are compared with this value, so the test does not depend on what is registered
  // already.
  const int before = gOptimizationObjRegistry.GetNb();
  {
    // A string literal must pick the named constructor, not the bool one.
    MonteCarloObj named("x");
    // In C++ a literal converts to bool by a standard conversion, which ranks above the
    // user-defined conversion to std::string; the name shows which constructor really ran.
    EXPECT_EQ(named.GetName(), "x");
    EXPECT_EQ(gOptimizationObjRegistry.GetNb(), before + 1);
    EXPECT_GE(FindInOptimRegistry(named), 0);
    EXPECT_EQ(named.GetClassName(), "MonteCarloObj");
    EXPECT_EQ(named.GetRefinedObjRegistry().GetName(), "OptimizationObj: x RefinableObj registry");
    EXPECT_EQ(named.GetRecursiveRefObjRegistry().GetName(),
              "OptimizationObj: x recursive RefinableObj registry");
    EXPECT_EQ(named.GetSaveFileName(), "GlobalOptim.save");
    EXPECT_EQ(named.GetHistoryFileName(), "GlobalOptim_history.out");
    EXPECT_FALSE(named.IsOptimizing());
    // Renaming keeps the registries' names.
    named.SetName("y");
    EXPECT_EQ(named.GetRefinedObjRegistry().GetName(), "OptimizationObj: x RefinableObj registry");

    // With true the object stays out of the global registry and has no name. It also has its own
    // bounds, 0.03 to 0.003 for temperature instead of the 1 to 1e-6 of a named one.
    MonteCarloObj internal(true);
    EXPECT_EQ(internal.GetName(), "");
    EXPECT_EQ(gOptimizationObjRegistry.GetNb(), before + 1);
    EXPECT_EQ(FindInOptimRegistry(internal), -1);
    EXPECT_FLOAT_EQ(internal.GetTemperatureMax(), 0.03f);
    EXPECT_FLOAT_EQ(internal.GetTemperatureMin(), 0.003f);
    EXPECT_FLOAT_EQ(internal.GetAmplitudeMax(), 16.f);
    EXPECT_FLOAT_EQ(internal.GetAmplitudeMin(), 0.125f);

    // With false it is listed, so the count is now two above the start: this one and the named
    // one.
    MonteCarloObj listed(false);
    EXPECT_EQ(gOptimizationObjRegistry.GetNb(), before + 2);
  }
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), before);
  EXPECT_EQ(gOptimizationObjRegistry.GetName(), "List of all Optimization objects");
}

TEST(OptimizationObj, DefaultsAndAlgorithmSetters) {
  MonteCarloObj opt("defaults");
  EXPECT_EQ(opt.GetAlgorithmOption().GetChoice(), 1);
  EXPECT_EQ(opt.GetTemperatureScheduleOption().GetChoice(), 4);
  EXPECT_EQ(opt.GetAmplitudeScheduleOption().GetChoice(), 3);
  EXPECT_EQ(opt.GetHistoryOption().GetChoice(), 0);
  EXPECT_EQ(opt.GetXMLAutoSaveOption().GetChoice(), 0);
  EXPECT_EQ(opt.GetXMLAutoSaveOption().GetNbChoice(), 5);
  EXPECT_EQ(opt.GetXMLAutoSaveOption().GetChoiceName(4),
            "Every new best config (a lot ! Not Recommended !)");
  EXPECT_EQ(opt.GetHistoryOption().GetName(),
            "Save evolution of all parameters (for tests ONLY!!!)");
  EXPECT_FLOAT_EQ(opt.GetTemperatureMax(), 1.f);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMin(), 1e-6f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMax(), 8.f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMin(), 0.125f);
  // Before any run both costs read -1, a value that the sums of squares and cosines used in these
  // tests cannot reach.
  EXPECT_FLOAT_EQ(opt.GetBestCost(), -1.f);
  EXPECT_FLOAT_EQ(opt.GetCurrentCost(), -1.f);

  // The order is temperature schedule, maximum and minimum, then the same three for the amplitude,
  // then restart trials, restart cost and the trials allowed since the best.
  opt.SetAlgorithmSimulAnnealing(3, 0.1f, 0.001f, 2, 16, 0.25f, 7, 1.5f, 9);
  EXPECT_EQ(opt.GetAlgorithmOption().GetChoice(), 0);
  EXPECT_EQ(opt.GetTemperatureScheduleOption().GetChoice(), 3);
  EXPECT_EQ(opt.GetAmplitudeScheduleOption().GetChoice(), 2);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMax(), 0.1f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMin(), 0.25f);
  // Parallel tempering keeps the restart settings given before.
  opt.SetAlgorithmParallTempering(1, 5, 2, 0, 4, 3);
  EXPECT_EQ(opt.GetAlgorithmOption().GetChoice(), 1);
  EXPECT_EQ(opt.GetTemperatureScheduleOption().GetChoice(), 1);
  EXPECT_FLOAT_EQ(opt.GetTemperatureMin(), 2.f);
  EXPECT_FLOAT_EQ(opt.GetAmplitudeMax(), 4.f);
  EXPECT_EQ(opt.GetRestartTrialCount(), 7);
  EXPECT_FLOAT_EQ(opt.GetRestartCostThreshold(), 1.5f);
  EXPECT_EQ(opt.GetMaxTrialsSinceBest(), 9);
}

TEST(OptimizationObj, ListsHoldEachObjectOnceAndFollowChanges) {
  MonteCarloObj opt(true);
  // The third object is placed under both others, so a plain walk of the tree would meet it twice.
  PlainObj a("a"), b("b"), shared("shared");
  a.AddSubRefObj(shared);
  b.AddSubRefObj(shared);
  opt.AddRefinableObj(a);
  opt.AddRefinableObj(a);
  opt.AddRefinableObj(b);
  // The repeated add of the first object had no effect.
  EXPECT_EQ(opt.GetRefinedObjRegistry().GetNb(), 2);
  opt.PrepareRefParList();
  ASSERT_EQ(opt.GetRecursiveRefObjRegistry().GetNb(), 3);
  // Each object is followed by its sub-objects before the next one comes; the shared one therefore
  // stands behind the first parent and is not repeated behind the second. Parameters follow the
  // same order, which puts shared_v at index 1.
  EXPECT_EQ(&opt.GetRecursiveRefObjRegistry().GetObj(0), &a);
  EXPECT_EQ(&opt.GetRecursiveRefObjRegistry().GetObj(1), &shared);
  EXPECT_EQ(&opt.GetRecursiveRefObjRegistry().GetObj(2), &b);
  ASSERT_EQ(opt.GetRefParList().GetNbPar(), 3);
  EXPECT_EQ(opt.GetRefParList().GetParByIndex(1).GetName(), "shared_v");

  // A parameter added to a sub-object after the objects were added is seen
  // by the next preparation, which rebuilds once.
  float extra = 0.25f;
  shared.AddPar(RefinablePar("shared_extra", &extra, 0, 1, gRefParTypeVarnex));
  // The debug level is global. It is lowered for the two captures, whose text is what tells a
  // rebuild from a reuse of the list, and raised once both are taken.
  gDebugLevelActive = 6;
  std::string first, second;
  {
    // Each preparation gets its own capture, since the message is expected from the first and must
    // be absent from the second.
    DrelTest::CoutCapture cap;
    opt.PrepareRefParList();
    first = cap.str();
  }
  {
    DrelTest::CoutCapture cap;
    opt.PrepareRefParList();
    second = cap.str();
  }
  gDebugLevelActive = 11;
  EXPECT_NE(first.find("OptimizationObj::PrepareRefParList():Rebuild list"), std::string::npos);
  EXPECT_EQ(second.find("Rebuild list"), std::string::npos);
  // Three parameters from before plus the added one; all four are free to be refined.
  EXPECT_EQ(opt.GetRefParList().GetNbPar(), 4);
  EXPECT_EQ(opt.GetRefParList().GetNbRefinedPar(), 4);

  // A sub-object added later joins the recursive list.
  PlainObj late("late");
  b.AddSubRefObj(late);
  opt.PrepareRefParList();
  EXPECT_EQ(opt.GetRecursiveRefObjRegistry().GetNb(), 4);
  EXPECT_EQ(opt.GetRefParList().GetNbPar(), 5);

  // Fixing through the optimiser reaches sub-objects.
  opt.SetParIsFixed(gRefParTypeVarnex, true);
  EXPECT_TRUE(late.GetParByIndex(0).IsFixed());
  // Index 1 is the parameter added after the first preparation, so the setting reaches late
  // additions too.
  EXPECT_TRUE(shared.GetParByIndex(1).IsFixed());
  opt.SetParIsFixed(gRefParTypeVarnex, false);
  EXPECT_FALSE(shared.GetParByIndex(1).IsFixed());
}

TEST(OptimizationObj, DestroyingKeepsTheRefinedObjects) {
  PlainObj a("kept", 0.75f);
  {
    MonteCarloObj opt("temporary");
    // The optimiser only refers to the object: when the scope ends, its lists go but the object,
    // its parameter and its place in the global registry must remain.
    opt.AddRefinableObj(a);
    opt.PrepareRefParList();
  }
  ASSERT_EQ(a.GetNbPar(), 1);
  EXPECT_FLOAT_EQ(a.GetParByIndex(0).GetValue(), 0.75f);
  EXPECT_GE(gGlobalRefinableObjRegistry.Find(a), 0);
}

TEST(OptimizationObj, CostSumsObjectsAndKeepsStatistics) {
  MonteCarloObj opt(true);
  // Has no cost of its own. It adds 0 to the sum and gets no entry in the statistics, yet it does
  // get a weight.
  PlainObj zero("zero");
  TestCostObj costly("costly", {1.0f}, {});
  opt.AddRefinableObj(zero);
  opt.PrepareRefParList();
  EXPECT_EQ(opt.GetLogLikelihood(), 0.f);
  EXPECT_TRUE(opt.GetLogLikelihoodStats().empty());
  ASSERT_EQ(opt.GetDynamicObjWeights().size(), 1u);
  EXPECT_EQ(opt.GetDynamicObjWeights().begin()->second.mWeight, 1.f);

  opt.AddRefinableObj(costly);
  opt.PrepareRefParList();
  // Computed directly from the object, which gives the expected value without going through the
  // optimiser. The target 1 starts at -2, so this is 9.
  const float c1 = costly.Cost();
  EXPECT_FLOAT_EQ(opt.GetLogLikelihood(), c1);
  costly.mX[0] = 1.5f;
  const float c2 = costly.Cost();
  EXPECT_FLOAT_EQ(opt.GetLogLikelihood(), c2);
  const auto& stats = opt.GetLogLikelihoodStats().at(0).at(&costly);
  EXPECT_FLOAT_EQ(stats.mLastLogLikelihood, c2);
  EXPECT_FLOAT_EQ(stats.mTotalLogLikelihood, c1 + c2);
  // The first change is counted from 0, hence c1 squared. Moving to 1.5 gives 0.25 + 4 = 4.25, so
  // the total is 13.25 and the squared changes add up to 81 + 22.5625 = 103.5625.
  EXPECT_FLOAT_EQ(stats.mTotalLogLikelihoodDeltaSq, c1 * c1 + (c2 - c1) * (c2 - c1));
  EXPECT_EQ(opt.GetLogLikelihoodStats().at(0).count(&zero), 0u);
  for (const auto& w : opt.GetDynamicObjWeights()) EXPECT_EQ(w.second.mWeight, 1.f);
}

TEST(OptimizationObj, RandomizeStartingConfigMovesOnlyRefinedLimitedOrPeriodic) {
  DrelTest::FixSeed(7);
  MonteCarloObj opt(true);
  // Each parameter stands for one case. The flags after the derivative step are, in order,
  // limited, fixed, used and periodic, so the last three parameters each differ in what should
  // keep them still.
  struct Obj : RefinableObj {
    float limited = 0.5f, periodic = 0.5f, free = 3.f, fixed = 0.5f, unused = 0.5f;
    Obj() {
      SetName("randomized");
      // Starts at 0.5, outside its limits of 10 and 20, so the very first draw has to bring it
      // into range.
      AddPar(RefinablePar("limited", &limited, 10, 20, gRefParTypeVarnex));
      AddPar(RefinablePar("periodic", &periodic, 0, 1, gRefParTypeVarnex,
                          REFPAR_DERIV_STEP_ABSOLUTE, false, false, true, true, 1.f, 2.f));
      AddPar(RefinablePar("free", &free, 0, 1, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE,
                          false));
      AddPar(RefinablePar("fixed", &fixed, 0, 1, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE,
                          true, true));
      AddPar(RefinablePar("unused", &unused, 0, 1, gRefParTypeVarnex,
                          REFPAR_DERIV_STEP_ABSOLUTE, true, false, false));
    }
  } obj;
  opt.AddRefinableObj(obj);
  // A single draw might happen to return the same value, so one change within the twenty rounds is
  // enough.
  bool periodicMoved = false;
  for (int k = 0; k < 20; ++k) {
    const float before = obj.periodic;
    opt.RandomizeStartingConfig();
    EXPECT_GE(obj.limited, 10.f);
    EXPECT_LE(obj.limited, 20.f);
    EXPECT_GE(obj.periodic, 0.f);
    // The allowed range ends at 2 and not at 1: the period of 1 goes with a last argument of 2.
    EXPECT_LE(obj.periodic, 2.f);
    periodicMoved = periodicMoved || obj.periodic != before;
  }
  EXPECT_TRUE(periodicMoved);
  EXPECT_EQ(obj.free, 3.f);
  EXPECT_EQ(obj.fixed, 0.5f);
  EXPECT_EQ(obj.unused, 0.5f);
}

TEST(OptimizationObj, StopRequestWhileIdleIsIgnored) {
  DrelTest::FixSeed();
  MonteCarloObj opt(true);
  TestCostObj obj("idle-stop", {1.0f}, {});
  opt.AddRefinableObj(obj);
  opt.StopAfterCycle();
  opt.SetAlgorithmSimulAnnealing(3, 1, 0.01f, 3, 4, 0.5f);
  // Passed by reference and counted down as trials are made, so 0 afterwards means that the run
  // used its full budget.
  long budget = 500;
  opt.Optimize(budget, true, -1);
  EXPECT_EQ(budget, 0) << "the stop request made before the run must not stop it";
  // One random move per trial, which confirms the budget from the object's side.
  EXPECT_EQ(obj.mNbMoves, 500);
}

}  // namespace

namespace {

// A refined object that owns a sub-object and deletes it before its base
// part tells its clients, as a crystal does with its scatterers.
class OwnerObj : public TestCostObj {
 public:
  explicit OwnerObj(const std::string& name)
      : TestCostObj(name, {1.f}, {}), mpSub(new TestCostObj(name + "-sub", {2.f}, {})) {
    // The sub-object is linked twice: it is listed under its owner, and the owner is registered as
    // its client.
    AddSubRefObj(*mpSub);
    mpSub->RegisterClient(*this);
  }
  // C++ runs this body before the base destructors, so the sub-object goes while the RefinableObj
  // part of its owner still exists.
  ~OwnerObj() override { delete mpSub; }
  TestCostObj* mpSub;
};

// Searches both the direct and the recursive list, by name, so it can still be asked about an
// object that has been deleted.
bool Lists(const OptimizationObj& opt, const std::string& name) {
  for (const auto* list : {&opt.GetRefinedObjRegistry(), &opt.GetRecursiveRefObjRegistry()})
    for (int i = 0; i < list->GetNb(); ++i)
      if (list->GetObj(i).GetName() == name) return true;
  return false;
}

// Under AddressSanitizer a list that kept the object, its sub-object or its
// parameters is a read of freed memory in the next run or save.
TEST(OptimizationObj, ADestroyedRefinedObjectLeavesEveryOptimisationObjectsLists) {
  DrelTest::CoutCapture quiet;
  TestCostObj kept("kept", {3.f}, {});
  // Held by a raw pointer because the test must delete it midway, while the optimisers live on.
  auto* gone = new OwnerObj("gone");
  // Two optimisers share the objects, so telling only one of them about the deletion would be
  // caught.
  MonteCarloObj first(true), second(true);
  for (MonteCarloObj* opt : {&first, &second}) {
    opt->AddRefinableObj(*gone);
    opt->AddRefinableObj(kept);
    // Set anew for each optimiser, as a run uses the count up.
    long trials = 300;
    opt->Optimize(trials, true, -1);
    // The run prepares the recursive list, which brings in the sub-object. The three parameters
    // come from the owner, its sub-object and the kept object.
    EXPECT_TRUE(Lists(*opt, "gone-sub"));
    EXPECT_EQ(opt->GetRefParList().GetNbPar(), 3);
  }
  delete gone;
  for (MonteCarloObj* opt : {&first, &second}) {
    EXPECT_EQ(opt->GetRefinedObjRegistry().GetNb(), 1);
    EXPECT_FALSE(Lists(*opt, "gone"));
    EXPECT_FALSE(Lists(*opt, "gone-sub"));
    EXPECT_TRUE(Lists(*opt, "kept"));
    // The parameter list is emptied rather than trimmed, though one refined object remains; the
    // next run rebuilds it, and it then holds that object's one parameter.
    EXPECT_EQ(opt->GetRefParList().GetNbPar(), 0);
    long trials = 300;
    opt->Optimize(trials, true, -1);
    EXPECT_EQ(trials, 0);
    EXPECT_EQ(opt->GetRefParList().GetNbPar(), 1);
    std::ostringstream xml;
    opt->XMLOutput(xml);
    EXPECT_EQ(xml.str().find("gone"), std::string::npos);
    // Draws new values through the parameter list, so a leftover entry would be used here as well.
    opt->RandomizeStartingConfig();
  }
  // An optimisation object that goes first is no longer told.
  {
    // The reverse order of destruction. The optimiser leaves at the end of the inner scope, and
    // deleting the object afterwards must not reach back to it.
    auto* other = new TestCostObj("other", {1.f}, {});
    {
      MonteCarloObj shortLived(true);
      shortLived.AddRefinableObj(*other);
    }
    delete other;
  }
}

}  // namespace
