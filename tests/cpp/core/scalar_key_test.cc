/*
 * Tests ScalarKey, the key scalar_key derives from a scalar Value. It checks equality against
 * Python's == across kinds, hashing, a total order, payload accessors, refusal of containers, and
 * use in ordered and hashed standard maps. equality_groups feeds two tests. One test compares
 * every pair of values, expecting keys equal exactly within a group. The other takes one value per
 * group plus crafted payloads and expects every hash distinct.
 */
#include "core/match/scalar_key.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <unordered_map>

#include "core/invariant.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace tavrin {
namespace {

// Builds 2024-01-02 at the given hour with zero minutes, seconds and microseconds, plus an
// optional offset in seconds.
DateTime datetime_at(int hour, std::optional<int32_t> offset) {
  return DateTime{2024, 1, 2, static_cast<uint8_t>(hour), 0, 0, 0, offset};
}

Value float_value(double x) { return Value::from_f64(x); }

// A text of the value for failure messages; calendar values as JSON strings.
std::string describe(const Value& value) {
  // Floats are marked because the JSON text alone may not tell a float from an integer.
  return to_json_string(value) + (value.is_float() ? " (float)" : "");
}

// Values grouped so that Python's == holds within each group and fails across
// groups; the key must say exactly the same.
std::vector<std::vector<Value>> equality_groups() {
  std::vector<std::vector<Value>> groups;
  // Each argument is moved into a fresh group, in argument order, by a fold over the comma
  // operator.
  auto group = [&](auto... values) {
    groups.emplace_back();
    (groups.back().push_back(std::move(values)), ...);
  };
  group(Value::null());
  // Zero, both signed zeros and False form one group, and 1, 1.0 and True form another, since
  // Python treats bool as int and -0.0 == 0.
  group(Value::integer(0), float_value(0.0), float_value(-0.0), Value::boolean(false));
  group(Value::integer(1), float_value(1.0), Value::boolean(true));
  group(Value::integer(-7), float_value(-7.0));
  // 2^53 as an integer and as a float still share a key, in both signs.
  group(Value::integer(9007199254740992), float_value(9007199254740992.0));
  group(Value::integer(-9007199254740992), float_value(-9007199254740992.0));
  // Past 2^53 the float keeps its own key.
  group(Value::integer(1152921504606846976));
  group(float_value(1152921504606846976.0));
  group(Value::pos_int(UINT64_MAX));
  group(Value::integer(INT64_MIN));
  group(float_value(0.5));
  group(float_value(-0.5));
  group(Value::string(""));
  group(Value::string("1"));
  group(Value::string("a"));
  group(Value::datetime(datetime_at(12, std::nullopt)));
  // 12:00 at UTC and 13:00 at +01:00 are the same instant, so they share a key. A naive 12:00
  // stays apart from both.
  group(Value::datetime(datetime_at(12, 0)), Value::datetime(datetime_at(13, 3600)));
  group(Value::date(Date{2024, 1, 2}));
  group(Value::time(Time{12, 0, 0, 0, std::nullopt}));
  // Aware times compare by the time minus its offset, so 12:00 at +01:00 matches 11:00 at UTC. The
  // naive 11:00 is its own group.
  group(Value::time(Time{12, 0, 0, 0, 3600}), Value::time(Time{11, 0, 0, 0, 0}));
  group(Value::time(Time{11, 0, 0, 0, std::nullopt}));
  // TimeDelta{1, 0} is one second and {0, 1} is one microsecond; the two keys must differ.
  group(Value::timedelta(TimeDelta{1, 0}));
  group(Value::timedelta(TimeDelta{0, 1}));
  return groups;
}

// Every ordered pair of values across all groups is checked through both == and compare. Equal
// keys must also hash alike.
TEST(ScalarKeyTest, EqualExactlyWhenPythonSaysEqual) {
  const auto groups = equality_groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t h = 0; h < groups.size(); ++h) {
      for (const Value& x : groups[g]) {
        for (const Value& y : groups[h]) {
          const ScalarKey kx = scalar_key(x);
          const ScalarKey ky = scalar_key(y);
          EXPECT_EQ(kx == ky, g == h) << describe(x) << " vs " << describe(y);
          EXPECT_EQ(compare(kx, ky) == 0, g == h) << describe(x) << " vs " << describe(y);
          if (g == h) {
            EXPECT_EQ(kx.hash(), ky.hash()) << describe(x) << " vs " << describe(y);
          }
        }
      }
    }
  }
}

