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

bool has_column(const arrow::Schema& schema, const std::string& name) {
  return !schema.GetAllFieldIndices(name).empty();
}

// The checks that need nothing but the two schemas, in their fixed order.
Result<std::vector<SchemaChange>, TableDiffError> check_schemas(const arrow::Schema& left,
                                                                const arrow::Schema& right,
                                                                const TableDiffOptions& options) {
  if (options.key.empty()) return make_err(EmptyKey{});
  if (auto depth = check_depths(left); !depth) return make_err(std::move(depth).error());
  if (auto depth = check_depths(right); !depth) return make_err(std::move(depth).error());
  if (auto names = index_by_name(left, Side::Left); !names)
    return make_err(std::move(names).error());
  if (auto names = index_by_name(right, Side::Right); !names) {
    return make_err(std::move(names).error());
  }
  std::vector<SchemaChange> changes = compare_schemas(left, right);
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
  for (const Fingerprint key : keys) index.insert(key, 0);
  return index;
}

}  // namespace

Result<TableDiff, TableDiffError> run_table_diff(TableInput& left, TableInput& right,
                                                 const TableDiffOptions& options) {
  const arrow::Schema& left_schema = *left.schema();
  const arrow::Schema& right_schema = *right.schema();
  auto changes = check_schemas(left_schema, right_schema, options);
  if (!changes) return make_err(std::move(changes).error());

  auto hasher = RowHasher::make();
  if (!hasher) return make_err(std::move(hasher).error());
  if (auto usable = reject_unhashable_columns(left_schema, options.key); !usable) {
    return make_err(std::move(usable).error());
  }
  if (auto usable = reject_unhashable_columns(right_schema, options.key); !usable) {
    return make_err(std::move(usable).error());
  }
  const std::vector<std::string> value_names =
      common_value_columns(left_schema, right_schema, options.key);
  const SideColumns left_columns = side_columns(left_schema, options.key, value_names);
  const SideColumns right_columns = side_columns(right_schema, options.key, value_names);

  // Pass 1.
  auto hash_input = [&](TableInput& input,
                        const SideColumns& columns) -> Result<HashedSide, TableDiffError> {
    auto reader = input.open();
    if (!reader) return make_err(std::move(reader).error());
    return hash_side(*reader.value(), columns, hasher.value());
  };
  auto left_hashed = hash_input(left, left_columns);
  if (!left_hashed) return make_err(std::move(left_hashed).error());
  auto right_hashed = hash_input(right, right_columns);
  if (!right_hashed) return make_err(std::move(right_hashed).error());

  RowDiff rows;
  {
    std::set<Fingerprint>& null_keys = left_hashed.value().null_keys;
    null_keys.merge(right_hashed.value().null_keys);
    rows.null_keys_count = null_keys.size();
    null_keys.clear();
  }
  const Classified classified =
      classify(std::move(left_hashed.value().pairs), std::move(right_hashed.value().pairs));

  // Pass 2.
  const DupKeySchema keys = dup_key_schema(left_schema, options.key);
  CaptureSet capture(classified.duplicates.size());
  for (const auto& [key, counts] : classified.duplicates) capture.insert(key, 0);
  auto left_side = materialize_side(left, left_columns, hasher.value(),
                                    index_of(classified.removed), capture, keys);
  if (!left_side) return make_err(std::move(left_side).error());
  auto right_side = materialize_side(right, right_columns, hasher.value(),
                                     index_of(classified.added), capture, keys);
  if (!right_side) return make_err(std::move(right_side).error());
  auto duplicate_keys = build_duplicate_keys(keys, left_side.value().capture,
                                             right_side.value().capture, classified.duplicates);
  if (!duplicate_keys) return make_err(std::move(duplicate_keys).error());

  // Pass 3.
  FingerprintIndex changed(classified.changed.size());
  for (const Fingerprint key : classified.changed) changed.insert(key, 0);
  auto cells = diff_cells(left, right, ComparedColumns{value_names, left_columns, right_columns},
                          hasher.value(), changed, keys);
  if (!cells) return make_err(std::move(cells).error());

  rows.rows_added = std::move(right_side.value().rows);
  rows.rows_removed = std::move(left_side.value().rows);
  rows.cells_changed = std::move(cells).value();
  rows.duplicate_keys = std::move(duplicate_keys).value();
  rows.rows_added_count = classified.added.size();
  rows.rows_removed_count = classified.removed.size();
  rows.rows_changed_count = classified.changed.size();
  rows.duplicate_keys_count = classified.duplicates.size();
  rows.cells_changed_count = static_cast<uint64_t>(rows.cells_changed->num_rows());
  return TableDiff{std::move(changes).value(), std::move(rows)};
}

}  // namespace tavrin::tables
