// Where the table engine's errors become Python exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "tables/error.h"

namespace velmora {

// Raises velmora.MaxDepthError with `message`.
void raise_max_depth_error(const std::string& message);

// Raises the exception for `error`; column names appear in their quoted form.
void map_table_error(const tavrin::tables::TableDiffError& error);

}  // namespace velmora