// The hash is keyed, so keys collide only where they feed it the same words:
// distinct keys must feed distinct words, or their collisions would hold
// under every key and could be piled into one table slot on purpose.
TEST(ScalarKeyTest, DistinctKeysHashApart) {
  std::vector<Value> values;
  for (const auto& group : equality_groups()) values.push_back(group.front().clone());
  // Payloads that share their bits across kinds and fields.
  for (int64_t m = 0; m < 64; ++m) {
    values.push_back(Value::timedelta(TimeDelta{m ^ 5, static_cast<uint32_t>(m)}));
    values.push_back(Value::timedelta(TimeDelta{-1 - m, static_cast<uint32_t>(m)}));
  }
  // Further probes for shared bits: -1 next to UINT64_MAX - 1, and a float next to an integer with
  // the same bit pattern. Strings of one and eight NULs are also added.
  values.push_back(Value::integer(-1));
  values.push_back(Value::pos_int(UINT64_MAX - 1));
  values.push_back(float_value(std::bit_cast<double>(uint64_t{1} << 62)));
  values.push_back(Value::integer(int64_t{1} << 62));
  values.push_back(Value::date(Date{1970, 1, 1}));
  values.push_back(Value::string(std::string(1, '\0')));
  values.push_back(Value::string(std::string(8, '\0')));
  // The map keeps the first value for each hash, so a failure names both values that collided.
  std::map<uint64_t, std::string> seen;
  for (const Value& value : values) {
    const auto [at, inserted] = seen.emplace(scalar_key(value).hash(), describe(value));
    EXPECT_TRUE(inserted) << describe(value) << " hashes as " << at->second;
  }
}

// Kinds order as None, then strings, then numbers that share the integer key, then floats that
// keep their own key. After them come date-times, dates, times and durations. Because False counts
// as 0 on the integer scale, it sits between -1 and 3.0. Strings compare as unsigned bytes, with a
// proper prefix first.
TEST(ScalarKeyTest, TotalOrderByKindThenPayload) {
  std::vector<Value> ascending;
  ascending.push_back(Value::null());
  ascending.push_back(Value::string(""));
  ascending.push_back(Value::string("a"));
  ascending.push_back(Value::string("ab"));
  ascending.push_back(Value::string("b"));
  ascending.push_back(Value::string("\xc3\xa9"));  // bytes above 0x7f sort last
  ascending.push_back(Value::integer(INT64_MIN));
  ascending.push_back(Value::integer(-1));
  ascending.push_back(Value::boolean(false));
  ascending.push_back(float_value(3.0));
  ascending.push_back(Value::pos_int(UINT64_MAX));
  // Floats by their bit pattern: every negative after every positive.
  ascending.push_back(float_value(0.5));
  ascending.push_back(float_value(1e300));
  ascending.push_back(float_value(-0.5));
  ascending.push_back(float_value(-1e300));
  // Date-times and times: naive before aware, then by the count.
  ascending.push_back(Value::datetime(datetime_at(13, std::nullopt)));
  ascending.push_back(Value::datetime(datetime_at(14, std::nullopt)));
  ascending.push_back(Value::datetime(datetime_at(12, 0)));
  ascending.push_back(Value::datetime(datetime_at(14, 3600)));
  ascending.push_back(Value::date(Date{1, 1, 1}));
  ascending.push_back(Value::date(Date{2024, 1, 2}));
  ascending.push_back(Value::time(Time{23, 0, 0, 0, std::nullopt}));
  ascending.push_back(Value::time(Time{0, 30, 0, 0, 3600}));  // before midnight UTC
  ascending.push_back(Value::time(Time{0, 0, 0, 1, 0}));
  // TimeDelta{-1, 999999} is one microsecond below zero, so it precedes the zero duration.
  ascending.push_back(Value::timedelta(TimeDelta{-1, 999999}));
  ascending.push_back(Value::timedelta(TimeDelta{0, 0}));
  ascending.push_back(Value::timedelta(TimeDelta{0, 1}));
  ascending.push_back(Value::timedelta(TimeDelta{1, 0}));
  // Every ordered pair expects exactly -1, 0 or 1, so compare must return those values and not
  // merely a sign.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare(scalar_key(ascending[i]), scalar_key(ascending[j])), expected)
          << describe(ascending[i]) << " vs " << describe(ascending[j]);
    }
  }
}

