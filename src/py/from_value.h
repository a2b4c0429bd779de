// Conversion of a value (in practice a report) into new Python objects: a
// tuple comes back as a tuple, a set as a set, a datetime as a datetime.
//
// Iterative, so a value of any depth converts on the caller's thread; the
// interpreter lock is held throughout.
#pragma once

#include "core/value/value.h"
#include "py/pyref.h"

namespace velmora {

// A new reference, or null with an exception set.
PyRef value_to_pyobject(const tavrin::Value& value);

}  // namespace velmora
