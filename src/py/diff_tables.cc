#include "py/diff_tables.h"

#include "py/args.h"
#include "py/errors.h"

namespace velmora {
namespace {

constexpr Parameter kParameters[] = {
    {"left", true, false},
    {"right", true, false},
    {"key", true, true},
};

// Imports pyarrow (which loads the Arrow shared libraries) and then the
// private module holding the table engine.
PyRef import_table_engine() {
  PyRef pyarrow = PyRef::steal(PyImport_ImportModule("pyarrow"));
  if (!pyarrow) {
    if (PyErr_ExceptionMatches(PyExc_ImportError)) {
      PyErr_SetString(PyExc_ImportError,
                      "velmora's table diffs need pyarrow: pip install velmora[arrow]");
    }
    return PyRef();
  }
  return PyRef::steal(PyImport_ImportModule("_velmora_tables"));
}

PyObject* diff_tables(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[3];
    if (!bind_arguments("diff_tables", kParameters, args, kwargs, bound)) return nullptr;
    PyRef engine = import_table_engine();
    if (!engine) return nullptr;
    PyErr_SetString(PyExc_NotImplementedError,
                    "diff_tables cannot compare tables yet: the table diff engine is not built");
    return nullptr;
  });
}

}  // namespace

PyMethodDef diff_tables_method = {
    "diff_tables",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diff_tables)),
    METH_VARARGS | METH_KEYWORDS,
    "diff_tables(left, right, *, key)\n"
    "--\n"
    "\n"
    "Diffs two Arrow tables.\n"
    "\n"
    "`left` and `right` are any objects implementing the Arrow `PyCapsule`\n"
    "interface (see the module docs). `key` is the list of primary-key column\n"
    "names; it is required and must be non-empty, and every key column must\n"
    "exist on both sides. The result is a [`TableDiff`].",
};

}  // namespace velmora
