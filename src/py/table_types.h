// TableDiff and ArrowTable: the results of a table diff. Neither can be
// created from Python code.
#pragma once

#include "py/pyref.h"

namespace velmora {

// The type objects, created on first use and cached for the process
// (borrowed; null with an exception set on failure).
PyObject* table_diff_type();
PyObject* arrow_table_type();

}  // namespace velmora
