// A finished table diff as _velmora_tables keeps it for the Python result
// objects: the engine's result, its JSON text and its schema-changes batch,
// computed once; and the shared batches handed out from it.
#pragma once

#include <memory>
#include <string>

#include "arrow/type_fwd.h"
#include "py/tables_api.h"
#include "tables/table_diff.h"

namespace velmora {

struct TableDiffResult {
  tavrin::tables::TableDiff diff;
  std::string json;
  std::shared_ptr<arrow::RecordBatch> schema_changes;
};

struct ArrowBatch {
  std::shared_ptr<arrow::RecordBatch> batch;
};

void free_result(TableDiffResult* result);
PyObject* schema_changes(const TableDiffResult* result);
PyObject* summary(const TableDiffResult* result);
PyObject* json_text(const TableDiffResult* result);
PyObject* repr_text(const TableDiffResult* result);
ArrowBatch* member(const TableDiffResult* result, TableMember which);
void free_batch(ArrowBatch* batch);
int64_t batch_rows(const ArrowBatch* batch);
int batch_columns(const ArrowBatch* batch);

}  // namespace velmora
