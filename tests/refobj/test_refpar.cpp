// Refinable parameters, options and restraints.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// Factor from radians to degrees. It is passed as the human scale of the angle parameter, so an
// internal pi/2 reads as 90.
const float kDeg = static_cast<float>(180.0 / M_PI);

// Reads the global click counter. Tests take it before and after an operation and use the
// difference as the number of clicks, so nothing else may click in between.
std::uint64_t Counter() { return gRefinableObjClockCounter.load(); }

// ---------------------------------------------------------------------------
// Normalisation after a change of the value.

struct NormCase {
  const char* what;
  bool limited;
  bool periodic;
  float min, max, period;
  float start;
  bool mutate;  // Mutate(arg) instead of SetValue(arg)
  float arg;
  float expected;
};

class Normalisation : public ::testing::TestWithParam<NormCase> {};

TEST_P(Normalisation, ValueEndsWhereTheRulesSay) {
  const NormCase& c = GetParam();
  // The parameter works on this variable through its address, so v has to be declared before p and
  // outlive it.
  float v = c.start;
  // The flags after the step kind are limited, fixed, used and periodic, followed by human scale
  // and period. Fixed stays false because the mutate rows need a parameter that is free to move.
  RefinablePar p("p", &v, c.min, c.max, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE, c.limited,
                 false, true, c.periodic, 1.f, c.period);
  if (c.mutate)
    p.Mutate(c.arg);
  else
    p.SetValue(c.arg);
  // Checked in the variable as well as through the getter, so normalising only on reading would
  // not pass.
  EXPECT_FLOAT_EQ(v, c.expected) << c.what;
  EXPECT_FLOAT_EQ(p.GetValue(), c.expected) << c.what;
}

// NaN compares false with any number, so where a clamp sends it depends on how its comparisons are
// written. The rows using it pin that down: SetValue ends at max, and MutateTo does not click.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    RefinablePar, Normalisation,
    ::testing::Values(
        NormCase{"limited: mutate past max", true, false, 0, 1, 1, 0.6f, true, 0.7f, 1.f},
        NormCase{"limited: below min", true, false, 0, 1, 1, 0.5f, false, -3.f, 0.f},
        NormCase{"limited: inside", true, false, 0, 1, 1, 0.5f, false, 0.3f, 0.3f},
        NormCase{"limited: NaN ends at max", true, false, 0, 1, 1, 0.5f, false, kNaN, 1.f},
        NormCase{"limited: min above max gives min", true, false, 1, 0, 1, 0.5f, false, 0.5f, 1.f},
        NormCase{"periodic: 1.25", false, true, 0, 1, 1, 0.f, false, 1.25f, 0.25f},
        NormCase{"periodic: period itself stays", false, true, 0, 1, 1, 0.f, false, 1.f, 1.f},
        NormCase{"periodic: -0.25", false, true, 0, 1, 1, 0.f, false, -0.25f, 0.75f},
        NormCase{"periodic: one fold only up", false, true, 0, 1, 1, 0.f, false, 2.5f, 1.5f},
        NormCase{"periodic: one fold only down", false, true, 0, 1, 1, 0.f, false, -1.5f, -0.5f},
        NormCase{"periodic: mutate across 0", false, true, 0, 1, 1, 0.1f, true, -0.3f, 0.8f},
        NormCase{"limited and periodic: clamp only", true, true, 0, 1, 1, 0.f, false, 1.25f, 1.f},
        NormCase{"free: unchanged", false, false, 0, 1, 1, 0.f, false, 7.5f, 7.5f}));

// ---------------------------------------------------------------------------

TEST(RefinablePar, HumanUnitsScaleValueAndLimitsButLimitsStayInternal) {
  float v = static_cast<float>(M_PI / 2);
  RefinablePar p("angle", &v, 0.f, static_cast<float>(M_PI), gRefParTypeVarnex,
                 REFPAR_DERIV_STEP_ABSOLUTE, true, false, true, false, kDeg);
  EXPECT_NEAR(p.GetHumanValue(), 90.f, 1e-4);
  EXPECT_NEAR(p.GetHumanMax(), 180.f, 1e-4);
  p.SetHumanValue(45.f);
  EXPECT_NEAR(v, M_PI / 4, 1e-6);
  p.SetHumanMin(-90.f);
  // Limits set in human units are divided by the scale before they are stored: -90 / 57.2958 is
  // about -1.5708.
  EXPECT_NEAR(p.GetMin(), -M_PI / 2, 1e-6);
  EXPECT_NEAR(p.GetHumanMin(), -90.f, 1e-4);
  // A human value above the human max is clamped to the internal max.
  p.SetHumanValue(200.f);
  EXPECT_FLOAT_EQ(v, static_cast<float>(M_PI));
}

