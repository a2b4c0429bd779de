// The Velmora class: the diff of two live Python object trees.
#pragma once

#include "py/pyref.h"

namespace velmora {

// The type object, created on first use and cached for the process
// (borrowed; null with an exception set on failure).
PyObject* velmora_type();

}  // namespace velmora
