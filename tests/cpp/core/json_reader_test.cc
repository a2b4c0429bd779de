/*
 * Tests the two JSON readers: parse_json, which builds an owned Value tree, and
 * parse_json_document, which builds a document whose root may share storage with that document.
 * The tests hold the document reader to the owned one by comparing their trees, their written text
 * and their error messages. They also pin number kinds, error positions, the nesting limit,
 * sharing of key storage, and how a requested cancellation stops either read. Most expectations
 * pass through to_json_string, so they also rest on the writer's output.
 */
#include "core/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/cancellation.h"
#include "core/json/json_writer.h"

namespace tavrin {
namespace {

// A failed parse fails the test here, yet an empty Value is still returned, so the caller's own
// expectation runs and reports too.
Value read(std::string_view text) {
  auto result = parse_json(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message());
  return result.ok() ? std::move(result).value() : Value();
}

// A text that parses yields "accepted", so a test expecting an error message fails with a readable
// mismatch; the document tests also use this to get the owned reader's message.
std::string error_of(std::string_view text) {
  auto result = parse_json(text);
  return result.ok() ? "accepted" : result.error().message();
}

TEST(JsonReaderTest, RoundTripsThroughTheWriter) {
  // Each pair is an input and what the writer makes of it. Integers one past 18446744073709551615
  // or one below -9223372036854775808 fall back to floats. An underflowing exponent gives a signed
  // zero rather than an error, as does a zero mantissa with a huge exponent. A repeated key keeps
  // its last value. The escape \/ is written back as a plain slash.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {" [1, -2, 2.50, true, false, null, \"x\"] ", R"([1,-2,2.5,true,false,null,"x"])"},
      {"-0", "-0.0"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1E2", "100.0"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e99999999999", "0.0"},
      {"1e-99999999999", "0.0"},
      {"[\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"]",
       "[\"\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\\n\\r\\t\\\"\\\\\"]"},
      {R"({"":{"":[]}})", R"({"":{"":[]}})"},
      {"\"\x7f\"", "\"\x7f\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(to_json_string(read(text)), written);
}

// An integer cannot carry a negative zero, so -0 is read as a Float with its sign bit set. The
// last value lies just under the smallest normal double and must be read exactly.
TEST(JsonReaderTest, NumberRepresentations) {
  EXPECT_EQ(read("0").number_kind(), Value::NumberKind::PosInt);
  EXPECT_EQ(read("-1").number_kind(), Value::NumberKind::NegInt);
  EXPECT_EQ(read("-0").number_kind(), Value::NumberKind::Float);
  EXPECT_TRUE(std::signbit(read("-0").as_f64()));
  EXPECT_EQ(read("1.0").number_kind(), Value::NumberKind::Float);
  EXPECT_EQ(read("0.1").as_f64(), 0.1);
  EXPECT_EQ(read("2.2250738585072011e-308").as_f64(), 2.2250738585072011e-308);
}

TEST(JsonReaderTest, ReportsTheFaultAndItsPosition) {
  EXPECT_EQ(error_of("[1, 2] x"), "trailing characters at line 1 column 8");
  EXPECT_EQ(error_of(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(error_of("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(error_of("1e9999999999"), "number out of range at line 1 column 12");
  EXPECT_EQ(error_of("\"\\ud800x\""), "unexpected end of hex escape at line 1 column 8");
  EXPECT_EQ(error_of("\"\\ud800\\u0041\""),
            "lone leading surrogate in hex escape at line 1 column 13");
  EXPECT_EQ(error_of("\"\\udc00\""), "lone leading surrogate in hex escape at line 1 column 7");
  EXPECT_EQ(error_of("{\"a\":1}\n\n \x01"), "trailing characters at line 3 column 2");
}

// The 128th bracket is where the error is raised, so the unclosed run of 100000 reports the same
// column as the balanced one.
TEST(JsonReaderTest, NestingIsLimitedTo127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(to_json_string(read(ok)), ok);
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

// The owned reader also makes equal keys within one parse share one string allocation.
TEST(JsonReaderTest, KeysOfOneDocumentShareStorage) {
  const Value doc = read(R"([{"name":1},{"name":2}])");
  const auto& first = doc.items()[0].as_object().entries()[0].key;
  const auto& second = doc.items()[1].as_object().entries()[0].key;
  EXPECT_TRUE(first.same_str_allocation(second));
}

// A document with long strings, repeated keys, a duplicate key and nesting:
// everything the arena and the borrowed keys take part in.
constexpr const char* kMixedDocument =
    R"({"records":[{"name":"a string longer than fourteen bytes","tags":["x","y"]},)"
    R"({"name":"another long string value here","tags":[],"name":"the last one wins"}],)"
    R"("empty":{},"n":-12.5})";

TEST(JsonDocumentTest, ReadsTheSameTreeAsOwnedParsing) {
  auto document = parse_json_document(kMixedDocument);
  ASSERT_TRUE(document.ok());
  EXPECT_TRUE(document.value().root() == read(kMixedDocument));
  EXPECT_EQ(to_json_string(document.value().root()), to_json_string(read(kMixedDocument)));
}

// The inner loop checks both directions: every key spelled "a" shares first_a's allocation, the
// escaped one included, and keys that only start with or resemble it, such as "ab" and "b\n",
// never do. The only record whose value is an object is the fourth, and its first key is "a".
TEST(JsonDocumentTest, RepeatedKeysShareOneStringWhereverTheyStand) {
  // Records of one shape, one in another order, a key that recurs at another
  // depth, a member that holds a container, a key that another extends, keys
  // written with escapes, a key that needs escaping, a repeated key, and
  // shapes that come back.
  const char* text =
      R"([{"a":1,"b":2},{"a":3,"b":4},{"b":5,"a":6},{"a":{"a":7,"ab":[]}},{"ab":8,"a":9},)"
      R"({"\u0061":10,"b\n":11},{"a":12,"b\n":13},{"a":14,"b":15},{"a":16,"b\"":17},)"
      R"({"b":18,"a":19,"b":20},{"b":21,"a":22},{"b":23,"a":24},{"a":25,"b":26,"c":27}])";
  auto document = parse_json_document(text);
  ASSERT_TRUE(document.ok());
  const Value& root = document.value().root();
  EXPECT_TRUE(root == read(text));
  const ObjectKey& first_a = root.items()[0].as_object().entries()[0].key;
  ASSERT_EQ(first_a.str_view(), "a");
  for (const Value& record : root.items()) {
    for (const ObjectEntry& entry : record.as_object().entries()) {
      EXPECT_EQ(entry.key.str_view() == "a", entry.key.same_str_allocation(first_a));
      if (entry.value.kind() == Value::Kind::Object) {
        const ObjectKey& inner = entry.value.as_object().entries()[0].key;
        EXPECT_TRUE(inner.same_str_allocation(first_a));
      }
    }
  }
}

// The document is destroyed at the end of the inner block, so the write below reads only what
// clone copied.
TEST(JsonDocumentTest, CopiesOutliveTheDocument) {
  Value copy;
  {
    auto document = parse_json_document(kMixedDocument);
    ASSERT_TRUE(document.ok());
    copy = document.value().root().clone();
  }
  // Under the address sanitizer, any storage still shared with the freed
  // document would be caught here.
  EXPECT_EQ(to_json_string(copy), to_json_string(read(kMixedDocument)));
}

// The three texts are unfinished, hold a trailing comma, and lack a colon.
TEST(JsonDocumentTest, FailsWithTheSameErrorAsOwnedParsing) {
  const char* texts[] = {R"({"a":["long string in an unfinished list", {"k":1})", "[1,2,]",
                         "{\"a\" 1}"};
  for (const char* text : texts) {
    auto document = parse_json_document(text);
    ASSERT_FALSE(document.ok()) << text;
    EXPECT_EQ(document.error().message(), error_of(text));
  }
}

// The four members at the end all repeat earlier keys ("key 7", "key 2500", the escaped "key 2600"
// and "key 0"), so the size stays at 3000.
TEST(JsonDocumentTest, ObjectsOfThousandsOfMembersReadAsOwnedParsingReadsThem) {
  // Keys past the first thousand members are stored as they come rather than
  // interned: repeated keys there (one repeating an early key, one a late
  // key, one written with an escape) must still collapse to their last value,
  // and a copy must outlive the document.
  std::string text = "{";
  for (int i = 0; i < 3000; ++i) text += "\"key " + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("key 7":"late","key 2500":"later","k\u0065y 2600":"escaped","key 0":{"key 1":1}})";
  Value copy;
  {
    auto document = parse_json_document(text);
    ASSERT_TRUE(document.ok());
    const Value& root = document.value().root();
    EXPECT_TRUE(root == read(text));
    EXPECT_EQ(root.as_object().size(), 3000u);
    EXPECT_EQ(root.as_object().get_str("key 2600")->as_string(), "escaped");
    copy = root.clone();
  }
  EXPECT_EQ(to_json_string(copy), to_json_string(read(text)));
}

// 200000 records make the document's storage grow well past any single chunk, and the last label
// checks that the final one reads back whole.
TEST(JsonDocumentTest, ALargeDocumentSpansManyChunks) {
  std::string text = "[";
  for (int i = 0; i < 200000; ++i) {
    text += i ? "," : "";
    const std::string number = std::to_string(i);
    text += R"({"id":)" + number + R"(,"label":"item number )" + number + "\"}";
  }
  text += "]";
  auto document = parse_json_document(text);
  ASSERT_TRUE(document.ok());
  const auto items = document.value().root().items();
  ASSERT_EQ(items.size(), 200000u);
  EXPECT_EQ(items[199999].as_object().get_str("label")->as_string(), "item number 199999");
}

// Both readers first succeed with the cancellation installed but not yet requested, so the later
// throws come from the request itself. The readers are handed no cancellation, so they find it
// through the scope, and they report it by throwing Cancelled rather than by returning an error.
TEST(JsonDocumentTest, AReadStopsOnceItsCancellationIsRequested) {
  // Megabytes of array elements, and of object members: the reader looks for
  // a cancellation between the values of either as it goes.
  std::string array = "[";
  std::string object = "{";
  for (int i = 0; i < 300000; ++i) {
    const std::string number = std::to_string(i);
    array += number + ",";
    object += "\"" + number + "\":" + number + ",";
  }
  array += "0]";
  object += "\"last\":0}";
  for (const std::string& text : {array, object}) {
    Cancellation cancellation;
    CancellationScope scope(&cancellation);
    EXPECT_TRUE(parse_json_document(text).ok());
    EXPECT_TRUE(parse_json(text).ok());
    cancellation.request();
    EXPECT_THROW((void)parse_json_document(text), Cancelled);
    EXPECT_THROW((void)parse_json(text), Cancelled);
  }
}

}  // namespace
}  // namespace tavrin
