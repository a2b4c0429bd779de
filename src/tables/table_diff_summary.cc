// The renderings of a table diff's result that the binding stores once: the
// summary counts, the schema changes as a record batch, and both as JSON.
#include <algorithm>

#include "arrow/api.h"
#include "core/json/json_writer.h"
#include "core/text/number_text.h"
#include "tables/column_builders.h"
#include "tables/table_diff.h"

namespace tavrin::tables {
namespace {

// Scans every schema change once per call, so summary walks the list three times.
uint64_t count_of(const TableDiff& diff, SchemaChange::Kind kind) {
  return static_cast<uint64_t>(
      std::count_if(diff.schema.begin(), diff.schema.end(),
                    [kind](const auto& change) { return change.change == kind; }));
}

// An absent text becomes the bare JSON null rather than an empty string, matching the nullable
// type columns of schema_record_batch.
void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    tavrin::append_json_string(out, *text);
  } else {
    out += "null";
  }
}

void append_optional_bool(std::string& out, std::optional<bool> flag) {
  // The nested conditional checks for absence first, and only then dereferences the flag to choose
  // true or false.
  out += !flag ? "null" : *flag ? "true" : "false";
}

}  // namespace

std::array<SummaryCount, 9> summary(const TableDiff& diff) {
  const RowDiff& rows = diff.rows;
  // to_json emits the counts in exactly this order, so reordering entries changes its output, and
  // the array's size must stay at 9 to match the return type.
  return {{
      {"columns_added", count_of(diff, SchemaChange::Kind::Added)},
      {"columns_removed", count_of(diff, SchemaChange::Kind::Removed)},
      {"columns_type_changed", count_of(diff, SchemaChange::Kind::TypeChanged)},
      {"rows_added", rows.rows_added_count},
      {"rows_removed", rows.rows_removed_count},
      {"rows_changed", rows.rows_changed_count},
      {"duplicate_keys", rows.duplicate_keys_count},
      {"null_keys", rows.null_keys_count},
      {"cells_changed", rows.cells_changed_count},
  }};
}

Result<std::shared_ptr<arrow::RecordBatch>, std::string> schema_record_batch(
    const TableDiff& diff) {
  arrow::StringBuilder column;
  arrow::StringBuilder change;
  arrow::StringBuilder left_type;
  arrow::StringBuilder right_type;
  arrow::BooleanBuilder left_nullable;
  arrow::BooleanBuilder right_nullable;
  // One status is threaded through each append so that a later append runs only while the earlier
  // ones succeeded; the first failure ends the loop with its text.
  arrow::Status status;
  for (const SchemaChange& entry : diff.schema) {
    if (status.ok()) status = column.Append(entry.column);
    if (status.ok()) status = change.Append(std::string(kind_text(entry.change)));
    if (status.ok()) status = append_or_null(left_type, entry.left_type);
    if (status.ok()) status = append_or_null(right_type, entry.right_type);
    if (status.ok()) status = append_or_null(left_nullable, entry.left_nullable);
    if (status.ok()) status = append_or_null(right_nullable, entry.right_nullable);
    if (!status.ok()) return make_err(status.ToString());
  }
  // With no schema changes the loop never runs, and the result is a valid batch of zero rows.
  std::vector<std::shared_ptr<arrow::Array>> columns;
  // The builders go in the same order as the fields of the schema below; swapping either list
  // pairs columns with the wrong names or types.
  if (status = finish_columns(
          {&column, &change, &left_type, &right_type, &left_nullable, &right_nullable}, columns);
      !status.ok()) {
    return make_err(status.ToString());
  }
  auto schema = arrow::schema({
      arrow::field("column", arrow::utf8(), /*nullable=*/false),
      arrow::field("change", arrow::utf8(), /*nullable=*/false),
      arrow::field("left_type", arrow::utf8(), /*nullable=*/true),
      arrow::field("right_type", arrow::utf8(), /*nullable=*/true),
      arrow::field("left_nullable", arrow::boolean(), /*nullable=*/true),
      arrow::field("right_nullable", arrow::boolean(), /*nullable=*/true),
  });
  // Each entry appends exactly one value to every builder, so every column has diff.schema.size()
  // rows.
  auto batch = arrow::RecordBatch::Make(std::move(schema), static_cast<int64_t>(diff.schema.size()),
                                        std::move(columns));
  // Any mismatch between the finished arrays and the declared schema comes back as error text
  // instead of a batch.
  if (status = batch->ValidateFull(); !status.ok()) return make_err(status.ToString());
  return batch;
}

std::string to_json(const TableDiff& diff) {
  // The result has the shape {"schema":[{...},...],"summary":{"columns_added":0,...}}.
  std::string out = R"({"schema":[)";
  bool first = true;
  for (const SchemaChange& change : diff.schema) {
    // A comma goes before every element except the first, so an empty schema list stays as [].
    if (!first) out += ',';
    first = false;
    out += R"({"column":)";
    tavrin::append_json_string(out, change.column);
    out += R"(,"change":")";
    out += kind_text(change.change);
    out += R"(","left_type":)";
    append_optional_string(out, change.left_type);
    out += R"(,"right_type":)";
    append_optional_string(out, change.right_type);
    out += R"(,"left_nullable":)";
    append_optional_bool(out, change.left_nullable);
    out += R"(,"right_nullable":)";
    append_optional_bool(out, change.right_nullable);
    out += '}';
  }
  out += R"(],"summary":{)";
  first = true;
  for (const SummaryCount& count : summary(diff)) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += count.name;
    out += "\":";
    // The counts are written unquoted, as JSON numbers.
    tavrin::append_decimal(out, count.value);
  }
  // One brace closes the summary object and the other closes the outer object.
  out += "}}";
  return out;
}

}  // namespace tavrin::tables
