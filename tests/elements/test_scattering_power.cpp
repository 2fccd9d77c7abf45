// Scattering powers: run-wide ids, registries, temperature factors, the atomic
// power's factors against python3-periodictable, and scattering components.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/capture.h"
#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "fake_data.h"
#include "model/ElementTables.h"
#include "model/ScatteringPower.h"

#include "periodictable_refs.h"

using namespace Varnex;
using DrelTest::FakeData;

namespace {


// The absolute part keeps a margin where the value nears zero: 26 may be off by 0.0027, and 0 by
// 0.0001.
float Tol(float v) { return 1e-4f * std::fabs(v) + 1e-4f; }

// Exceptions provoked here must not write dumps of all objects.
class NoDump : public ::testing::Environment {
 public:
  // GoogleTest calls this once before the first test, and nothing here restores the hook, so it
  // stays off for the whole run. GoogleTest also owns and deletes the environment object.
  void SetUp() override { SetSaveAllObjectsHook(nullptr); }
};
::testing::Environment* const kNoDump = ::testing::AddGlobalTestEnvironment(new NoDump);

// Opens the protected state that the interface does not show.
class OpenPower : public ScatteringPowerAtom {
 public:
  OpenPower() = default;
  OpenPower(const std::string& n, const std::string& s, float b) : ScatteringPowerAtom(n, s, b) {}
  const std::string& ColourName() const { return mColourName; }
  void SetColourName(const std::string& c) { mColourName = c; }
  // Lets ReInitChangesElementAndKeepsTheBisoParameter see that the coefficients were really
  // replaced.
  const VeskVector<float>& A() const { return mScattA; }
};

// Runs f and returns the message of the VarnexException it throws, or a fixed text if it returns
// normally, so a missing exception shows up as a readable mismatch. Exceptions of other types pass
// through and fail the test.
template <class F>
std::string ThrownMessage(F f) {
  try {
    f();
  } catch (const VarnexException& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Copies the values into a standard vector, which the tests can walk with a range-based for and
// index by size_t.
std::vector<float> Column(const VeskVector<float>& v) {
  std::vector<float> out;
  for (long i = 0; i < v.size(); ++i) out.push_back(v(i));
  return out;
}

}  // namespace

// The casts to the base pointer give both sides of each comparison the same type. The chain
// checked is Varnex, Scattering Power, Temperature, Isotropic, Anisotropic, with the resonant kind
// as a second child of Scattering Power.
TEST(ScatteringPower, ParameterKinds) {
  EXPECT_EQ(gRefParTypeScatteringPower->GetName(), "Scattering Power");
  EXPECT_EQ(gRefParTypeScatteringPower->GetParent(), static_cast<RefParType*>(gRefParTypeVarnex));
  EXPECT_EQ(gRefParTypeResonantScatt->GetParent(), static_cast<RefParType*>(gRefParTypeScatteringPower));
  EXPECT_EQ(gRefParTypeTemperature->GetParent(), static_cast<RefParType*>(gRefParTypeScatteringPower));
  EXPECT_EQ(gRefParTypeIsotropic->GetName(), "Isotropic");
  EXPECT_EQ(gRefParTypeIsotropic->GetParent(), static_cast<RefParType*>(gRefParTypeTemperature));
  EXPECT_EQ(gRefParTypeAnisotropic->GetName(), "Anisotropic");
  EXPECT_EQ(gRefParTypeAnisotropic->GetParent(), static_cast<RefParType*>(gRefParTypeIsotropic));
  EXPECT_EQ(gScatteringPowerRegistry.GetName(), "Global ScatteringPower Registry");
  EXPECT_EQ(gScatteringPowerAtomRegistry.GetName(), "Global ScatteringPowerAtom Registry");
}

TEST(ScatteringPower, IdsAreNeverReusedAndLookupRefusesGoneOnes) {
  // Ids run on through the whole process and other tests create powers too, so the expected ids
  // are counted from here and not from 0.
  const int first = GetNbScatteringPowerCreated();
  auto a = std::make_unique<ScatteringPowerAtom>("a", "C", 1.0f);
  auto b = std::make_unique<ScatteringPowerAtom>("b", "O", 1.0f);
  EXPECT_EQ(a->GetScatteringPowerId(), first);
  EXPECT_EQ(b->GetScatteringPowerId(), first + 1);
  EXPECT_EQ(&GetScatteringPower(first), a.get());
  // The id of a is retired, not freed: c gets first + 2 although first no longer has an owner, and
  // the count goes on to first + 3.
  a.reset();
  auto c = std::make_unique<ScatteringPowerAtom>("c", "N", 1.0f);
  EXPECT_EQ(c->GetScatteringPowerId(), first + 2);
  EXPECT_EQ(GetNbScatteringPowerCreated(), first + 3);

  // A refused lookup writes to the console before it throws, so the output has to be captured
  // before the first such call.
  DrelTest::CoutCapture out;
  EXPECT_EQ(ThrownMessage([&] { GetScatteringPower(first); }),
            "GetScatteringPower(i):this Scattering power does not exist !!");
  // The console shows the id, then the used flags (this one is 0).
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(first));
  // Covers a negative id, the next id not yet given out and one far beyond the table. Each must be
  // refused with the same message and not used as an index.
  for (int id : {-1, first + 3, 1 << 30})
    EXPECT_EQ(ThrownMessage([&] { GetScatteringPower(id); }),
              "GetScatteringPower(i):this Scattering power does not exist !!")
        << id;
  EXPECT_EQ(&GetScatteringPower(first + 2), c.get());
}

TEST(ScatteringPower, NoCapOnTheNumberOfPowers) {
  // More than the thousand a fixed table would hold, in one run.
  const int first = GetNbScatteringPowerCreated();
  std::vector<std::unique_ptr<ScatteringPowerAtom>> powers;
  for (int i = 0; i < 1100; ++i) {
    powers.push_back(std::make_unique<ScatteringPowerAtom>());
    // Powers with an even i die at once. So first + 1098 is a retired id and first + 1099 a living
    // one, at the far end of the range.
    if (i % 2 == 0) powers.back().reset();
  }
  EXPECT_EQ(GetNbScatteringPowerCreated(), first + 1100);
  EXPECT_EQ(&GetScatteringPower(first + 1099), powers[1099].get());
  EXPECT_THROW(GetScatteringPower(first + 1098), VarnexException);
}

TEST(ScatteringPower, RegistriesFollowLifetime) {
  auto atom = std::make_unique<ScatteringPowerAtom>("Fe1", "Fe", 1.0f);
  EXPECT_GE(gScatteringPowerRegistry.Find(*atom), 0);
  EXPECT_GE(gScatteringPowerAtomRegistry.Find(*atom), 0);
  EXPECT_GE(gGlobalRefinableObjRegistry.Find(*atom), 0);
  // The addresses are kept for comparison only and are not followed once the atom is gone. Two
  // pointers are needed because the registries hold different types.
  const ScatteringPower* p = atom.get();
  const ScatteringPowerAtom* pa = atom.get();
  atom.reset();
  for (int i = 0; i < gScatteringPowerRegistry.GetNb(); ++i) EXPECT_NE(&gScatteringPowerRegistry.GetObj(i), p);
  for (int i = 0; i < gScatteringPowerAtomRegistry.GetNb(); ++i)
    EXPECT_NE(&gScatteringPowerAtomRegistry.GetObj(i), pa);
}

TEST(ScatteringPower, NewPowerDefaults) {
  OpenPower p;
  EXPECT_EQ(p.GetBiso(), 1.0f);
  EXPECT_EQ(p.ColourName(), "White");
  EXPECT_EQ(p.GetMaximumLikelihoodPositionError(), 0.0f);
  EXPECT_EQ(p.GetDynPopCorrIndex(), 0);
  EXPECT_TRUE(p.IsIsotropic());
  EXPECT_EQ(p.GetClassName(), "ScatteringPowerAtom");
  // The qualified name bypasses the virtual call and reaches the base class's own answer.
  EXPECT_EQ(p.ScatteringPower::GetClassName(), "ScatteringPower");
  // Two fixed parameters: Biso and ML Error.
  ASSERT_EQ(p.GetNbPar(), 2);
  const RefinablePar* biso = p.GetPar("Biso");
  const RefinablePar* ml = p.GetPar("ML Error");
  ASSERT_TRUE(biso && ml);
  EXPECT_TRUE(biso->IsFixed() && biso->IsLimited() && biso->IsUsed() && !biso->IsPeriodic());
  EXPECT_EQ(biso->GetType(), static_cast<const RefParType*>(gRefParTypeIsotropic));
  EXPECT_FLOAT_EQ(biso->GetMin(), 0.1f);
  EXPECT_FLOAT_EQ(biso->GetMax(), 5.0f);
  EXPECT_FLOAT_EQ(biso->GetGlobalOptStep(), 0.5f);
  EXPECT_FLOAT_EQ(biso->GetDerivativeStep(), 0.001f);
  EXPECT_TRUE(ml->IsFixed() && ml->IsLimited());
  EXPECT_EQ(ml->GetType(), static_cast<const RefParType*>(gRefParTypeScatteringPower));
  EXPECT_FLOAT_EQ(ml->GetMax(), 1.0f);
  EXPECT_FLOAT_EQ(ml->GetGlobalOptStep(), 0.001f);
}

TEST(ScatteringPower, ClocksOfBAndMLError) {
  ScatteringPowerAtom p("O1", "O", 1.0f);
  // This is a copy of the clock, so it keeps the earlier time while the power's own clock moves
  // on.
  RefinableObjClock before = p.GetClockScatteringPower();
  p.SetBiso(1.0f);  // the same value still clicks
  EXPECT_TRUE(p.GetClockScatteringPower() > before);
  EXPECT_EQ(p.GetBiso(), 1.0f);

  // Taken afresh because the GetBiso call just above is the writable one, which clicks as well.
  // With the older copy the next check would pass without SetValue doing anything.
  before = p.GetClockScatteringPower();
  p.GetPar("Biso")->SetValue(2.5f);
  EXPECT_TRUE(p.GetClockScatteringPower() > before);
  // The cast picks the const GetBiso, which reads B without clicking. On a non-const power the
  // plain call would choose the writable overload.
  EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(p).GetBiso(), 2.5f);

