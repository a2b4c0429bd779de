// The table diff driver end to end on small in-memory tables: how rows are
// matched, which cells count as changed and in what order they are reported,
// the duplicate and null keys, every error in its turn, and the renderings of
// the result.
#include "tables/table_diff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "arrow/api.h"
#include "arrow/compute/api.h"
#include "batches_input.h"

namespace tavrin::tables {
namespace {

using testing::array_of;
using testing::batch_of;
using testing::BatchesInput;

// Arrow fields are nullable unless told otherwise, so every test schema built through this helper
// allows nulls in each column.
std::shared_ptr<arrow::Field> nullable(const std::string& name,
                                       const std::shared_ptr<arrow::DataType>& type) {
  return arrow::field(name, type);
}

// A one-batch input.
BatchesInput input_of(const std::shared_ptr<arrow::Schema>& schema,
                      const std::vector<std::string>& columns) {
  // Each text in columns is the JSON-style value list for one column, in schema order.
  return BatchesInput(schema, {batch_of(schema, columns)});
}

// Runs the diff on the given key columns and returns its result. On failure it records a non-fatal
// failure naming the error alternative and returns an empty TableDiff, so the test goes on to its
// own checks.
TableDiff diff_ok(TableInput& left, TableInput& right, std::vector<std::string> key) {
  auto diff = run_table_diff(left, right, TableDiffOptions{std::move(key)});
  if (!diff) {
    ADD_FAILURE() << "diff failed with error kind " << diff.error().index();
    return TableDiff{};
  }
  return std::move(diff).value();
}

// The mirror of diff_ok. It expects the diff to fail and hands back the error. If the diff
// succeeds, it returns an EmptyKey value so the caller still has an error to inspect.
TableDiffError diff_error(TableInput& left, TableInput& right, std::vector<std::string> key) {
  auto diff = run_table_diff(left, right, TableDiffOptions{std::move(key)});
  EXPECT_FALSE(diff.ok());
  return diff ? TableDiffError(EmptyKey{}) : std::move(diff).error();
}

// The expected batch is parsed against the actual batch's own schema, so only values are compared
// here. Tests that care about types or metadata check the schema separately.
void expect_batch(const std::shared_ptr<arrow::RecordBatch>& actual,
                  const std::vector<std::string>& columns) {
  ASSERT_NE(actual, nullptr);
  // ValidateFull checks offsets and buffer contents, not just lengths, so a result that only looks
  // right still fails here.
  ASSERT_TRUE(actual->ValidateFull().ok()) << actual->ValidateFull().ToString();
  const auto expected = batch_of(actual->schema(), columns);
  EXPECT_TRUE(actual->Equals(*expected)) << "actual:\n"
                                         << actual->ToString() << "expected:\n"
                                         << expected->ToString();
}

// The two-column shape shared by most tests: an int64 key "id" and a text value "v".
const auto kIdValue = arrow::schema({nullable("id", arrow::int64()), nullable("v", arrow::utf8())});

// The same rows, including a null value, in a different order on each side must match by key and
// report nothing.
TEST(TableDiffTest, IdenticalTablesAreReadTwiceAndReportNothing) {
  auto left = input_of(kIdValue, {"[1, 2, 3]", R"(["a", "b", null])"});
  auto right = input_of(kIdValue, {"[3, 1, 2]", R"([null, "a", "b"])"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  EXPECT_TRUE(diff.schema.empty());
  EXPECT_EQ(diff.rows.rows_added->num_rows(), 0);
  EXPECT_EQ(diff.rows.rows_removed->num_rows(), 0);
  EXPECT_EQ(diff.rows.cells_changed->num_rows(), 0);
  EXPECT_EQ(diff.rows.duplicate_keys->num_rows(), 0);
  // Each side is opened twice even when nothing differs. The read-failure test depends on these
  // pass counts.
  EXPECT_EQ(left.opens(), 2);
  EXPECT_EQ(right.opens(), 2);
  EXPECT_EQ(to_json(diff),
            R"({"schema":[],"summary":{"columns_added":0,"columns_removed":0,)"
            R"("columns_type_changed":0,"rows_added":0,"rows_removed":0,"rows_changed":0,)"
            R"("duplicate_keys":0,"null_keys":0,"cells_changed":0}})");
  // The schema batch keeps its six columns even with no schema changes.
  auto schema_batch = schema_record_batch(diff);
  ASSERT_TRUE(schema_batch.ok());
  EXPECT_EQ(schema_batch.value()->num_columns(), 6);
  EXPECT_EQ(schema_batch.value()->num_rows(), 0);
}

// Left holds ids 1 to 4 in two batches and right holds 5, 4, 2 and 6. Id 2 is equal on both sides,
// id 4 changes "d" to "D", 1 and 3 are removed, and 5 and 6 are added.
TEST(TableDiffTest, AddedRemovedAndChangedRowsAcrossBatches) {
  auto left = BatchesInput(kIdValue, {batch_of(kIdValue, {"[1, 2]", R"(["a", "b"])"}),
                                      batch_of(kIdValue, {"[3, 4]", R"(["c", "d"])"})});
  auto right = BatchesInput(kIdValue, {batch_of(kIdValue, {"[5]", R"(["e"])"}),
                                       batch_of(kIdValue, {"[4, 2, 6]", R"(["D", "b", null])"})});
  const TableDiff diff = diff_ok(left, right, {"id"});
  // Removed rows come out in left input order across batches: 1 from the first batch, then 3 from
  // the second.
  expect_batch(diff.rows.rows_removed, {"[1, 3]", R"(["a", "c"])"});
  expect_batch(diff.rows.rows_added, {"[5, 6]", R"(["e", null])"});
  // The cells_changed columns are the key columns, then the column name, the left text, the right
  // text and the change kind.
  expect_batch(diff.rows.cells_changed,
               {"[4]", R"(["v"])", R"(["d"])", R"(["D"])", R"(["value_changed"])"});
  EXPECT_EQ(diff.rows.rows_added_count, 2u);
  EXPECT_EQ(diff.rows.rows_removed_count, 2u);
  EXPECT_EQ(diff.rows.rows_changed_count, 1u);
  EXPECT_EQ(diff.rows.cells_changed_count, 1u);
  // Three opens here against two for identical tables: a further pass is made when rows differ.
  EXPECT_EQ(left.opens(), 3);
  EXPECT_EQ(right.opens(), 3);
}

TEST(TableDiffTest, DuplicateKeysAreCountedAndKeptOutOfTheOtherResults) {
  // 7 twice on the left only; 8 twice on the right only; 9 twice on the left and once on the
  // right. The right-only duplicate comes after every key duplicated with rows on the left.
  auto left = input_of(kIdValue, {"[7, 9, 1, 7, 9]", R"(["a", "b", "c", "d", "e"])"});
  auto right = input_of(kIdValue, {"[8, 1, 9, 8]", R"(["f", "c", "g", "h"])"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  // The columns are key, occurrences on the left and occurrences on the right. So 9 shows 2 and 1,
  // and 8 shows 0 and 2.
  expect_batch(diff.rows.duplicate_keys, {"[7, 9, 8]", "[2, 2, 0]", "[0, 1, 2]"});
  // Keys are counted, not rows. Seven rows carry the three duplicated keys, but the count is 3.
  EXPECT_EQ(diff.rows.duplicate_keys_count, 3u);
  // None of the duplicated keys appears as removed, added or changed. Key 1 matches unchanged.
  EXPECT_EQ(diff.rows.rows_removed->num_rows(), 0);
  EXPECT_EQ(diff.rows.rows_added->num_rows(), 0);
  EXPECT_EQ(diff.rows.cells_changed->num_rows(), 0);
}

TEST(TableDiffTest, NullKeysMatchAndAreCountedOnce) {
  const auto schema = arrow::schema({nullable("a", arrow::int64()), nullable("b", arrow::utf8()),
                                     nullable("n", arrow::null()), nullable("v", arrow::int64())});
  auto left = input_of(
      schema, {"[1, 2, null]", R"([null, "x", "y"])", "[null, null, null]", "[10, 20, 30]"});
  auto right = input_of(
      schema, {"[1, 2, null]", R"([null, "x", "y"])", "[null, null, null]", "[11, 20, 30]"});
  // Row (1, null) is in a and b, and row (null, "y") has a null there too. Only these two count as
  // null keys. They are counted once per matched key, giving 2 rather than 4 across both sides.
  const TableDiff diff = diff_ok(left, right, {"a", "b", "n"});
  // The Null-typed key column makes no key one with a null.
  EXPECT_EQ(diff.rows.null_keys_count, 2u);
  // A key with nulls still matches its partner: row 1 pairs up and shows v going from 10 to 11.
  // Each of the three key columns gets its own column in the output.
  expect_batch(diff.rows.cells_changed, {"[1]", "[null]", "[null]", R"(["v"])", R"(["10"])",
                                         R"(["11"])", R"(["value_changed"])"});
}

TEST(TableDiffTest, NullTransitionsAndTypeChanges) {
  const auto left_schema =
      arrow::schema({nullable("id", arrow::int64()), nullable("n", arrow::int64()),
                     nullable("t", arrow::int64()), nullable("f", arrow::int64())});
  const auto right_schema =
      arrow::schema({nullable("id", arrow::int64()), nullable("n", arrow::int64()),
                     nullable("t", arrow::utf8()), nullable("f", arrow::float64())});
  auto left = input_of(left_schema, {"[1, 2, 3]", "[5, null, null]", "[1, 2, 3]", "[3, 4, 5]"});
  auto right = input_of(right_schema,
                        {"[1, 2, 3]", "[null, 5, null]", R"(["1", "2", null])", "[3.0, 4.5, 5.0]"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  // Cells follow the left schema order n, t, f within each row. In t, every non-null pair is
  // type_changed even when the text is equal. Row 3 shows became_null instead, since its right
  // value is null. Int64 against float64 in f compares numbers: 3 against 3.0 is not reported,
  // while 4 against 4.5 is value_changed.
  expect_batch(diff.rows.cells_changed,
               {"[1, 1, 2, 2, 2, 3]", R"(["n", "t", "n", "t", "f", "t"])",
                R"(["5", "1", null, "2", "4", "3"])", R"([null, "1", "5", "2", "4.5", null])",
                R"(["became_null", "type_changed", "became_non_null", "type_changed",
                    "value_changed", "became_null"])"});
  // All three rows changed; row 3 changed only through t becoming null.
  EXPECT_EQ(diff.rows.rows_changed_count, 3u);
}

TEST(TableDiffTest, CellsAreOrderedByKeyTextThenLeftSchemaOrder) {
  const auto schema = arrow::schema({nullable("id", arrow::int64()), nullable("b", arrow::int64()),
                                     nullable("a", arrow::int64())});
  // Left lists 9 before 10, and the columns are named b then a. The order of either side does not
  // decide the output order.
  auto left = input_of(schema, {"[9, 10]", "[1, 1]", "[1, 1]"});
  auto right = input_of(schema, {"[10, 9]", "[2, 2]", "[2, 2]"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  // Keys sort as text, so "10" comes before "9". Within a row, b precedes a as in the left schema,
  // not alphabetically.
  expect_batch(diff.rows.cells_changed,
               {"[10, 10, 9, 9]", R"(["b", "a", "b", "a"])", R"(["1", "1", "1", "1"])",
                R"(["2", "2", "2", "2"])",
                R"(["value_changed", "value_changed", "value_changed", "value_changed"])"});
}

TEST(TableDiffTest, ColumnsOnOneSideAndNestedColumnsAreNotCompared) {
  const auto left_schema =
      arrow::schema({nullable("id", arrow::int64()),
                     nullable("s", arrow::struct_({arrow::field("x", arrow::int64())}))});
  const auto right_schema =
      arrow::schema({nullable("id", arrow::int64()),
                     nullable("s", arrow::struct_({arrow::field("x", arrow::int64())})),
                     nullable("extra", arrow::utf8())});
  auto left = input_of(left_schema, {"[1]", R"([{"x": 1}])"});
  // Struct s changes from {x: 1} to {x: 2} for id 1, yet no cell is reported because nested
  // columns are not compared.
  auto right = input_of(right_schema, {"[1, 2]", R"([{"x": 2}, {"x": 3}])", R"(["e", "f"])"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  EXPECT_EQ(diff.rows.cells_changed->num_rows(), 0);
  EXPECT_EQ(diff.rows.rows_changed_count, 0u);
  // Added rows keep the right schema whole, including the struct and the right-only column.
  EXPECT_TRUE(diff.rows.rows_added->schema()->Equals(*right_schema));
  expect_batch(diff.rows.rows_added, {"[2]", R"([{"x": 3}])", R"(["f"])"});
  // Only "extra" is a schema change. s has the same type on both sides.
  ASSERT_EQ(diff.schema.size(), 1u);
  EXPECT_EQ(diff.schema[0].column, "extra");
}

TEST(TableDiffTest, DictionaryColumnsAreComparedByValueAndKeptEncoded) {
  const auto dict = arrow::dictionary(arrow::int8(), arrow::utf8());
  // The left side is dictionary-encoded and carries schema metadata; the right side is plain text.
  const auto left_schema = arrow::schema({nullable("k", dict), nullable("v", dict)},
                                         arrow::key_value_metadata({"m"}, {"1"}));
  const auto right_schema =
      arrow::schema({nullable("k", arrow::utf8()), nullable("v", arrow::utf8())});
  // Two batches with different dictionaries; the removed rows come from both.
  auto left_batch = [&](const std::string& keys, const std::string& values) {
    auto key_values = array_of(arrow::utf8(), keys);
    auto value_values = array_of(arrow::utf8(), values);
    // The builder's indices and dictionary are re-wrapped under the schema's own dictionary type.
    // Each call builds a dictionary from just the values it is given, so the two batches end up
    // with different dictionaries.
    auto encode = [&](const std::shared_ptr<arrow::Array>& values_array) {
      arrow::StringDictionaryBuilder builder;
      EXPECT_TRUE(builder.AppendArray(*values_array).ok());
      std::shared_ptr<arrow::Array> out;
      EXPECT_TRUE(builder.Finish(&out).ok());
      return arrow::DictionaryArray::FromArrays(
                 dict, static_cast<arrow::DictionaryArray&>(*out).indices(),
                 static_cast<arrow::DictionaryArray&>(*out).dictionary())
          .ValueOrDie();
    };
    // The batch length comes from the key column; both columns have the same length.
    return arrow::RecordBatch::Make(left_schema, key_values->length(),
                                    {encode(key_values), encode(value_values)});
  };
  auto left = BatchesInput(left_schema, {left_batch(R"(["a", "b"])", R"(["x", "y"])"),
                                         left_batch(R"(["c", "d"])", R"(["z", "w"])")});
  auto right = input_of(right_schema, {R"(["b", "d"])", R"(["y", "W"])"});
  // Keys b and d match the right rows by value, even though the left keys are dictionary indices.
  const TableDiff diff = diff_ok(left, right, {"k"});
  // Removed rows keep the left schema exactly, metadata included, so they stay dictionary-encoded.
  EXPECT_TRUE(diff.rows.rows_removed->schema()->Equals(*left_schema, /*check_metadata=*/true));
  ASSERT_EQ(diff.rows.rows_removed->num_rows(), 2);
  // Casting decodes the dictionary, so the removed keys can be compared as text whichever batch's
  // dictionary they came from.
  auto removed_keys = arrow::compute::Cast(*diff.rows.rows_removed->column(0), arrow::utf8());
  ASSERT_TRUE(removed_keys.ok());
  EXPECT_TRUE((*removed_keys)->Equals(*array_of(arrow::utf8(), R"(["a", "c"])")));
  expect_batch(diff.rows.cells_changed,
               {R"(["d"])", R"(["v"])", R"(["w"])", R"(["W"])", R"(["value_changed"])"});
  // The key column in cells_changed holds the decoded text, not the dictionary type.
  EXPECT_TRUE(diff.rows.cells_changed->schema()->field(0)->type()->Equals(*arrow::utf8()));
}

TEST(TableDiffTest, ViewColumnsAreSelectedAndKeptAsViews) {
  // Arrow has no filter or take kernels for view types; the rows still come
  // out, in the input's own types.
  const auto schema =
      arrow::schema({nullable("k", arrow::utf8_view()), nullable("b", arrow::binary_view()),
                     nullable("l", arrow::list(arrow::utf8_view()))});
  auto left = input_of(schema, {R"(["a", "b", "c"])", R"(["01", "02", null])",
                                R"([["x"], null, ["y", "z"]])"});
  auto right = input_of(schema, {R"(["b", "c", "d"])", R"(["02", "03", "04"])",
                                 R"([null, ["y", "z"], ["w"]])"});
  const TableDiff diff = diff_ok(left, right, {"k"});
  EXPECT_TRUE(diff.rows.rows_added->schema()->Equals(*schema));
  expect_batch(diff.rows.rows_added, {R"(["d"])", R"(["04"])", R"([["w"]])"});
  expect_batch(diff.rows.rows_removed, {R"(["a"])", R"(["01"])", R"([["x"]])"});
  // Key b is equal in every column. For key c, the binary column goes from null to the bytes of
  // "03". Binary cells render as hex, so 0x30 0x33 shows as "3033".
  expect_batch(diff.rows.cells_changed, {R"(["c"])", R"(["b"])", "[null]", R"(["3033"])",
                                         R"(["became_non_null"])"});
}

TEST(TableDiffTest, FloatWidthsMeetAtDoubleForRendering) {
  const auto left_schema =
      arrow::schema({nullable("id", arrow::int64()), nullable("x", arrow::float32())});
  const auto right_schema =
      arrow::schema({nullable("id", arrow::int64()), nullable("x", arrow::float64())});
  auto left = input_of(left_schema, {"[1, 2]", "[0.1, 0.5]"});
  auto right = input_of(right_schema, {"[1, 2]", "[0.1, 0.5]"});
  const TableDiff diff = diff_ok(left, right, {"id"});
  // Float32 0.1 widened to double reads 0.10000000149011612, which differs from the double 0.1.
  // The value 0.5 is exact in both widths, so id 2 is not reported.
  expect_batch(diff.rows.cells_changed, {"[1]", R"(["x"])", R"(["0.10000000149011612"])",
                                         R"(["0.1"])", R"(["value_changed"])"});
}

TEST(TableDiffTest, ZonedTimestampsCompareByInstantAndPresenceOfAZone) {
  const auto left_schema =
      arrow::schema({nullable("id", arrow::int64()),
                     nullable("t", arrow::timestamp(arrow::TimeUnit::NANO, "UTC")),
                     nullable("u", arrow::timestamp(arrow::TimeUnit::MILLI, "Europe/Paris"))});
  const auto right_schema =
      arrow::schema({nullable("id", arrow::int64()),
                     nullable("t", arrow::timestamp(arrow::TimeUnit::SECOND, "+01:00")),
                     nullable("u", arrow::timestamp(arrow::TimeUnit::MILLI))});
  auto left = input_of(left_schema, {"[1]", "[3600000000000]", "[0]"});
  auto right = input_of(right_schema, {"[1]", "[3600]", "[0]"});
  // t is 3600 seconds after the epoch on both sides, despite different units and zones, so it is
  // not reported. u holds the same instant, but one side has a zone and the other none, which
  // counts as a type change.
  const TableDiff diff = diff_ok(left, right, {"id"});
  expect_batch(diff.rows.cells_changed,
               {"[1]", R"(["u"])", R"(["1970-01-01T00:00:00[Europe/Paris]"])",
                R"(["1970-01-01T00:00:00"])", R"(["type_changed"])"});
}

// --- Errors, in the order they are checked ---------------------------------

template <typename Kind>
Kind expect_kind(const TableDiffError& error) {
  // On a mismatch this returns a default Kind instead of calling std::get, which would throw
  // std::bad_variant_access. The caller's field checks then fail visibly.
  EXPECT_TRUE(std::holds_alternative<Kind>(error)) << "error kind " << error.index();
  return std::holds_alternative<Kind>(error) ? std::get<Kind>(error) : Kind{};
}

TEST(TableDiffErrorTest, SchemaChecksInTheirOrder) {
  const auto one = arrow::schema({nullable("id", arrow::int64())});
  const auto twice = arrow::schema({nullable("id", arrow::int64()), nullable("id", arrow::utf8())});
  const auto text_id = arrow::schema({nullable("id", arrow::utf8())});
  const auto other = arrow::schema({nullable("x", arrow::int64())});
  auto deep_type = arrow::int64();
  // 130 levels of list nesting, past the reported limit of 128.
  for (int i = 0; i < 130; ++i) deep_type = arrow::list(deep_type);
  const auto deep = arrow::schema({nullable("id", arrow::int64()), nullable("d", deep_type)});

  {
    // No batches are needed: every schema error is raised before any row is read.
    BatchesInput l(one, {}), r(one, {});
    expect_kind<EmptyKey>(diff_error(l, r, {}));
  }
  {
    // Left also has a duplicated "id", but the nesting on the right is reported first.
    BatchesInput l(twice, {}), r(deep, {});
    const auto error = expect_kind<NestingTooDeep>(diff_error(l, r, {"id"}));
    EXPECT_EQ(error.column, "d");
    EXPECT_EQ(error.limit, 128u);
  }
  {
    BatchesInput l(one, {}), r(twice, {});
    const auto error = expect_kind<DuplicateColumn>(diff_error(l, r, {"id"}));
    EXPECT_EQ(error.side, Side::Right);
    EXPECT_EQ(error.column, "id");
  }
  {
    BatchesInput l(other, {}), r(one, {});
    // Left lacks "id" and right lacks "x"; the error names "id" on the left.
    const auto error = expect_kind<KeyColumnMissing>(diff_error(l, r, {"id", "x"}));
    EXPECT_EQ(error.column, "id");
    EXPECT_EQ(error.side, Side::Left);
  }
  {
    BatchesInput l(one, {}), r(other, {});
    const auto error = expect_kind<KeyColumnMissing>(diff_error(l, r, {"id"}));
    EXPECT_EQ(error.side, Side::Right);
  }
  {
    BatchesInput l(one, {}), r(text_id, {});
    EXPECT_EQ(expect_kind<KeyTypeMismatch>(diff_error(l, r, {"id"})).column, "id");
    // Key types are compared without opening either input.
    EXPECT_EQ(l.opens(), 0);
  }
}

TEST(TableDiffErrorTest, UnsupportedColumnsBeforeAnyRowIsRead) {
  const auto ree = arrow::run_end_encoded(arrow::int32(), arrow::int64());
  const auto left = arrow::schema({nullable("id", arrow::int64()), nullable("r", ree)});
  const auto right = arrow::schema({nullable("id", arrow::int64())});
  // The run-end-encoded column is not a key and exists on the left only, yet it is still rejected
  // before any open.
  BatchesInput l(left, {}), r(right, {});
  const auto error = expect_kind<UnsupportedType>(diff_error(l, r, {"id"}));
  EXPECT_EQ(error.column, "r");
  EXPECT_EQ(error.type_text, "RunEndEncoded(\"run_ends\": non-null Int32, \"values\": Int64)");
  EXPECT_EQ(l.opens(), 0);
}

TEST(TableDiffErrorTest, ReadFailuresInEachPass) {
  // Opens 1 to 3 are the three passes this diff makes, since the sides differ: id 1 changes, 2 is
  // removed and 3 is added. Each pass is failed in turn, either on the open itself or on a read
  // after it.
  for (int failing_open = 1; failing_open <= 3; ++failing_open) {
    for (const bool on_open : {true, false}) {
      auto left = input_of(kIdValue, {"[1, 2]", R"(["a", "b"])"});
      auto right = input_of(kIdValue, {"[1, 3]", R"(["A", "c"])"});
      if (on_open) {
        right.fail_open(failing_open);
      } else {
        right.fail_read(failing_open, 0);
      }
      const auto error = expect_kind<Read>(diff_error(left, right, {"id"}));
      EXPECT_EQ(error.message, on_open ? "cannot reopen" : "IOError: disk went away");
      // The driver stops at the first failure and makes no further opens.
      EXPECT_EQ(right.opens(), failing_open);
    }
  }
}

TEST(TableDiffErrorTest, MalformedBatchesAreReadErrors) {
  // Offsets that point past the end of the text buffer.
  const int32_t offsets[] = {0, 2, 100};
  // Buffer::Wrap does not copy, so the offsets array must outlive the batch. It does, within this
  // test.
  auto broken = std::make_shared<arrow::StringArray>(2, arrow::Buffer::Wrap(offsets, 3),
                                                     std::make_shared<arrow::Buffer>("abc"));
  auto ids = array_of(arrow::int64(), "[1, 2]");
  auto left = input_of(kIdValue, {"[1, 2]", R"(["a", "b"])"});
  BatchesInput right(kIdValue, {arrow::RecordBatch::Make(kIdValue, 2, {ids, broken})});
  const auto error = expect_kind<Read>(diff_error(left, right, {"id"}));
  // The malformed offsets surface as a Read error carrying Arrow's Invalid status text.
  EXPECT_NE(error.message.find("Invalid"), std::string::npos) << error.message;

  // A batch whose columns are not those of its input's schema.
  const auto other = arrow::schema({nullable("id", arrow::int64()), nullable("v", arrow::int32())});
  // Column v holds int32 while the input's schema says utf8.
  BatchesInput mismatched(kIdValue, {batch_of(other, {"[1]", "[7]"})});
  EXPECT_EQ(expect_kind<Read>(diff_error(left, mismatched, {"id"})).message,
            "a record batch does not hold the columns of its input's schema");
}

TEST(TableDiffErrorTest, RenderingFailuresNameTheColumn) {
  const auto schema =
      arrow::schema({nullable("id", arrow::int64()), nullable("d", arrow::date32())});
  auto left = input_of(schema, {"[1]", "[0]"});
  // Day 2147483647 cannot be converted to a date when the changed cell is rendered as text. The
  // error names the column, and the message comes through unchanged.
  auto right = input_of(schema, {"[1]", "[2147483647]"});
  const auto error = expect_kind<Render>(diff_error(left, right, {"id"}));
  EXPECT_EQ(error.column, "d");
  EXPECT_EQ(error.message, "Cast error: Failed to convert 2147483647 to temporal for Date32");
}

TEST(TableDiffErrorTest, DecimalsBeyondTheirPrecisionAreMalformed) {
  const auto type = arrow::decimal128(3, 0);
  const auto schema = arrow::schema({nullable("id", arrow::int64()), nullable("d", type)});
  arrow::Decimal128Builder builder(type);
  // The builder accepts the five-digit value even though the type allows three digits. The driver
  // is left to reject it when reading.
  ASSERT_TRUE(builder.Append(arrow::Decimal128(12345)).ok());
  BatchesInput left(schema, {arrow::RecordBatch::Make(
                                schema, 1, {array_of(arrow::int64(), "[1]"), *builder.Finish()})});
  auto right = input_of(schema, {"[1]", R"(["123"])"});
  const auto error = expect_kind<Read>(diff_error(left, right, {"id"}));
  EXPECT_NE(error.message.find("precision"), std::string::npos) << error.message;
}

// --- Renderings of the result ------------------------------------------------

TEST(TableDiffRenderingTest, SchemaChangesAsJsonAndAsABatch) {
  // Built by hand so the renderers are tested apart from any diff run.
  TableDiff diff;
  // The arguments are column, left type, right type, kind, left nullable and right nullable.
  // Absent values render as JSON null, and the schema entries feed the summary's column counts.
  diff.schema = {
      SchemaChange{"a", "Int64", std::nullopt, SchemaChange::Kind::Removed, true, std::nullopt},
      SchemaChange{"c", std::nullopt, "Utf8", SchemaChange::Kind::Added, std::nullopt, false},
  };
  EXPECT_EQ(to_json(diff),
            R"({"schema":[{"column":"a","change":"removed","left_type":"Int64","right_type":null,)"
            R"("left_nullable":true,"right_nullable":null},{"column":"c","change":"added",)"
            R"("left_type":null,"right_type":"Utf8","left_nullable":null,"right_nullable":false}],)"
            R"("summary":{"columns_added":1,"columns_removed":1,"columns_type_changed":0,)"
            R"("rows_added":0,"rows_removed":0,"rows_changed":0,"duplicate_keys":0,"null_keys":0,)"
            R"("cells_changed":0}})");

  diff.schema = {SchemaChange{std::string("q\"\\\n\x01\x7f\xc3\xa9", 8), "Int64", "Utf8",
                              SchemaChange::Kind::TypeChanged, false, true}};
  // The largest uint64 must be printed in full, without wrapping or a sign.
  diff.rows.rows_added_count = 18446744073709551615ULL;
  const std::string json = to_json(diff);
  EXPECT_NE(json.find(R"("column":"q\"\\\n\u0001)"
                      "\x7f\xc3\xa9"
                      R"(","change":"type_changed")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("columns_type_changed":1,"rows_added":18446744073709551615,)"),
            std::string::npos);
  auto batch = schema_record_batch(diff);
  ASSERT_TRUE(batch.ok());
  // These JSON escapes spell the same eight bytes. The schema batch stores the column name raw,
  // with its six columns in the same order as the JSON keys.
  expect_batch(batch.value(), {R"(["q\"\\\n\u0001\u007fé"])", R"(["type_changed"])", R"(["Int64"])",
                               R"(["Utf8"])", "[false]", "[true]"});
}

}  // namespace
}  // namespace tavrin::tables
