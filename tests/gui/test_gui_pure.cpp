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
  EXPECT_TRUE(ReadFieldLong("-", 1, l));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(FormatFieldLong(-3, 1), "-3");
  EXPECT_EQ(FormatFieldReal(-0.5f, 2.f), "-1.000000");
}
