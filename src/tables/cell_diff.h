// The third pass of a table diff: for the rows whose key occurs once on each
// side and whose values differ, one record per changed cell, with both values
// as canonical text, ordered by the text of the row's key and then by the
// column's place in the left schema.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/duplicate_keys.h"
#include "tables/error.h"
#include "tables/fingerprint_index.h"
#include "tables/row_hash.h"
#include "tables/table_input.h"

namespace tavrin::tables {

// The changed rows of one side, in the side's row order: the key columns (in
// key-list order), then the compared value columns (in common-value order),
// in the side's own types; and each row's key fingerprint.
struct ChangedRows {
  std::shared_ptr<arrow::RecordBatch> batch;
  std::vector<Fingerprint> keys;
};

// Reads `input` once and keeps its rows whose key fingerprint is in `changed`.
Result<ChangedRows, TableDiffError> collect_changed(TableInput& input, const SideColumns& columns,
                                                    const RowHasher& hasher,
                                                    const FingerprintIndex& changed);

// The schema of cells_changed: the key fields of `keys`, then "column",
// "old_value", "new_value" and "change".
std::shared_ptr<arrow::Schema> cells_changed_schema(const DupKeySchema& keys);

// What the per-cell diff compares: the value columns by name (sorted), and
// where each side holds its keys and those columns.
struct ComparedColumns {
  const std::vector<std::string>& value_names;
  const SideColumns& left;
  const SideColumns& right;
};

// The cells_changed batch. Reads each side once more, unless `changed` is
// empty.
Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> diff_cells(
    TableInput& left, TableInput& right, const ComparedColumns& columns, const RowHasher& hasher,
    const FingerprintIndex& changed, const DupKeySchema& keys);

}  // namespace tavrin::tables
