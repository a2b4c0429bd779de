// Where engine errors and C++ failures become Python exceptions.
#pragma once

#include <exception>
#include <new>

#include "core/error.h"
#include "core/invariant.h"
#include "py/pyref.h"

namespace velmora {

// A new velmora.MaxDepthError type, for one module object; null with an
// exception set on failure.
PyObject* new_max_depth_error();

// Raises the Python exception for an error of the object diff; a depth error
// as `max_depth_error`, the module's MaxDepthError.
void map_diff_error(const tavrin::Error& error, PyObject* max_depth_error);

// Sets the exception for a C++ exception caught at the Python boundary.
void set_error_from_current_exception();

// Runs an entry point's body, turning anything it throws into a Python
// exception: a bug never ends the process.
template <typename Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

}  // namespace velmora