TEST(RefinablePar, StepsAfterConstruction) {
  float v = 0.f;
  RefinablePar p("p", &v, -0.05f, 0.05f, gRefParTypeVarnex);
  // A hundredth of the range: 0.1 / 100. PrintLine sees the same ratio, 0.02 for a range of 2.
  EXPECT_NEAR(p.GetGlobalOptStep(), 0.001f, 1e-9);
  EXPECT_FLOAT_EQ(p.GetDerivativeStep(), 1e-5f);

  RefinablePar rel("r", &v, 0.f, 1.f, gRefParTypeVarnex, REFPAR_DERIV_STEP_RELATIVE);
  // A purely relative step would be 0 at value 0 and useless for a finite difference, so a small
  // floor is expected instead.
  EXPECT_FLOAT_EQ(rel.GetDerivativeStep(), 1e-8f);  // value 0
  v = 2.f;
  // The step follows the variable even though it was written directly: it is worked out at the
  // call, here 1e-5 * 2.
  EXPECT_FLOAT_EQ(rel.GetDerivativeStep(), 2e-5f);
}

// Which operations click the attached clock, and how often.
struct ClickCase {
  const char* what;
  std::function<void(RefinablePar&)> op;
  // Exact rise of the global counter expected from op, so a double click fails as much as a
  // missing one.
  int clicks;
};

TEST(RefinablePar, OperationsClickAsTheTableSays) {
  const std::vector<ClickCase> cases = {
      {"SetValue to the same value", [](RefinablePar& p) { p.SetValue(0.5f); }, 1},
      {"SetHumanValue", [](RefinablePar& p) { p.SetHumanValue(0.2f); }, 1},
      {"Mutate free", [](RefinablePar& p) { p.Mutate(0.1f); }, 1},
      {"Mutate fixed",
       [](RefinablePar& p) {
         // Fixing the parameter does not click, as the SetIsFixed row checks, so the 0 here is
         // about Mutate alone.
         p.SetIsFixed(true);
         p.Mutate(0.1f);
       },
       0},
      {"MutateTo same value", [](RefinablePar& p) { p.MutateTo(0.5f); }, 0},
      {"MutateTo other value", [](RefinablePar& p) { p.MutateTo(0.25f); }, 1},
      {"MutateTo NaN (unordered)", [](RefinablePar& p) { p.MutateTo(kNaN); }, 0},
      {"MutateTo fixed",
       [](RefinablePar& p) {
         p.SetIsFixed(true);
         p.MutateTo(0.25f);
       },
       0},
      {"SetIsFixed", [](RefinablePar& p) { p.SetIsFixed(true); }, 0},
      {"SetIsLimited", [](RefinablePar& p) { p.SetIsLimited(false); }, 1},
      {"SetIsUsed", [](RefinablePar& p) { p.SetIsUsed(false); }, 1},
      {"SetIsPeriodic", [](RefinablePar& p) { p.SetIsPeriodic(true, 2.f); }, 1},
      {"SetHumanMin", [](RefinablePar& p) { p.SetHumanMin(0.1f); }, 1},
      {"SetHumanMax", [](RefinablePar& p) { p.SetHumanMax(0.9f); }, 1},
      {"SetDerivativeStep", [](RefinablePar& p) { p.SetDerivativeStep(1e-3f); }, 1},
      {"SetLimitsRelative", [](RefinablePar& p) { p.SetLimitsRelative(-0.1f, 0.1f); }, 1},
      {"SetGlobalOptStep", [](RefinablePar& p) { p.SetGlobalOptStep(0.3f); }, 0},
      {"SetName", [](RefinablePar& p) { p.SetName("q"); }, 0},
      {"CopyAttributes",
       [](RefinablePar& p) {
         // The source parameter and its value end with this lambda. That works because
         // CopyAttributes leaves p on its own value pointer.
         float w = 0.f;
         RefinablePar other("o", &w, -1.f, 1.f, gRefParTypeVarnex);
         p.CopyAttributes(other);
       },
       0},
  };
  for (const ClickCase& c : cases) {
    float v = 0.5f;
    // Clock and parameter are rebuilt for each row, so a flag or limit changed by one operation
    // cannot affect the next.
    RefinableObjClock clock;
    RefinablePar p("p", &v, 0.f, 1.f, gRefParTypeVarnex);
    p.AssignClock(clock);
    const std::uint64_t before = Counter();
    c.op(p);
    EXPECT_EQ(Counter() - before, static_cast<std::uint64_t>(c.clicks)) << c.what;
    // A click stamps the clock with the current global counter, so after the last click the two
    // are equal. Without clicks the stamp must still be 0, which also shows that AssignClock
    // itself does not click.
    EXPECT_EQ(clock.GetStamp(), c.clicks > 0 ? Counter() : 0u) << c.what;
  }
}

