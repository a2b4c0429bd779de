#include "tables/result_batches.h"

#include <algorithm>

#include "arrow/api.h"
#include "arrow/array/concatenate.h"
#include "arrow/compute/api.h"
#include "tables/decoded_columns.h"

namespace tavrin::tables {

TableDiffError read_error(const arrow::Status& status) { return Read{status.ToString()}; }

Status<TableDiffError> push_filtered(const std::shared_ptr<arrow::Schema>& schema,
                                     std::span<const std::shared_ptr<arrow::Array>> columns,
                                     std::span<const uint8_t> mask,
                                     std::vector<std::shared_ptr<arrow::RecordBatch>>& kept) {
  const auto selected = static_cast<int64_t>(std::count(mask.begin(), mask.end(), uint8_t{1}));
  if (selected == 0) return {};
  if (const arrow::Status ready = compute_ready(); !ready.ok()) return make_err(read_error(ready));
  arrow::BooleanBuilder builder;
  if (arrow::Status status = builder.AppendValues(mask.data(), static_cast<int64_t>(mask.size()));
      !status.ok()) {
    return make_err(read_error(status));
  }
  std::shared_ptr<arrow::Array> filter;
  if (arrow::Status status = builder.Finish(&filter); !status.ok())
    return make_err(read_error(status));

  std::vector<std::shared_ptr<arrow::Array>> filtered;
  filtered.reserve(columns.size());
  for (const auto& column : columns) {
    auto result = arrow::compute::Filter(column, filter);
    if (!result.ok()) return make_err(read_error(result.status()));
    filtered.push_back(std::move(result).ValueUnsafe().make_array());
  }
  kept.push_back(arrow::RecordBatch::Make(schema, selected, std::move(filtered)));
  return {};
}

Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> concat_or_empty(
    const std::shared_ptr<arrow::Schema>& schema,
    const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches) {
  if (batches.empty()) {
    auto empty = arrow::RecordBatch::MakeEmpty(schema);
    if (!empty.ok()) return make_err(read_error(empty.status()));
    return std::move(empty).ValueUnsafe();
  }
  if (batches.size() == 1) return batches.front();
  int64_t rows = 0;
  for (const auto& batch : batches) rows += batch->num_rows();
  std::vector<std::shared_ptr<arrow::Array>> columns;
  columns.reserve(static_cast<size_t>(schema->num_fields()));
  for (int i = 0; i < schema->num_fields(); ++i) {
    arrow::ArrayVector pieces;
    pieces.reserve(batches.size());
    for (const auto& batch : batches) pieces.push_back(batch->column(i));
    auto joined = arrow::Concatenate(pieces);
    if (!joined.ok()) return make_err(read_error(joined.status()));
    columns.push_back(std::move(joined).ValueUnsafe());
  }
  return arrow::RecordBatch::Make(schema, rows, std::move(columns));
}

Result<std::shared_ptr<arrow::Array>, TableDiffError> cast_to(
    const std::shared_ptr<arrow::Array>& array, const std::shared_ptr<arrow::DataType>& type) {
  if (array->type()->Equals(*type)) return array;
  if (const arrow::Status ready = compute_ready(); !ready.ok()) return make_err(read_error(ready));
  auto cast = arrow::compute::Cast(*array, type);
  if (!cast.ok()) return make_err(read_error(cast.status()));
  return std::move(cast).ValueUnsafe();
}

}  // namespace tavrin::tables