TEST(ScalarKeyTest, PayloadAccessors) {
  // integer() widens to __int128, so both UINT64_MAX and INT64_MIN come back exactly.
  EXPECT_EQ(scalar_key(Value::pos_int(UINT64_MAX)).integer(), static_cast<__int128>(UINT64_MAX));
  EXPECT_EQ(scalar_key(Value::integer(INT64_MIN)).integer(), static_cast<__int128>(INT64_MIN));
  EXPECT_EQ(scalar_key(float_value(-0.25)).float_value(), -0.25);
  const std::string with_nul("x\0y", 3);
  EXPECT_EQ(scalar_key(Value::string(with_nul)).text(), with_nul);
  // 01:00:00.000005 at +00:30 is 00:30 UTC, so the count is 1800 seconds in microseconds plus 5.
  const ScalarKey aware_time = scalar_key(Value::time(Time{1, 0, 0, 5, 1800}));
  EXPECT_TRUE(aware_time.aware());
  EXPECT_EQ(aware_time.time_of_day_us(), 1800 * 1000000LL + 5);
  // Day numbers are checked only by difference: consecutive dates are one apart.
  EXPECT_EQ(scalar_key(Value::date(Date{1970, 1, 2})).day_number() -
                scalar_key(Value::date(Date{1970, 1, 1})).day_number(),
            1);
  // The duration keeps its fields as given, -1 and 999999, with no normalisation.
  const ScalarKey duration = scalar_key(Value::timedelta(TimeDelta{-1, 999999}));
  EXPECT_EQ(duration.duration_seconds(), -1);
  EXPECT_EQ(duration.duration_microseconds(), 999999u);
}

// python_scalar_key answers nullopt for lists, dicts, tuples and frozensets, while scalar_key
// raises InvariantFailure for lists and dicts. Callers must therefore rule out containers before
// asking for a key.
TEST(ScalarKeyTest, ContainersHaveNoKey) {
  for (const char* json : {"[]", "[1]", "{}"}) {
    auto parsed = parse_json(json);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(python_scalar_key(parsed.value()), std::nullopt) << json;
    EXPECT_THROW((void)scalar_key(parsed.value()), InvariantFailure) << json;
  }
  std::vector<Value> members;
  members.push_back(Value::integer(1));
  EXPECT_EQ(python_scalar_key(Value::frozenset(SetItems::make(std::move(members)))), std::nullopt);
  EXPECT_EQ(python_scalar_key(Value::tuple(ValueArray())), std::nullopt);
}

// Five values fall into three keys: 1, 1.0 and True share one, while "1" and None each get their
// own. The ordered map begins with None, the lowest kind. The hashed map counts three hits under
// the integer key.
TEST(ScalarKeyTest, KeysOrderedAndHashedContainers) {
  std::map<ScalarKey, int> ordered;
  std::unordered_map<ScalarKey, int> hashed;
  std::vector<Value> values;
  values.push_back(Value::integer(1));
  values.push_back(float_value(1.0));
  values.push_back(Value::boolean(true));
  values.push_back(Value::string("1"));
  values.push_back(Value::null());
  for (const Value& v : values) {
    ++ordered[scalar_key(v)];
    ++hashed[scalar_key(v)];
  }
  EXPECT_EQ(ordered.size(), 3u);
  EXPECT_EQ(hashed.size(), 3u);
  EXPECT_EQ(ordered.begin()->first.kind(), ScalarKind::None);
  EXPECT_EQ(hashed.at(scalar_key(Value::integer(1))), 3);
}

}  // namespace
}  // namespace tavrin
