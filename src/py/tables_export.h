// The Arrow PyCapsule interface of a result batch: its schema, and a stream
// of the batch, cast on the way out when the consumer asks for another
// schema the batch can be cast to.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py/tables_results.h"

namespace velmora {

// A new "arrow_schema" capsule: the batch's columns as one struct, with the
// schema's metadata. Null with an exception set on failure.
PyObject* export_schema(const ArrowBatch* batch);

// A new "arrow_array_stream" capsule yielding the batch once. A
// `requested_schema` capsule (or null) is honoured when the batch can be
// cast to it: the stream's schema is then the requested one (with the
// batch's metadata) and its data is cast as the consumer reads it; otherwise
// the batch goes out unchanged.
PyObject* export_stream(const ArrowBatch* batch, PyObject* requested_schema);

}  // namespace velmora