TEST(RefinablePar, WithoutClockNothingClicks) {
  float v = 0.5f;
  RefinablePar p("p", &v, 0.f, 1.f, gRefParTypeVarnex);
  // The setters below do click once a clock is attached, as the table above shows. Without one,
  // even an explicit Click must leave the global counter alone.
  const std::uint64_t before = Counter();
  p.SetValue(0.3f);
  p.Mutate(0.1f);
  p.SetIsLimited(false);
  p.Click();
  EXPECT_EQ(Counter(), before);
}

TEST(RefinablePar, SetLimitsRelativeAroundTheValue) {
  float v = 0.5f;
  // Built unlimited on purpose, so the IsLimited check shows that setting relative limits also
  // switches them on. The offsets are added to the current value: 0.5 - 0.1 and 0.5 + 0.1.
  RefinablePar p("p", &v, 0.f, 1.f, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE, false);
  p.SetLimitsRelative(-0.1f, 0.1f);
  EXPECT_TRUE(p.IsLimited());
  EXPECT_FLOAT_EQ(p.GetMin(), 0.4f);
  EXPECT_FLOAT_EQ(p.GetMax(), 0.6f);
}

TEST(RefinablePar, CopyKeepsValuePointerKindAndClockButAttributesCopyDoesNot) {
  // Parameters keep the address of their kind, so it is static and outlives them.
  static RefParType kind(gRefParTypeVarnex, "refpar test kind");
  float v = 0.5f, w = 3.f;
  RefinableObjClock clock;
  RefinablePar p("p", &v, 0.f, 1.f, &kind, REFPAR_DERIV_STEP_RELATIVE, true, true, false, true,
                 2.f, 4.f);
  p.AssignClock(clock);
  RefinablePar copy(p);
  copy.SetValue(0.25f);
  EXPECT_FLOAT_EQ(v, 0.25f);
  // The copy was never given a clock, yet its change reached this one: copy construction shares
  // the clock as well as the value.
  EXPECT_EQ(clock.GetStamp(), Counter());
  EXPECT_EQ(copy.GetType(), &kind);

  RefinablePar other("other", &w, -10.f, 10.f, gRefParTypeVarnex);
  other.CopyAttributes(p);
  EXPECT_EQ(other.GetName(), "p");
  EXPECT_TRUE(other.IsFixed());
  EXPECT_FALSE(other.IsUsed());
  EXPECT_TRUE(other.IsPeriodic());
  EXPECT_FLOAT_EQ(other.GetPeriod(), 4.f);
  // Copied max 1 times copied scale 2. The parameter's own max was 10.
  EXPECT_FLOAT_EQ(other.GetHumanMax(), 2.f);
  // The value 3 lies outside the copied limits 0..1, so copying attributes does not normalise the
  // value.
  EXPECT_FLOAT_EQ(other.GetValue(), 3.f);  // its own value pointer
  EXPECT_EQ(other.GetType(), GetRefParTypeVarnex());
  const std::uint64_t before = Counter();
  other.SetValue(1.f);  // no clock was copied
  EXPECT_EQ(Counter(), before);
}

TEST(RefinablePar, PrintLine) {
  float v = 0.5f;
  RefinablePar p("x", &v, 0.f, 2.f, gRefParTypeVarnex, REFPAR_DERIV_STEP_ABSOLUTE, true, false,
                 true, false, 2.f);
  DrelTest::CoutCapture cap;
  p.Print();
  // Value and limits are printed in human units, 0.5 * 2 = 1 and 2 * 2 = 4, while the step stays
  // internal at 0.02.
  EXPECT_EQ(cap.str(), "x : 1 Fixed:0 Periodic:0 Limited:1 Min:0 Max:4 Step:0.02,HasClock=0 at 0\n");
}

// Fake GUI fields: opaque pointers counted by the hooks.
int gFieldsMade = 0;
int gFieldsDestroyed = 0;
// Supplies non-null addresses to pose as fields. The hooks only count and do not look behind the
// pointers.
char gFieldStorage[4];
WXFieldRefPar* MakeField(wxWindow*, RefinablePar&) {
  ++gFieldsMade;
  return reinterpret_cast<WXFieldRefPar*>(&gFieldStorage[gFieldsMade % 4]);
}
void DestroyField(WXFieldRefPar*) { ++gFieldsDestroyed; }

