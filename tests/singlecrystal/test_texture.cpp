// March-Dollase texture: factors, phases and their parameters, the biased
// random move, the optimisation entry, the XML element, and the factors
// following the reflection list and the lattice.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Random.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/Radiation.h"
#include "diffraction/ScatteringData.h"
#include "diffraction/TextureMarchDollase.h"
#include "model/Crystal.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// A reflection list of a crystal, nothing else.
class ListData : public ScatteringData {
 public:
  // RefinableObj is a virtual base, so this most derived class has to construct it itself.
  ListData(Crystal& crystal, const std::vector<std::vector<float>>& hkl) : RefinableObj(true) {
    SetCrystal(crystal);
    SetReflections(hkl);
  }
  // Each inner vector must hold h, k and l, since the three are read without a check. A test may
  // call this again on the same object to swap in another list under a texture already built on
  // it.
  void SetReflections(const std::vector<std::vector<float>>& hkl) {
    const long n = static_cast<long>(hkl.size());
    VeskVector<float> h(n), k(n), l(n);
    for (long i = 0; i < n; ++i) {
      h(i) = hkl[i][0];
      k(i) = hkl[i][1];
      l(i) = hkl[i][2];
    }
    SetHKL(h, k, l);
  }
  ScatteringData* CreateCopy() const override { return nullptr; }
  const Radiation& GetRadiation() const override { return mRadiation; }
  Radiation mRadiation;
};

// A texture whose construction and phase additions print nothing here.
struct Texture {
  Texture(const ScatteringData& data) : texture(data) {}
  void Add(float fraction, float r, float h, float k, float l) {
    // The capture ends with this function, so only the output of AddPhase is swallowed and later
    // output of the test still shows.
    DrelTest::CoutCapture quiet;
    texture.AddPhase(fraction, r, h, k, l);
  }
  TextureMarchDollase texture;
};

// One reflection along a* of an orthogonal P1 cell, and a texture on it.
class OneReflection : public ::testing::Test {
 protected:
  // The members are built in this order and each takes the one before it by reference, so the
  // order of the declarations must stay.
  Crystal crystal{4, 5, 6, "P1"};
  ListData data{crystal, {{1, 0, 0}}};
  Texture t{data};
};

}  // namespace

// The expected factors follow (r^2 cos^2 alpha + sin^2 alpha / r)^(-3/2), alpha being the angle
// between a reflection and the texture direction. A phase counts with its fraction, and what the
// fractions leave below 1 counts as untextured with factor 1.
TEST(TextureMarchDollase, FactorsOfTheDocumentedCases) {
  Crystal p1(4, 5, 6, "P1");
  Crystal cubic(5, 5, 5, "P m -3 m");
  // (1,0,0) is along a and (0,0,1) along c, perpendicular to it.
  const std::vector<std::vector<float>> hkl = {{1, 0, 0}, {0, 0, 1}};
  struct Phase {
    float fraction, r, h, k, l;
  };
  struct Case {
    const char* what;
    Crystal* crystal;
    std::vector<Phase> phases;
    float expected[2];
  };
  // For r = 0.5 this gives 0.25^(-3/2) = 8 along the direction and 2^(-3/2), about 0.354, across
  // it.
  const float par = 8.f, perp = std::pow(0.5f, 1.5f);  // r^-3 and r^(3/2), r = 0.5
  // In the cubic cell both reflections have one equivalent direction along the texture axis and
  // two across it, hence (8 + 2 * 0.354) / 3, about 2.90, for each. In the last case 0.9 / 1.5 =
  // 0.6 and 0.6 / 1.5 = 0.4; the second phase has r = 2 along c, so (1,0,0) gets 0.6 * 8 + 0.4 *
  // 2.828, about 5.93, and (0,0,1) gets 0.6 * 0.354 + 0.4 * 0.125, about 0.26.
  const Case cases[] = {
      {"no phase", &p1, {}, {1.f, 1.f}},
      {"r = 1 leaves the intensities", &p1, {{0.3f, 1.f, 1, 0, 0}}, {1.f, 1.f}},
      {"parallel and perpendicular", &p1, {{1.f, 0.5f, 1, 0, 0}}, {par, perp}},
      {"cubic: three directions averaged",
       &cubic,
       {{1.f, 0.5f, 1, 0, 0}},
       {(par + 2 * perp) / 3, (par + 2 * perp) / 3}},
      // Fractions adding up to 1.5: no untextured part, weights 0.6 and 0.4.
      {"fractions normalised",
       &p1,
       {{0.9f, 0.5f, 1, 0, 0}, {0.6f, 2.f, 0, 0, 1}},
       {0.6f * par + 0.4f * std::pow(0.5f, -1.5f), 0.6f * perp + 0.4f * 0.125f}},
  };
  for (const Case& c : cases) {
    // A new list and texture for each case keep the phases of one case out of the next.
    ListData data(*c.crystal, hkl);
    Texture t(data);
    for (const Phase& p : c.phases) t.Add(p.fraction, p.r, p.h, p.k, p.l);
    const VeskVector<float>& corr = t.texture.GetCorr();
    // The size is asserted before the loop because the factors are then indexed directly.
    ASSERT_EQ(corr.size(), 2) << c.what;
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(corr(i), c.expected[i], 1e-4f * c.expected[i]) << c.what << " " << i;
  }
}

