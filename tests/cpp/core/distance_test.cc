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

TEST(TypeChangeLengthTest, OneLeafWhenPythonConvertsTheOldValueToTheNew) {
  EXPECT_EQ(type_change_leaf_length(s("12"), i(12)), 1u);
  EXPECT_EQ(type_change_leaf_length(s(" -12\n"), i(-12)), 1u);
  EXPECT_EQ(type_change_leaf_length(s("1.5"), i(1)), 2u);  // int("1.5") fails
  EXPECT_EQ(type_change_leaf_length(f(3.0), s("3.0")), 1u);
  EXPECT_EQ(type_change_leaf_length(f(1e16), s("1e+16")), 1u);
  EXPECT_EQ(type_change_leaf_length(f(2.9), i(2)), 1u);  // truncated toward zero
  EXPECT_EQ(type_change_leaf_length(s("2.5"), f(2.5)), 1u);
  EXPECT_EQ(type_change_leaf_length(i(1), f(1.0)), 1u);
  EXPECT_EQ(type_change_leaf_length(tuple(i(1), i(2)), list(i(1), i(2))), 1u);
  EXPECT_EQ(type_change_leaf_length(list(i(1), i(2)), set(f(2.0), i(1))), 1u);
  EXPECT_EQ(type_change_leaf_length(list(i(1), i(2)), list(i(1), i(3), i(4))), 4u);
  EXPECT_EQ(type_change_leaf_length(i(5), Value::null()), 1u);  // no conversion to None
  EXPECT_EQ(type_change_leaf_length(s(""), Value::boolean(false)), 1u);
  EXPECT_EQ(type_change_leaf_length(list(), Value::boolean(true)), 2u);
  EXPECT_EQ(type_change_leaf_length(Value::null(), s("None")), 1u);
  EXPECT_EQ(type_change_leaf_length(Value::pos_int(UINT64_MAX), s("18446744073709551615")), 1u);
  EXPECT_EQ(type_change_leaf_length(Value::pos_int(UINT64_MAX), f(0x1p64)), 1u);
  EXPECT_EQ(type_change_leaf_length(Value::pos_int(UINT64_MAX), Value::boolean(true)), 1u);
  EXPECT_EQ(type_change_leaf_length(datetime(2020, 1, 2, 3, 4, std::nullopt), s("2020-01-02 03:04:00")),
            1u);
  EXPECT_EQ(type_change_leaf_length(s("99999999999999999999"), i(1)), 2u);  // past 64 bits
}

TEST(ItemDistanceTest, ContainersByDifferingLeavesOverTheirSize) {
  // The memo's cache refers to the values measured, which outlive it.
  const Value three = list(i(1), i(2), i(3));
  const Value other_three = list(i(1), i(2), i(4));
  const Value one_dict = dict().str("a", i(1)).str("b", i(2)).build();
  const Value other_dict = dict().str("a", i(1)).str("b", i(3)).build();
  const Value one = list(i(1));
  for (const bool ignore_order : {false, true}) {
    IgnoreOrderMemo memo;
    const DiffOptions options{ignore_order, DEFAULT_MAX_DEPTH};
    EXPECT_DOUBLE_EQ(item_distance(three, other_three, 0, options, memo), 0.125);
    // Measured once: the cached answer is the same, for an equal copy too.
    const Value copy = three.clone();
    EXPECT_DOUBLE_EQ(item_distance(copy, other_three, 0, options, memo), 0.125);
    EXPECT_DOUBLE_EQ(item_distance(s("abc"), s("abd"), 0, options, memo), 0.5);
    EXPECT_DOUBLE_EQ(item_distance(Value::boolean(true), i(2), 0, options, memo), 0.1);
    EXPECT_DOUBLE_EQ(item_distance(one_dict, other_dict, 0, options, memo), 0.1);
    EXPECT_DOUBLE_EQ(item_distance(one, one, 0, options, memo), 0.0);
  }
}

TEST(ItemDistanceTest, AFailedNestedComparisonCountsAsNothing) {
  const Value a = list(list(i(1)));
  const Value b = list(list(i(2)));
  IgnoreOrderMemo memo;
  const DiffOptions options{true, 1};
  // Comparing the inner lists one level down would pass max_depth.
  EXPECT_DOUBLE_EQ(item_distance(a, b, 1, options, memo), 0.0);
}

}  // namespace
}  // namespace tavrin