  // The ML error has a clock of its own, separate from the one that tells of changes in B.
  const RefinableObjClock mlBefore = p.GetMaximumLikelihoodParClock();
  p.GetPar("ML Error")->SetValue(0.2f);
  EXPECT_TRUE(p.GetMaximumLikelihoodParClock() > mlBefore);
  EXPECT_FLOAT_EQ(p.GetMaximumLikelihoodPositionError(), 0.2f);

  // The writable B (for a panel) clicks first.
  before = p.GetClockScatteringPower();
  // The click comes from the call and not from the write. Code that keeps the reference and writes
  // through it later changes B without moving the clock, so it should ask for the reference again
  // for each change.
  p.GetBiso() = 3.0f;
  EXPECT_TRUE(p.GetClockScatteringPower() > before);
  EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(p).GetBiso(), 3.0f);
}

TEST(ScatteringPower, ColourLookupAndSetColour) {
  OpenPower p("Fe1", "Fe", 1.0f);
  EXPECT_EQ(p.ColourName(), "Orange");
  EXPECT_EQ(p.GetColourRGB()[0], 1.0f);
  EXPECT_EQ(p.GetColourRGB()[1], 0.5f);
  EXPECT_EQ(p.GetColourRGB()[2], 0.0f);

  p.SetColourName("white");  // case matters
  DrelTest::CoutCapture out;
  // The name alone does not change the RGB values; this call looks it up. An unknown name is
  // reported and gives white, which replaces the orange (1, 0.5, 0) set by the constructor.
  p.InitRGBColour();
  EXPECT_EQ(out.str(), "Could not find colour:white for ScatteringPower Fe1\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.GetColourRGB()[i], 1.0f);

  const RefinableObjClock before = p.GetClockScatteringPower();
  p.SetColour(0.1f, 0.2f, 0.3f);
  // Colour does not enter the scattering, so setting it must not make users of this clock
  // recompute. SetColour also leaves the name as it was, so name and RGB values may differ
  // afterwards.
  EXPECT_FALSE(p.GetClockScatteringPower() > before);
  EXPECT_EQ(p.ColourName(), "white");
  EXPECT_EQ(p.GetColourRGB()[2], 0.3f);
}

TEST(ScatteringPower, GeneGroupGivesThePowersParametersOneGroup) {
  ScatteringPowerAtom p("C1", "C", 1.0f);
  ScatteringPowerAtom other("C2", "C", 1.0f);
  RefinableObj list(true);
  // The parameters belong to the powers and to this function, so the list must not delete them.
  list.SetOwnsPars(false);
  float x = 0;
  RefinablePar unrelated("x", &x, 0.0f, 1.0f, gRefParTypeVarnex);
  list.AddPar(&unrelated);
  list.AddPar(p.GetPar("ML Error"));
  list.AddPar(other.GetPar("Biso"));
  list.AddPar(p.GetPar("Biso"));
  VeskVector<unsigned int> groups(4);
  // 99 marks the entries that GetGeneGroup has not touched.
  for (long i = 0; i < 4; ++i) groups(i) = 99;
  unsigned int first = 5;
  p.GetGeneGroup(list, groups, first);
  // Both parameters of p, at positions 1 and 3, take group 5, and the counter then moves on once
  // to 6. The Biso of the other power at position 2 is matched by identity, not by name, and keeps
  // its 99.
  EXPECT_EQ(first, 6u);
  EXPECT_EQ(groups(0), 99u);
  EXPECT_EQ(groups(1), 5u);
  EXPECT_EQ(groups(2), 99u);
  EXPECT_EQ(groups(3), 5u);

  ScatteringPowerAtom absent("H1", "H", 1.0f);
  absent.GetGeneGroup(list, groups, first);
  // A power with no parameter in the list uses up no group number, so the next caller still gets
  // 6.
  EXPECT_EQ(first, 6u);
  EXPECT_EQ(groups(0), 99u);
  EXPECT_EQ(groups(2), 99u);
}

TEST(ScatteringPower, AssignmentCopiesOnlyBAndCorrectionIndex) {
  OpenPower fe("Fe1", "Fe", 2.0f);
  OpenPower o("O1", "O", 1.0f);
  // Set to a value that fe does not have, so that a copied ML error would be noticed.
  o.GetPar("ML Error")->SetValue(0.3f);
  const int id = o.GetScatteringPowerId();
  // The cast chooses the assignment of the base class. Afterwards o has the B and the correction
  // index of iron (26, not 8) but is still the oxygen power in name, id and colour.
  static_cast<ScatteringPower&>(o) = fe;
  EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(o).GetBiso(), 2.0f);
  EXPECT_EQ(o.GetDynPopCorrIndex(), 26);
  EXPECT_EQ(o.GetName(), "O1");
  EXPECT_EQ(o.GetScatteringPowerId(), id);
  EXPECT_EQ(o.ColourName(), "Red");
  EXPECT_FLOAT_EQ(o.GetMaximumLikelihoodPositionError(), 0.3f);
}