TEST(TextureMarchDollase, ReflectionsBeyondTheLimitKeepTheUntexturedPart) {
  Crystal p1(4, 5, 6, "P1");
  ListData data(p1, {{1, 0, 0}, {4, 0, 0}});
  // With a = 4, sin(theta)/lambda is h / 8, so the limit of 0.2 keeps (1,0,0) and leaves (4,0,0)
  // out.
  data.SetMaxSinThetaOvLambda(0.2f);  // s = 0.125 and 0.5
  Texture t(data);
  t.Add(0.5f, 0.5f, 1, 0, 0);
  const VeskVector<float>& corr = t.texture.GetCorr();
  // The reflection within the limit gets the full sum, 0.5 + 0.5 * 8 = 4.5. The one beyond it
  // still has an entry, holding just the untextured 1 - 0.5.
  EXPECT_NEAR(corr(0), 0.5f + 0.5f * 8.f, 1e-4);
  EXPECT_FLOAT_EQ(corr(1), 0.5f);
}

TEST(TextureMarchDollase, RecomputesOnlyWhenAnInputChanged) {
  Crystal crystal(4, 5, 6, "P1");
  ListData data(crystal, {{1, 0, 0}, {1, 1, 0}});
  Texture t(data);
  t.Add(1.f, 0.5f, 1, 0, 0);
  const float before = t.texture.GetCorr()(1);
  // The clock is copied by value; a reference would follow the texture's own clock and the
  // comparison below could never fail.
  const RefinableObjClock first = t.texture.GetClockCorr();
  t.texture.GetCorr();
  EXPECT_FALSE(t.texture.GetClockCorr() > first);

  // A longer list (a new import) gives one factor per new reflection.
  data.SetReflections({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}});
  // The texture is not told about the new list: the next GetCorr has to notice it. The third
  // reflection, (0,1,0), is perpendicular to a*, so its factor is 0.5^(3/2).
  ASSERT_EQ(t.texture.GetCorr().size(), 4);
  EXPECT_NEAR(t.texture.GetCorr()(2), std::pow(0.5f, 1.5f), 1e-5);

  // A new lattice turns (1,1,0) away from a*: its factor follows.
  crystal.GetPar("b")->SetValue(2.f);
  // With b going from 5 to 2, cos^2 alpha of (1,1,0) drops from about 0.61 to 0.2, and its factor
  // from about 1.11 to 0.47.
  EXPECT_TRUE(t.texture.GetCorr()(1) != before);
  // cos alpha between a* and (1,1,0) in an orthogonal cell a = 4, b = 2.
  const float c2 = (1 / 16.f) / (1 / 16.f + 1 / 4.f);
  // Here 0.25 * 0.2 + 2 * 0.8 = 1.65, and 1.65^(-3/2) is about 0.472.
  EXPECT_NEAR(t.texture.GetCorr()(1), std::pow(0.25f * c2 + 2.f * (1 - c2), -1.5f), 1e-4);

  // A parameter change recomputes.
  t.texture.GetPar("MarchCoeff_0")->SetValue(1.f);
  // With r = 1 the factor is 1 at any angle, whatever the lattice has become.
  EXPECT_NEAR(t.texture.GetCorr()(0), 1.f, 1e-6);
}

