/*
 * Per side, keeps the rows whose key fingerprint is a target and captures one copy of the key
 * values for each key still pending. It then joins those captured keys with their left and right
 * counts into one batch. build_duplicate_keys pairs captured rows with counts by position, left
 * side first, so each capture's keys must follow the order of its batch rows.
 */
#include "tables/duplicate_keys.h"

#include <algorithm>
#include <limits>

#include "arrow/api.h"
#include "tables/column_builders.h"
#include "tables/polling.h"
#include "tables/read_error.h"
#include "tables/result_batches.h"

namespace tavrin::tables {

DupKeySchema dup_key_schema(const arrow::Schema& left, const std::vector<std::string>& key_names) {
  DupKeySchema result;
  arrow::FieldVector fields;
  // Types come from the left schema only, taking the first field with each name.
  for (const auto& name : key_names) {
    std::shared_ptr<arrow::DataType> type;
    for (const auto& field : left.fields()) {
      if (field->name() != name) continue;
      type = field->type();
      break;
    }
    // The driver has checked that every key name is a left column.
    while (type->id() == arrow::Type::DICTIONARY) {
      // This repeats, so a dictionary of dictionaries also ends at a plain value type.
      type = static_cast<const arrow::DictionaryType&>(*type).value_type();
    }
    fields.push_back(arrow::field(name, type, /*nullable=*/true));
    result.key_types.push_back(std::move(type));
  }
  result.keys = arrow::schema(fields);
  // `keys` holds only the key fields and is used for the captured batches. The full schema adds
  // the two non-null counts after them.
  fields.push_back(arrow::field("left_count", arrow::int64(), /*nullable=*/false));
  fields.push_back(arrow::field("right_count", arrow::int64(), /*nullable=*/false));
  result.schema = arrow::schema(std::move(fields));
  return result;
}

Result<MaterializedSide, TableDiffError> materialize_side(
    TableInput& input, const SideColumns& columns, const RowHasher& hasher,
    const FingerprintIndex& targets, CaptureSet& capture, const DupKeySchema& keys) {
  MaterializedSide side;
  std::vector<std::shared_ptr<arrow::RecordBatch>> kept;
  std::vector<Fingerprint> fingerprints;
  std::vector<uint8_t> selected;
  std::vector<uint8_t> captured;
  const std::shared_ptr<arrow::Schema>& schema = input.schema();
  const Cancellation* cancellation = current_cancellation();

  Status<TableDiffError> read =
      for_each_batch(input, [&](const arrow::RecordBatch& batch) -> Status<TableDiffError> {
        // With nothing to keep and nothing to capture, the batch is skipped without hashing its
        // keys.
        if (targets.empty() && capture.empty()) return {};
        TAVRIN_ASSIGN_OR_RETURN(const auto key_columns,
                                key_fingerprints(batch, columns.keys, hasher, fingerprints));
        const auto rows = static_cast<size_t>(batch.num_rows());
        selected.assign(rows, 0);
        captured.assign(rows, 0);
        bool any_selected = false;
        bool any_captured = false;
        for (size_t row = 0; row < rows; ++row) {
          poll(cancellation, static_cast<int64_t>(row));
          const Fingerprint key = fingerprints[row];
          if (targets.contains(key)) {
            selected[row] = 1;
            any_selected = true;
          }
          // A pending entry of 0 is set to 1 on its first matching row. Later rows with that
          // fingerprint, in this batch or in any later use of the same set, are not captured
          // again.
          if (uint64_t* pending = capture.find(key); pending != nullptr && *pending == 0) {
            *pending = 1;
            captured[row] = 1;
            any_captured = true;
            // Keys are pushed in row order, the order in which the captured rows enter the capture
            // batches.
            side.capture.keys.push_back(key);
          }
        }
        if (any_selected) {
          TAVRIN_RETURN_IF_ERROR(push_filtered(schema, batch.columns(), selected, kept));
        }
        if (any_captured) {
          std::vector<std::shared_ptr<arrow::Array>> key_values;
          for (size_t i = 0; i < key_columns.size(); ++i) {
            // Casting to the dictionary-free key types lets the captures of both sides be
            // concatenated under one schema.
            TAVRIN_ASSIGN_OR_RETURN(auto cast, cast_to(key_columns[i], keys.key_types[i]));
            key_values.push_back(std::move(cast));
          }
          return push_filtered(keys.keys, key_values, captured, side.capture.batches);
        }
        return {};
      });
  TAVRIN_RETURN_IF_ERROR(read);
  TAVRIN_ASSIGN_OR_RETURN(side.rows, concat_or_empty(schema, kept));
  return side;
}

Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> build_duplicate_keys(
    const DupKeySchema& keys, const DupCapture& left, const DupCapture& right,
    const DuplicateCounts& duplicates) {
  // Left captures precede right ones, matching the left-then-right walk over keys below.
  std::vector<std::shared_ptr<arrow::RecordBatch>> captured = left.batches;
  captured.insert(captured.end(), right.batches.begin(), right.batches.end());
  TAVRIN_ASSIGN_OR_RETURN(const auto key_values, concat_or_empty(keys.keys, captured));

  arrow::Int64Builder left_counts;
  arrow::Int64Builder right_counts;
  // Counts are unsigned but the columns are int64, so anything above 2^63 - 1 is clamped: 2^63
  // becomes 9223372036854775807.
  const auto saturated = [](uint64_t count) {
    return static_cast<int64_t>(
        std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  };
  for (const DupCapture* capture : {&left, &right}) {
    for (const Fingerprint key : capture->keys) {
      const auto& [left_count, right_count] = duplicates.at(key);
      TAVRIN_RETURN_IF_ERROR(from_arrow(left_counts.Append(saturated(left_count))));
      TAVRIN_RETURN_IF_ERROR(from_arrow(right_counts.Append(saturated(right_count))));
    }
  }
  std::vector<std::shared_ptr<arrow::Array>> columns = key_values->columns();
  TAVRIN_RETURN_IF_ERROR(from_arrow(finish_columns({&left_counts, &right_counts}, columns)));
  return arrow::RecordBatch::Make(keys.schema, key_values->num_rows(), std::move(columns));
}

}  // namespace tavrin::tables
