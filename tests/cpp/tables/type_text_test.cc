// The text of column types and the quoted form of names.
#include "tables/type_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arrow/api.h"
#include "arrow/util/key_value_metadata.h"
#include "tables/quoted_name.h"

namespace tavrin::tables {
namespace {

using arrow::field;

// Checks two renderers: quoted_name, which wraps a name in double quotes and escapes what would be
// invisible or could merge with a neighbour, and type_text, which turns an Arrow DataType into one
// line of text. Nested types render their children through the same rules: fields are named with
// quoted_name, only non-nullable fields are marked, and field metadata is listed sorted by key.
// Each check compares the whole text, so any change to spacing, unit symbols or quoting fails.
TEST(QuotedNameTest, EscapesWhatWouldBeInvisibleOrMerge) {
  EXPECT_EQ(quoted_name("price"), R"("price")");
  // Only the double quote and the backslash get a backslash before them.
  EXPECT_EQ(quoted_name("a \"b\" \\c"), R"("a \"b\" \\c")");
  // The explicit length of 8 keeps the trailing NUL, which the C-string constructor would drop;
  // tab, CR, LF and NUL take their short escapes.
  EXPECT_EQ(quoted_name(std::string("t\tr\rn\nz\0", 8)), R"("t\tr\rn\nz\0")");
  EXPECT_EQ(quoted_name("\x7f"), R"("\u{7f}")");
  EXPECT_EQ(quoted_name("a\u00a0b"), R"("a\u{a0}b")");          // a no-break space: Zs
  EXPECT_EQ(quoted_name("x\u200by"), R"("x\u{200b}y")");        // zero width space: Cf
  EXPECT_EQ(quoted_name("e\u0301"), R"("e\u{301}")");           // combining acute: Mn
  EXPECT_EQ(quoted_name("\u0bbe"), R"("\u{bbe}")");             // Other_Grapheme_Extend (Mc)
  EXPECT_EQ(quoted_name("\u200c"), R"("\u{200c}")");            // ZWNJ: Cf and grapheme-extending
  // Visible non-ASCII letters and ideographs, like the emoji below, pass through unescaped.
  EXPECT_EQ(quoted_name("caf\u00e9 \u6771\u4eac"), "\"caf\u00e9 \u6771\u4eac\"");
  EXPECT_EQ(quoted_name("\U0001f600"), "\"\U0001f600\"");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, and that replacement is then escaped.
  EXPECT_EQ(quoted_name("\xff"), R"("\u{fffd}")");              // not UTF-8
}

TEST(TypeTextTest, PlainAndParametricTypes) {
  // Time units render as s, ms, µs and ns, and a time zone, when present, follows in quotes.
  // Decimals show precision, then scale, even when the scale is negative.
  EXPECT_EQ(type_text(*arrow::int64()), "Int64");
  EXPECT_EQ(type_text(*arrow::large_utf8()), "LargeUtf8");
  EXPECT_EQ(type_text(*arrow::float16()), "Float16");
  EXPECT_EQ(type_text(*arrow::null()), "Null");
  EXPECT_EQ(type_text(*arrow::binary_view()), "BinaryView");
  EXPECT_EQ(type_text(*arrow::timestamp(arrow::TimeUnit::MICRO, "UTC")), "Timestamp(µs, \"UTC\")");
  EXPECT_EQ(type_text(*arrow::timestamp(arrow::TimeUnit::NANO)), "Timestamp(ns)");
  EXPECT_EQ(type_text(*arrow::time32(arrow::TimeUnit::MILLI)), "Time32(ms)");
  EXPECT_EQ(type_text(*arrow::time64(arrow::TimeUnit::NANO)), "Time64(ns)");
  EXPECT_EQ(type_text(*arrow::duration(arrow::TimeUnit::SECOND)), "Duration(s)");
  EXPECT_EQ(type_text(*arrow::month_interval()), "Interval(YearMonth)");
  EXPECT_EQ(type_text(*arrow::day_time_interval()), "Interval(DayTime)");
  EXPECT_EQ(type_text(*arrow::month_day_nano_interval()), "Interval(MonthDayNano)");
  EXPECT_EQ(type_text(*arrow::fixed_size_binary(16)), "FixedSizeBinary(16)");
  EXPECT_EQ(type_text(*arrow::decimal128(18, 4)), "Decimal128(18, 4)");
  EXPECT_EQ(type_text(*arrow::decimal32(5, -2)), "Decimal32(5, -2)");
  EXPECT_EQ(type_text(*arrow::dictionary(arrow::int32(), arrow::utf8())), "Dictionary(Int32, Utf8)");
}

TEST(TypeTextTest, NestedTypes) {
  EXPECT_EQ(type_text(*arrow::list(arrow::int32())), "List(Int32)");
  // A child named element is shown with its name and nullability; the child of
  // arrow::list(int32()) has Arrow's default name and is nullable, so neither appears.
  EXPECT_EQ(type_text(*arrow::list(field("element", arrow::utf8(), false))),
            "List(non-null Utf8, field: 'element')");
  EXPECT_EQ(type_text(*arrow::large_list(arrow::struct_(
                {field("a", arrow::int64()), field("b", arrow::utf8(), false)}))),
            "LargeList(Struct(\"a\": Int64, \"b\": non-null Utf8))");
  EXPECT_EQ(type_text(*arrow::map(arrow::utf8(), arrow::int64())),
            "Map(\"entries\": non-null Struct(\"key\": non-null Utf8, \"value\": Int64), unsorted)");
  EXPECT_EQ(type_text(*arrow::fixed_size_list(arrow::float32(), 3)), "FixedSizeList(3 x Float32)");
  EXPECT_EQ(type_text(*arrow::list_view(arrow::int8())), "ListView(Int8)");
  EXPECT_EQ(type_text(*arrow::struct_({})), "Struct()");
  // Union members are prefixed by their type codes, here 0 and 5, rather than by their positions;
  // an empty union shows only its mode.
  EXPECT_EQ(type_text(*arrow::sparse_union({field("i", arrow::int32()), field("s", arrow::utf8())}, {0, 5})),
            "Union(Sparse, 0: (\"i\": Int32), 5: (\"s\": Utf8))");
  EXPECT_EQ(type_text(*arrow::dense_union(arrow::FieldVector{})), "Union(Dense)");
  EXPECT_EQ(type_text(*arrow::run_end_encoded(arrow::int32(), arrow::utf8())),
            "RunEndEncoded(\"run_ends\": non-null Int32, \"values\": Utf8)");
  // Keys are given as z then a but are expected as a first, so metadata is sorted by key, and
  // values take the same escapes as names.
  const auto metadata = arrow::key_value_metadata({"z", "a"}, {"last", "fir\"st"});
  EXPECT_EQ(type_text(*arrow::struct_({field("c", arrow::int8(), true, metadata)})),
            "Struct(\"c\": Int8, metadata: {\"a\": \"fir\\\"st\", \"z\": \"last\"})");
  // The child keeps the default name, which stays hidden, but its metadata is still shown.
  EXPECT_EQ(type_text(*arrow::list(field("item", arrow::int8(), true, metadata))),
            "List(Int8, metadata: {\"a\": \"fir\\\"st\", \"z\": \"last\"})");
}

}  // namespace
}  // namespace tavrin::tables