TEST(TextureMarchDollase, PhasesGetFixedParametersAndListings) {
  Crystal crystal(4, 5, 6, "P1");
  ListData data(crystal, {{1, 0, 0}});
  // The texture is built without the quiet wrapper because the text printed by AddPhase is itself
  // checked.
  TextureMarchDollase texture(data);
  DrelTest::CoutCapture out;
  texture.AddPhase(0.2f, 20.f, 1, 0, 0);  // r is brought within 0.1 .. 10
  texture.AddPhase(0.3f, 2.f, 0, 1, 1);
  const std::string text = out.str();
  size_t listings = 0;
  for (size_t p = text.find("Refinable Object:"); p != std::string::npos;
       p = text.find("Refinable Object:", p + 1))
    ++listings;
  // Two additions must print four object listings in all.
  EXPECT_EQ(listings, 4u);
  ASSERT_EQ(texture.GetNbPar(), 10);
  const char* names[] = {"Fraction_", "MarchCoeff_", "H_", "K_", "L_"};
  for (int n = 0; n < 2; ++n)
    for (int j = 0; j < 5; ++j) {
      // The five parameters of a phase are contiguous and in the order of the names above, so
      // index 7 is H_1. The XML round trip test relies on the same layout.
      const RefinablePar& par = texture.GetParByIndex(5 * n + j);
      EXPECT_EQ(par.GetName(), names[j] + std::to_string(n));
      EXPECT_TRUE(par.IsFixed());
      EXPECT_EQ(par.GetType(), GetRefParTypeIntensities());
    }
  EXPECT_FLOAT_EQ(texture.GetMarchCoeff(0), 10.f);
  EXPECT_FLOAT_EQ(texture.GetFraction(1), 0.3f);
  EXPECT_FLOAT_EQ(texture.GetPhaseL(1), 1.f);
  EXPECT_EQ(texture.GetName(), "TextureMarchDollase");
  EXPECT_EQ(texture.GetClassName(), "TextureMarchDollase");
  EXPECT_EQ(texture.GetPhaseRegistry().GetObj(0).GetName(), "March-Dollase Texture Phase");
}

TEST_F(OneReflection, RandomMoveOnlyForIntensitiesOncePerTrial) {
  t.Add(0.5f, 2.f, 1, 0, 0);
  t.texture.FreeAllPars();
  t.texture.EnterOptimization();
  // The current values become the reference of the biased moves, so this comes before any move is
  // asked for.
  t.texture.TagNewBestConfig();
  SetRandomSeed(7);

  // A move asked for another parameter type changes nothing but still uses up the trial. The
  // second call therefore leaves the values alone too, although its type matches.
  t.texture.GlobalOptRandomMove(1.f, GetRefParTypeBackground());
  t.texture.GlobalOptRandomMove(1.f, GetRefParTypeIntensities());  // same trial
  EXPECT_FLOAT_EQ(t.texture.GetFraction(0), 0.5f);
  EXPECT_FLOAT_EQ(t.texture.GetMarchCoeff(0), 2.f);
  EXPECT_FLOAT_EQ(t.texture.GetPhaseH(0), 1.f);

  // Clearing the mark starts a new trial. The type then passed is a parent of the intensities
  // type, which must be enough to move their parameters.
  t.texture.ClearRandomMoveDone();
  t.texture.GlobalOptRandomMove(1.f, GetRefParTypeScatteringData());  // an ancestor
  EXPECT_NE(t.texture.GetFraction(0), 0.5f);
  EXPECT_NE(t.texture.GetMarchCoeff(0), 2.f);
  t.texture.LeaveOptimization();
}

