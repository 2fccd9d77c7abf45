// Scatterer base and atoms: parameters, names, colours, copies, console and
// POV-Ray text.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.;

// Lets a test choose the colour name, which only derived classes may set.
class ColouredAtom : public Atom {
 public:
  using Atom::Atom;
  // Stores the name in the inherited member, then has the base class turn it into the RGB triple.
  // The order matters: the lookup reads mColourName, so calling it first would leave the triple of
  // the previous name.
  void SetColourName(const std::string& name) {
    mColourName = name;
    InitRGBColour();
  }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". An empty pattern would match at each position instead of giving 0.
int CountOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(Scatterer, NewAtomIsAtOriginWithOccupancyOneAndWhite) {
  Atom atom;
  EXPECT_EQ(atom.GetX(), 0.f);
  EXPECT_EQ(atom.GetY(), 0.f);
  EXPECT_EQ(atom.GetZ(), 0.f);
  EXPECT_EQ(atom.GetOccupancy(), 1.f);
  EXPECT_EQ(atom.GetColour(), "White");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(atom.GetColourRGB()[i], 1.f);
  // Find gives an index, negative when the object is absent. Even an unnamed, default-built atom
  // enters the global registry.
  EXPECT_GE(gScattererRegistry.Find(atom), 0);
}

TEST(Scatterer, ColourNamesAreLookedUpExactly) {
  struct Case {
    const char* name;
    float r, g, b;
    bool found;
  };
  // The triple alone cannot show whether a lookup worked: "Clear" is found and gives 1,1,1, the
  // same values that the unknown "white" ends up with. The console message tells them apart, and
  // "white" differs from the known "White" by case alone.
  const Case cases[] = {{"Clear", 1, 1, 1, true},
                        {"Mica", 0, 0, 0, true},
                        {"BlueViolet", 0.62352f, 0.372549f, 0.623529f, true},
                        {"white", 1, 1, 1, false}};
  for (const Case& c : cases) {
    ColouredAtom atom;
    atom.SetName("A1");
    // Capture starts just before the lookup, so the text examined comes from SetColourName. The
    // atom is named earlier because the message quotes its name.
    DrelTest::CoutCapture out;
    atom.SetColourName(c.name);
    EXPECT_EQ(atom.GetColourRGB()[0], c.r) << c.name;
    EXPECT_EQ(atom.GetColourRGB()[1], c.g) << c.name;
    EXPECT_EQ(atom.GetColourRGB()[2], c.b) << c.name;
    const bool message =
        out.str().find(std::string("Could not find colour:") + c.name + " for scaterrer A1") !=
        std::string::npos;
    EXPECT_EQ(message, !c.found) << c.name;
  }
}

TEST(Scatterer, SetCoordinateGoesThroughTheParameter) {
  Atom atom;
  atom.SetX(1.25f);  // periodic, period 1
  EXPECT_FLOAT_EQ(atom.GetX(), 0.25f);

  // A fixed parameter refuses the new value without an error, and the clock must not move either,
  // or dependent data would be recomputed for nothing. The clock is copied by value beforehand so
  // that the stamps can be compared.
  atom.GetPar("y")->SetIsFixed(true);
  const RefinableObjClock before = atom.GetClockScatterer();
  atom.SetY(0.5f);
  EXPECT_EQ(atom.GetY(), 0.f);
  EXPECT_EQ(atom.GetClockScatterer().GetStamp(), before.GetStamp());

  atom.SetZ(0.3f);
  EXPECT_FLOAT_EQ(atom.GetZ(), 0.3f);
  EXPECT_GT(atom.GetClockScatterer(), before);
}

TEST(Scatterer, SetOccupancyIgnoresTheParameterLimits) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Atom atom(0.1f, 0.2f, 0.3f, "C1", &carbon);
  const RefinableObjClock before = atom.GetClockScatterer();
  // This occupancy is fixed and limited to 0.01..1, as the next test shows, yet 2 is stored
  // unchanged. Unlike SetY on a fixed coordinate, the call overrides both restrictions and still
  // clicks the clock.
  atom.SetOccupancy(2.f);
  EXPECT_EQ(atom.GetOccupancy(), 2.f);
  EXPECT_GT(atom.GetClockScatterer(), before);
}

