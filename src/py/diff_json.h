// diff_json(a, b, ignore_order=False, max_depth=None): the report of two JSON
// documents as JSON text.
#pragma once

#include "py/pyref.h"

namespace velmora {

extern PyMethodDef diff_json_method;

}  // namespace velmora
