// The Velmora class: the diff of two live Python object trees.
#pragma once

#include "py/pyref.h"

namespace velmora {

// A new Velmora type, defined by `module`, whose state it reaches; null with
// an exception set on failure.
PyObject* new_velmora_type(PyObject* module);

}  // namespace velmora
