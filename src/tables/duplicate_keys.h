// The second pass of a table diff: the added and removed rows, each with all
// its columns, and the key values of every key that occurs more than once on
// a side, captured from its first row.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/error.h"
#include "tables/fingerprint_index.h"
#include "tables/row_hash.h"
#include "tables/table_input.h"

namespace tavrin::tables {

// The schema of the duplicate_keys batch: one nullable field per key name,
// typed as the left column of that name with dictionaries decoded, then
// "left_count" and "right_count". `keys` is its key fields alone, the schema
// under which key values are captured; `key_types` their types, in order.
struct DupKeySchema {
  std::shared_ptr<arrow::Schema> schema;
  std::shared_ptr<arrow::Schema> keys;
  std::vector<std::shared_ptr<arrow::DataType>> key_types;
};

DupKeySchema dup_key_schema(const arrow::Schema& left, const std::vector<std::string>& key_names);

// The keys of duplicated fingerprints captured on one side, in capture order,
// and their key values, batch by batch under the key-only schema.
struct DupCapture {
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  std::vector<Fingerprint> keys;
};

// Keys still to capture: a duplicated key maps to 0 until its first row is
// met on either side, then to 1.
using CaptureSet = FingerprintIndex;

struct MaterializedSide {
  std::shared_ptr<arrow::RecordBatch> rows;  // the selected rows, in the input's schema
  DupCapture capture;
};

// Reads `input` once: keeps every row whose key fingerprint is in `targets`,
// and captures the key values of the first row of each key still pending in
// `capture` (which the left side, read first, has first claim on).
Result<MaterializedSide, TableDiffError> materialize_side(
    TableInput& input, const SideColumns& columns, const RowHasher& hasher,
    const FingerprintIndex& targets, CaptureSet& capture, const DupKeySchema& keys);

// One row per duplicated key: its key values, then its row count on each
// side. The keys duplicated with rows on the left come first, in the order of
// their first left row, then those only on the right, in right order.
using DuplicateCounts = std::map<Fingerprint, std::pair<uint64_t, uint64_t>>;
Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> build_duplicate_keys(
    const DupKeySchema& keys, const DupCapture& left, const DupCapture& right,
    const DuplicateCounts& duplicates);

}  // namespace tavrin::tables
