/*
 * Tests the Python repr of values. It covers scalars, str quoting and escapes, float layouts,
 * calendar values, containers and dicts, and a value nested 100,000 levels deep. It also checks a
 * file of generated cases whose expected text came from Python's repr(). Small builders make
 * lists, tuples, date-times and times for the tables. decode_vector_value turns each JSON line of
 * that file into a Value, and the value is then rendered by the function matching its kind.
 */
#include "core/text/python_repr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>

#include "core/value/interner.h"
#include "core/invariant.h"
#include "core/json/json_reader.h"

#include "value_builders.h"

namespace tavrin {
namespace {

using testing::items;
// The vector is moved into ValueArray::take, so callers pass temporaries or results of items().
Value list_of(std::vector<Value> items) { return Value::list(ValueArray::take(std::move(items))); }
Value tuple_of(std::vector<Value> items) {
  return Value::tuple(ValueArray::take(std::move(items)));
}

// Only the second, microsecond and offset vary, since their zero or absence decides how much of
// the repr's tail is printed.
DateTime make_datetime(unsigned second, uint32_t microsecond, std::optional<int32_t> offset) {
  DateTime dt;
  dt.year = 2020;
  dt.month = 1;
  dt.day = 2;
  dt.hour = 3;
  dt.minute = 4;
  dt.second = static_cast<uint8_t>(second);
  dt.microsecond = microsecond;
  dt.offset = offset;
  return dt;
}

// The casts narrow the unsigned arguments to byte-wide fields without a check, so the arguments
// must already be in range.
Time make_time(unsigned hour, unsigned minute, unsigned second, uint32_t microsecond,
               std::optional<int32_t> offset) {
  Time t;
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.microsecond = microsecond;
  t.offset = offset;
  return t;
}

// The dict entries are built before the table because Object::from_pairs takes them by move. str
// keys go through the interner, and the tuple and None keys go through ObjectKey::other.
TEST(PythonReprTest, ScalarsAndContainers) {
  Interner interner;
  std::vector<ObjectEntry> entries;
  entries.push_back({ObjectKey::other(tuple_of(items(Value::integer(1), Value::string("b")))),
                     Value::object(Object())});
  entries.push_back({ObjectKey::other(Value::null()), list_of({})});
  entries.push_back({ObjectKey::str(interner.intern("it's")), Value::integer(1)});
  entries.push_back({ObjectKey::str(interner.intern("a")), Value::from_f64(0.5)});

  struct Case {
    Value value;
    const char* expected;
  };
  // Sets print in their stored canonical order, not in insertion order, so 3, 1, None comes out as
  // {None, 1, 3}. A one-member tuple keeps its trailing comma at every nesting level.
  Case cases[] = {
      {Value::null(), "None"},
      {Value::boolean(true), "True"},
      {Value::boolean(false), "False"},
      {Value::pos_int(UINT64_MAX), "18446744073709551615"},
      {Value::integer(INT64_MIN), "-9223372036854775808"},
      {Value::from_f64(-0.0), "-0.0"},
      {Value::string("a'b"), R"("a'b")"},
      {list_of({}), "[]"},
      {tuple_of({}), "()"},
      {Value::set(SetItems()), "set()"},
      {Value::frozenset(SetItems()), "frozenset()"},
      {Value::object(Object()), "{}"},
      {tuple_of(items(Value::integer(1))), "(1,)"},
      {tuple_of(items(tuple_of(items(tuple_of({}))))), "(((),),)"},
      {list_of(items(Value::integer(1), list_of(items(Value::integer(2), Value::string("x"))),
                      tuple_of({}))),
       "[1, [2, 'x'], ()]"},
      {Value::set(SetItems::make(items(Value::integer(3), Value::integer(1), Value::null()))),
       "{None, 1, 3}"},  // stored (canonical) order
      {Value::frozenset(SetItems::make(items(Value::string("x"), Value::integer(2)))),
       "frozenset({2, 'x'})"},
      // Str keys first in byte order, then the others in canonical order.
      {Value::object(Object::from_pairs(std::move(entries))),
       R"({'a': 0.5, "it's": 1, None: [], (1, 'b'): {}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(python_repr(c.value), c.expected);
}

TEST(PythonReprTest, StrQuotesAndEscapes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "''"},
      {"a'b", R"("a'b")"},
      {R"(a'b"c)", R"('a\'b"c')"},
      {R"(say "x")", R"('say "x"')"},
      {"\t\n\r\\ ", R"('\t\n\r\\ ')"},
      {"\xc3\xa9", "'\xc3\xa9'"},  // U+00E9 stays
      {"\xc2\x85", R"('\x85')"},   // U+0085, a control
      {"\x7f", R"('\x7f')"},
      {"\x1b", R"('\x1b')"},
      {"\xc2\xa0", R"('\xa0')"},                   // U+00A0, a space separator
      {"\xc2\xad", R"('\xad')"},                   // U+00AD, a format character
      {"\xe2\x80\x8b", R"('\u200b')"},             // U+200B
      {"\xe2\x80\xa8", R"('\u2028')"},             // U+2028, a line separator
      {"\xee\x80\x80", R"('\ue000')"},             // U+E000, private use
      {"\xef\xbf\xbf", R"('\uffff')"},             // U+FFFF, unassigned
      {"\xf3\xa0\x80\x81", R"('\U000e0001')"},     // U+E0001
      {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},  // U+1F600
      // Assigned in Unicode 15.0 and 16.0: printable here, whatever an older
      // interpreter's tables say.
      {"\xf0\x9f\x9b\x9c", "'\xf0\x9f\x9b\x9c'"},  // U+1F6DC
      {"\xf0\x9c\xb0\x80", "'\xf0\x9c\xb0\x80'"},  // U+1CC00
      // Not UTF-8 a Value holds, but the function stays total: an encoded
      // surrogate shows as repr() shows a surrogate, stray bytes as \xhh.
      {"\xed\xa0\x80", R"('\ud800')"},
      {"a\xff\xe2\x82", R"('a\xff\xe2\x82')"},
  };
  for (const Case& c : cases) EXPECT_EQ(python_repr_str(c.text), c.expected) << c.expected;
  // A NUL cannot sit inside a C string literal, so this case passes an explicit one-byte
  // string_view; the NUL escapes as \x00.
  EXPECT_EQ(python_repr_str(std::string_view("\0", 1)), R"('\x00')");
}

// Plain notation is used for decimal exponents from -4 through 15, and exponent form otherwise,
// with a sign and at least two exponent digits. So 0.0001 and 1e15 stay plain (the latter with
// ".0"), while 0.00001 and 1e16 switch.
TEST(PythonReprTest, FloatLayouts) {
  struct Case {
    double x;
    const char* expected;
  };
  const Case cases[] = {
      {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},    {0.00001, "1e-05"},
      {1.5e300, "1.5e+300"}, {5e-324, "5e-324"},
      {0.1, "0.1"},          {100.0, "100.0"},
      {0.0, "0.0"},          {-0.0, "-0.0"},
      {-1.5e-7, "-1.5e-07"}, {123.5, "123.5"},
      {0.00123, "0.00123"},  {-1.2345678901234567e+100, "-1.2345678901234567e+100"},
  };
  for (const Case& c : cases) EXPECT_EQ(python_float_repr(c.x), c.expected);
  // python_float_repr has no text for NaN or the infinities and raises InvariantFailure for them.
  // append_python_float_repr, tested with the number texts, spells them out instead.
  EXPECT_THROW(python_float_repr(std::numeric_limits<double>::quiet_NaN()), InvariantFailure);
  EXPECT_THROW(python_float_repr(-std::numeric_limits<double>::infinity()), InvariantFailure);
}

// Date-times and times drop trailing zero fields. A zero microsecond is omitted, and so is a zero
// second when the microsecond is also zero, so midnight prints only "0, 0". Offset 0 prints
// timezone.utc. Other offsets print a timedelta with days and non-negative seconds, so -3600
// becomes days=-1, seconds=82800. Durations name only their nonzero parts, and zero prints as
// timedelta(0).
TEST(PythonReprTest, CalendarValues) {
  Date year_five{5, 12, 31};
  struct Case {
    Value value;
    const char* expected;
  };
  Case cases[] = {
      {Value::datetime(make_datetime(0, 7, std::nullopt)),
       "datetime.datetime(2020, 1, 2, 3, 4, 0, 7)"},
      {Value::datetime(make_datetime(5, 0, std::nullopt)),
       "datetime.datetime(2020, 1, 2, 3, 4, 5)"},
      {Value::datetime(make_datetime(0, 0, -3600)),
       "datetime.datetime(2020, 1, 2, 3, 4, "
       "tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=82800)))"},
      {Value::date(year_five), "datetime.date(5, 12, 31)"},
      {Value::time(make_time(0, 0, 0, 0, std::nullopt)), "datetime.time(0, 0)"},
      {Value::time(make_time(23, 0, 0, 1, 0)),
       "datetime.time(23, 0, 0, 1, tzinfo=datetime.timezone.utc)"},
      {Value::time(make_time(1, 0, 59, 0, 3600)),
       "datetime.time(1, 0, 59, tzinfo=datetime.timezone(datetime.timedelta(seconds=3600)))"},
      {Value::timedelta(TimeDelta{0, 0}), "datetime.timedelta(0)"},
      {Value::timedelta(TimeDelta{86400, 0}), "datetime.timedelta(days=1)"},
      {Value::timedelta(TimeDelta{-1, 0}), "datetime.timedelta(days=-1, seconds=86399)"},
      {Value::timedelta(TimeDelta{0, 5}), "datetime.timedelta(microseconds=5)"},
      {Value::timedelta(TimeDelta{-86400, 5}), "datetime.timedelta(days=-1, microseconds=5)"},
      {Value::timedelta(TimeDelta{3, 5}), "datetime.timedelta(seconds=3, microseconds=5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(python_repr(c.value), c.expected);

  // Shows the suffix on its own: it is empty for a naive value, and -45 seconds normalises to
  // days=-1, seconds=86355 (86400 - 45).
  EXPECT_EQ(tzinfo_repr_suffix(std::nullopt), "");
  EXPECT_EQ(tzinfo_repr_suffix(-45),
            ", tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=86355))");
}

// A list and a one-key dict alternating 100,000 levels deep: rendering must not
// recurse natively, and each level's closing text must come after its child.
TEST(PythonReprTest, DeepValueRendersIteratively) {
  // The value is built from the inside out: level 0 wraps the 7 in a list. The outermost level is
  // therefore kDepth - 1, which is odd and so a dict.
  constexpr size_t kDepth = 100000;
  Interner interner;
  Value value = Value::integer(7);
  for (size_t level = 0; level < kDepth; ++level) {
    if (level % 2 == 0) {
      value = list_of(items(std::move(value), Value::null()));
    } else {
      std::vector<ObjectEntry> entry;
      entry.push_back({ObjectKey::str(interner.intern("k")), std::move(value)});
      value = Value::object(Object::from_pairs(std::move(entry)));
    }
  }
  std::string expected;
  // Openers are appended outermost first by counting levels down. Closers are appended innermost
  // first by counting up, so level 0's ", None]" directly follows the 7.
  for (size_t level = kDepth; level-- > 0;) expected += level % 2 == 0 ? "[" : "{'k': ";
  expected += "7";
  for (size_t level = 0; level < kDepth; ++level) expected += level % 2 == 0 ? ", None]" : "}";
  // EXPECT_TRUE on == keeps a failure from printing two strings of several hundred kilobytes each,
  // which EXPECT_EQ would do.
  EXPECT_TRUE(python_repr(value) == expected);
}

// Builds the value a vector line describes (see tools/gen_repr_vectors.py).
Value decode_vector_value(const Value& json, Interner& interner) {
  // A non-object JSON value stands for itself. For an object, only its first entry is read: the
  // str key is the tag, and the value is a body addressed by position.
  if (json.kind() != Value::Kind::Object) return json.clone();
  const ObjectEntry& tagged = json.as_object().entries()[0];
  const std::string_view tag = tagged.key.str_view();
  const Value& body = tagged.value;
  // field reads a non-negative integer at position i. offset also accepts a negative integer, and
  // null for a naive value.
  auto field = [&](size_t i) { return body.items()[i].as_pos_int(); };
  auto offset = [&](size_t i) -> std::optional<int32_t> {
    const Value& v = body.items()[i];
    if (v.kind() == Value::Kind::Null) return std::nullopt;
    return static_cast<int32_t>(v.number_kind() == Value::NumberKind::NegInt ? v.as_neg_int()
                                                                             : v.as_pos_int());
  };
  // Decodes every body item recursively, in order, for the container tags.
  auto children = [&] {
    std::vector<Value> out;
    for (const Value& item : body.items()) out.push_back(decode_vector_value(item, interner));
    return out;
  };
  // Floats travel as the hex text of their 64-bit pattern, so every bit survives the trip through
  // JSON, including the sign of zero. stoull in base 16 reads the text, and bit_cast rebuilds the
  // double.
  if (tag == "float") {
    return Value::from_f64(
        std::bit_cast<double>(std::stoull(std::string(body.as_string()), nullptr, 16)));
  }
  if (tag == "list") return list_of(children());
  if (tag == "tuple") return tuple_of(children());
  if (tag == "set") return Value::set(SetItems::make(children()));
  if (tag == "frozenset") return Value::frozenset(SetItems::make(children()));
  // A dict body is a list of key/value pairs. A key that is a JSON string becomes a str key; any
  // other key is decoded and used through ObjectKey::other.
  if (tag == "dict") {
    std::vector<ObjectEntry> entries;
    for (const Value& pair : body.items()) {
      const Value& key = pair.items()[0];
      entries.push_back({key.kind() == Value::Kind::String
                             ? ObjectKey::str(interner.intern(key.as_string()))
                             : ObjectKey::other(decode_vector_value(key, interner)),
                         decode_vector_value(pair.items()[1], interner)});
    }
    return Value::object(Object::from_pairs(std::move(entries)));
  }
  if (tag == "date") {
    return Value::date(Date{static_cast<int32_t>(field(0)), static_cast<uint8_t>(field(1)),
                            static_cast<uint8_t>(field(2))});
  }
  if (tag == "datetime") {
    DateTime dt;
    dt.year = static_cast<int32_t>(field(0));
    dt.month = static_cast<uint8_t>(field(1));
    dt.day = static_cast<uint8_t>(field(2));
    dt.hour = static_cast<uint8_t>(field(3));
    dt.minute = static_cast<uint8_t>(field(4));
    dt.second = static_cast<uint8_t>(field(5));
    dt.microsecond = static_cast<uint32_t>(field(6));
    dt.offset = offset(7);
    return Value::datetime(dt);
  }
  if (tag == "time") {
    return Value::time(make_time(static_cast<unsigned>(field(0)), static_cast<unsigned>(field(1)),
                                 static_cast<unsigned>(field(2)), static_cast<uint32_t>(field(3)),
                                 offset(4)));
  }
  // A duration's seconds may be negative, so the first field is read with its sign; the
  // microseconds are the second field.
  if (tag == "timedelta") {
    const Value& seconds = body.items()[0];
    return Value::timedelta(TimeDelta{seconds.number_kind() == Value::NumberKind::NegInt
                                          ? seconds.as_neg_int()
                                          : static_cast<int64_t>(seconds.as_pos_int()),
                                      static_cast<uint32_t>(field(1))});
  }
  // An unknown tag fails the test, but a value is still returned so the remaining lines are
  // checked.
  ADD_FAILURE() << "unknown tag " << tag;
  return Value::null();
}

// Cases produced by tools/gen_repr_vectors.py with Python's repr() as the oracle.
TEST(PythonReprTest, MatchesPythonOnGeneratedVectors) {
  // The file holds one JSON object per line, each with a "value" and a "repr" member.
  std::ifstream file(VELMORA_TEST_DATA_DIR "/repr_vectors.jsonl");
  ASSERT_TRUE(file) << "missing repr_vectors.jsonl";
  Interner interner;
  std::string line;
  bool read_any = false;
  while (std::getline(file, line)) {
    read_any = true;
    auto parsed = parse_json(line);
    ASSERT_TRUE(parsed.ok()) << line;
    const Object& object = parsed.value().as_object();
    const std::string_view expected = object.get_str("repr")->as_string();
    const Value value = decode_vector_value(*object.get_str("value"), interner);
    // Floats and strings go to their dedicated functions, and every other value goes through
    // python_repr.
    if (value.is_float()) {
      EXPECT_EQ(python_float_repr(value.as_f64()), expected) << line;
    } else if (value.kind() == Value::Kind::String) {
      EXPECT_EQ(python_repr_str(value.as_string()), expected) << line;
    } else {
      EXPECT_EQ(python_repr(value), expected) << line;
    }
  }
  // An empty file would pass every check in the loop, so at least one line must have been read.
  EXPECT_TRUE(read_any);
}

}  // namespace
}  // namespace tavrin