TEST(Atom, ParametersOfAnAtomWithAPower) {
  ScatteringPowerAtom oxygen("O", "O", 1.f);
  Atom atom(0.1f, 0.2f, 0.3f, "O3", &oxygen);
  ASSERT_EQ(atom.GetNbPar(), 4);
  // The occupancy parameter takes the atom's name as prefix, which keeps it distinct when several
  // atoms share one list. Lookups by name must therefore use the atom's current name.
  const char* names[] = {"x", "y", "z", "O3occup"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(atom.GetParByIndex(i).GetName(), names[i]);
  for (int i = 0; i < 3; ++i) {
    const RefinablePar& p = atom.GetParByIndex(i);
    EXPECT_FALSE(p.IsFixed());
    EXPECT_FALSE(p.IsLimited());
    EXPECT_TRUE(p.IsPeriodic());
    // These are starting steps in fractional units. Crystal::EnterOptimization replaces them with
    // 0.1 A divided by the axis length, for example 0.02 on a 5 A axis.
    EXPECT_FLOAT_EQ(p.GetGlobalOptStep(), 0.01f);
  }
  EXPECT_EQ(atom.GetParByIndex(0).GetType(), gRefParTypeTranslationX);
  EXPECT_EQ(atom.GetParByIndex(2).GetType(), gRefParTypeTranslationZ);
  const RefinablePar& occ = atom.GetParByIndex(3);
  EXPECT_TRUE(occ.IsFixed());
  EXPECT_TRUE(occ.IsLimited());
  EXPECT_FLOAT_EQ(occ.GetMin(), 0.01f);
  EXPECT_FLOAT_EQ(occ.GetMax(), 1.f);
  EXPECT_FLOAT_EQ(occ.GetGlobalOptStep(), 0.2f);
  EXPECT_EQ(occ.GetType(), gRefParTypeOccupancy);
  // Every parameter clicks the scatterer clock.
  const RefinableObjClock before = atom.GetClockScatterer();
  // Writes through the parameter rather than SetY, so the click must come from the clock attached
  // to the parameter itself.
  atom.GetParByIndex(1).SetValue(0.7f);
  EXPECT_GT(atom.GetClockScatterer(), before);

  EXPECT_EQ(atom.GetNbComponent(), 1);
  EXPECT_EQ(atom.GetComponentName(0), "O3");
  EXPECT_EQ(atom.GetClassName(), "Atom");
  EXPECT_FALSE(atom.IsDummy());
  EXPECT_EQ(atom.GetRadius(), oxygen.GetRadius());
}

TEST(Atom, DummyAtoms) {
  Atom dummy;  // coordinates only
  EXPECT_TRUE(dummy.IsDummy());
  EXPECT_EQ(dummy.GetNbPar(), 3);
  EXPECT_EQ(dummy.GetNbComponent(), 1);
  EXPECT_EQ(dummy.GetRadius(), 0.5f);

  Atom made(0.1f, 0.2f, 0.3f, "D1", nullptr);  // no parameters at all
  EXPECT_TRUE(made.IsDummy());
  EXPECT_EQ(made.GetNbPar(), 0);
  const ScatteringComponentList& list = made.GetScatteringComponentList();
  // A dummy still fills one component, with a null power and zero occupancy, so readers of the
  // list must test mpScattPow before using it.
  ASSERT_EQ(list.GetNbComponent(), 1);
  EXPECT_EQ(list(0).mpScattPow, nullptr);
  EXPECT_EQ(list(0).mOccupancy, 0.f);
  EXPECT_FLOAT_EQ(list(0).mX, 0.1f);

  // A copy of a dummy keeps name and position and makes no occupancy.
  Atom copy(dummy);
  EXPECT_TRUE(copy.IsDummy());
  EXPECT_EQ(copy.GetNbPar(), 3);
  copy.SetX(0.4f);
  EXPECT_FLOAT_EQ(copy.GetX(), 0.4f);
  EXPECT_EQ(dummy.GetX(), 0.f);
}

TEST(Atom, ComponentListFollowsTheAtomAndClicksItsClock) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Atom atom(0.1f, 0.2f, 0.3f, "C1", &carbon);
  atom.SetY(0.6f);
  atom.SetOccupancy(0.5f);
  // Taken after both setters, so their clicks cannot account for a later stamp: the request for
  // the list is what updates it and clicks this clock.
  const RefinableObjClock before = atom.GetClockScattCompList();
  const ScatteringComponentList& list = atom.GetScatteringComponentList();
  EXPECT_GT(atom.GetClockScattCompList(), before);
  ASSERT_EQ(list.GetNbComponent(), 1);
  EXPECT_EQ(list(0).mpScattPow, &carbon);
  EXPECT_FLOAT_EQ(list(0).mY, 0.6f);
  EXPECT_FLOAT_EQ(list(0).mOccupancy, 0.5f);
}

