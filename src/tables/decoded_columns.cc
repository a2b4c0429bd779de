/*
 * Turns dictionary-encoded columns into plain arrays of their value type, initialising Arrow's
 * compute kernels once before the first cast; prepared_columns applies this to each selected
 * column in order.
 */
#include "tables/decoded_columns.h"

#include <mutex>

#include "arrow/api.h"
#include "arrow/compute/api.h"
#include "arrow/compute/initialize.h"
#include "tables/read_error.h"

namespace tavrin::tables {
arrow::Status compute_ready() {
  // A function-local static is initialised once, even with concurrent first callers. Every later
  // call returns that saved status, a failure included.
  static const arrow::Status status = arrow::compute::Initialize();
  return status;
}

Result<std::shared_ptr<arrow::Array>, TableDiffError> decoded(
    const std::shared_ptr<arrow::Array>& column) {
  // A non-dictionary column comes back as the same shared array, with no copy and no compute
  // setup.
  if (column->type_id() != arrow::Type::DICTIONARY) return column;
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  const auto& value_type = static_cast<const arrow::DictionaryType&>(*column->type()).value_type();
  return from_arrow(arrow::compute::Cast(*column, value_type));
}

Result<std::vector<std::shared_ptr<arrow::Array>>, TableDiffError> prepared_columns(
    const arrow::RecordBatch& batch, std::span<const int> indices) {
  std::vector<std::shared_ptr<arrow::Array>> columns;
  columns.reserve(indices.size());
  for (const int index : indices) {
    // The first column that fails to decode ends the loop, and its error is returned in place of
    // the vector.
    TAVRIN_ASSIGN_OR_RETURN(auto column, decoded(batch.column(index)));
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace tavrin::tables
