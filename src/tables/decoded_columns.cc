#include "tables/decoded_columns.h"

#include <mutex>

#include "arrow/api.h"
#include "arrow/compute/api.h"
#include "arrow/compute/initialize.h"

namespace tavrin::tables {
arrow::Status compute_ready() {
  static const arrow::Status status = arrow::compute::Initialize();
  return status;
}

Result<std::shared_ptr<arrow::Array>, TableDiffError> decoded(
    const std::shared_ptr<arrow::Array>& column) {
  if (column->type_id() != arrow::Type::DICTIONARY) return column;
  if (const arrow::Status ready = compute_ready(); !ready.ok()) {
    return make_err(TableDiffError(Read{ready.ToString()}));
  }
  const auto& value_type = static_cast<const arrow::DictionaryType&>(*column->type()).value_type();
  auto cast = arrow::compute::Cast(*column, value_type);
  if (!cast.ok()) return make_err(TableDiffError(Read{cast.status().ToString()}));
  return std::move(cast).ValueUnsafe();
}

Result<std::vector<std::shared_ptr<arrow::Array>>, TableDiffError> prepared_columns(
    const arrow::RecordBatch& batch, std::span<const int> indices) {
  std::vector<std::shared_ptr<arrow::Array>> columns;
  columns.reserve(indices.size());
  for (const int index : indices) {
    auto column = decoded(batch.column(index));
    if (!column) return make_err(std::move(column).error());
    columns.push_back(std::move(column).value());
  }
  return columns;
}

}  // namespace tavrin::tables
