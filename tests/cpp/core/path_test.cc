/*
 * Tests report paths: how segments order across and within their kinds, and how a path renders as
 * subscripts after "root". It also checks how an object key becomes one segment and how a value
 * becomes member text. compare_paths is checked in both directions and against PathLess on the
 * same pairs. render_path also labels failures, so each mismatch names both paths.
 */
#include "core/report/path.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/value/interner.h"

#include "value_builders.h"

namespace tavrin {
namespace {

using testing::array_of;

// Fixes every field from the month down to the second, so only the year and the UTC offset in
// seconds vary. make_datetime(2020, 19800) is 2020-01-02 03:04:05 at +05:30.
DateTime make_datetime(int32_t year, std::optional<int32_t> offset) {
  DateTime dt;
  dt.year = year;
  dt.month = 1;
  dt.day = 2;
  dt.hour = 3;
  dt.minute = 4;
  dt.second = 5;
  dt.offset = offset;
  return dt;
}

// Collapses a three-way result to -1, 0 or 1, so cases need not rely on compare_paths returning a
// particular magnitude.
int sign(int c) { return (c > 0) - (c < 0); }

// The cases order the kinds as key, key_repr, index, member, so even SIZE_MAX as an index sorts
// before any member. Within a kind, indexes compare as numbers and texts as unsigned bytes. Paths
// compare segment by segment, with a proper prefix first.
TEST(PathOrderTest, OrdersSegmentsByKindThenPayloadAndPathsLexicographically) {
  using S = PathSegment;
  struct Case {
    Path a;
    Path b;
    int expected;
  };
  const Case cases[] = {
      {{S::key("z")}, {S::key_repr("a")}, -1},
      {{S::key_repr("z")}, {S::index(0)}, -1},
      {{S::index(SIZE_MAX)}, {S::member("a")}, -1},
      {{S::index(2)}, {S::index(10)}, -1},  // by number, not by text
      {{S::key("a")}, {S::key("ab")}, -1},  // a proper prefix first
      {{S::key("b")}, {S::key("ab")}, 1},
      {{S::key("z")}, {S::key("\xc3\xa9")}, -1},  // bytes compare as unsigned
      {{S::member("'a'")}, {S::member("'a'")}, 0},
      {{}, {S::index(0)}, -1},  // the root first
      {{S::key("a")}, {S::key("a"), S::index(0)}, -1},
      {{S::key("a"), S::index(5)}, {S::key("a"), S::index(0), S::index(0)}, 1},
      {{S::key("a"), S::key_repr("1")}, {S::key("a"), S::key_repr("1")}, 0},
  };
  // Each pair is checked both ways, so swapping the arguments must flip the sign. PathLess must
  // hold exactly when compare_paths is negative.
  for (const Case& c : cases) {
    const std::string label = render_path(c.a) + " vs " + render_path(c.b);
    EXPECT_EQ(sign(compare_paths(c.a, c.b)), c.expected) << label;
    EXPECT_EQ(sign(compare_paths(c.b, c.a)), -c.expected) << label;
    EXPECT_EQ(PathLess()(c.a, c.b), c.expected < 0) << label;
  }
}

// A key takes double quotes whenever its text holds a single quote, and single quotes otherwise;
// nothing inside is escaped. key_repr, index and member texts go in bare, so an empty key_repr
// gives "root[]".
TEST(RenderPathTest, BracketsEverySegmentAndQuotesOnlyKeys) {
  using S = PathSegment;
  struct Case {
    Path path;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "root"},
      {{S::key("a"), S::index(0)}, "root['a'][0]"},
      {{S::key("it's")}, R"(root["it's"])"},
      {{S::key(R"(a'b"c)")}, R"(root["a'b"c"])"},            // both quotes: double, unescaped
      {{S::key("x\"y")}, R"(root['x"y'])"},                  // a double quote alone keeps '
      {{S::key("line\nbreak\\")}, "root['line\nbreak\\']"},  // raw newline and backslash
      {{S::key("")}, "root['']"},
      {{S::key_repr("3"), S::member("'x'")}, "root[3]['x']"},
      {{S::index(0), S::key_repr("None")}, "root[0][None]"},
      {{S::key_repr("")}, "root[]"},
      {{S::index(SIZE_MAX)}, "root[18446744073709551615]"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_path(c.path), c.expected);
}

// A str key becomes a Key segment. Every other key becomes one KeyRepr segment whose text is the
// key's repr. A tuple key instead renders one bracket per member, so the empty tuple gives
// "root[]" and a nested tuple member keeps its repr "(1, 2)". An offset of 0 prints as
// timezone.utc.
TEST(ObjectKeyPathSegmentTest, StrKeysAreKeysAndOtherKeysTheirReprWithTuplesSplit) {
  Interner interner;
  struct Case {
    ObjectKey key;
    PathSegment::Kind kind;
    const char* rendered;
  };
  using K = PathSegment::Kind;
  Case cases[] = {
      {ObjectKey::str(interner.intern("it's")), K::Key, R"(root["it's"])"},
      {ObjectKey::other(Value::integer(3)), K::KeyRepr, "root[3]"},
      {ObjectKey::other(Value::integer(-3)), K::KeyRepr, "root[-3]"},
      {ObjectKey::other(Value::null()), K::KeyRepr, "root[None]"},
      {ObjectKey::other(Value::boolean(true)), K::KeyRepr, "root[True]"},
      {ObjectKey::other(Value::from_f64(1.5)), K::KeyRepr, "root[1.5]"},
      {ObjectKey::other(Value::date(Date{2020, 1, 2})), K::KeyRepr,
       "root[datetime.date(2020, 1, 2)]"},
      {ObjectKey::other(Value::datetime(make_datetime(2020, 0))), K::KeyRepr,
       "root[datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)]"},
      {ObjectKey::other(Value::tuple(array_of(Value::integer(1), Value::string("a")))), K::KeyRepr,
       "root[1]['a']"},
      // A one-member tuple renders like a str key but stays a KeyRepr segment.
      {ObjectKey::other(Value::tuple(array_of(Value::string("a")))), K::KeyRepr, "root['a']"},
      {ObjectKey::other(Value::tuple(ValueArray())), K::KeyRepr, "root[]"},
      // Members go through repr, so they are escaped, unlike Key texts.
      {ObjectKey::other(Value::tuple(array_of(Value::string("it's\n")))), K::KeyRepr,
       R"(root["it's\n"])"},
      {ObjectKey::other(Value::tuple(
           array_of(Value::tuple(array_of(Value::integer(1), Value::integer(2))), Value::null()))),
       K::KeyRepr, "root[(1, 2)][None]"},
  };
  for (const Case& c : cases) {
    // The kind is checked apart from the text, because a one-member str tuple and a str key render
    // alike.
    const PathSegment segment = object_key_path_segment(c.key);
    EXPECT_EQ(segment.kind(), c.kind) << c.rendered;
    EXPECT_EQ(render_path({segment}), c.rendered);
  }
}

// member_text writes strings in single quotes with nothing escaped. Date-times, dates, times and
// durations use their str text: the year is padded to four digits, and minus one second reads "-1
// day, 23:59:59". Every other value uses its repr.
TEST(MemberTextTest, StringsAndCalendarValuesUseStrAndTheRestRepr) {
  // SetItems::make takes a moved vector, so the frozenset member list is built before the case
  // table.
  std::vector<Value> frozen_members;
  frozen_members.push_back(Value::integer(1));
  Time time;
  time.hour = 12;
  time.microsecond = 5;
  struct Case {
    Value member;
    const char* expected;
  };
  Case cases[] = {
      {Value::string("it's"), "'it's'"},  // single quotes whatever the text holds
      {Value::string("a\nb"), "'a\nb'"},
      {Value::datetime(make_datetime(2020, 19800)), "2020-01-02 03:04:05+05:30"},
      {Value::date(Date{5, 1, 2}), "0005-01-02"},
      {Value::time(time), "12:00:00.000005"},
      {Value::timedelta(TimeDelta{-1, 0}), "-1 day, 23:59:59"},
      {Value::null(), "None"},
      {Value::boolean(false), "False"},
      {Value::integer(3), "3"},
      {Value::from_f64(1e16), "1e+16"},
      {Value::tuple(array_of(Value::integer(1), Value::string("x"))), "(1, 'x')"},
      {Value::frozenset(SetItems::make(std::move(frozen_members))), "frozenset({1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(member_text(c.member), c.expected);
}

}  // namespace
}  // namespace tavrin