TEST(RefinablePar, GuiFieldOnceThroughTheHookAndNotCopied) {
  {
    float v = 0.f;
    RefinablePar p("x", &v, 0.f, 1.f, gRefParTypeVarnex);
    EXPECT_EQ(p.WXCreate(nullptr), nullptr) << "no GUI: no field";
  }
  // The hooks are global to the process, so they are set back to null at the end. Otherwise
  // parameters in later tests would go through them too.
  RefinableParFieldHooks::create = &MakeField;
  RefinableParFieldHooks::destroy = &DestroyField;
  gFieldsMade = gFieldsDestroyed = 0;
  {
    float v = 0.f;
    RefinablePar p("x", &v, 0.f, 1.f, gRefParTypeVarnex);
    EXPECT_NE(p.WXCreate(nullptr), nullptr);
    try {
      DrelTest::CoutCapture cap;
      p.WXCreate(nullptr);
      ADD_FAILURE() << "second WXCreate must throw";
    } catch (const VarnexException& e) {
      EXPECT_STREQ(e.what(), "RefinablePar::WXCreate():x WXFieldRefPar already exists !");
    }
    RefinablePar copy(p);
    EXPECT_NE(copy.WXCreate(nullptr), nullptr) << "the copy starts without a field";
    // After this the copy no longer owns a field, so its destructor must not call the destroy
    // hook.
    copy.WXNotifyDelete();  // the field went away by itself: not deleted again
  }
  // One field for p and one for the copy. The refused second WXCreate must throw before it reaches
  // the create hook, or this would be 3.
  EXPECT_EQ(gFieldsMade, 2);
  // Only the field of p is destroyed by its parameter. The inner scope has to close first, since
  // that happens in the destructor.
  EXPECT_EQ(gFieldsDestroyed, 1);
  RefinableParFieldHooks::create = nullptr;
  RefinableParFieldHooks::destroy = nullptr;
}

// ---------------------------------------------------------------------------

TEST(Restraint, DefaultKindIsRootAndCostZero) {
  Restraint r;
  EXPECT_EQ(r.GetType(), GetRefParTypeVarnex());
  EXPECT_FLOAT_EQ(r.GetLogLikelihood(), 0.f);
  float v = 0.f;
  RefinablePar p("p", &v, 0.f, 1.f, gRefParTypeVarnex);
  EXPECT_FLOAT_EQ(static_cast<Restraint&>(p).GetLogLikelihood(), 0.f);
}

TEST(RefObjOpt, InitChoiceAndClock) {
  // Init receives addresses, so the strings are static and outlive the option whatever it keeps of
  // them.
  static const std::string name = "Flavour";
  static const std::string choices[3] = {"No", "Yes", "Auto"};
  RefObjOpt opt;
  EXPECT_EQ(opt.GetName(), "");
  // Clicked before the option is, so that the later comparison can show a real choice change gives
  // a newer stamp.
  RefinableObjClock earlier;
  earlier.Click();
  opt.Init(3, &name, choices);
  EXPECT_EQ(opt.GetChoice(), 0);
  EXPECT_EQ(opt.GetNbChoice(), 3);
  EXPECT_EQ(opt.GetName(), "Flavour");
  // Init selects choice 0 without clicking.
  EXPECT_EQ(opt.GetClock().GetStamp(), 0u);

  opt.SetChoice(0);
  EXPECT_EQ(opt.GetClock().GetStamp(), 0u) << "same choice: no click";
  opt.SetChoice(2);
  EXPECT_EQ(opt.GetChoice(), 2);
  EXPECT_EQ(opt.GetChoiceName(2), "Auto");
  EXPECT_TRUE(opt.GetClock() > earlier);

  // Out of the list: refused, nothing changes, and names read past it are empty.
  const RefinableObjClock stamp = opt.GetClock();
  // The two values just outside the valid indices 0..2.
  for (int bad : {3, -1}) {
    DrelTest::CoutCapture cap;
    EXPECT_THROW(opt.SetChoice(bad), VarnexException);
  }
  EXPECT_EQ(opt.GetChoice(), 2);
  // The refused choices must not click either, so the check has to come before both the assignment
  // and the click.
  EXPECT_FALSE(opt.GetClock() > stamp);
  EXPECT_EQ(opt.GetChoiceName(3), "");
  EXPECT_EQ(opt.GetChoiceName(-1), "");
}

}  // namespace
