// A table diff: two tables matched row by row on a key, reduced to the schema
// changes, the added, removed and duplicated rows, and one record per changed
// cell. The engine reads each side through a TableInput a few times and holds
// only two fingerprints per row and the results between its passes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/error.h"
#include "tables/schema.h"
#include "tables/table_input.h"

namespace tavrin::tables {

struct TableDiffOptions {
  std::vector<std::string> key;  // the key column names, in the caller's order
};

// The row-level results. rows_added and rows_removed equal their batches'
// row counts, and cells_changed that of its batch.
struct RowDiff {
  std::shared_ptr<arrow::RecordBatch> rows_added;      // right schema
  std::shared_ptr<arrow::RecordBatch> rows_removed;    // left schema
  std::shared_ptr<arrow::RecordBatch> cells_changed;   // keys, column, old, new, change
  std::shared_ptr<arrow::RecordBatch> duplicate_keys;  // keys, left_count, right_count
  uint64_t rows_added_count = 0;
  uint64_t rows_removed_count = 0;
  uint64_t rows_changed_count = 0;    // keys once on each side whose values differ
  uint64_t duplicate_keys_count = 0;  // keys with more than one row on a side
  uint64_t null_keys_count = 0;       // distinct keys with a null key cell
  uint64_t cells_changed_count = 0;
};

struct TableDiff {
  std::vector<SchemaChange> schema;
  RowDiff rows;
};

// Runs the diff; the first failure abandons it and is all that is returned.
Result<TableDiff, TableDiffError> run_table_diff(TableInput& left, TableInput& right,
                                                 const TableDiffOptions& options);

// The summary counts, by name, in their fixed order: the three column counts
// tallied from the schema changes, then the six row counts.
struct SummaryCount {
  std::string_view name;
  uint64_t value;
};
std::array<SummaryCount, 9> summary(const TableDiff& diff);

// The schema changes as a batch of "column", "change", "left_type",
// "right_type", "left_nullable", "right_nullable"; Arrow's refusal of the
// batch as its error text.
Result<std::shared_ptr<arrow::RecordBatch>, std::string> schema_record_batch(const TableDiff& diff);

// The schema changes and the summary as compact JSON.
std::string to_json(const TableDiff& diff);

}  // namespace tavrin::tables
