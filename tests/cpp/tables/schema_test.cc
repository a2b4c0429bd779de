// The schema checks and the comparison form of column types.
#include "tables/schema.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arrow/api.h"
#include "arrow/util/key_value_metadata.h"

namespace tavrin::tables {
namespace {

using arrow::field;

// Both types pass through normalized_type and are then compared with Arrow's structural Equals, so
// each assertion below holds exactly when the two types share one comparison form.
bool same_type(const std::shared_ptr<arrow::DataType>& a, const std::shared_ptr<arrow::DataType>& b) {
  return normalized_type(a)->Equals(*normalized_type(b));
}

// Wraps Int64 in `levels` list types, so nested_lists(0) is plain Int64 and nested_lists(2) is
// list<list<int64>>.
std::shared_ptr<arrow::DataType> nested_lists(int levels) {
  std::shared_ptr<arrow::DataType> type = arrow::int64();
  for (int i = 0; i < levels; ++i) type = arrow::list(type);
  return type;
}

// Encodings of one logical type compare equal after normalization. These include string widths and
// views, dictionary-encoded strings, list variants and list views, and the names, nullability and
// metadata of child fields inside nested types.
TEST(NormalizedTypeTest, VariantsOfOneTypeAreTheSame) {
  EXPECT_TRUE(same_type(arrow::utf8(), arrow::large_utf8()));
  EXPECT_TRUE(same_type(arrow::utf8(), arrow::utf8_view()));
  EXPECT_TRUE(same_type(arrow::utf8(), arrow::dictionary(arrow::int8(), arrow::utf8())));
  EXPECT_TRUE(same_type(arrow::binary(), arrow::binary_view()));
  // Fixed-size binary stays distinct from binary even though both hold bytes.
  EXPECT_FALSE(same_type(arrow::binary(), arrow::fixed_size_binary(3)));
  EXPECT_FALSE(same_type(arrow::utf8(), arrow::binary()));
  // The element name "element", its non-null flag and the large_utf8 leaf all drop out, so the
  // result matches a default large list of utf8.
  EXPECT_TRUE(same_type(arrow::list(field("element", arrow::large_utf8(), false)),
                        arrow::large_list(arrow::utf8())));
  EXPECT_TRUE(same_type(arrow::list_view(arrow::int32()), arrow::list(arrow::int32())));
  const auto metadata = arrow::key_value_metadata({"a"}, {"x"});
  EXPECT_TRUE(same_type(arrow::struct_({field("a", arrow::int64(), false, metadata)}),
                        arrow::struct_({field("a", arrow::int64())})));
  EXPECT_TRUE(same_type(arrow::fixed_size_list(field("x", arrow::int8(), false), 3),
                        arrow::fixed_size_list(arrow::int8(), 3)));
}

// Differences that change what the values mean stay visible: integer width, timezone, time unit,
// decimal scale, struct field order, list element type and fixed list size.
TEST(NormalizedTypeTest, ChangesOfMeaningAreNot) {
  EXPECT_FALSE(same_type(arrow::int32(), arrow::int64()));
  EXPECT_FALSE(same_type(arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"),
                         arrow::timestamp(arrow::TimeUnit::MICRO)));
  EXPECT_FALSE(same_type(arrow::timestamp(arrow::TimeUnit::MICRO), arrow::timestamp(arrow::TimeUnit::MILLI)));
  EXPECT_FALSE(same_type(arrow::decimal128(10, 2), arrow::decimal128(10, 3)));
  // Struct fields are compared in order, so swapping a and b counts as a different type.
  EXPECT_FALSE(same_type(arrow::struct_({field("a", arrow::int64()), field("b", arrow::int64())}),
                         arrow::struct_({field("b", arrow::int64()), field("a", arrow::int64())})));
  EXPECT_FALSE(same_type(arrow::list(arrow::int32()), arrow::list(arrow::int64())));
  EXPECT_FALSE(same_type(arrow::fixed_size_list(arrow::int8(), 3), arrow::fixed_size_list(arrow::int8(), 4)));
}

// A map normalizes to the same form as a list of structs whose fields are named key and value and
// have the same types.
TEST(NormalizedTypeTest, AListOfKeyValueStructsIsAMap) {
  const auto map = arrow::map(arrow::utf8(), arrow::int64());
  const auto entries = arrow::list(arrow::struct_({field("key", arrow::utf8()), field("value", arrow::int64())}));
  EXPECT_TRUE(same_type(map, entries));
  // A key that may not be null: a list of structs, not a map.
  const auto strict = arrow::list(
      arrow::struct_({field("key", arrow::utf8(), false), field("value", arrow::int64())}));
  EXPECT_FALSE(same_type(map, strict));
  // Map field names and the sorted flag do not count.
  const auto renamed = std::make_shared<arrow::MapType>(
      field("e", arrow::struct_({field("k", arrow::large_utf8(), false), field("v", arrow::int64())}),
            false),
      /*keys_sorted=*/true);
  // This renamed map also has a non-null key, yet it matches. So the key's nullability is ignored
  // only when the type really is a map, not when it is a plain list of structs.
  EXPECT_TRUE(same_type(map, renamed));
  // canonical_map with a utf8_view key gives the same form that normalized_type gives a utf8 map,
  // so it builds the comparison form of a map directly.
  EXPECT_TRUE(normalized_type(map)->Equals(*canonical_map(arrow::utf8_view(), arrow::int64())));
}

// Each list adds one level, so 128 passes and 129 fails. The error names the offending column and
// the limit, and the flat column "a" before it does not trip the check.
TEST(CheckDepthsTest, TypesNestAtMost128Levels) {
  EXPECT_TRUE(check_depths(*arrow::schema({field("ok", nested_lists(128))})).ok());
  const auto too_deep =
      check_depths(*arrow::schema({field("a", arrow::int64()), field("deep", nested_lists(129))}));
  ASSERT_FALSE(too_deep.ok());
  const auto& error = std::get<NestingTooDeep>(too_deep.error());
  EXPECT_EQ(error.column, "deep");
  EXPECT_EQ(error.limit, 128u);
  // Dictionaries, run-end encodings, structs and maps count their levels too.
  std::shared_ptr<arrow::DataType> mixed = arrow::int64();
  // Builds 130 wrappers: a struct on even i and a map from utf8 to the previous type on odd i.
  for (int i = 0; i < 130; ++i) {
    mixed = i % 2 == 0 ? arrow::struct_({field("s", mixed)}) : arrow::map(arrow::utf8(), mixed);
  }
  EXPECT_FALSE(check_depths(*arrow::schema({field("m", mixed)})).ok());
  // The dictionary counts as a level of its own: 127 lists inside it pass and 128 fail, the same
  // bound as 128 bare lists.
  EXPECT_TRUE(check_depths(*arrow::schema({field("d", arrow::dictionary(arrow::int32(), nested_lists(127)))}))
                  .ok());
  EXPECT_FALSE(check_depths(*arrow::schema({field("d", arrow::dictionary(arrow::int32(), nested_lists(128)))}))
                   .ok());
}

// index_by_name indexes one schema's columns by name. A repeated name fails with DuplicateColumn,
// which records the side passed in and the repeated column.
TEST(IndexByNameTest, RefusesARepeatedName) {
  const auto fields = index_by_name(*arrow::schema({field("a", arrow::int64()), field("b", arrow::utf8())}),
                                    Side::Left);
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(fields.value().size(), 2u);
  const auto repeated = index_by_name(
      *arrow::schema({field("x", arrow::int64()), field("x", arrow::utf8())}), Side::Right);
  ASSERT_FALSE(repeated.ok());
  const auto& error = std::get<DuplicateColumn>(repeated.error());
  EXPECT_EQ(error.side, Side::Right);
  EXPECT_EQ(error.column, "x");
}

// compare_schemas lists removed and type-changed columns in left order, then added ones. b is
// absent because utf8 and utf8_view normalize alike, and n is absent because only its nullability
// differs.
TEST(CompareSchemasTest, RemovedAndChangedInLeftOrderThenAdded) {
  const auto left = arrow::schema({field("a", arrow::int32()), field("b", arrow::utf8()),
                                   field("t", arrow::timestamp(arrow::TimeUnit::MICRO, "UTC")),
                                   field("n", arrow::int32(), false)});
  const auto right = arrow::schema({field("c", arrow::large_utf8(), false), field("n", arrow::int32()),
                                    field("b", arrow::utf8_view()),
                                    field("t", arrow::timestamp(arrow::TimeUnit::MICRO))});
  using Kind = SchemaChange::Kind;
  // Each entry holds the name, left type text, right type text, kind, left nullable and right
  // nullable. The side lacking the column gets nullopt.
  const std::vector<SchemaChange> expected{
      {"a", "Int32", std::nullopt, Kind::Removed, true, std::nullopt},
      {"t", "Timestamp(µs, \"UTC\")", "Timestamp(µs)", Kind::TypeChanged, true, true},
      {"c", std::nullopt, "LargeUtf8", Kind::Added, std::nullopt, false},
  };
  EXPECT_EQ(compare_schemas(*left, *right), expected);
  // A schema compared with itself yields no changes.
  EXPECT_TRUE(compare_schemas(*left, *left).empty());
}

// The type texts keep the declared encoding, so the dictionary column prints as Dictionary(Int8,
// Int32) rather than as its value type.
TEST(CompareSchemasTest, ShowsTheDeclaredTypesOfAChange) {
  const auto left = arrow::schema({field("x", arrow::dictionary(arrow::int8(), arrow::int32()))});
  const auto right = arrow::schema({field("x", arrow::int64(), false)});
  const auto changes = compare_schemas(*left, *right);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].left_type, "Dictionary(Int8, Int32)");
  EXPECT_EQ(changes[0].right_type, "Int64");
  EXPECT_EQ(changes[0].right_nullable, false);
}

}  // namespace
}  // namespace tavrin::tables