TEST(Atom, CopiesKeepContentAndAttributesButNotIdentity) {
  // The power is declared before the crystal and never added to it, so it outlives the crystal and
  // its atoms. The atom is on the heap because the crystal deletes the scatterers it holds.
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Crystal crystal(10, 10, 10, "P1");
  ColouredAtom* original = new ColouredAtom(0.1f, 0.2f, 0.3f, "C1", &carbon);
  original->SetColourName("Red");
  crystal.AddScatterer(original);
  original->SetOccupancy(0.7f);
  original->GetPar("x")->SetIsFixed(true);
  original->GetPar("C1occup")->SetHumanMax(0.9f);

  const int nbScatterers = gScattererRegistry.GetNb();
  Atom* copy = original->CreateCopy();
  EXPECT_EQ(gScattererRegistry.GetNb(), nbScatterers + 1);
  EXPECT_EQ(copy->GetName(), "C1");
  EXPECT_FLOAT_EQ(copy->GetY(), 0.2f);
  EXPECT_FLOAT_EQ(copy->GetOccupancy(), 0.7f);
  EXPECT_EQ(copy->GetColour(), "Red");
  // Green is 0 for Red but 1 for the default White, so this shows that the triple came along with
  // the name.
  EXPECT_EQ(copy->GetColourRGB()[1], 0.f);
  EXPECT_EQ(&copy->GetCrystal(), &crystal);
  EXPECT_EQ(copy->GetScatteringPower(), &carbon);
  EXPECT_TRUE(copy->GetPar("x")->IsFixed());
  EXPECT_FLOAT_EQ(copy->GetPar("C1occup")->GetMax(), 0.9f);
  // The copy's parameters hold the copy's own values.
  copy->SetY(0.5f);
  EXPECT_FLOAT_EQ(original->GetY(), 0.2f);
  // The caller owns the result of CreateCopy; deleting it also takes it out of the global
  // registry.
  delete copy;
  EXPECT_EQ(gScattererRegistry.GetNb(), nbScatterers);
}

TEST(Atom, AssignmentCopiesAttributesAndKeepsRegistrations) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  ScatteringPowerAtom oxygen("O", "O", 1.f);
  Crystal crystal(10, 10, 10, "P1");
  Atom* target = new Atom(0.5f, 0.5f, 0.5f, "O1", &oxygen);
  crystal.AddScatterer(target);
  Atom source(0.1f, 0.2f, 0.3f, "C1", &carbon);
  source.GetPar("y")->SetIsLimited(true);
  source.GetPar("y")->SetHumanMax(0.4f);

  *target = source;
  EXPECT_EQ(target->GetName(), "C1");
  EXPECT_EQ(target->GetScatteringPower(), &carbon);
  EXPECT_FLOAT_EQ(target->GetX(), 0.1f);
  EXPECT_TRUE(target->GetPar("y")->IsLimited());
  EXPECT_FLOAT_EQ(target->GetPar("y")->GetMax(), 0.4f);
  // Before the assignment this parameter was named after O1. FindPar gives -1 when nothing
  // matches, so the occupancy parameter has followed the new name.
  EXPECT_NE(target->FindPar("C1occup"), -1);
  EXPECT_EQ(crystal.GetScattererRegistry().Find(*target), 0);
  // The source belongs to no crystal, so assignment must leave the target's own crystal link
  // alone.
  EXPECT_EQ(&target->GetCrystal(), &crystal);
}

TEST(Atom, GeneGroupsJoinTheTranslations) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Atom a(0.1f, 0.2f, 0.3f, "C1", &carbon);
  Atom b(0.4f, 0.5f, 0.6f, "C2", &carbon);
  RefinableObj list(true);
  list.SetOwnsPars(false);  // it only lists the atoms' parameters
  list.AddPar(a);
  list.AddPar(b);
  VeskVector<unsigned int> group(list.GetNbPar());
  // Group numbers start at 1, so a remaining 0 would reveal a parameter that neither atom claimed.
  group = 0u;
  unsigned int first = 1;
  a.GetGeneGroup(list, group, first);
  b.GetGeneGroup(list, group, first);
  // The counter is passed by reference and holds the next free number. Atom a gives 1 to x, y, z
  // and 2 to its occupancy, leaving 3; b takes 3 and 4, leaving 5.
  const unsigned int expected[] = {1, 1, 1, 2, 3, 3, 3, 4};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(group(i), expected[i]) << i;
  EXPECT_EQ(first, 5u);
}

