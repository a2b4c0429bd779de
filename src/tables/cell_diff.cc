/*
 * Builds the cells_changed batch for rows whose key fingerprint is in the changed set. diff_cells
 * reads each side once through collect_changed, which keeps those rows projected as key columns
 * then compared value columns. It then maps each left row to the right row with the same
 * fingerprint, or -1 if there is none. diff_column runs once per compared column, in left-schema
 * order, and appends a CellRecord for every differing cell. The records are stable-sorted by the
 * rank of the row's key text, then by column ordinal. build_cells_changed writes them out, next to
 * the left key cells gathered at each record's row.
 */
#include "tables/cell_diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>

#include "arrow/api.h"
#include "arrow/compute/api.h"
#include "tables/cell_change.h"
#include "tables/cell_render.h"
#include "tables/column_builders.h"
#include "tables/decoded_columns.h"
#include "tables/polling.h"
#include "tables/read_error.h"
#include "tables/result_batches.h"

namespace tavrin::tables {
namespace {

// One changed cell, before the records are put in order.
struct CellRecord {
  // Also serves as the take index into the left changed rows in build_cells_changed and as the
  // index into the key ranks; diff_column returns TooManyChangedRows instead of storing a row
  // above UINT32_MAX.
  uint32_t row;      // in the left changed rows
  // Indexes the ordered column names, so build_cells_changed writes the name of the column at this
  // left-schema rank.
  uint32_t ordinal;  // the column's rank in left-schema order
  CellChange change;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

// The texts of a row's key cells in one string whose byte order is their
// order position by position: a missing text (a null cell) sorts before any
// text, texts by their bytes, a proper prefix first. A missing text is 0x00;
// a text is 0x01, its bytes with 0x00 written as 0x00 0xFF, then 0x00 0x00.
using KeyRendering = std::string;

// Example: the text "a\0" becomes 01 61 00 FF 00 00, and "a" becomes 01 61 00 00. At the fourth
// byte, 00 is below FF, so "a" sorts first, as a proper prefix should.
void append_key_text(KeyRendering& key, std::string_view text) {
  key += '\x01';
  for (const char c : text) {
    key += c;
    if (c == '\0') key += '\xff';
  }
  // The 00 00 terminator sorts below any escaped 00 FF and below any text byte, so a shorter text
  // ends before a longer one continues. Key columns that follow can't change the order the earlier
  // ones set.
  key.append(2, '\0');
}

// A column of Arrow's null type counts as null in every row, checked before IsNull is consulted.
bool is_null_cell(const arrow::Array& array, int64_t row) {
  return array.type_id() == arrow::Type::NA || array.IsNull(row);
}

// The text of a cell: its rendering followed by the column's suffix.
Result<std::string, TableDiffError> rendered(const SideRenderer& renderer,
                                             const PreparedColumn& column, int64_t row,
                                             const std::string& name) {
  std::string text;
  TAVRIN_RETURN_IF_ERROR(renderer.render(row, name, text));
  // The suffix is added only here; key_renderings calls the renderer directly, so key texts carry
  // no suffix.
  text += column.suffix;
  return text;
}

// Whether the cells of a column whose two sides decode to these types change
// type rather than value when they differ.
bool changes_type(const arrow::DataType& left, const arrow::DataType& right) {
  // A different value domain always means a type change. Within one domain, timestamps differ in
  // type only when exactly one side has a time zone.
  if (value_domain(left) != value_domain(right)) return true;
  if (left.id() == arrow::Type::TIMESTAMP && right.id() == arrow::Type::TIMESTAMP) {
    const bool left_zoned = !static_cast<const arrow::TimestampType&>(left).timezone().empty();
    const bool right_zoned = !static_cast<const arrow::TimestampType&>(right).timezone().empty();
    return left_zoned != right_zoned;
  }
  // Intervals of different units never hold equal values.
  return value_domain(left) == 9 && left.id() != right.id();
}

// The key cells of each left changed row as text (no suffix, a null cell
// missing), as the strings that order the records.
Result<std::vector<KeyRendering>, TableDiffError> key_renderings(const arrow::RecordBatch& rows,
                                                                 size_t key_count) {
  // One string per left changed row, grown column by column. Each key column appends to every
  // row's string, so the strings hold the key texts in key-list order.
  std::vector<KeyRendering> renderings(static_cast<size_t>(rows.num_rows()));
  std::string text;
  for (size_t k = 0; k < key_count; ++k) {
    const int index = static_cast<int>(k);
    TAVRIN_ASSIGN_OR_RETURN(const auto column, decoded(rows.column(index)));
    // A column of Arrow's null type gets no renderer; every row takes the single null byte.
    const bool all_missing = column->type_id() == arrow::Type::NA;
    std::optional<SideRenderer> renderer;
    if (!all_missing) {
      // No render target is passed here, unlike the value columns in diff_column.
      TAVRIN_ASSIGN_OR_RETURN(const PreparedColumn prepared, prepare_render(column, nullptr));
      TAVRIN_ASSIGN_OR_RETURN(renderer, SideRenderer::make(prepared.array));
    }
    const std::string& name = rows.schema()->field(index)->name();
    const Cancellation* cancellation = current_cancellation();
    for (int64_t row = 0; row < rows.num_rows(); ++row) {
      // Cancellation is polled with the row index on every row of every key column.
      poll(cancellation, row);
      KeyRendering& key = renderings[static_cast<size_t>(row)];
      // A null key cell is the lone byte 00, which sorts before the 01 that starts any text.
      if (all_missing || column->IsNull(row)) {
        key += '\0';
        continue;
      }
      // One buffer is reused for all rows; clearing it keeps the previous row's text out.
      text.clear();
      TAVRIN_RETURN_IF_ERROR(renderer->render(row, name, text));
      append_key_text(key, text);
    }
  }
  return renderings;
}

// Appends the changed cells of one compared column.
Status<TableDiffError> diff_column(const ChangedRows& left, const ChangedRows& right,
                                   const std::vector<int64_t>& right_row_of, int left_index,
                                   int right_index, uint32_t ordinal, const RowHasher& hasher,
                                   std::vector<CellRecord>& records) {
  // The left field's name is passed to the renderers and to check_distinct_renderings for both
  // sides.
  const std::string& name = left.batch->schema()->field(left_index)->name();
  TAVRIN_ASSIGN_OR_RETURN(const auto old_column, decoded(left.batch->column(left_index)));
  TAVRIN_ASSIGN_OR_RETURN(const auto new_column, decoded(right.batch->column(right_index)));
  const arrow::Array& old_cells = *old_column;
  const arrow::Array& new_cells = *new_column;
  // Decided once for the whole column: every pair of non-null cells that differs gets TypeChanged
  // when this is true, and ValueChanged otherwise.
  const bool type_change = changes_type(*old_cells.type(), *new_cells.type());
  // Equality of two non-null cells is judged by these hashes, not by their rendered text.
  const CellHashes old_hashes(hasher, old_cells);
  const CellHashes new_hashes(hasher, new_cells);
  // The target comes from both sides' types and is given to both prepare_render calls, so old and
  // new values render against the same target.
  const auto target = render_target(*old_cells.type(), *new_cells.type());

  TAVRIN_ASSIGN_OR_RETURN(const PreparedColumn old_prepared, prepare_render(old_column, target));
  TAVRIN_ASSIGN_OR_RETURN(const PreparedColumn new_prepared, prepare_render(new_column, target));
  TAVRIN_ASSIGN_OR_RETURN(const SideRenderer old_renderer, SideRenderer::make(old_prepared.array));
  TAVRIN_ASSIGN_OR_RETURN(const SideRenderer new_renderer, SideRenderer::make(new_prepared.array));

  const auto old_text = [&](int64_t row) {
    return rendered(old_renderer, old_prepared, row, name);
  };
  const auto new_text = [&](int64_t row) {
    return rendered(new_renderer, new_prepared, row, name);
  };

  const Cancellation* cancellation = current_cancellation();
  for (int64_t row = 0; row < left.batch->num_rows(); ++row) {
    poll(cancellation, row);
    // -1 means the right side kept no row with this row's fingerprint, so the row produces no
    // record.
    const int64_t match = right_row_of[static_cast<size_t>(row)];
    if (match < 0) continue;
    const bool old_null = is_null_cell(old_cells, row);
    const bool new_null = is_null_cell(new_cells, match);
    // Null on both sides counts as unchanged.
    if (old_null && new_null) continue;
    // The row is filled in only after the UINT32_MAX check below.
    CellRecord record{0, ordinal, CellChange::ValueChanged, std::nullopt, std::nullopt};
    if (old_null || new_null) {
      // Example: old null and new 5 gives BecameNonNull, with old_value left empty.
      record.change = old_null ? CellChange::BecameNonNull : CellChange::BecameNull;
    } else if (old_hashes.at(row) == new_hashes.at(match)) {
      continue;
    } else {
      record.change = type_change ? CellChange::TypeChanged : CellChange::ValueChanged;
    }
    // Only a non-null side is rendered, so the nullable old_value and new_value columns stay null
    // for the side that is null.
    if (!old_null) {
      TAVRIN_ASSIGN_OR_RETURN(record.old_value, old_text(row));
    }
    if (!new_null) {
      TAVRIN_ASSIGN_OR_RETURN(record.new_value, new_text(match));
    }
    TAVRIN_RETURN_IF_ERROR(
        check_distinct_renderings(record.change, record.old_value, record.new_value, name));
    // Checked only for rows that produce a record. The error reports the whole left row count.
    if (static_cast<uint64_t>(row) > UINT32_MAX) {
      return make_err(TooManyChangedRows{static_cast<uint64_t>(left.batch->num_rows())});
    }
    record.row = static_cast<uint32_t>(row);
    records.push_back(std::move(record));
  }
  return {};
}

// The rank of each left changed row in the order of its key texts; rows whose
// key texts are equal share a rank.
std::vector<size_t> key_ranks(const std::vector<KeyRendering>& renderings) {
  // The indices are sorted by their key strings. A row's rank then rises only where its string is
  // strictly greater than the one before it. Example: strings [b, a, b] sort to the order [1, 0,
  // 2], which gives the ranks [1, 0, 1].
  std::vector<size_t> order(renderings.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // A missing text (nullopt) sorts before any text; texts compare by bytes.
  std::sort(order.begin(), order.end(),
            polling([&](size_t a, size_t b) { return renderings[a] < renderings[b]; }));
  std::vector<size_t> rank(renderings.size());
  size_t current = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && renderings[order[i - 1]] < renderings[order[i]]) ++current;
    rank[order[i]] = current;
  }
  return rank;
}

// Writes one output row per record, in record order. The uint32 row indices are not an output
// column. They are used to gather the left key cells, so a row with several changed cells repeats
// its key values.
Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> build_cells_changed(
    const std::shared_ptr<arrow::Schema>& schema, const DupKeySchema& keys,
    const arrow::RecordBatch& left_rows, const std::vector<CellRecord>& records,
    const std::vector<std::string>& column_names) {
  arrow::UInt32Builder row_builder;
  arrow::StringBuilder column_builder;
  arrow::StringBuilder old_builder;
  arrow::StringBuilder new_builder;
  arrow::StringBuilder change_builder;
  arrow::Status status;
  const Cancellation* cancellation = current_cancellation();
  int64_t appended = 0;
  for (const CellRecord& record : records) {
    poll(cancellation, appended++);
    // Once an append fails, the rest of this record is skipped, and the failure is returned right
    // after.
    if (status.ok()) status = row_builder.Append(record.row);
    if (status.ok()) status = column_builder.Append(column_names[record.ordinal]);
    if (status.ok()) status = append_or_null(old_builder, record.old_value);
    if (status.ok()) status = append_or_null(new_builder, record.new_value);
    if (status.ok()) status = change_builder.Append(std::string(change_text(record.change)));
    TAVRIN_RETURN_IF_ERROR(from_arrow(status));
  }
  std::shared_ptr<arrow::Array> rows;
  // This array of left row indices drives the take of the key columns below.
  TAVRIN_RETURN_IF_ERROR(from_arrow(row_builder.Finish(&rows)));

  std::vector<std::shared_ptr<arrow::Array>> columns;
  // Prepares the compute functions used by the casts and takes that follow.
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  for (size_t k = 0; k < keys.key_types.size(); ++k) {
    TAVRIN_ASSIGN_OR_RETURN(const auto column, decoded(left_rows.column(static_cast<int>(k))));
    // Each left key column is cast to the key type in keys, so the output key fields match the
    // schema built from keys.
    TAVRIN_ASSIGN_OR_RETURN(const auto cast, cast_to(column, keys.key_types[k]));
    TAVRIN_ASSIGN_OR_RETURN(auto picked, taken(cast, rows));
    columns.push_back(std::move(picked));
  }
  // The four string builders are finished after the key columns, matching cells_changed_schema's
  // field order.
  TAVRIN_RETURN_IF_ERROR(from_arrow(
      finish_columns({&column_builder, &old_builder, &new_builder, &change_builder}, columns)));
  // The row count is the number of records; zero records yields an empty batch with the full
  // schema.
  return arrow::RecordBatch::Make(schema, static_cast<int64_t>(records.size()), std::move(columns));
}

}  // namespace

// Reads input once. For each batch it computes key fingerprints, marks the rows whose fingerprint
// is in changed, and records those fingerprints in row order. It then filters the projected
// columns by that mask. result.keys[i] is therefore the fingerprint of row i of result.batch.
Result<ChangedRows, TableDiffError> collect_changed(TableInput& input, const SideColumns& columns,
                                                    const RowHasher& hasher,
                                                    const FingerprintIndex& changed) {
  // The projection is key columns first, then value columns. diff_cells relies on this when it
  // places value column v at offset key_count + v.
  std::vector<int> projection = columns.keys;
  projection.insert(projection.end(), columns.values.begin(), columns.values.end());
  arrow::FieldVector fields;
  for (const int index : projection) fields.push_back(input.schema()->field(index));
  const auto projected = arrow::schema(std::move(fields));

  ChangedRows result;
  std::vector<std::shared_ptr<arrow::RecordBatch>> kept;
  std::vector<Fingerprint> fingerprints;
  std::vector<uint8_t> selected;
  const Cancellation* cancellation = current_cancellation();
  Status<TableDiffError> read =
      for_each_batch(input, [&](const arrow::RecordBatch& batch) -> Status<TableDiffError> {
        TAVRIN_RETURN_IF_ERROR(key_fingerprints(batch, columns.keys, hasher, fingerprints));
        const auto rows = static_cast<size_t>(batch.num_rows());
        // The mask is rebuilt for each batch so that no selection carries over from the previous
        // batch.
        selected.assign(rows, 0);
        for (size_t row = 0; row < rows; ++row) {
          poll(cancellation, static_cast<int64_t>(row));
          if (!changed.contains(fingerprints[row])) continue;
          selected[row] = 1;
          result.keys.push_back(fingerprints[row]);
        }
        std::vector<std::shared_ptr<arrow::Array>> projected_columns;
        projected_columns.reserve(projection.size());
        for (const int index : projection) projected_columns.push_back(batch.column(index));
        return push_filtered(projected, projected_columns, selected, kept);
      });
  TAVRIN_RETURN_IF_ERROR(read);
  // All kept pieces are joined into one batch with the projected schema, which may be empty.
  TAVRIN_ASSIGN_OR_RETURN(result.batch, concat_or_empty(projected, kept));
  return result;
}

// old_value and new_value are nullable because BecameNull and BecameNonNull records carry only one
// side.
std::shared_ptr<arrow::Schema> cells_changed_schema(const DupKeySchema& keys) {
  arrow::FieldVector fields = keys.keys->fields();
  fields.push_back(arrow::field("column", arrow::utf8(), /*nullable=*/false));
  fields.push_back(arrow::field("old_value", arrow::utf8(), /*nullable=*/true));
  fields.push_back(arrow::field("new_value", arrow::utf8(), /*nullable=*/true));
  fields.push_back(arrow::field("change", arrow::utf8(), /*nullable=*/false));
  return arrow::schema(std::move(fields));
}

Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> diff_cells(
    TableInput& left, TableInput& right, const ComparedColumns& columns, const RowHasher& hasher,
    const FingerprintIndex& changed, const DupKeySchema& keys) {
  const auto schema = cells_changed_schema(keys);
  // When no key changed, neither side is read again.
  if (changed.empty()) return from_arrow(arrow::RecordBatch::MakeEmpty(schema));
  TAVRIN_ASSIGN_OR_RETURN(const ChangedRows left_rows,
                          collect_changed(left, columns.left, hasher, changed));
  TAVRIN_ASSIGN_OR_RETURN(const ChangedRows right_rows,
                          collect_changed(right, columns.right, hasher, changed));

  // Maps each right fingerprint to its row in right_rows.batch.
  FingerprintIndex right_row_by_key(right_rows.keys.size());
  for (size_t row = 0; row < right_rows.keys.size(); ++row) {
    right_row_by_key.insert(right_rows.keys[row], row);
  }
  std::vector<int64_t> right_row_of;
  right_row_of.reserve(left_rows.keys.size());
  for (const Fingerprint key : left_rows.keys) {
    const uint64_t* row = right_row_by_key.find(key);
    // -1 marks a left row with no right counterpart; diff_column skips it.
    right_row_of.push_back(row == nullptr ? -1 : static_cast<int64_t>(*row));
  }

  // Key columns lead each projected batch, so compared columns start at this offset.
  const size_t key_count = columns.left.keys.size();
  TAVRIN_ASSIGN_OR_RETURN(const std::vector<KeyRendering> renderings,
                          key_renderings(*left_rows.batch, key_count));

  // The compared columns in left-schema order; value_names is in name order.
  std::vector<size_t> by_position(columns.value_names.size());
  std::iota(by_position.begin(), by_position.end(), size_t{0});
  // The sort is by left schema index, so ranks follow the left schema. Example: value_names [a, b,
  // c] at left indices [5, 2, 7] gives by_position [1, 0, 2], so ordinal 0 is b.
  std::stable_sort(by_position.begin(), by_position.end(), [&](size_t a, size_t b) {
    return columns.left.values[a] < columns.left.values[b];
  });
  std::vector<std::string> ordered_names;
  std::vector<CellRecord> records;
  for (size_t rank = 0; rank < by_position.size(); ++rank) {
    const size_t value = by_position[rank];
    ordered_names.push_back(columns.value_names[value]);
    // The same offset serves both sides because each side was projected as keys then values, in
    // common-value order.
    const int offset = static_cast<int>(key_count + value);
    TAVRIN_RETURN_IF_ERROR(diff_column(left_rows, right_rows, right_row_of, offset, offset,
                                       static_cast<uint32_t>(rank), hasher, records));
  }

  const std::vector<size_t> rank = key_ranks(renderings);
  // Records are appended column by column. The stable sort keeps ties of key rank and ordinal in
  // left row order.
  std::stable_sort(records.begin(), records.end(),
                   polling([&](const CellRecord& a, const CellRecord& b) {
                     if (rank[a.row] != rank[b.row]) return rank[a.row] < rank[b.row];
                     return a.ordinal < b.ordinal;
                   }));
  return build_cells_changed(schema, keys, *left_rows.batch, records, ordered_names);
}

}  // namespace tavrin::tables
