// wx-free GUI code: the identifier counter and the number fields' text rules.
#include <gtest/gtest.h>

#include <set>

#include "gui/FieldText.h"
#include "gui/PanelIds.h"

using namespace Varnex;

TEST(GuiPanelIds, DrawnIdentifiersAreUniqueConsecutiveAndAboveTheFixedOnes) {
  const WXVeskId a, b;
  EXPECT_GE(a.GetValue(), 6099);
  EXPECT_EQ(b.GetValue(), a.GetValue() + 1);
  const auto module = DrawModuleIds<5>();
  std::set<int> all{a.GetValue(), b.GetValue()};
  for (std::size_t i = 0; i < module.size(); ++i) {
    EXPECT_EQ(module[i], b.GetValue() + 1 + static_cast<int>(i));
    all.insert(module[i]);
  }
  EXPECT_EQ(all.size(), 7u);
  EXPECT_GT(a.GetValue(), ID_FIELD_CONTROL);
}

TEST(GuiFieldText, RefusesWhatIsNotAFiniteValueOfTheFieldsType) {
  float f = 7.f;
  // Finite as a double, beyond a float.
  EXPECT_FALSE(ReadFieldReal("1e39", 1.f, f));
  EXPECT_FALSE(ReadFieldReal("-inf", 1.f, f));
  EXPECT_EQ(f, 7.f);
  // A finite text whose scaled value is not.
  EXPECT_FALSE(ReadFieldReal("3e38", 1e-3f, f));
  long l = 7;
  EXPECT_FALSE(ReadFieldLong("99999999999999999999", 1, l));
  EXPECT_EQ(l, 7);
  EXPECT_EQ(FormatFieldLong(-3, 1), "-3");
  EXPECT_EQ(FormatFieldReal(-0.5f, 2.f), "-1.000000");
}

// Only a text that is a number as a whole counts: no prefix is read.
TEST(GuiFieldText, ReadsOnlyAWholeNumber) {
  struct Row {
    const char* text;
    bool accepted;
    float real;
    long integer;  // the long field's reading when accepted
  };
  const Row rows[] = {
      {"2.5", true, 2.5f, 2},      {" 2.5 ", true, 2.5f, 2},   {"+1e2", true, 100.f, 100},
      {"-1.5E-1", true, -0.15f, 0}, {"12", true, 12.f, 12},    {"1e6", true, 1e6f, 1000000},
      {"", false, 0, 0},           {" ", false, 0, 0},         {",", false, 0, 0},
      {"1,5", false, 0, 0},        {"abc", false, 0, 0},       {"0.25abc", false, 0, 0},
      {"-", false, 0, 0},          {"1e", false, 0, 0},        {"1e999", false, 0, 0},
      {"0x10", false, 0, 0},       {"nan", false, 0, 0},       {"1 2", false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    float f = 7.f;
    long l = 7;
    EXPECT_EQ(ReadFieldReal(r.text, 1.f, f), r.accepted);
    EXPECT_FLOAT_EQ(f, r.accepted ? r.real : 7.f);
    EXPECT_EQ(ReadFieldLong(r.text, 1, l), r.accepted);
    EXPECT_EQ(l, r.accepted ? r.integer : 7L);
  }
  EXPECT_EQ(RefusedNumberMessage("a", "x", "5.000000"),
            "a: \"x\" is not a number; the value stays 5.000000.");
}