TEST_F(OneReflection, BiasedMovesStayInRangeAndFavourTheReference) {
  t.Add(0.2f, 1.f, 1, 0, 0);
  RefinablePar& fraction = *t.texture.GetPar("Fraction_0");
  fraction.SetIsFixed(false);
  t.texture.EnterOptimization();
  // Tagging has to precede the SetValue below: the reference stays at 0.2 while the moves start
  // from 0.5, which leaves them a side to favour.
  t.texture.TagNewBestConfig();  // reference fraction 0.2
  fraction.SetValue(0.5f);
  SetRandomSeed(3);
  // A step of the fraction is at most 0.05 times the amplitude, here 0.025.
  const float amplitude = 0.5f, maxStep = amplitude * 0.05f;
  double towards = 0;
  // With this many moves the share of downward ones has a standard deviation of about 0.0035, so
  // the 0.515 asked for below lies some four deviations above an unbiased half.
  const int nbMoves = 20000;
  for (int i = 0; i < nbMoves; ++i) {
    // Going back to 0.5 makes each move start at the same distance from the reference instead of
    // drifting towards it.
    fraction.SetValue(0.5f);
    t.texture.ClearRandomMoveDone();
    t.texture.GlobalOptRandomMove(amplitude, GetRefParTypeIntensities());
    const float moved = t.texture.GetFraction(0) - 0.5f;
    // The small factor leaves room for float rounding in the difference.
    ASSERT_LE(std::fabs(moved), maxStep * 1.0001f);
    towards += moved < 0 ? 1 : 0;
  }
  // Far from the reference the cut Cauchy density is nearly flat, slightly
  // higher on the side of the reference.
  EXPECT_GT(towards / nbMoves, 0.515);
  t.texture.LeaveOptimization();
}

TEST_F(OneReflection, DirectionMovesAsOneVectorOfConstantLength) {
  t.Add(0.5f, 2.f, 1, 1, 0);
  // Freeing one index is enough: EnterOptimization frees the other two as well, because a
  // direction can keep its length only if all three move together. The fraction stays fixed.
  t.texture.GetPar("K_0")->SetIsFixed(false);
  t.texture.EnterOptimization();
  EXPECT_FALSE(t.texture.GetPar("H_0")->IsFixed());
  EXPECT_FALSE(t.texture.GetPar("L_0")->IsFixed());
  EXPECT_TRUE(t.texture.GetPar("Fraction_0")->IsFixed());
  t.texture.TagNewBestConfig();
  SetRandomSeed(11);
  // The length is taken in orthonormal coordinates, as h, k and l lie along axes of different
  // lengths. The conversion overwrites its arguments, hence the local copies.
  auto length = [&]() {
    float h = t.texture.GetPhaseH(0), k = t.texture.GetPhaseK(0), l = t.texture.GetPhaseL(0);
    crystal.MillerToOrthonormalCoords(h, k, l);
    return std::sqrt(h * h + k * k + l * l);
  };
  const float before = length();
  t.texture.GlobalOptRandomMove(1.f, GetRefParTypeIntensities());
  // L started at 0 and was not freed by hand, so a nonzero value shows that the whole vector
  // moved.
  EXPECT_NE(t.texture.GetPhaseL(0), 0.f);
  EXPECT_NEAR(length(), before, 1e-5f * before);
  EXPECT_FLOAT_EQ(t.texture.GetFraction(0), 0.5f);
  // The cost comes from the direction having left its reference. Tagging again makes the present
  // direction the reference, which brings the cost back to 0.
  EXPECT_GT(t.texture.GetBiasingCost(), 0.f);
  t.texture.TagNewBestConfig();
  EXPECT_FLOAT_EQ(t.texture.GetBiasingCost(), 0.f);
  t.texture.LeaveOptimization();
}

