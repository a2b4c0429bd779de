// diff_tables(left, right, *, key): the row-by-row diff of two Arrow tables.
#pragma once

#include "py/pyref.h"

namespace velmora {

extern PyMethodDef diff_tables_method;

}  // namespace velmora
