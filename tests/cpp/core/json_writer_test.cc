/*
 * Tests to_json_string on values that JSON has no direct form for: tuples and sets become arrays,
 * calendar values become strings, and non-string object keys are named by their Python repr.
 * Escaping is limited to quotes, backslashes and control characters. A final test checks float and
 * string output against vectors generated with Python, and for strings it reads each expected text
 * back.
 */
#include "core/json/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "core/value/interner.h"
#include "core/json/json_reader.h"

#include "value_builders.h"

namespace tavrin {
namespace {

using testing::array_of;

TEST(JsonWriterTest, SequencesAndSetsAreArrays) {
  EXPECT_EQ(to_json_string(Value::tuple(array_of(Value::integer(1), Value::string("x")))),
            R"([1,"x"])");
  std::vector<Value> members;
  members.push_back(Value::integer(3));
  members.push_back(Value::integer(1));
  // The members go in as 3 then 1 and come out as [1,3].
  EXPECT_EQ(to_json_string(Value::frozenset(SetItems::make(std::move(members)))), "[1,3]");
  EXPECT_EQ(to_json_string(Value::list(ValueArray())), "[]");
  EXPECT_EQ(to_json_string(Value::object(Object())), "{}");
}

TEST(JsonWriterTest, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  Builder builder;
  std::vector<std::pair<std::string, Value>> pairs;
  pairs.emplace_back("\xc3\xa9", Value::string("\x1f/\x7f\xe2\x80\xa8"));
  EXPECT_EQ(to_json_string(builder.object(std::move(pairs))),
            "{\"\xc3\xa9\":\"\\u001f/\x7f\xe2\x80\xa8\"}");
}

TEST(JsonWriterTest, CalendarValuesAreStrings) {
  // Offsets are seconds: -3600 writes as -01:00 and 5400 as +01:30. Microseconds appear only when
  // given.
  EXPECT_EQ(to_json_string(testing::datetime(2024, 1, 2, 3, 4, -3600, 5)),
            R"("2024-01-02T03:04:05-01:00")");
  EXPECT_EQ(to_json_string(testing::datetime(2024, 1, 2, 3, 4, 5400, 5, 7)),
            R"("2024-01-02T03:04:05.000007+01:30")");
  EXPECT_EQ(to_json_string(Value::date(Date{999, 1, 2})), R"("0999-01-02")");
  // Half a second below zero is written the Python way, borrowing a whole negative day and
  // counting the rest forward.
  EXPECT_EQ(to_json_string(Value::timedelta(TimeDelta{-1, 500000})),
            R"("-1 day, 23:59:59.500000")");
}

TEST(JsonWriterTest, TupleAndCalendarKeysAreNamedByTheirPythonRepr) {
  std::vector<ObjectEntry> pairs;
  pairs.push_back({ObjectKey::other(Value::tuple(array_of(Value::integer(1), Value::string("a")))),
                   Value::integer(1)});
  pairs.push_back({ObjectKey::other(Value::date(Date{2020, 1, 2})), Value::integer(2)});
  // Only year and offset are set, and the expected key shows the rest defaulting to January 1 at
  // midnight; an offset of 0 is named timezone.utc.
  DateTime dt;
  dt.year = 2020;
  dt.offset = 0;
  pairs.push_back({ObjectKey::other(Value::datetime(dt)), Value::integer(3)});
  EXPECT_EQ(to_json_string(Value::object(Object::from_pairs(std::move(pairs)))),
            R"js({"(1, 'a')":1,"datetime.date(2020, 1, 2)":2,)js"
            R"js("datetime.datetime(2020, 1, 1, 0, 0, tzinfo=datetime.timezone.utc)":3})js");
}

// Cases produced by tools/gen_writer_vectors.py with Python as the oracle.
TEST(JsonWriterTest, MatchesPythonOnGeneratedVectors) {
  // Each line of the file is a JSON object whose "json" member holds the expected text, alongside
  // either "float", the bits in hex, or "string".
  std::ifstream file(VELMORA_TEST_DATA_DIR "/writer_vectors.jsonl");
  ASSERT_TRUE(file) << "missing writer_vectors.jsonl";
  std::string line;
  size_t floats = 0;
  size_t strings = 0;
  while (std::getline(file, line)) {
    auto parsed = parse_json(line);
    ASSERT_TRUE(parsed.ok()) << line;
    const Object& object = parsed.value().as_object();
    const std::string expected(object.get_str("json")->as_string());
    if (const Value* bits = object.get_str("float")) {
      // The hex text is read as a 64-bit pattern and reinterpreted, so each float is tested at its
      // exact bits.
      const double x = std::bit_cast<double>(std::stoull(std::string(bits->as_string()), nullptr, 16));
      EXPECT_EQ(to_json_string(Value::from_f64(x)), expected);
      ++floats;
    } else {
      const Value& text = *object.get_str("string");
      EXPECT_EQ(to_json_string(text), expected);
      auto reread = parse_json(expected);
      ASSERT_TRUE(reread.ok()) << expected;
      EXPECT_TRUE(reread.value() == text);
      ++strings;
    }
  }
  // The lower bounds keep an empty or truncated vector file from passing silently.
  EXPECT_GT(floats, 5000u);
  EXPECT_GT(strings, 1000u);
}

}  // namespace
}  // namespace tavrin
