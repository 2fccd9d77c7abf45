// The refinable-object base: parameter list, listing, clocks, sub-objects and
// clients, saved sets, operations by kind, optimisation hooks, random moves.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/Random.h"
#include "core/RefinableObj.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// A small refinable object whose parameters point into its own storage and
// share one clock.
class TestObj : public RefinableObj {
 public:
  explicit TestObj(const std::string& name, bool internal = false) : RefinableObj(internal) {
    SetName(name);
  }
  RefinablePar& Add(const std::string& name, float value, float min = 0.f, float max = 1.f,
                    const RefParType* type = gRefParTypeVarnex, bool limited = false,
                    bool periodic = false, float period = 1.f) {
    mValues.push_back(value);
    AddPar(RefinablePar(name, &mValues.back(), min, max, type, REFPAR_DERIV_STEP_ABSOLUTE, limited,
                        false, true, periodic, 1.f, period));
    // The parameter passed to AddPar is a temporary, so the stored one is fetched again as the
    // last in the list; callers change its flags through this reference.
    RefinablePar& par = GetParByIndex(GetNbPar() - 1);
    par.AssignClock(mClock);
    return par;
  }
  float& Value(long i) { return *ValuePtr(i); }
  float* ValuePtr(long i) { return &mValues[i]; }
  const ObjRegistry<RefinableObj>& Clients() const { return mClientObjRegistry; }
  // A deque, because push_back leaves the addresses of earlier elements valid. In a vector, growth
  // would move them and the parameters would point to freed memory.
  std::deque<float> mValues;
  RefinableObjClock mClock;
};

// Parameter kinds of these tests: root > A > A1, root > B.
const RefParType* KindA() {
  // Built once on first use, so each call gives the same address, and the parent kind passed to a
  // constructor exists before its child.
  static RefParType k(gRefParTypeVarnex, "test kind A");
  return &k;
}
const RefParType* KindA1() {
  static RefParType k(KindA(), "test kind A1");
  return &k;
}
const RefParType* KindB() {
  static RefParType k(gRefParTypeVarnex, "test kind B");
  return &k;
}

// ---------------------------------------------------------------------------

TEST(RefinableObj, NewObjectIsEmptyAndRegisteredUnlessInternal) {
  TestObj obj("fresh");
  EXPECT_EQ(obj.GetNbPar(), 0);
  // The count is -1 until PrepareForRefinement has built the list of refined parameters;
  // ResetParList brings it back to -1.
  EXPECT_EQ(obj.GetNbRefinedPar(), -1);
  EXPECT_EQ(obj.GetParListClock().GetStamp(), 0u);
  EXPECT_EQ(obj.GetClassName(), "RefinableObj");
  EXPECT_GE(gGlobalRefinableObjRegistry.Find(obj), 0);
  {
    TestObj internal("internal", true);
    EXPECT_EQ(gGlobalRefinableObjRegistry.Find(internal), -1);
  }
  auto* gone = new TestObj("gone");
  // Counted with gone registered, so its deletion must bring n down by one. obj then is last
  // again: gone has left, and the internal object never entered.
  const int n = gGlobalRefinableObjRegistry.GetNb();
  delete gone;
  EXPECT_EQ(gGlobalRefinableObjRegistry.GetNb(), n - 1);
  EXPECT_EQ(gGlobalRefinableObjRegistry.Find(obj), gGlobalRefinableObjRegistry.GetNb() - 1);
}

TEST(RefinableObj, SetNameRenamesSubObjectRegistryOnly) {
  TestObj obj("x");
  obj.SetName("Cu");
  EXPECT_EQ(obj.GetName(), "Cu");
  EXPECT_EQ(obj.GetSubRefObjRegistry().GetName(), "Registry for sub-objects of Cu");
  EXPECT_EQ(obj.Clients().GetName(), "Registry for Clients");
}

TEST(RefinableObj, ParameterListChangesClickTheListClock) {
  TestObj obj("list");
  RefinableObjClock last = obj.GetParListClock();
  // Compares with the clock at the previous call and then moves last forward, so each use asks
  // whether the step just before it clicked.
  auto clicked = [&]() {
    const bool newer = obj.GetParListClock() > last;
    last = obj.GetParListClock();
    return newer;
  };
  obj.Add("a", 0.1f);
  EXPECT_TRUE(clicked());
  obj.Add("b", 0.2f);
  EXPECT_TRUE(clicked());
  RefinablePar* b = obj.GetPar("b");
  obj.RemovePar(b);
  EXPECT_TRUE(clicked());
  EXPECT_EQ(obj.GetNbPar(), 1);
  delete b;  // RemovePar hands the parameter back

  // Made before the reset so that its id 0 would be found below if the reset kept saved sets.
  obj.CreateParamSet("before reset");
  obj.ResetParList();
  EXPECT_TRUE(clicked());
  EXPECT_EQ(obj.GetNbPar(), 0);
  EXPECT_EQ(obj.GetNbRefinedPar(), -1);
  DrelTest::CoutCapture cap;
  EXPECT_THROW(obj.GetParamSet(0), VarnexException) << "saved sets are dropped";
}

