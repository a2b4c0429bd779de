// TableDiff and ArrowTable: the results of a table diff. Neither can be
// created from Python code. They live in velmora, which links no Arrow, and
// reach the batches they hold through the table engine's function table.
#pragma once

#include "py/pyref.h"
#include "py/tables_api.h"

namespace velmora {

// The type objects, created on first use and cached for the process
// (borrowed; null with an exception set on failure).
PyObject* table_diff_type();
PyObject* arrow_table_type();

// A new TableDiff taking `result` over (it is freed through `api` whatever
// happens); null with an exception set on failure.
PyObject* new_table_diff(const TablesApi* api, TableDiffResult* result);

}  // namespace velmora