TEST(TextureMarchDollase, BiasingCostOfTheReferences) {
  Crystal crystal(4, 4, 4, "P1");
  ListData data(crystal, {{1, 0, 0}});
  Texture t(data);
  t.Add(0.5f, 2.f, 1, 0, 0);
  t.texture.EnterOptimization();
  t.texture.TagNewBestConfig();
  // The fraction shifts by 0.2 and costs (25 * 0.2)^2 = 25; r falls from 2 to 0.2, one decade, and
  // costs 25^2 = 625; the direction adds 6.25, for a total of 656.25. The shifts count although
  // AddPhase left these parameters fixed.
  t.texture.GetPar("Fraction_0")->SetValue(0.3f);
  t.texture.GetPar("MarchCoeff_0")->SetValue(0.2f);
  t.texture.GetPar("K_0")->SetValue(1.f);
  // |a*| = 0.25: the direction's length and the shift's.
  const float expected = std::pow(25 * 0.2f, 2.f) + std::pow(25.f * std::log10(10.f), 2.f) +
                         25 * 0.0625f / 0.25f;
  EXPECT_NEAR(t.texture.GetBiasingCost(), expected, 1e-3f * expected);
  t.texture.LeaveOptimization();
}

TEST(TextureMarchDollase, XMLRoundTripKeepsValuesLimitsAndFixedStates) {
  Crystal crystal(4, 5, 6, "P1");
  ListData data(crystal, {{1, 0, 0}, {0, 1, 1}});
  Texture a(data);
  a.Add(0.25f, 0.5f, 1, 0, 0);
  a.Add(0.35f, 3.f, 0.5f, 1, 2);
  // One freed parameter and one changed limit differ from what AddPhase sets, so the comparison
  // below would catch a reader that ignored the file's states.
  a.texture.GetPar("MarchCoeff_1")->SetIsFixed(false);
  a.texture.GetPar("Fraction_0")->SetHumanMax(0.75f);
  std::ostringstream out;
  a.texture.XMLOutput(out, 1);
  const std::string xml = out.str();
  EXPECT_EQ(xml.find("  <TextureMarchDollase>\n    <TexturePhaseMarchDollase>\n      <Par "), 0u) << xml;
  // The name is written without the phase number, so a phase read from a file can be numbered
  // after those already present.
  EXPECT_NE(xml.find("Name=\"MarchCoeff\""), std::string::npos);

  Texture b(data);
  b.Add(0.1f, 1.f, 0, 0, 1);  // an earlier phase: the file's come after it
  std::istringstream in(xml);
  // The caller reads the opening tag, and XMLInput continues from just after it.
  XMLVeskTag start;
  in >> start;
  {
    DrelTest::CoutCapture quiet;
    b.texture.XMLInput(in, start);
  }
  ASSERT_EQ(b.texture.GetNbPhase(), 3);
  for (int i = 0; i < 2; ++i) {
    // Phase i of the file lands at i + 1 because b already had one phase; its parameters are
    // shifted by five for the same reason.
    EXPECT_FLOAT_EQ(b.texture.GetFraction(i + 1), a.texture.GetFraction(i));
    EXPECT_FLOAT_EQ(b.texture.GetMarchCoeff(i + 1), a.texture.GetMarchCoeff(i));
    EXPECT_FLOAT_EQ(b.texture.GetPhaseH(i + 1), a.texture.GetPhaseH(i));
    EXPECT_FLOAT_EQ(b.texture.GetPhaseK(i + 1), a.texture.GetPhaseK(i));
    EXPECT_FLOAT_EQ(b.texture.GetPhaseL(i + 1), a.texture.GetPhaseL(i));
    for (int j = 0; j < 5; ++j) {
      const RefinablePar& pa = a.texture.GetParByIndex(5 * i + j);
      const RefinablePar& pb = b.texture.GetParByIndex(5 * (i + 1) + j);
      EXPECT_EQ(pb.IsFixed(), pa.IsFixed()) << pa.GetName();
      EXPECT_EQ(pb.IsLimited(), pa.IsLimited()) << pa.GetName();
      EXPECT_FLOAT_EQ(pb.GetMin(), pa.GetMin()) << pa.GetName();
      EXPECT_FLOAT_EQ(pb.GetMax(), pa.GetMax()) << pa.GetName();
    }
  }
  // Index 10 opens the third phase, so the phase written as number 1 is now number 2.
  EXPECT_EQ(b.texture.GetParByIndex(10).GetName(), "Fraction_2");
  const VeskVector<float>& corr = b.texture.GetCorr();
  ASSERT_EQ(corr.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isfinite(corr(i)) && corr(i) > 0.f);
}