TEST(RefinableObj, LookupsAndTheirFailures) {
  TestObj obj("look");
  obj.Add("a", 0.1f);
  obj.Add("b", 0.2f);
  EXPECT_EQ(obj.GetPar("b"), &obj.GetParByIndex(1));
  EXPECT_EQ(obj.GetPar(obj.ValuePtr(0)), &obj.GetParByIndex(0));
  EXPECT_EQ(obj.FindPar("zz"), -1);

  {
    DrelTest::CoutCapture cap;
    EXPECT_EQ(obj.GetPar("zz"), nullptr);
    EXPECT_EQ(cap.str().find("RefinableObj::GetPar(name):Cannot find parameter :zz\n"
                             "Refinable Object:look, with 2 parameters\n"),
              0u);
  }
  {
    float elsewhere = 0.f;
    DrelTest::CoutCapture cap;
    EXPECT_EQ(obj.GetPar(&elsewhere), nullptr);
    EXPECT_EQ(cap.str().find("RefinableObj::GetPar(*f):Cannot find parameter :"), 0u);
  }
  {
    float w = 0.f;
    RefinablePar stranger("s", &w, 0.f, 1.f, gRefParTypeVarnex);
    DrelTest::CoutCapture cap;
    try {
      obj.RemovePar(&stranger);
      ADD_FAILURE() << "expected VarnexException";
    } catch (const VarnexException& e) {
      EXPECT_STREQ(e.what(), "RefinableObj::RemovePar():sis not in this object:look");
    }
    EXPECT_EQ(obj.GetNbPar(), 2);
  }
  // A duplicated name is a programming error (int 0); a value pointer held
  // twice prints and returns the highest index.
  obj.AddPar(RefinablePar("a", obj.ValuePtr(1), 0.f, 1.f, gRefParTypeVarnex));
  {
    DrelTest::CoutCapture cap;
    // This lookup throws a plain int, so a handler for VarnexException would not catch it.
    EXPECT_THROW(obj.FindPar("a"), int);
    EXPECT_EQ(cap.str(),
              "RefinableObj::FindPar(name) : found duplicate refinable variable name ! "
              "This *cannot* be !!a\n");
  }
  {
    DrelTest::CoutCapture cap;
    // Parameters 1 and 2 both point to value 1, hence the answer 2.
    EXPECT_EQ(obj.FindPar(obj.ValuePtr(1)), 2);
    EXPECT_EQ(cap.str().find("RefinableObj::FindPar(*f) : found duplicate"), 0u);
  }
}

TEST(RefinableObj, PrepareForRefinementKeepsUsedFreeParameters) {
  TestObj obj("prep");
  obj.Add("free", 0.f);
  obj.Add("fixed", 0.f).SetIsFixed(true);
  obj.Add("unused", 0.f).SetIsUsed(false);
  obj.Add("free2", 0.f);
  // Of the four, index 1 is fixed and index 2 is not used, so the refined list holds indices 0 and
  // 3; a refined index is therefore not an index into the full list.
  obj.PrepareForRefinement();
  EXPECT_EQ(obj.GetNbRefinedPar(), 2);
  EXPECT_EQ(obj.GetRefinedPar(0).GetName(), "free");
  EXPECT_EQ(&obj.GetRefinedPar(1), &obj.GetParByIndex(3));
}

TEST(RefinableObj, PrintListsUsedParametersWithFlagsAndLimits) {
  TestObj obj("Obj");
  obj.Add("a", 0.5f);
  obj.Add("b", 0.25f, 0.f, 1.f, gRefParTypeVarnex, true).SetIsFixed(true);
  obj.Add("c", 0.f).SetIsUsed(false);
  obj.Add("d", 0.75f, 0.f, 1.f, gRefParTypeVarnex, true);
  obj.Add("e", 0.125f, -1.f, 1.f, gRefParTypeVarnex, true, true);
  DrelTest::CoutCapture cap;
  obj.Print();
  std::cout << 0.5 << "\n";  // the listing leaves the stream as it found it
  // c is not used and is left out, yet the count stays 5 and d keeps its number 3. b is limited as
  // well as fixed, but the listing shows just Fixed.
  EXPECT_EQ(cap.str(),
            "Refinable Object:Obj, with 5 parameters\n"
            "#0#a:     0.500000000000  \n"
            "#1#b:     0.250000000000  Fixed\n"
            "#3#d:     0.750000000000  Limited (0.000000000000,1.000000000000)\n"
            "#4#e:     0.125000000000  Limited (-1.000000000000,1.000000000000),Periodic\n"
            "0.5\n");
}

TEST(RefinableObj, SharedParametersAreNotDeletedByTheSharingList) {
  TestObj owner("owner");
  owner.Add("x", 0.3f);
  {
    TestObj aggregate("aggregate", true);
    // Set before the parameters are shared; with ownership left on, the destructor at the end of
    // this block would delete the parameter of owner.
    aggregate.SetOwnsPars(false);
    aggregate.AddPar(owner);
    EXPECT_EQ(&aggregate.GetParByIndex(0), &owner.GetParByIndex(0));
  }
  owner.GetParByIndex(0).SetValue(0.4f);  // still alive
  EXPECT_FLOAT_EQ(owner.Value(0), 0.4f);
}