TEST(ScatteringPowerAtom, InitFromTheTables) {
  // The number and the colour follow the element, while the radius follows the ion: Fe and Fe2+
  // are both 26 and orange, with radii 1.27 and 0.61. D takes the number, colour and radius of H.
  struct Case {
    const char* symbol;
    int z;
    const char* colour;
    float radius;
  } cases[] = {{"C", 6, "Gray50", 0.86f},  {"Fe", 26, "Orange", 1.27f}, {"Fe2+", 26, "Orange", 0.61f},
               {"O2-", 8, "Red", 1.21f},   {"H", 1, "White", 0.78f},    {"Au", 79, "Gold", 1.44f},
               {"D", 1, "White", 0.78f}};
  for (const Case& c : cases) {
    OpenPower p("p", c.symbol, 1.0f);
    EXPECT_EQ(p.GetAtomicNumber(), c.z) << c.symbol;
    EXPECT_EQ(p.GetDynPopCorrIndex(), c.z) << c.symbol;
    EXPECT_EQ(p.ColourName(), c.colour) << c.symbol;
    EXPECT_FLOAT_EQ(p.GetRadius(), c.radius) << c.symbol;
    EXPECT_EQ(p.GetSymbol(), c.symbol);
  }
}

TEST(ScatteringPowerAtom, ReInitChangesElementAndKeepsTheBisoParameter) {
  OpenPower p("X1", "C", 1.0f);
  p.GetPar("ML Error")->SetValue(0.4f);
  const RefinableObjClock before = p.GetClockScatteringPower();
  // Read before Init, which replaces the coefficients in place.
  const float a0 = p.A()(0);
  p.Init("X2", "Fe", 2.0f);
  EXPECT_TRUE(p.GetClockScatteringPower() > before);
  EXPECT_NE(p.A()(0), a0);
  EXPECT_EQ(p.GetAtomicNumber(), 26);
  EXPECT_EQ(p.ColourName(), "Orange");
  EXPECT_EQ(p.GetName(), "X2");
  EXPECT_EQ(p.GetMaximumLikelihoodPositionError(), 0.0f);
  EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(p).GetBiso(), 2.0f);
  // Init may run many times on one power, so it must not add Biso or ML Error a second time.
  EXPECT_EQ(p.GetNbPar(), 2);
  // Shows that the parameter kept from the first Init still writes to the B that the power reads.
  p.GetPar("Biso")->SetValue(3.5f);
  EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(p).GetBiso(), 3.5f);
}

