// Where engine errors and C++ failures become Python exceptions.
#pragma once

#include <exception>
#include <new>

#include "core/error.h"
#include "core/invariant.h"
#include "py/pyref.h"

namespace velmora {

// velmora.MaxDepthError, created on first need and cached for the process.
// Returns a borrowed reference, or null with an exception set.
PyObject* max_depth_error_type();

// Raises the Python exception for an error of the object diff.
void map_diff_error(const tavrin::Error& error);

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
