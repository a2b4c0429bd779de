// The table engine against the map-based reference of the differential test
// (tests/cpp/tables/table_diff_reference.h) on two small tables decoded from
// the input: which value columns each side has and how it stores text, the
// key, rows with nulls, repeated and null keys, NaN and -0.0, and the cut of
// each side into batches. Every result must match the reference: added,
// removed and duplicated rows, changed cells, counts and schema changes.
//
// Input: four bytes of layout (key shape, the left and right value columns,
// the text types), the left rows, the right rows (each a fresh row or an
// edited copy of a left one), then the batch sizes of each side.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrow/api.h"
#include "batches_input.h"
#include "fuzz_input.h"
#include "table_diff_reference.h"
#include "tables/table_diff.h"

using namespace tavrin::tables;
using namespace tavrin::tables::reference;
using tavrin::fuzz::ByteReader;
using tavrin::fuzz::require;
using tavrin::tables::testing::BatchesInput;

namespace {

constexpr size_t kMaxRows = 48;

std::optional<int64_t> decode_integer(ByteReader& in) {
  const uint8_t choice = in.byte();
  if (choice < 24) return std::nullopt;
  if (choice < 240) return static_cast<int8_t>(in.byte());
  return static_cast<int64_t>(in.word(8));
}

std::optional<std::string> decode_text(ByteReader& in) {
  constexpr const char* kTexts[] = {"k0", "k1", "k2", "t", "", "\xc3\xa9", "k0 ", "a\"b"};
  const uint8_t choice = in.byte();
  if (choice < 24) return std::nullopt;
  return kTexts[choice % std::size(kTexts)];
}

std::optional<double> decode_double(ByteReader& in) {
  const uint8_t choice = in.byte();
  if (choice < 24) return std::nullopt;
  if (choice < 32) return std::nan("");
  if (choice < 36) return -std::nan("");
  if (choice < 40) return -0.0;
  // Quarters the reference renders exactly, integral ones among them.
  return static_cast<double>(static_cast<int8_t>(in.byte())) / 4;
}

std::optional<bool> decode_bool(ByteReader& in) {
  const uint8_t choice = in.byte();
  if (choice < 24) return std::nullopt;
  return (choice & 1) != 0;
}

// A key from a small pool, so that keys repeat on a side and across sides.
std::optional<int64_t> decode_id(ByteReader& in) {
  const uint8_t choice = in.byte();
  if (choice < 16) return std::nullopt;
  if (choice < 240) return choice % 12;
  return static_cast<int64_t>(in.word(8));
}

// Sets one cell of the row (0 to 6: id, name, i, f, s, b, x) afresh.
void decode_cell(ByteReader& in, Row& row, size_t cell) {
  switch (cell) {
    case 0: row.id = decode_id(in); break;
    case 1: row.name = decode_text(in); break;
    case 2: row.i = decode_integer(in); break;
    case 3: row.f = decode_double(in); break;
    case 4: row.s = decode_text(in); break;
    case 5: row.b = decode_bool(in); break;
    default: {
      // x is Float64 on the right, so it stays within the integers a double holds.
      const auto x = decode_integer(in);
      row.x = x ? std::optional<int64_t>(static_cast<int8_t>(*x)) : std::nullopt;
    }
  }
}

Row decode_row(ByteReader& in) {
  Row row;
  for (size_t cell = 0; cell < 7; ++cell) decode_cell(in, row, cell);
  return row;
}

// The rows cut into batches of the decoded sizes, some of them empty; the
// last batch takes whatever rows are left.
BatchesInput input_of(ByteReader& in, const std::vector<Row>& rows, bool right,
                      const Layout& layout) {
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  size_t first = 0;
  for (int cuts = 0; cuts < 8 && first < rows.size(); ++cuts) {
    const size_t count = std::min(rows.size() - first, in.below(12));
    batches.push_back(batch_of(rows, first, count, right, layout));
    first += count;
  }
  if (first < rows.size()) {
    batches.push_back(batch_of(rows, first, rows.size() - first, right, layout));
  }
  return BatchesInput(schema_of(right, layout), std::move(batches));
}

void require_rows(const std::shared_ptr<arrow::RecordBatch>& actual, const std::vector<Row>& rows,
                  const std::vector<size_t>& indices, bool right, const Layout& layout) {
  const auto expected = picked_rows(rows, indices, right, layout);
  // Rows are the same rows when their NaNs are too.
  const auto same_nans = arrow::EqualOptions::Defaults().nans_equal(true);
  require(actual->Equals(*expected, same_nans),
          right ? "the added rows are the reference's" : "the removed rows are the reference's",
          "actual:\n" + actual->ToString() + "expected:\n" + expected->ToString());
}

std::string describe(const std::vector<CellRow>& cells) {
  std::string out;
  for (const auto& [key, column, old_text, new_text, change] : cells) {
    for (const auto& part : key) out.append(part.value_or("null")).append(",");
    out.append(" ").append(column).append(": ").append(old_text.value_or("null"));
    out.append(" -> ").append(new_text.value_or("null")).append(" ").append(change).append("\n");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Layout layout;
  layout.shape = static_cast<KeyShape>(in.below(3));
  layout.left_columns = in.byte() & kAllValueColumns;
  layout.right_columns = in.byte() & kAllValueColumns;
  const uint8_t text_types = in.byte();
  layout.left_s = static_cast<TextType>(text_types % 3);
  layout.right_s = static_cast<TextType>(text_types / 3 % 3);

  std::vector<Row> left;
  for (size_t n = in.below(kMaxRows + 1); n > 0; --n) left.push_back(decode_row(in));
  std::vector<Row> right;
  for (size_t n = in.below(kMaxRows + 1); n > 0; --n) {
    if (left.empty() || in.below(4) == 0) {
      right.push_back(decode_row(in));
      continue;
    }
    Row copy = left[in.below(left.size())];
    for (size_t edits = in.below(3); edits > 0; --edits) decode_cell(in, copy, in.below(7));
    right.push_back(std::move(copy));
  }
  BatchesInput left_input = input_of(in, left, false, layout);
  BatchesInput right_input = input_of(in, right, true, layout);

  auto diff = run_table_diff(left_input, right_input, TableDiffOptions{key_names(layout.shape)});
  require(diff.ok(), "the table diff succeeds",
          "error kind " + std::to_string(diff.ok() ? 0 : diff.error().index()));
  const RowDiff& result = diff.value().rows;
  const Expected expected = reference_diff(left, right, layout);
  const size_t keys = key_names(layout.shape).size();

  require_rows(result.rows_added, right, expected.added, true, layout);
  require_rows(result.rows_removed, left, expected.removed, false, layout);
  require(result.rows_added_count == expected.added.size(), "rows_added counts the added rows");
  require(result.rows_removed_count == expected.removed.size(),
          "rows_removed counts the removed rows");
  require(result.rows_changed_count == expected.changed_rows, "rows_changed is the reference's");
  require(result.null_keys_count == expected.null_keys, "null_keys is the reference's");
  require(duplicate_rows(result, keys) == expected.duplicates,
          "the duplicate keys are the reference's");
  require(result.duplicate_keys_count == expected.duplicates.size(),
          "duplicate_keys counts the duplicate keys");
  const std::vector<CellRow> cells = cell_rows(result, keys);
  require(cells == expected.cells, "the changed cells are the reference's",
          "actual:\n" + describe(cells) + "expected:\n" + describe(expected.cells));
  require(result.cells_changed_count == expected.cells.size(),
          "cells_changed counts the changed cells");

  std::vector<std::pair<std::string, SchemaChange::Kind>> changes;
  for (const SchemaChange& change : diff.value().schema) {
    changes.emplace_back(change.column, change.change);
  }
  require(changes == schema_changes(layout), "the schema changes are the reference's");
  return 0;
}
