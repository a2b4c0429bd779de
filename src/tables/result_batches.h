// Building the result batches of a table diff out of the batches of a pass:
// the selected rows of each batch are kept, and joined at the end.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/error.h"

namespace tavrin::tables {

// The rows of `column` where the boolean `filter` is set, and the rows at
// `indices`; view types included, which Arrow's kernels do not cover.
Result<std::shared_ptr<arrow::Array>, TableDiffError> filtered(
    const std::shared_ptr<arrow::Array>& column, const std::shared_ptr<arrow::Array>& filter);
Result<std::shared_ptr<arrow::Array>, TableDiffError> taken(
    const std::shared_ptr<arrow::Array>& column, const std::shared_ptr<arrow::Array>& indices);

// Appends to `kept` a batch of `schema` holding the rows of `columns` whose
// mask entry is set, unless no entry is. The filter is built once and applied
// to every column.
Status<TableDiffError> push_filtered(const std::shared_ptr<arrow::Schema>& schema,
                                     std::span<const std::shared_ptr<arrow::Array>> columns,
                                     std::span<const uint8_t> mask,
                                     std::vector<std::shared_ptr<arrow::RecordBatch>>& kept);

// The batches joined into one, or an empty batch of `schema` when there are none.
Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> concat_or_empty(
    const std::shared_ptr<arrow::Schema>& schema,
    const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches);

// The array cast to `type` (safe cast), or the array itself when it has that type already.
Result<std::shared_ptr<arrow::Array>, TableDiffError> cast_to(
    const std::shared_ptr<arrow::Array>& array, const std::shared_ptr<arrow::DataType>& type);

}  // namespace tavrin::tables
