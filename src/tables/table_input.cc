/*
 * Checks one record batch against the schema of the input it came from: the column count, then
 * each column's type, then Arrow's full validation. Any mismatch is reported as a read error.
 */
#include "tables/table_input.h"

#include "arrow/api.h"
#include "tables/read_error.h"

namespace tavrin::tables {

Status<TableDiffError> check_batch(const arrow::RecordBatch& batch, const arrow::Schema& schema) {
  if (batch.num_columns() != schema.num_fields()) {
    return make_err(Read{"a record batch does not hold the columns of its input's schema"});
  }
  for (int i = 0; i < schema.num_fields(); ++i) {
    // Only the types are compared, so field names and nullability may differ from the schema.
    if (!batch.column(i)->type()->Equals(*schema.field(i)->type())) {
      return make_err(Read{"a record batch does not hold the columns of its input's schema"});
    }
  }
  return from_arrow(batch.ValidateFull());
}

}  // namespace tavrin::tables
