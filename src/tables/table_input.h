// One side of a table diff as the engine reads it: a schema and a source of
// record batches that can be read from the start as often as the diff needs.
#pragma once

#include <memory>
#include <utility>

#include "arrow/record_batch.h"
#include "arrow/type_fwd.h"
#include "core/cancellation.h"
#include "core/result.h"
#include "tables/error.h"
#include "tables/read_error.h"

namespace tavrin::tables {

class TableInput {
 public:
  virtual ~TableInput() = default;

  // The side's schema, the same for the life of the input.
  virtual const std::shared_ptr<arrow::Schema>& schema() const = 0;

  // A new reader over every batch from the first. Every reader yields the same
  // batches in the same order, each with the schema's columns. The engine
  // holds at most one reader of an input at a time.
  virtual Result<std::shared_ptr<arrow::RecordBatchReader>, TableDiffError> open() = 0;
};

// Read for a batch that does not hold the schema's columns or whose arrays
// are malformed (offsets, indices or text out of bounds), so that no later
// step reads past an array's end.
Status<TableDiffError> check_batch(const arrow::RecordBatch& batch, const arrow::Schema& schema);

// Opens `input` and calls visit(const arrow::RecordBatch&) for each batch, in
// order, each checked by check_batch. Failing to open or read, or the first failure of `visit`,
// ends the loop with that error; the reader is dropped either way. A cancelled diff stops between
// batches.
template <typename Visit>
Status<TableDiffError> for_each_batch(TableInput& input, Visit&& visit) {
  TAVRIN_ASSIGN_OR_RETURN(const auto reader, input.open());
  const Cancellation* cancellation = current_cancellation();
  for (;;) {
    throw_if_cancelled(cancellation);
    std::shared_ptr<arrow::RecordBatch> batch;
    TAVRIN_RETURN_IF_ERROR(from_arrow(reader->ReadNext(&batch)));
    if (batch == nullptr) return {};
    TAVRIN_RETURN_IF_ERROR(check_batch(*batch, *input.schema()));
    TAVRIN_RETURN_IF_ERROR(visit(*batch));
  }
}

}  // namespace tavrin::tables
