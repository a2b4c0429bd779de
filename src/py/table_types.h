// TableDiff and ArrowTable: the results of a table diff. Neither can be
// created from Python code. They live in velmora, which links no Arrow, and
// reach the batches they hold through the table engine's function table.
#pragma once

#include "py/module_state.h"
#include "py/pyref.h"
#include "py/tables_api.h"

namespace velmora {

// New TableDiff and ArrowTable types, defined by `module`, whose state they
// reach; null with an exception set on failure.
PyObject* new_table_diff_type(PyObject* module);
PyObject* new_arrow_table_type(PyObject* module);

// A new TableDiff of the module owning `state`, taking `result` over (it is
// freed through `api` whatever happens); null with an exception set on
// failure.
PyObject* new_table_diff(const ModuleState& state, const TablesApi* api, TableDiffResult* result);

}  // namespace velmora
