// Columns as the row diff reads them: dictionary-encoded columns decoded to
// their value type, so that every later step sees plain arrays.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/error.h"

namespace tavrin::tables {

// Registers Arrow's compute kernels, once per process, before the first cast
// or filter; later calls return the first outcome.
arrow::Status compute_ready();

// The column unchanged, or, for a dictionary, cast to its value type (Read on
// failure).
Result<std::shared_ptr<arrow::Array>, TableDiffError> decoded(
    const std::shared_ptr<arrow::Array>& column);

// The decoded columns of `batch` at `indices`, in that order.
Result<std::vector<std::shared_ptr<arrow::Array>>, TableDiffError> prepared_columns(
    const arrow::RecordBatch& batch, std::span<const int> indices);

}  // namespace tavrin::tables
