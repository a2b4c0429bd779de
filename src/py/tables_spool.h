// Reading a Python input of diff_tables: any object offering the Arrow
// PyCapsule interface is copied, batch by batch, into a spool file that the
// table engine can read as often as it needs without touching Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "tables/spool_file.h"

namespace velmora {

// Spools `input` through __arrow_c_stream__ (preferred) or __arrow_c_array__.
// With the interpreter lock held; nothing, with the exception set, on failure.
std::optional<tavrin::tables::SpooledInput> spool_input(PyObject* input);

}  // namespace velmora
