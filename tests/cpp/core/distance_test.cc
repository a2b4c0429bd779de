// Sizes, family distances and Python equality of the values that the
// order-free list diff pairs.
#include "core/ignore_order/distance.h"

#include <gtest/gtest.h>

#include "value_builders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

Value date(int32_t y, int m, int d) { return Value::date(*Date::make(y, m, d)); }

TEST(FamilyDistanceTest, NumbersScaleTheirGapByTheirSum) {
  EXPECT_DOUBLE_EQ(*family_distance(i(1), i(2)), 0.1);
  EXPECT_DOUBLE_EQ(*family_distance(i(10), i(12)), 0.3 * 2 / 22);
  EXPECT_DOUBLE_EQ(*family_distance(f(2.5), f(2.5)), 0.0);
  EXPECT_DOUBLE_EQ(*family_distance(i(1), f(1.0)), 0.0);  // an int and a float pair
  // At the cutoff, never a candidate: a sum of zero, or anything against 0.
  EXPECT_DOUBLE_EQ(*family_distance(i(0), i(5)), kPairingCutoff);
  EXPECT_DOUBLE_EQ(*family_distance(i(-1), i(1)), kPairingCutoff);
  // Far apart but of one sign: just under the cutoff.
  EXPECT_DOUBLE_EQ(*family_distance(i(1), i(1000)), 0.3 * 999 / 1001);
  // bools are numbers here.
  EXPECT_DOUBLE_EQ(*family_distance(Value::boolean(true), i(2)), 0.1);
}

TEST(FamilyDistanceTest, OnlyCompatibleFamiliesMeet) {
  EXPECT_FALSE(family_distance(s("abc"), s("abd")));
  EXPECT_FALSE(family_distance(Value::null(), i(1)));
  EXPECT_FALSE(family_distance(list(i(1)), list(i(2))));
  EXPECT_FALSE(family_distance(i(1), date(2020, 1, 2)));
  EXPECT_FALSE(family_distance(time(10, 0, std::nullopt), date(2020, 1, 2)));
}

TEST(FamilyDistanceTest, CalendarValues) {
  // A datetime against a date is measured by its own calendar date.
  EXPECT_DOUBLE_EQ(*family_distance(datetime(2020, 1, 2, 10, 0, std::nullopt), date(2020, 1, 2)), 0);
  EXPECT_DOUBLE_EQ(*family_distance(date(2020, 1, 2), datetime(2020, 1, 2, 23, 0, 3600)), 0);
  // Two datetimes by their instants: the same instant at two offsets is 0.
  EXPECT_DOUBLE_EQ(*family_distance(datetime(2020, 1, 1, 12, 0, 0), datetime(2020, 1, 1, 13, 0, 3600)),
                   0);
  // Day numbers count from 1970-01-01: a day apart near the epoch is far.
  EXPECT_DOUBLE_EQ(*family_distance(date(1970, 1, 2), date(1970, 1, 3)), 0.3 / 3);
  EXPECT_LT(*family_distance(date(2020, 1, 2), date(2020, 1, 3)), 0.0001);
  // Times by their whole seconds only.
  EXPECT_DOUBLE_EQ(*family_distance(time(10, 0, std::nullopt), time(10, 0, 3600)), 0);
  EXPECT_DOUBLE_EQ(*family_distance(Value::timedelta(TimeDelta{1, 0}),
                                    Value::timedelta(TimeDelta{2, 0})),
                   0.1);
}

TEST(LengthTest, ItemLengthCountsLeavesAndSkipsReportFields) {
  EXPECT_EQ(item_length(dict().str("_x", i(1)).str("a", list(i(1), Value::null())).build()), 1u);
  EXPECT_EQ(item_length(dict()
                            .str("new_path", s("p"))
                            .str("old_type", s("int"))
                            .str("old_value", i(1))
                            .str("deep_distance", f(0.5))
                            .str("new_value", i(2))
                            .build()),
            1u);
  EXPECT_EQ(item_length(dict().other(s("_x"), i(1)).build()), 1u);  // only str keys are skipped
  EXPECT_EQ(item_length(Value::null()), 0u);
  EXPECT_EQ(item_length(list()), 0u);
  EXPECT_EQ(item_length(set(i(1), s("a"), tuple(i(2), i(3)))), 4u);
}

TEST(LengthTest, RoughLengthCountsEveryNode) {
  EXPECT_EQ(rough_length(dict().str("a", list(i(1), i(2))).build()), 5u);
  EXPECT_EQ(rough_length(i(7)), 1u);
  EXPECT_EQ(rough_length(list()), 1u);
  EXPECT_EQ(rough_length(dict().build()), 1u);
  EXPECT_EQ(rough_length(list(i(1), i(2), i(3))), 4u);
  EXPECT_EQ(rough_length(tuple(list(), Value::null())), 3u);
}

TEST(PythonEqTest, FollowsPythonEquality) {
  EXPECT_TRUE(python_eq(i(1), f(1.0)));
  EXPECT_TRUE(python_eq(i(1), Value::boolean(true)));
  EXPECT_FALSE(python_eq(s("1"), i(1)));
  EXPECT_TRUE(python_eq(list(i(1), f(2.0)), list(Value::boolean(true), i(2))));
  EXPECT_FALSE(python_eq(list(i(1)), tuple(i(1))));
  EXPECT_FALSE(python_eq(list(i(1)), list(i(1), i(1))));
  EXPECT_TRUE(python_eq(set(i(1), i(2)), frozenset(f(2.0), i(1))));
  EXPECT_FALSE(python_eq(set(i(1)), set(i(1), i(2))));
  EXPECT_TRUE(python_eq(dict().str("a", i(1)).build(), dict().str("a", f(1.0)).build()));
  EXPECT_FALSE(python_eq(dict().str("a", i(1)).build(), dict().str("b", i(1)).build()));
  EXPECT_TRUE(python_eq(dict().other(i(1), s("x")).build(), dict().other(f(1.0), s("x")).build()));
  EXPECT_FALSE(python_eq(dict().other(i(1), s("x")).build(), dict().other(i(2), s("x")).build()));
  EXPECT_FALSE(python_eq(datetime(2020, 1, 1, 0, 0, std::nullopt), datetime(2020, 1, 1, 0, 0, 0)));
  EXPECT_TRUE(python_eq(datetime(2020, 1, 1, 0, 0, 0), datetime(2020, 1, 1, 1, 0, 3600)));
  EXPECT_TRUE(python_eq(Value::null(), Value::null()));
  EXPECT_FALSE(python_eq(list(), Value::null()));
}

}  // namespace
}  // namespace tavrin