TEST(ScatteringPowerAtom, UnknownSymbolIsRefusedAndChangesNothing) {
  OpenPower p("Fe1", "Fe", 1.5f);
  // Es is a known element with a radius, but its form factor row holds no data, so it is refused
  // like a symbol that does not exist.
  for (const char* bad : {"Xx", "", "Es", "  ", "Q"}) {
    const std::string msg = ThrownMessage([&] { p.Init("other", bad, 3.0f); });
    EXPECT_NE(msg.find("no element or ion for the symbol \"" + std::string(bad) + "\""), std::string::npos)
        << msg;
    // The name and the B passed to Init differ from the present ones, so these checks fail if Init
    // stores anything before it has accepted the symbol.
    EXPECT_EQ(p.GetName(), "Fe1");
    EXPECT_EQ(p.GetSymbol(), "Fe");
    EXPECT_EQ(p.GetAtomicNumber(), 26);
    EXPECT_FLOAT_EQ(static_cast<const ScatteringPower&>(p).GetBiso(), 1.5f);
  }
  EXPECT_THROW(ScatteringPowerAtom("bad", "Xx", 1.0f), VarnexException);
}

TEST(ScatteringPowerAtom, XrayFormFactorsMatchPeriodictable) {
  std::string label;
  std::vector<float> s, expected;
  // Checks one label with all its s values in a single data set. The rows of a label must stand
  // together in the fixture, with s ascending from 0. The loop below gathers them and calls this
  // when the label changes; the first call finds no label yet and returns.
  auto check = [&] {
    if (label.empty()) return;
    ScatteringPowerAtom p("p", label, 1.0f);
    FakeData data(1, s);
    const std::vector<float> f = Column(p.GetScatteringFactor(data));
    ASSERT_EQ(f.size(), s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      EXPECT_NEAR(f[i], expected[i], Tol(expected[i])) << label << " s=" << s[i];
    // At s = 0 it is the forward factor (the fixture starts at s = 0).
    ASSERT_EQ(s[0], 0.0f);
    EXPECT_FLOAT_EQ(f[0], p.GetForwardScatteringFactor(1)) << label;
  };
  for (const F0Reference& r : kF0Reference) {
    if (label != r.label) {
      check();
      label = r.label;
      s.clear();
      expected.clear();
    }
    s.push_back(r.s);
    expected.push_back(r.f0);
  }
  // The loop checks a label only when the next one begins, so the last label needs its own call.
  check();
}

TEST(ScatteringPowerAtom, NeutronFactorsAndTemperatureFactors) {
  ScatteringPowerAtom b("B1", "B", 0.8f);
  const std::vector<float> s = {0.05f, 0.3f, 0.7f};
  FakeData neutron(0, s), xray(1, s);
  // A nucleus is a point to neutrons, so the factor is the same at each s, unlike the falling
  // X-ray form factor.
  for (float f : Column(b.GetScatteringFactor(neutron))) EXPECT_FLOAT_EQ(f, 5.3f);
  EXPECT_FLOAT_EQ(b.GetForwardScatteringFactor(0), 5.3f);
  // The real length is already the scattering factor, so the resonant real part must be 0 or it
  // would count twice. The imaginary length is given only here.
  EXPECT_EQ(b.GetResonantScattFactReal(neutron)(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(b.GetResonantScattFactImag(neutron)(0, 0), -0.213f);

  const std::vector<float> tn = Column(b.GetTemperatureFactor(neutron));
  const std::vector<float> tx = Column(b.GetTemperatureFactor(xray));
  ASSERT_EQ(tn.size(), 3u);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The factor is exp(-B s^2) with s = sin(theta)/lambda: for B = 0.8 and s = 0.7 it is
    // exp(-0.392), about 0.676. It does not depend on the radiation.
    EXPECT_FLOAT_EQ(tn[i], std::exp(-0.8f * s[i] * s[i]));
    EXPECT_EQ(tn[i], tx[i]);
  }
  // B = 0 lies below the parameter's lower limit of 0.1, but SetBiso does not clamp, and the
  // factors become exactly 1.
  b.SetBiso(0.0f);
  for (float t : Column(b.GetTemperatureFactor(xray))) EXPECT_EQ(t, 1.0f);
  // A data set without reflections gives empty results and no exception.
  FakeData none(1, {});
  EXPECT_EQ(b.GetScatteringFactor(none).size(), 0);
  EXPECT_EQ(b.GetTemperatureFactor(none).size(), 0);
}

TEST(ScatteringPowerAtom, ElementsWithoutNeutronOrResonantData) {
  // Pu has X-ray form factors but neither a neutron length nor a resonant
  // list; the tables' prefix fallback would hand it those of P.
  ScatteringPowerAtom pu("Pu1", "Pu", 1.0f);
  EXPECT_EQ(pu.GetAtomicNumber(), 94);
  FakeData xray(1, {0.0f, 0.2f}), neutron(0, {0.0f, 0.2f});
  EXPECT_NEAR(pu.GetScatteringFactor(xray)(0), 94.0f, 0.1f);
  // Missing resonant terms become 0, a correction that can be left out. A missing neutron length
  // has no such neutral value, so the neutron calls below throw.
  EXPECT_EQ(pu.GetResonantScattFactReal(xray)(0, 0), 0.0f);
  EXPECT_EQ(pu.GetResonantScattFactImag(xray)(0, 0), 0.0f);
  const std::string msg = ThrownMessage([&] { pu.GetScatteringFactor(neutron); });
  EXPECT_NE(msg.find("no neutron scattering length is tabulated for \"Pu\""), std::string::npos) << msg;
  EXPECT_THROW(pu.GetForwardScatteringFactor(0), VarnexException);
  EXPECT_THROW(pu.GetResonantScattFactImag(neutron), VarnexException);
  // Th and U have both.
  ScatteringPowerAtom th("Th1", "Th4+", 1.0f);
  EXPECT_FLOAT_EQ(th.GetForwardScatteringFactor(0), 10.31f);
  EXPECT_NE(th.GetResonantScattFactImag(xray)(0, 0), 0.0f);
  // Re-initialised to an element with data, the power has it again.
  pu.Init("Pu1", "U", 1.0f);
  // The lack of neutron data must not stick to the power: Init has to work it out again for the
  // new element.
  EXPECT_FLOAT_EQ(pu.GetForwardScatteringFactor(0), 8.417f);
}

TEST(ScatteringPowerAtom, XrayResonantTermsAtTheWavelength) {
  ScatteringPowerAtom fe("Fe1", "Fe3+", 1.0f);
  struct Case {
    float wavelength;
    bool absent;
  } cases[] = {{1.5406f, false}, {1.9373f, false}, {0.7093f, false}, {0.5f, false},
               {0.3f, true} /* 41 keV, above the table */, {0.0f, true} /* none wanted */};
  for (const Case& c : cases) {
    FakeData data(1, {0.1f}, c.wavelength);
    const float fp = fe.GetResonantScattFactReal(data)(0, 0);
    const float fs = fe.GetResonantScattFactImag(data)(0, 0);
    if (c.absent) {
      // The power turns the large negative marker for absent terms into 0, so that it cannot get
      // into a structure factor.
      EXPECT_EQ(fp, 0.0f) << c.wavelength;
      EXPECT_EQ(fs, 0.0f) << c.wavelength;
      continue;
    }
    float efp, efs;
    // The power is Fe3+ and the expected terms are those of Fe, since an ion uses its element's
    // list.
    GetAnomalousTerms("Fe", 12398.4f / c.wavelength, efp, efs);
    EXPECT_EQ(fp, efp) << c.wavelength;
    EXPECT_EQ(fs, efs) << c.wavelength;
  }
  // Against the independent library: Cu K-alpha energy on copper.
  ScatteringPowerAtom cu("Cu1", "Cu", 1.0f);
  // The wavelength is derived from the energy, so that the power's own conversion comes back to
  // 8047.8 eV.
  FakeData cuka(1, {0.1f}, 12398.4f / 8047.8f);
  EXPECT_NEAR(cu.GetResonantScattFactReal(cuka)(0, 0), -1.9745229f, 2e-3f);
  EXPECT_NEAR(cu.GetResonantScattFactImag(cuka)(0, 0), 0.607688444f, 2e-3f);
}

TEST(ScatteringPowerAtom, ElectronsAreRefused) {
  ScatteringPowerAtom c("C1", "C", 1.0f);
  FakeData electron(2, {0.1f, 0.2f});
  const std::string msg = ThrownMessage([&] { c.GetScatteringFactor(electron); });
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(msg.rfind("ScatteringPowerAtom::GetScatteringFactor(data): Scattering factors not implemented for "
                      "electrons yet !!!:",
                      0),
            0u)
      << msg;
  EXPECT_THROW(c.GetForwardScatteringFactor(2), VarnexException);
  // Only the scattering factors refuse electrons. The resonant terms are 0, and the temperature
  // factor, which does not depend on the radiation, still has one value for each reflection.
  EXPECT_EQ(c.GetResonantScattFactReal(electron)(0, 0), 0.0f);
  EXPECT_EQ(c.GetResonantScattFactImag(electron)(0, 0), 0.0f);
  EXPECT_EQ(c.GetTemperatureFactor(electron).size(), 2);
}

TEST(ScatteringPowerAtom, PrintLine) {
  ScatteringPowerAtom fe("Fe1", "Fe", 1.0f);
  DrelTest::CoutCapture out;
  fe.Print();
  // The trace is off in tests (level above 10): no address.
  EXPECT_EQ(out.str(), "ScatteringPowerAtom (Fe1,Fe  ) :    1.0000 \n");
}

// ---------------------------------------------------------------------------

TEST(ScatteringComponentList, BuildAppendCopy) {
  ScatteringComponentList list;
  EXPECT_EQ(list.GetNbComponent(), 0);
  // The increment appends one component with all numbers 0 and no scattering power, a dummy site
  // until it is filled in.
  ++list;
  ASSERT_EQ(list.GetNbComponent(), 1);
  const ScatteringComponent& c0 = list(0);
  EXPECT_TRUE(c0.mX == 0 && c0.mY == 0 && c0.mZ == 0 && c0.mOccupancy == 0 && c0.mDynPopCorr == 0);
  EXPECT_EQ(c0.mpScattPow, nullptr);
  EXPECT_EQ(ScatteringComponentList(3).GetNbComponent(), 3);

  ScatteringComponentList three(3), two(2);
  // mX serves as a label for each component, so that the order after the appends can be read off.
  for (long i = 0; i < 3; ++i) three(i).mX = static_cast<float>(i);
  two(0).mX = 10;
  two(1).mX = 11;
  three += ScatteringComponentList();
  EXPECT_EQ(three.GetNbComponent(), 3);
  three += two;
  ASSERT_EQ(three.GetNbComponent(), 5);
  const float xs[] = {0, 1, 2, 10, 11};
  for (long i = 0; i < 5; ++i) EXPECT_EQ(three(i).mX, xs[i]);
  // Appending a list to itself must take the old length and contents while the storage grows. The
  // 5 components become 10, and the last is again the one with mX = 11.
  three += three;
  ASSERT_EQ(three.GetNbComponent(), 10);
  EXPECT_EQ(three(9).mX, 11.0f);

  ScatteringComponentList copy;
  copy = three;
  EXPECT_EQ(copy.GetNbComponent(), 10);
  // Changing the source after the assignment shows that the copy has components of its own.
  three(0).mX = 42;
  EXPECT_EQ(copy(0).mX, 0.0f);
  // Self-assignment must not clear the list before reading from it.
  copy = copy;
  EXPECT_EQ(copy.GetNbComponent(), 10);
  copy = two;
  EXPECT_EQ(copy.GetNbComponent(), 2);
  copy.Reset();
  EXPECT_EQ(copy.GetNbComponent(), 0);
}

TEST(ScatteringComponentList, RangeChecks) {
  ScatteringComponentList list(2);
  // The const reference selects the read-only operator(), whose messages differ from those of the
  // writable one.
  const ScatteringComponentList& clist = list;
  struct Case {
    long i;
    bool writable;
    const char* message;
    // An index that is too large prints the whole list before the throw; a negative one does not.
    bool printsList;
  } cases[] = {{2, false, "ScatteringComponentList::operator()(i)::i>mNbComponent!!", true},
               {2, true, "ScatteringComponentList::operator()&(i)::i>mNbComponent!!", true},
               {-1, false, "ScatteringComponentList::operator()&(i)::i<0!!", false},
               {-1, true, "ScatteringComponentList::operator()&(i):: i<0!!", false}};
  for (const Case& c : cases) {
    // Made anew for each case, so that output from an earlier case cannot satisfy the search
    // below.
    DrelTest::CoutCapture out;
    const std::string msg =
        c.writable ? ThrownMessage([&] { list(c.i); }) : ThrownMessage([&] { clist(c.i); });
    EXPECT_EQ(msg, c.message);
    const bool printed = out.str().find("Number of Scattering components:2\n") != std::string::npos;
    EXPECT_EQ(printed, c.printsList) << c.message;
  }
}

TEST(ScatteringComponentList, PrintAndUse) {
  ScatteringPowerAtom o("O1", "O", 1.0f);
  ScatteringPowerAtom unused("N1", "N", 1.0f);
  ScatteringComponentList list;
  {
    // The block ends this capture before the second one starts.
    DrelTest::CoutCapture out;
    list.Print();
    EXPECT_EQ(out.str(), "Number of Scattering components:0\n");
  }
  ++list;
  list(0).mX = 0.25f;
  list(0).mY = 0.5f;
  list(0).mZ = 0.125f;
  list(0).mOccupancy = 1;
  list(0).mDynPopCorr = 0.5f;
  list(0).mpScattPow = &o;
  ++list;  // a dummy site
  DrelTest::CoutCapture out;
  list.Print();
  const std::string text = out.str();
  const std::string id = std::to_string(o.GetScatteringPowerId());
  // The start of the text and the id with the name are checked separately, because what is printed
  // between them is not fixed by this test.
  EXPECT_EQ(text.rfind("Number of Scattering components:2\n0:0.25 0.5 0.125 1 0.5 ", 0), 0u) << text;
  EXPECT_NE(text.find(" " + id + " O1\n1:0 0 0 0 0 "), std::string::npos) << text;

  EXPECT_TRUE(o.IsUsedIn(list));
  // The search for an unused power has to go on past the dummy site, whose power pointer is null.
  EXPECT_FALSE(unused.IsUsedIn(list));
  EXPECT_FALSE(o.IsUsedIn(ScatteringComponentList()));
}