TEST(Atom, PrintLine) {
  ScatteringPowerAtom iron("Fe", "Fe", 1.5f);
  Atom atom(0.1f, 0.2f, 0.3f, "Fe1", &iron);
  Atom dummy(0.5f, 0.25f, 0.f, "X1", nullptr);
  DrelTest::CoutCapture out;
  atom.Print();
  dummy.Print();
  // Names are padded so that the columns line up. A dummy leaves the power's name blank and ends
  // in DUMMY! in place of Biso and Popu.
  EXPECT_EQ(out.str(),
            "Atom (Fe  ) :Fe1              at :     0.1000     0.2000     0.3000 , Biso=    1.5000 "
            ", Popu=    1.0000 \n"
            "Atom (    ) :X1               at :     0.5000     0.2500     0.0000  DUMMY! \n");
}

TEST(Atom, POVRayIndependentAtomIsReducedIntoTheCell) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Crystal crystal(10, 10, 10, "P1");
  Atom* atom = new Atom(-0.25f, 0.5f, 0.5f, "C1", &carbon);
  crystal.AddScatterer(atom);
  std::ostringstream expectedRadius;
  // Spheres are drawn at a third of the radius. Formatting it through a stream with default
  // precision yields the same digits as the description.
  expectedRadius << carbon.GetRadius() / 3.f;
  std::ostringstream os;
  atom->POVRayDescription(os, true);
  // x = -0.25 is brought to 0.75, which is 7.5 A along the 10 A axis; the other two coordinates
  // give 5 A.
  EXPECT_EQ(os.str(),
            "// Description of Atom :C1\n"
            "   #declare colour_C1=White;\n"
            "   sphere \n"
            "   { <7.5,5,5>," + expectedRadius.str() + "\n"
            "        finish { ambient 0.2 diffuse 0.8 phong 1}\n"
            "        pigment { colour colour_C1 }\n"
            "   }\n");

  Atom dummy(0.f, 0.f, 0.f, "D", nullptr);
  Atom outside(0.f, 0.f, 0.f, "C9", &carbon);  // in no crystal: no cell to place it
  std::ostringstream none;
  dummy.POVRayDescription(none, true);
  outside.POVRayDescription(none, false);
  EXPECT_EQ(none.str(), "");
}

TEST(Atom, POVRayCopiesNearTheFacesAreWrittenTwice) {
  ScatteringPowerAtom carbon("C", "C", 1.f);
  Crystal crystal(10, 10, 10, "P1");
  // At x = 0.05 the atom is close enough to the face to be repeated at 1.05, that is 10.5 A, while
  // 0.15 is not. With y and z at 0.5, no other face adds copies.
  Atom* nearFace = new Atom(0.05f, 0.5f, 0.5f, "C1", &carbon);
  Atom* inside = new Atom(0.15f, 0.5f, 0.5f, "C2", &carbon);
  crystal.AddScatterer(nearFace);
  crystal.AddScatterer(inside);
  std::ostringstream a, b;
  nearFace->POVRayDescription(a, false);
  inside->POVRayDescription(b, false);
  // Searching backwards from position 0 tests for a prefix. The header counts symmetry positions,
  // here 1, not the two spheres written.
  EXPECT_EQ(a.str().rfind("// Description of Atom :C1(1 symmetric atoms)\n", 0), 0u);
  EXPECT_EQ(CountOccurrences(a.str(), "  // Symmetric #"), 2);
  EXPECT_NE(a.str().find("<0.5,5,5>"), std::string::npos);
  EXPECT_NE(a.str().find("<10.5,5,5>"), std::string::npos);
  EXPECT_EQ(CountOccurrences(b.str(), "  // Symmetric #"), 1);

  // In P-1 the inverted copy at (0.95, 0.5, 0.5) is written once, inside the cell.
  Crystal centred(10, 10, 10, "P-1");
  Atom* c = new Atom(0.05f, 0.5f, 0.5f, "C3", &carbon);
  centred.AddScatterer(c);
  std::ostringstream s;
  c->POVRayDescription(s, false);
  EXPECT_EQ(s.str().rfind("// Description of Atom :C3(2 symmetric atoms)\n", 0), 0u);
  // The positions 0.05 and 0.95 each gain an image across the face, at 1.05 and -0.05, making four
  // spheres. Their numbering runs on over the images, hence #3 with just two symmetric atoms.
  EXPECT_EQ(CountOccurrences(s.str(), "  // Symmetric #"), 4);
  EXPECT_NE(s.str().find("<9.5,5,5>"), std::string::npos);
  EXPECT_NE(s.str().find("<-0.5"), std::string::npos);  // -0.05 x 10, to float rounding
  EXPECT_NE(s.str().find("  // Symmetric #3\n"), std::string::npos);
}