// ---------------------------------------------------------------------------
// Clocks and registries across objects.

TEST(RefinableObj, RecursiveClocksFindTheNewestBelow) {
  TestObj top("top"), mid("mid"), leaf("leaf");
  ObjRegistry<RefinableObj> refined("refined");
  refined.Register(top);
  top.AddSubRefObj(mid);
  mid.AddSubRefObj(leaf);

  RefinableObj* order[3] = {&top, &mid, &leaf};
  ObjRegistry<RefinableObj> recursive;
  RefObjRegisterRecursive(top, recursive);
  // The walk puts an object before its sub-objects: top, mid, leaf.
  ASSERT_EQ(recursive.GetNb(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&recursive.GetObj(i), order[i]);

  // Membership: the newest registry clock is the leaf's parent's.
  RefinableObjClock reg;
  MaxRegistryClockRecursive(refined, reg);
  // mid took in leaf last, after refined and top had changed, so its registry carries the highest
  // stamp. Stamps can be compared between objects because a later click on another clock gives a
  // higher one.
  EXPECT_EQ(reg.GetStamp(), mid.GetSubRefObjRegistry().GetClock().GetStamp());

  // Parameter lists: a parameter added to the leaf is seen from the top.
  leaf.Add("x", 0.f);
  RefinableObjClock pars;
  MaxRefParListClockRecursive(refined, pars);
  EXPECT_EQ(pars.GetStamp(), leaf.GetParListClock().GetStamp());
  top.Add("y", 0.f);
  MaxRefParListClockRecursive(refined, pars);
  EXPECT_EQ(pars.GetStamp(), top.GetParListClock().GetStamp());
  EXPECT_TRUE(top.GetParListClock() > leaf.GetParListClock());

  // A clock never goes down.
  RefinableObjClock newest;
  newest.Click();
  RefinableObjClock kept = newest;
  MaxRegistryClockRecursive(refined, kept);
  EXPECT_EQ(kept.GetStamp(), newest.GetStamp());
}

TEST(RefinableObj, DestructionUnhooksSubObjectsAndClients) {
  // The owner goes first: its sub-object forgets it as a client.
  TestObj child("child");
  {
    TestObj parent("parent");
    parent.AddSubRefObj(child);
    // RegisterClient tells child about parent, AddSubRefObj tells parent about child; the two
    // links are made separately, and the cases below use one or both.
    child.RegisterClient(parent);
    EXPECT_EQ(child.Clients().GetNb(), 1);
  }
  EXPECT_EQ(child.Clients().GetNb(), 0);

  // The sub-object goes first (a crystal deleting its scatterers): the owner
  // no longer lists it, and the owner's own destruction touches nothing dead.
  auto* parent = new TestObj("parent");
  auto* sub = new TestObj("sub");
  parent->AddSubRefObj(*sub);
  sub->RegisterClient(*parent);
  delete sub;
  EXPECT_EQ(parent->GetSubRefObjRegistry().GetNb(), 0);
  delete parent;

  // A sub-object added without the client convention: the owner's
  // destruction skips it once it is gone.
  auto* owner = new TestObj("owner");
  auto* plain = new TestObj("plain");
  owner->AddSubRefObj(*plain);
  delete plain;
  delete owner;
}

// ---------------------------------------------------------------------------
// Saved parameter sets.

TEST(RefinableObj, SavedSetIdsAreTheLowestFree) {
  TestObj obj("sets");
  obj.Add("x", 0.f);
  EXPECT_EQ(obj.CreateParamSet("a"), 0u);
  EXPECT_EQ(obj.CreateParamSet("b"), 1u);
  EXPECT_EQ(obj.CreateParamSet("c"), 2u);
  obj.ClearParamSet();
  EXPECT_EQ(obj.CreateParamSet("d"), 0u);
}

TEST(RefinableObj, RestoreSetsUsedFreeParametersThroughSetValue) {
  TestObj obj("restore");
  obj.Add("free", 0.2f);
  obj.Add("laterFixed", 0.3f);
  obj.Add("unused", 0.4f).SetIsUsed(false);
  obj.Add("limited", 0.5f, 0.f, 1.f, gRefParTypeVarnex, true);
  const unsigned long id = obj.CreateParamSet("start");
  EXPECT_FLOAT_EQ(obj.GetParamSet(id)(2), 0.4f) << "unused parameters are saved too";

  // Writes straight into the storage, past the parameters, so neither a limit nor the clock is
  // involved.
  for (long i = 0; i < 4; ++i) obj.Value(i) += 0.05f;
  obj.GetParByIndex(1).SetIsFixed(true);
  obj.GetParByIndex(3).SetHumanMax(0.45f);  // the saved 0.5 is now out of range
  const RefinableObjClock before = obj.mClock;
  // The values now are 0.25, 0.35, 0.45 and 0.55. The first goes back to 0.2; the last is drawn
  // towards its saved 0.5 but stops at the new maximum, 0.45.
  obj.RestoreRefParSet(id);
  EXPECT_FLOAT_EQ(obj.Value(0), 0.2f);
  EXPECT_FLOAT_EQ(obj.Value(1), 0.35f) << "fixed after saving: keeps its present value";
  EXPECT_FLOAT_EQ(obj.Value(2), 0.45f) << "unused: keeps its present value";
  EXPECT_FLOAT_EQ(obj.Value(3), 0.45f) << "clamped into the present limits";
  EXPECT_TRUE(obj.mClock > before);

  // Save overwrites; a parameter added after the save keeps its value.
  obj.Value(0) = 0.9f;
  // The same id is filled again with the present values: 0.9 replaces the 0.2 saved at first. The
  // parameter added next has no entry in the set.
  obj.SaveRefParSet(id);
  obj.Value(0) = 0.1f;
  obj.Add("added", 0.7f);
  obj.RestoreRefParSet(id);
  EXPECT_FLOAT_EQ(obj.Value(0), 0.9f);
  EXPECT_FLOAT_EQ(obj.Value(4), 0.7f);
}

// An owner that moves a fixed parameter's value directly (a molecule turning
// a group) notes it; a restore then puts it back if it was fixed when the set
// was saved. Fixed later, or changed without the note: it keeps its value.
TEST(RefinableObj, RestoreBringsBackFixedParametersTheirOwnerDisplaced) {
  TestObj obj("displaced");
  obj.Add("fixedDisplaced", 0.2f).SetIsFixed(true);
  obj.Add("fixedUntouched", 0.3f).SetIsFixed(true);
  obj.Add("fixedAfterSave", 0.4f);
  obj.Add("unusedDisplaced", 0.5f).SetIsUsed(false);
  const unsigned long id = obj.CreateParamSet("start");

  for (long i = 0; i < 4; ++i) obj.Value(i) += 0.05f;
  obj.GetParByIndex(2).SetIsFixed(true);
  // Notes go to 0, 2 and 3. Index 1 is moved by the same 0.05 without a note, which is what sets
  // it apart from index 0.
  for (long i : {0L, 2L, 3L}) obj.GetParByIndex(i).NoteDisplaced();
  const RefinableObjClock before = obj.mClock;
  obj.RestoreRefParSet(id);
  EXPECT_FLOAT_EQ(obj.Value(0), 0.2f);
  EXPECT_FLOAT_EQ(obj.Value(1), 0.35f) << "fixed, no note: keeps its present value";
  EXPECT_FLOAT_EQ(obj.Value(2), 0.45f) << "fixed after saving: keeps its present value";
  EXPECT_FLOAT_EQ(obj.Value(3), 0.55f) << "unused: keeps its present value";
  EXPECT_TRUE(obj.mClock > before);

  // A note older than the save does not count; freeing and fixing again
  // after the save makes the parameter one fixed after the save.
  obj.GetParByIndex(0).NoteDisplaced();
  obj.SaveRefParSet(id);
  // The save at 0.2 came after the note, so moving to 0.7 without a new note leaves a fixed
  // parameter that the restore does not touch.
  obj.Value(0) = 0.7f;
  obj.RestoreRefParSet(id);
  EXPECT_FLOAT_EQ(obj.Value(0), 0.7f);
  obj.GetParByIndex(0).SetIsFixed(false);
  obj.GetParByIndex(0).SetIsFixed(true);
  // This note is newer than the save, yet 0.8 stays: what counts is that the present fixing began
  // after the save.
  obj.GetParByIndex(0).NoteDisplaced();
  obj.Value(0) = 0.8f;
  obj.RestoreRefParSet(id);
  EXPECT_FLOAT_EQ(obj.Value(0), 0.8f);

  // A copied set restores as its source would: the values of an older save
  // come back over a displacement that the copy's own save came after.
  TestObj copy("copied");
  copy.Add("fixed", 1.f).SetIsFixed(true);
  const unsigned long older = copy.CreateParamSet("older");
  copy.Value(0) = 2.f;
  copy.GetParByIndex(0).NoteDisplaced();
  const unsigned long newer = copy.CreateParamSet("newer");
  // older holds 1 and newer holds 2. The copy overwrites newer with 1, and restoring newer gives 1
  // although the note came before the save that made newer, so the note is judged against the save
  // of older.
  copy.CopyParamSet(older, newer);
  copy.RestoreRefParSet(newer);
  EXPECT_FLOAT_EQ(copy.Value(0), 1.f);
  EXPECT_THROW(copy.CopyParamSet(older, 7), VarnexException);
}

// Restoring clicks only when a value changes: a parameter that already
// holds its saved value leaves the clock alone, so what was computed from
// it stays current. A saved value that the present limits clamp to the
// present value is no change either.
TEST(RefinableObj, RestoreClicksOnlyForChangedValues) {
  TestObj obj("clicks");
  obj.Add("a", 0.2f);
  obj.Add("b", 0.3f);
  obj.Add("limited", 0.5f, 0.f, 1.f, gRefParTypeVarnex, true);
  const unsigned long id = obj.CreateParamSet("start");
  RefinableObjClock before = obj.mClock;
  obj.RestoreRefParSet(id);
  EXPECT_FALSE(obj.mClock > before) << "nothing changed";

  // Written past SetValue, so the clock is still at before and the click must come from the
  // restore.
  obj.Value(1) = 0.31f;
  obj.RestoreRefParSet(id);
  EXPECT_TRUE(obj.mClock > before) << "one value changed back";
  EXPECT_FLOAT_EQ(obj.Value(1), 0.3f);

  obj.GetParByIndex(2).SetHumanMax(0.45f);
  obj.Value(2) = 0.45f;
  before = obj.mClock;
  obj.RestoreRefParSet(id);  // 0.5 comes back clamped to 0.45
  EXPECT_FLOAT_EQ(obj.Value(2), 0.45f);
  EXPECT_FALSE(obj.mClock > before);
}

TEST(RefinableObj, UnknownSavedSetPrintsAndThrows) {
  TestObj obj("unknown");
  obj.Add("x", 0.f);
  obj.CreateParamSet();
  // Three operations, one lookup: each has to give the same text, which names FindParamSet and not
  // the operation called.
  for (int op = 0; op < 3; ++op) {
    DrelTest::CoutCapture cap;
    try {
      if (op == 0) obj.RestoreRefParSet(7);
      if (op == 1) obj.SaveRefParSet(7);
      if (op == 2) obj.GetParamSet(7);
      ADD_FAILURE() << "expected VarnexException, op " << op;
    } catch (const VarnexException& e) {
      EXPECT_STREQ(e.what(), "RefinableObj::FindParamSet(long): Unknown saved set !");
    }
    EXPECT_EQ(cap.str().find("RefinableObj::FindParamSet(long): Unknown saved set !\n"), 0u);
  }
}

// ---------------------------------------------------------------------------
// Operations by kind through the object tree.

TEST(RefinableObj, FixFreeLimitsAndStepsByKindRecurse) {
  TestObj top("top"), sub("sub");
  top.AddSubRefObj(sub);
  // top holds a parameter of kind A1, a child of A, and sub one of A itself, so one call for A
  // checks both the step down the kind tree and the step down the object tree.
  top.Add("a1", 0.5f, 0.f, 1.f, KindA1());
  top.Add("b", 0.5f, 0.f, 1.f, KindB());
  sub.Add("a", 0.25f, 0.f, 1.f, KindA());
  sub.Add("b", 0.5f, 0.f, 1.f, KindB());

  top.SetIsFixed(KindA(), true);
  EXPECT_TRUE(top.GetParByIndex(0).IsFixed());
  EXPECT_FALSE(top.GetParByIndex(1).IsFixed());
  EXPECT_TRUE(sub.GetParByIndex(0).IsFixed());
  EXPECT_FALSE(sub.GetParByIndex(1).IsFixed());

  top.FixAllPars();
  for (TestObj* o : {&top, &sub})
    for (long i = 0; i < 2; ++i) EXPECT_TRUE(o->GetParByIndex(i).IsFixed());
  top.SetIsFixed(gRefParTypeVarnex, false);
  for (TestObj* o : {&top, &sub})
    for (long i = 0; i < 2; ++i) EXPECT_FALSE(o->GetParByIndex(i).IsFixed());
  top.FixAllPars();
  top.FreeAllPars();
  EXPECT_FALSE(sub.GetParByIndex(1).IsFixed());

  top.SetLimitsRelative(KindA(), -0.1f, 0.2f);
  EXPECT_TRUE(sub.GetParByIndex(0).IsLimited());
  // Limits are taken around the present value: 0.25 - 0.1 = 0.15 and 0.25 + 0.2 = 0.45 here, and
  // 0.5 - 0.1 = 0.4 for the A1 parameter of top.
  EXPECT_FLOAT_EQ(sub.GetParByIndex(0).GetMin(), 0.15f);
  EXPECT_FLOAT_EQ(sub.GetParByIndex(0).GetMax(), 0.45f);
  EXPECT_FLOAT_EQ(top.GetParByIndex(0).GetMin(), 0.4f);
  EXPECT_FALSE(top.GetParByIndex(1).IsLimited());

  top.SetGlobalOptStep(KindB(), 0.3f);
  EXPECT_FLOAT_EQ(sub.GetParByIndex(1).GetGlobalOptStep(), 0.3f);
  EXPECT_FLOAT_EQ(top.GetParByIndex(1).GetGlobalOptStep(), 0.3f);
  // Not of kind B, so it keeps its starting step, which agrees with one hundredth of its range of
  // 0 to 1.
  EXPECT_FLOAT_EQ(top.GetParByIndex(0).GetGlobalOptStep(), 0.01f);
}

// ---------------------------------------------------------------------------
// Cost, optimisation hooks and panels.

struct CostRestraint : public Restraint {
  // A restraint with a fixed cost, so the sums are easy to foresee: 1.5 + 2.5 = 4.
  explicit CostRestraint(float c) : cost(c) {}
  float GetLogLikelihood() const override { return cost; }
  float cost;
};

TEST(RefinableObj, LogLikelihoodSumsRestraints) {
  TestObj obj("cost");
  EXPECT_FLOAT_EQ(obj.GetLogLikelihood(), 0.f);
  CostRestraint r1(1.5f), r2(2.5f), absent(9.f);
  obj.AddRestraint(&r1);
  obj.AddRestraint(&r2);
  EXPECT_FLOAT_EQ(obj.GetLogLikelihood(), 4.f);
  EXPECT_FLOAT_EQ(obj.GetRestraintSum(), 4.f);
  {
    DrelTest::CoutCapture cap;
    // Removing a restraint that was never added prints a line and does not throw.
    obj.RemoveRestraint(&absent);
    EXPECT_EQ(cap.str(),
              "RefinableObj::RemoveRestraint(..) Whoops... tried to remove a Restraint which does "
              "not exist...\n");
  }
  obj.RemoveRestraint(&r1);
  EXPECT_FLOAT_EQ(obj.GetLogLikelihood(), 2.5f);
}

// Notes the calls and passes them on to the base class. Without that the call would not reach the
// sub-objects, since the forwarding is done there.
class Recorder : public TestObj {
 public:
  using TestObj::TestObj;
  void EnterOptimization(bool a, bool b) override {
    flags.push_back(a);
    flags.push_back(b);
    TestObj::EnterOptimization(a, b);
  }
  void Prepare() override {
    ++prepared;
    TestObj::Prepare();
  }
  std::vector<bool> flags;
  int prepared = 0;
};

std::vector<std::string> gPanelCalls;
char gPanel;
WXRefinableObj* MakePanel(wxWindow*, RefinableObj& obj) {
  gPanelCalls.push_back("create " + obj.GetName());
  return reinterpret_cast<WXRefinableObj*>(&gPanel);
}
void UpdatePanel(WXRefinableObj*) { gPanelCalls.push_back("update"); }
void EnablePanel(WXRefinableObj*, bool on) { gPanelCalls.push_back(on ? "enable" : "disable"); }
void DestroyPanel(WXRefinableObj*) { gPanelCalls.push_back("destroy"); }

TEST(RefinableObj, EnterAndLeaveOptimizationForwardAndDriveThePanel) {
  gPanelCalls.clear();
  RefinableObjPanelHooks::create = &MakePanel;
  RefinableObjPanelHooks::update = &UpdatePanel;
  RefinableObjPanelHooks::enable = &EnablePanel;
  RefinableObjPanelHooks::destroy = &DestroyPanel;
  {
    Recorder top("top"), sub("sub");
    top.AddSubRefObj(sub);
    EXPECT_EQ(top.WXCreate(nullptr), reinterpret_cast<WXRefinableObj*>(&gPanel));
    EXPECT_EQ(top.GetWXObj(), reinterpret_cast<WXRefinableObj*>(&gPanel));

    top.EnterOptimization(true, true);
    EXPECT_TRUE(top.IsInOptimization());
    EXPECT_TRUE(sub.IsInOptimization());
    // top is called with true, true and hands true, false to its sub-object, so the second flag is
    // not passed down as given.
    EXPECT_EQ(sub.flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(top.prepared, 1);
    EXPECT_EQ(sub.prepared, 2) << "its own Prepare, and the one forwarded by the top's Prepare";

    top.LeaveOptimization();
    EXPECT_FALSE(top.IsInOptimization());
    EXPECT_FALSE(sub.IsInOptimization());
  }
  // One entry of each kind: sub was given no panel and so adds none. The destroy entry comes from
  // top's destructor at the end of the block, which is why the hooks are still set there.
  EXPECT_EQ(gPanelCalls,
            (std::vector<std::string>{"create top", "disable", "update", "enable", "destroy"}));

  // A panel destroyed by the window system is forgotten, not deleted again.
  gPanelCalls.clear();
  {
    TestObj obj("notified");
    obj.WXCreate(nullptr);
    obj.WXNotifyDelete();
    EXPECT_EQ(obj.GetWXObj(), nullptr);
  }
  EXPECT_EQ(gPanelCalls, (std::vector<std::string>{"create notified"}));
  // The hooks are static and serve each object, so they are cleared before the case without a GUI
  // and before other tests.
  RefinableObjPanelHooks::create = nullptr;
  RefinableObjPanelHooks::update = nullptr;
  RefinableObjPanelHooks::enable = nullptr;
  RefinableObjPanelHooks::destroy = nullptr;

  // Without a GUI every panel step does nothing.
  TestObj plain("plain");
  EXPECT_EQ(plain.WXCreate(nullptr), nullptr);
  plain.EnterOptimization();
  plain.LeaveOptimization();
  plain.UpdateDisplay();
}

TEST(RefinableObj, GeneGroupsNumberThisObjectsParametersInListOrder) {
  TestObj filler("filler"), obj("genes");
  for (int i = 0; i < 7; ++i) filler.Add("f" + std::to_string(i), 0.f);
  obj.Add("p", 0.f);
  obj.Add("q", 0.f);
  TestObj list("list", true);
  list.SetOwnsPars(false);
  RefinablePar* order[9] = {&filler.GetParByIndex(0), &filler.GetParByIndex(1),
                            &filler.GetParByIndex(2), &obj.GetParByIndex(0),
                            &filler.GetParByIndex(3), &filler.GetParByIndex(4),
                            &filler.GetParByIndex(5), &obj.GetParByIndex(1),
                            &filler.GetParByIndex(6)};
  for (RefinablePar* p : order) list.AddPar(p);
  VeskVector<unsigned int> groups(9);
  groups = 0u;
  // Passed by reference as the next free number: p at position 3 takes 1, q at position 7 takes 2,
  // and 3 is left for the next object. Positions of filler keep the 0 set above.
  unsigned int first = 1;
  obj.GetGeneGroup(list, groups, first);
  EXPECT_EQ(groups(3), 1u);
  EXPECT_EQ(groups(7), 2u);
  EXPECT_EQ(groups(0), 0u);
  EXPECT_EQ(first, 3u);
}

class Parabola : public TestObj {
 public:
  using TestObj::TestObj;
  const VeskVector<float>& GetLSQCalc(int) const override {
    // One buffer serves each evaluation and is returned by reference, so the next call overwrites
    // the last result; a caller that needs two evaluations has to copy the first.
    calc.resize(2);
    calc(0) = mValues[0] * mValues[0];
    calc(1) = 3.f * mValues[0];
    return calc;
  }
  mutable VeskVector<float> calc;
};

TEST(RefinableObj, LeastSquaresDefaultsAndCentralDerivative) {
  TestObj base("lsq");
  EXPECT_EQ(base.GetNbLSQFunction(), 0u);
  struct Case {
    const VeskVector<float>& (RefinableObj::*get)(int) const;
    const char* text;
  };
  const Case cases[] = {{&RefinableObj::GetLSQCalc, "Error: called RefinableObj::GetLSQCalc()"},
                        {&RefinableObj::GetLSQObs, "Error: called RefinableObj::GetLSQObs()"},
                        {&RefinableObj::GetLSQWeight, "Error: called RefinableObj::GetLSQWeight()"}};
  for (const Case& c : cases) {
    DrelTest::CoutCapture cap;
    try {
      (base.*c.get)(0);
      ADD_FAILURE() << c.text;
    } catch (const VarnexException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }

  Parabola p("parabola");
  RefinablePar& x = p.Add("x", 2.f, 0.f, 10.f);
  // With this step the central difference of x squared is (2.01 * 2.01 - 1.99 * 1.99) / 0.02 =
  // (4.0401 - 3.9601) / 0.02 = 4. A one-sided one would give (4.0401 - 4) / 0.01 = 4.01, outside
  // the tolerance of 0.001.
  x.SetDerivativeStep(1e-2f);
  const VeskVector<float>& d = p.GetLSQDeriv(0, x);
  EXPECT_NEAR(d(0), 4.f, 1e-3);
  EXPECT_NEAR(d(1), 3.f, 1e-3);
  EXPECT_NEAR(p.Value(0), 2.f, 1e-6) << "the parameter is put back";
}

// ---------------------------------------------------------------------------
// Random moves.

TEST(RefinableObj, RandomMoveFollowsTheGeneratorAndMovesEachObjectOncePerTrial) {
  TestObj top("top"), sub("sub");
  top.AddSubRefObj(sub);
  top.Add("a", 0.5f, 0.f, 1.f, KindA());
  top.Add("fixed", 0.5f, 0.f, 1.f, KindA()).SetIsFixed(true);
  top.Add("b", 0.5f, 0.f, 1.f, KindB());
  sub.Add("a1", 0.25f, 0.f, 2.f, KindA1());
  // Moves go through the list of refined parameters, so it has to be built first, for both
  // objects.
  top.PrepareForRefinement();
  sub.PrepareForRefinement();

  // Expected moves from the same draws (seed 1 gives 41, 18467, ...).
  SetRandomSeed(1);
  // One draw per moved parameter, top before sub. The fixed parameter and the one of kind B draw
  // nothing, or r2 would not fit sub.
  const float r1 = VeskRand() / 32767.f, r2 = VeskRand() / 32767.f;
  // The shift is at most amplitude times step either way: here 0.8 * 0.01 = 0.008. With the draw
  // 41, r1 is about 0.00125 and the shift about -0.00798, so top goes to about 0.49202. sub has
  // the range 0 to 2 and so the step 0.02; 18467 gives r2 of about 0.5636 and a value near
  // 0.25203.
  const float expectTop = 0.5f + (r1 - 0.5f) * (2.f * 0.01f) * 0.8f;
  const float expectSub = 0.25f + (r2 - 0.5f) * (2.f * 0.02f) * 0.8f;

  SetRandomSeed(1);
  top.GlobalOptRandomMove(0.8f, KindA());
  EXPECT_FLOAT_EQ(top.Value(0), expectTop);
  EXPECT_FLOAT_EQ(top.Value(1), 0.5f) << "fixed";
  EXPECT_FLOAT_EQ(top.Value(2), 0.5f) << "other kind";
  EXPECT_FLOAT_EQ(sub.Value(0), expectSub);

  // Reached again in the same trial (as a sub-object and on its own): no move.
  sub.GlobalOptRandomMove(0.8f, KindA());
  top.GlobalOptRandomMove(0.8f, KindA());
  EXPECT_FLOAT_EQ(top.Value(0), expectTop);
  EXPECT_FLOAT_EQ(sub.Value(0), expectSub);

  // A kind that matches nothing here still reaches the sub-object and sets the flags.
  top.ClearRandomMoveDone();
  top.GlobalOptRandomMove(1.f, KindA1());
  EXPECT_FLOAT_EQ(top.Value(0), expectTop);
  EXPECT_NE(sub.Value(0), expectSub);
  const float subAfter = sub.Value(0);
  // The root kind would match b as well, but top was marked as done by the previous call even
  // though it moved nothing there, so both values stay.
  top.GlobalOptRandomMove(1.f, gRefParTypeVarnex);
  EXPECT_FLOAT_EQ(top.Value(2), 0.5f);
  EXPECT_FLOAT_EQ(sub.Value(0), subAfter);
}

TEST(RefinableObj, RandomMovesStayInLimitsAndWithinTheirStep) {
  TestObj obj("bounded");
  // A step of 1 in a range of 0.2 overshoots in most trials, so both limits are reached often.
  obj.Add("limited", 0.5f, 0.4f, 0.6f, gRefParTypeVarnex, true).SetGlobalOptStep(1.f);
  obj.Add("free", 0.f, 0.f, 1.f);
  obj.Add("fixed", 0.5f, 0.4f, 0.6f, gRefParTypeVarnex, true).SetIsFixed(true);
  obj.PrepareForRefinement();
  SetRandomSeed(12345);
  bool sawMin = false, sawMax = false;
  for (int trial = 0; trial < 2000; ++trial) {
    // Compared with the value before this trial and not with the start: the parameter has no
    // active limits, so it may wander as far as the moves take it.
    const float before = obj.Value(1);
    obj.ClearRandomMoveDone();
    obj.GlobalOptRandomMove(1.f, gRefParTypeVarnex);
    ASSERT_GE(obj.Value(0), 0.4f);
    ASSERT_LE(obj.Value(0), 0.6f);
    // Exact comparison works because a clamped value is the limit itself and not a result of
    // arithmetic.
    sawMin |= obj.Value(0) == 0.4f;
    sawMax |= obj.Value(0) == 0.6f;
    ASSERT_LE(std::abs(obj.Value(1) - before), 0.01f + 1e-7f);
    ASSERT_EQ(obj.Value(2), 0.5f);
  }
  EXPECT_TRUE(sawMin && sawMax) << "large steps are clamped, not rejected";
}

TEST(RefinableObj, RandomizeConfigurationDrawsWithinLimitsOrPeriod) {
  TestObj top("random"), sub("randomSub");
  top.AddSubRefObj(sub);
  top.Add("limited", 2.5f, 2.f, 3.f, gRefParTypeVarnex, true);
  // Not limited, but periodic with period 0.5: the draw covers 0 to 0.5, not the 0 to 1 given as
  // its minimum and maximum.
  top.Add("periodic", 0.1f, 0.f, 1.f, gRefParTypeVarnex, false, true, 0.5f);
  // Neither limited nor periodic, so there is no range to draw from and it keeps 7, even though
  // that lies outside its minimum and maximum.
  top.Add("free", 7.f, 0.f, 1.f);
  top.Add("fixed", 2.5f, 2.f, 3.f, gRefParTypeVarnex, true).SetIsFixed(true);
  sub.Add("subLimited", 0.f, -1.f, 1.f, gRefParTypeVarnex, true);

  // A fixed seed counts as the process's seeding: the first randomisation
  // does not reseed from the clock.
  SetRandomSeed(99);
  const float r = VeskRand() / 32767.f;
  SetRandomSeed(99);
  top.RandomizeConfiguration();
  EXPECT_FLOAT_EQ(top.Value(0), 2.f + r * 1.f);

  for (int i = 0; i < 200; ++i) {
    top.RandomizeConfiguration();
    ASSERT_GE(top.Value(0), 2.f);
    ASSERT_LE(top.Value(0), 3.f);
    ASSERT_GE(top.Value(1), 0.f);
    ASSERT_LE(top.Value(1), 0.5f);
    ASSERT_EQ(top.Value(2), 7.f);
    ASSERT_EQ(top.Value(3), 2.5f);
    ASSERT_GE(sub.Value(0), -1.f);
    ASSERT_LE(sub.Value(0), 1.f);
  }
  // Shows that the draw reached the sub-object. A draw is a whole number out of 32767, and -1 + 2
  // * r would be 0 just for 16383.5, so a drawn value cannot be 0.
  EXPECT_NE(sub.Value(0), 0.f);
}

}  // namespace