TEST(TextureMarchDollase, MalformedPhaseIsALoadErrorAndAddsNothing) {
  Crystal crystal(4, 5, 6, "P1");
  ListData data(crystal, {{1, 0, 0}});
  // This valid phase comes before the broken one in each input, so the counts below also show that
  // a phase already read is not kept when a later one fails.
  const std::string good =
      "<TexturePhaseMarchDollase>\n"
      "<Par Refined=\"0\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"Fraction\">0.5</Par>\n"
      "</TexturePhaseMarchDollase>\n";
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"zero direction",
       "<TexturePhaseMarchDollase>\n"
       "<Par Refined=\"0\" Limited=\"0\" Min=\"-10\" Max=\"10\" Name=\"H\">0</Par>\n"
       "</TexturePhaseMarchDollase>\n"},
      {"March coefficient allowed to 0",
       "<TexturePhaseMarchDollase>\n"
       "<Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"10\" Name=\"MarchCoeff\">1</Par>\n"
       "</TexturePhaseMarchDollase>\n"},
      {"March coefficient unlimited",
       "<TexturePhaseMarchDollase>\n"
       "<Par Refined=\"1\" Limited=\"0\" Min=\"0.1\" Max=\"10\" Name=\"MarchCoeff\">1</Par>\n"
       "</TexturePhaseMarchDollase>\n"},
      {"bad number",
       "<TexturePhaseMarchDollase>\n"
       "<Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"Fraction\">x</Par>\n"
       "</TexturePhaseMarchDollase>\n"},
      {"truncated", "<TexturePhaseMarchDollase>\n"},
  };
  for (const auto& c : cases) {
    Texture t(data);
    t.Add(0.2f, 2.f, 0, 0, 1);
    const long nbPar = t.texture.GetNbPar();
    // In the truncated case the closing tag of the texture arrives while the phase is still open.
    std::istringstream in("<TextureMarchDollase>\n" + good + c.body + "</TextureMarchDollase>\n");
    XMLVeskTag start;
    in >> start;
    DrelTest::CoutCapture quiet;
    EXPECT_THROW(t.texture.XMLInput(in, start), XMLInputError) << c.what;
    // The phase added beforehand must survive the failed load with its factor unchanged: 0.8 + 0.2
    // * 2.828, about 1.366.
    EXPECT_EQ(t.texture.GetNbPhase(), 1) << c.what;
    EXPECT_EQ(t.texture.GetNbPar(), nbPar) << c.what;
    // r = 2 perpendicular to (1,0,0): r^(3/2).
    EXPECT_NEAR(t.texture.GetCorr()(0), 0.8f + 0.2f * std::pow(2.f, 1.5f), 1e-5) << c.what;
  }
}
