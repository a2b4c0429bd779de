// The driver of a table diff: the schema checks in their fixed order, then
// three passes over each side, left before right within a pass.
//   1. hashing: every row reduced to a key and a value fingerprint;
//   2. materialising: the added and removed rows, and the key values of the
//      duplicated keys;
//   3. the changed cells of the changed rows (skipped when none changed).
#include <algorithm>
#include <iterator>
#include <utility>

#include "arrow/record_batch.h"
#include "arrow/type.h"
#include "tables/cell_diff.h"
#include "tables/duplicate_keys.h"
#include "tables/fingerprint_index.h"
#include "tables/row_hash.h"
#include "tables/side_columns.h"
#include "tables/table_diff.h"

namespace tavrin::tables {
namespace {

// True even for a name held by several fields; check_schemas has rejected such schemas before it
// calls this.
bool has_column(const arrow::Schema& schema, const std::string& name) {
  return !schema.GetAllFieldIndices(name).empty();
}

// The checks that need nothing but the two schemas, in their fixed order.
Result<std::vector<SchemaChange>, TableDiffError> check_schemas(const arrow::Schema& left,
                                                                const arrow::Schema& right,
                                                                const TableDiffOptions& options) {
  // An empty key list fails before either schema is walked.
  if (options.key.empty()) return make_err(EmptyKey{});
  // Depths are bounded first because compare_schemas, through normalized_type, recurses once per
  // nesting level.
  TAVRIN_RETURN_IF_ERROR(check_depths(left));
  TAVRIN_RETURN_IF_ERROR(check_depths(right));
  // Only the error matters here; the map is discarded. It ensures that compare_schemas sees unique
  // names.
  TAVRIN_RETURN_IF_ERROR(index_by_name(left, Side::Left));
  TAVRIN_RETURN_IF_ERROR(index_by_name(right, Side::Right));
  std::vector<SchemaChange> changes = compare_schemas(left, right);
  // For each key, presence is checked on the left before the right. The type is compared through
  // compare_schemas's normalised forms, so a key that is dictionary<utf8> on one side and
  // large_string on the other is accepted.
  for (const std::string& name : options.key) {
    if (!has_column(left, name)) return make_err(KeyColumnMissing{name, Side::Left});
    if (!has_column(right, name)) return make_err(KeyColumnMissing{name, Side::Right});
    const bool type_changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return change.column == name && change.change == SchemaChange::Kind::TypeChanged;
    });
    if (type_changed) return make_err(KeyTypeMismatch{name});
  }
  return changes;
}

FingerprintIndex index_of(const std::vector<Fingerprint>& keys) {
  FingerprintIndex index(keys.size());
  // Each key is inserted with the value 0, and the index is sized to hold all of them.
  for (const Fingerprint key : keys) index.insert(key, 0);
  return index;
}

}  // namespace

// Each pass is given the TableInput itself rather than rows kept from an earlier pass. An error
// from any step returns at once, so a failure on the left side never reaches the right side in
// that pass.
Result<TableDiff, TableDiffError> run_table_diff(TableInput& left, TableInput& right,
                                                 const TableDiffOptions& options) {
  const arrow::Schema& left_schema = *left.schema();
  const arrow::Schema& right_schema = *right.schema();
  TAVRIN_ASSIGN_OR_RETURN(std::vector<SchemaChange> changes,
                          check_schemas(left_schema, right_schema, options));

  // One hasher serves every pass, so the fingerprints that passes 2 and 3 recompute match those of
  // pass 1. It is made only after the schemas pass, so a schema error never draws on the random
  // source.
  TAVRIN_ASSIGN_OR_RETURN(const RowHasher hasher, RowHasher::make());
  TAVRIN_RETURN_IF_ERROR(reject_unhashable_columns(left_schema, options.key));
  TAVRIN_RETURN_IF_ERROR(reject_unhashable_columns(right_schema, options.key));
  // Both sides feed their value cells in this single sorted order, which keeps value fingerprints
  // comparable when the two schemas order their columns differently.
  const std::vector<std::string> value_names =
      common_value_columns(left_schema, right_schema, options.key);
  const SideColumns left_columns = side_columns(left_schema, options.key, value_names);
  const SideColumns right_columns = side_columns(right_schema, options.key, value_names);

  // Pass 1.
  auto hash_input = [&](TableInput& input,
                        const SideColumns& columns) -> Result<HashedSide, TableDiffError> {
    TAVRIN_ASSIGN_OR_RETURN(const auto reader, input.open());
    return hash_side(*reader, columns, hasher);
  };
  TAVRIN_ASSIGN_OR_RETURN(HashedSide left_hashed, hash_input(left, left_columns));
  TAVRIN_ASSIGN_OR_RETURN(HashedSide right_hashed, hash_input(right, right_columns));

  RowDiff rows;
  {
    std::set<Fingerprint>& null_keys = left_hashed.null_keys;
    // merge moves across the right's fingerprints that are not already present, giving a union.
    // For example, left {a, b} with right {b, c} counts 3. The set is cleared afterwards to free
    // it before classify runs.
    null_keys.merge(right_hashed.null_keys);
    rows.null_keys_count = null_keys.size();
    null_keys.clear();
  }
  const Classified classified =
      classify(std::move(left_hashed.pairs), std::move(right_hashed.pairs));

  // Pass 2.
  const DupKeySchema keys = dup_key_schema(left_schema, options.key);
  CaptureSet capture(classified.duplicates.size());
  // One capture set of the duplicated keys is given to both sides, and each side returns its own
  // capture.
  for (const auto& [key, counts] : classified.duplicates) capture.insert(key, 0);
  TAVRIN_ASSIGN_OR_RETURN(MaterializedSide left_side,
                          materialize_side(left, left_columns, hasher,
                                           index_of(classified.removed), capture, keys));
  TAVRIN_ASSIGN_OR_RETURN(MaterializedSide right_side,
                          materialize_side(right, right_columns, hasher,
                                           index_of(classified.added), capture, keys));
  TAVRIN_ASSIGN_OR_RETURN(rows.duplicate_keys,
                          build_duplicate_keys(keys, left_side.capture, right_side.capture,
                                               classified.duplicates));

  // Pass 3.
  FingerprintIndex changed(classified.changed.size());
  for (const Fingerprint key : classified.changed) changed.insert(key, 0);
  TAVRIN_ASSIGN_OR_RETURN(
      rows.cells_changed,
      diff_cells(left, right, ComparedColumns{value_names, left_columns, right_columns}, hasher,
                 changed, keys));

  rows.rows_added = std::move(right_side.rows);
  rows.rows_removed = std::move(left_side.rows);
  rows.rows_added_count = classified.added.size();
  rows.rows_removed_count = classified.removed.size();
  rows.rows_changed_count = classified.changed.size();
  rows.duplicate_keys_count = classified.duplicates.size();
  // Unlike the other counts, this one is taken from the rows of the cell-change result itself.
  rows.cells_changed_count = static_cast<uint64_t>(rows.cells_changed->num_rows());
  return TableDiff{std::move(changes), std::move(rows)};
}

}  // namespace tavrin::tables
