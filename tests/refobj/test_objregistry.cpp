// ObjRegistry<T>: membership, clock, lookups, listing and the GUI mirror hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ObjRegistry.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// The least that these registry tests need of an object: a name and a class name. sDestroyed
// counts the destruction of any Item, on the stack or the heap, so a test resets it right before
// it counts.
struct Item {
  Item(const std::string& n, const std::string& c = "Item") : name(n), className(c) {}
  ~Item() { ++sDestroyed; }
  const std::string& GetName() const { return name; }
  const std::string& GetClassName() const { return className; }
  std::string name, className;
  static int sDestroyed;
};
int Item::sDestroyed = 0;

std::vector<std::string> Names(const ObjRegistry<Item>& reg) {
  std::vector<std::string> out;
  for (int i = 0; i < reg.GetNb(); ++i) out.push_back(reg.GetObj(i).GetName());
  return out;
}

TEST(ObjRegistry, RegisterKeepsOrderAndIgnoresDuplicates) {
  ObjRegistry<Item> reg("items");
  Item a("a"), b("b"), c("c");
  reg.Register(a);
  reg.Register(b);
  // A copy of the clock, not a reference, so it keeps the earlier stamp while the registry's clock
  // moves on.
  const RefinableObjClock afterTwo = reg.GetClock();
  reg.Register(a);
  EXPECT_EQ(reg.GetNb(), 2);
  EXPECT_FALSE(reg.GetClock() > afterTwo) << "a failed registration does not click";
  reg.Register(c);
  EXPECT_TRUE(reg.GetClock() > afterTwo);
  EXPECT_EQ(Names(reg), (std::vector<std::string>{"a", "b", "c"}));

  // Removing the middle one keeps the others in order.
  RefinableObjClock beforeRemove = reg.GetClock();
  reg.Deregister(b);
  EXPECT_EQ(Names(reg), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(reg.GetClock() > beforeRemove);

  // Removing an absent object changes neither list nor clock.
  beforeRemove = reg.GetClock();
  reg.Deregister(b);
  EXPECT_EQ(reg.GetNb(), 2);
  EXPECT_FALSE(reg.GetClock() > beforeRemove);

  // Renaming does not click.
  reg.SetName("renamed");
  EXPECT_EQ(reg.GetName(), "renamed");
  EXPECT_FALSE(reg.GetClock() > beforeRemove);
}

TEST(ObjRegistry, EmptyingClicksEvenWhenEmptyAndDeleteAllDeletes) {
  ObjRegistry<Item> reg;
  RefinableObjClock before = reg.GetClock();
  reg.DeRegisterAll();
  EXPECT_TRUE(reg.GetClock() > before);
  before = reg.GetClock();
  reg.DeleteAll();
  EXPECT_TRUE(reg.GetClock() > before);

  Item kept("kept");
  reg.Register(kept);
  // Emptying lets the objects go without deleting them; kept is on the stack, and deleting it
  // would be undefined.
  reg.DeRegisterAll();
  EXPECT_EQ(reg.GetNb(), 0);
  EXPECT_EQ(kept.GetName(), "kept");

  Item::sDestroyed = 0;
  reg.Register(*new Item("x"));
  reg.Register(*new Item("y"));
  reg.DeleteAll();
  EXPECT_EQ(Item::sDestroyed, 2);
  EXPECT_EQ(reg.GetNb(), 0);
}

TEST(ObjRegistry, FindByNameNewestWinsAndMissingThrows) {
  ObjRegistry<Item> reg("items");
  Item first("Cu"), other("O"), second("Cu");
  reg.Register(first);
  reg.Register(other);
  reg.Register(second);
  // Two objects are called Cu, at 0 and 2; the search by name gives 2, the one registered last.
  EXPECT_EQ(reg.Find("Cu"), 2);
  EXPECT_EQ(&reg.GetObj("O"), &other);
  EXPECT_EQ(reg.Find(other), 1);
  Item stranger("Cu");
  // The search by object goes by identity: stranger has the name Cu as well but was never
  // registered.
  EXPECT_EQ(reg.Find(stranger), -1);

  DrelTest::CoutCapture cap;
  try {
    reg.Find("cu");  // exact match only
    ADD_FAILURE() << "expected VarnexException";
  } catch (const VarnexException& e) {
    EXPECT_STREQ(e.what(), "ObjRegistry<T>::Find(cu): Not found !!");
  }
  const std::string out = cap.str();
  // The listing comes after the message. Position 0 is required, so nothing may come before it,
  // while text printed later is allowed.
  EXPECT_EQ(out.find("ObjRegistry<T>::Find(cu): Not found !!\n"
                     "items :3 object registered:\n0(Cu)\n1(O)\n2(Cu)\n"),
            0u)
      << out;
}

TEST(ObjRegistry, FindByNameAndClassName) {
  ObjRegistry<Item> reg("powers");
  Item atom("Fe", "ScatteringPowerAtom"), sphere("Fe", "ScatteringPowerSphere");
  reg.Register(atom);
  reg.Register(sphere);
  EXPECT_EQ(reg.Find("Fe", "ScatteringPowerAtom", false), 0);
  EXPECT_EQ(&reg.GetObj("Fe", "ScatteringPowerSphere"), &sphere);

  DrelTest::CoutCapture cap;
  // With true as the last argument a miss prints the listing and gives -1 without throwing, while
  // GetObj below throws for the same pair.
  EXPECT_EQ(reg.Find("Fe", "Crystal", true), -1);
  EXPECT_EQ(cap.str(),
            "ObjRegistry<T>::Find(Fe,Crystal): Not found !!\n"
            "powers :2 object registered:\n0(Fe)\n1(Fe)\n");
  cap.clear();
  EXPECT_THROW(reg.GetObj("Fe", "Crystal"), VarnexException);
}

TEST(ObjRegistry, PrintOfEmptyUnnamedRegistry) {
  ObjRegistry<Item> reg;
  DrelTest::CoutCapture cap;
  reg.Print();
  // The listing starts with the name, a space, a colon and the count, so an empty name leaves the
  // space in front.
  EXPECT_EQ(cap.str(), " :0 object registered:\n");
}

// A fake mirror: records what the registry asks of it.
struct MirrorLog {
  int created = 0, destroyed = 0;
  std::vector<std::string> added, removed;
};
MirrorLog gLog;
// Its address serves as a mirror handle that is not null. No code here reads through it, and
// DestroyMirror must not delete it.
char gMirror;

WXRegistry<Item>* CreateMirror(wxWindow*, ObjRegistry<Item>&) {
  ++gLog.created;
  return reinterpret_cast<WXRegistry<Item>*>(&gMirror);
}
void AddToMirror(WXRegistry<Item>&, Item& obj) { gLog.added.push_back(obj.GetName()); }
void RemoveFromMirror(WXRegistry<Item>&, Item& obj) { gLog.removed.push_back(obj.GetName()); }
void DestroyMirror(WXRegistry<Item>*) { ++gLog.destroyed; }

// The hooks are static, one set for the type Item, so TearDown sets them back to null; the last
// test relies on finding none.
struct MirrorHooks : public ::testing::Test {
  void SetUp() override {
    gLog = MirrorLog();
    RegistryMirrorHooks<Item>::create = &CreateMirror;
    RegistryMirrorHooks<Item>::addObject = &AddToMirror;
    RegistryMirrorHooks<Item>::removeObject = &RemoveFromMirror;
    RegistryMirrorHooks<Item>::destroy = &DestroyMirror;
  }
  void TearDown() override {
    RegistryMirrorHooks<Item>::create = nullptr;
    RegistryMirrorHooks<Item>::addObject = nullptr;
    RegistryMirrorHooks<Item>::removeObject = nullptr;
    RegistryMirrorHooks<Item>::destroy = nullptr;
  }
};

TEST_F(MirrorHooks, MirrorFollowsMembership) {
  Item a("a"), b("b"), c("c");
  {
    ObjRegistry<Item> reg("mirrored");
    reg.Register(a);
    reg.Register(b);
    EXPECT_TRUE(gLog.added.empty()) << "no mirror yet";
    EXPECT_NE(reg.WXCreate(nullptr), nullptr);
    EXPECT_EQ(gLog.created, 1);
    // Creating the mirror late hands it the members already there, in order.
    EXPECT_EQ(gLog.added, (std::vector<std::string>{"a", "b"}));

    reg.Register(c);
    reg.Register(c);  // already there: no second panel
    EXPECT_EQ(gLog.added, (std::vector<std::string>{"a", "b", "c"}));
    reg.Deregister(a);
    EXPECT_EQ(gLog.removed, (std::vector<std::string>{"a"}));
    reg.DeRegisterAll();
    // The remaining two are taken out one by one in list order, so the mirror is told of each
    // removal.
    EXPECT_EQ(gLog.removed, (std::vector<std::string>{"a", "b", "c"}));
  }
  EXPECT_EQ(gLog.destroyed, 1) << "the registry's destructor deletes its mirror";
}

TEST_F(MirrorHooks, DeleteAllTakesPanelsOutAndForgottenMirrorIsNotDeleted) {
  ObjRegistry<Item> reg("owned");
  reg.Register(*new Item("x"));
  reg.WXCreate(nullptr);
  reg.DeleteAll();
  // RemoveFromMirror reads the object's name, so the registry has to tell the mirror before it
  // deletes the object.
  EXPECT_EQ(gLog.removed, (std::vector<std::string>{"x"}));
  // The window system destroyed the mirror: the registry forgets it.
  reg.WXNotifyDelete();
  reg.Register(*new Item("y"));
  // y is missing here, and WXDelete below destroys nothing, since no mirror is held any more.
  EXPECT_EQ(gLog.added, (std::vector<std::string>{"x"}));
  reg.WXDelete();
  EXPECT_EQ(gLog.destroyed, 0);
  reg.DeleteAll();
}

TEST(ObjRegistry, WithoutGuiThereIsNoMirror) {
  ObjRegistry<Item> reg("plain");
  EXPECT_EQ(reg.WXCreate(nullptr), nullptr);
}

}  // namespace
