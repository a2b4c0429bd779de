// _velmora_tables: the private module that carries the table engine and
// everything that links Arrow, so that `import velmora` never needs Arrow.
// It is imported by diff_tables after pyarrow, which loads the Arrow
// libraries, and offers its functions to velmora through a capsule.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py/tables_api.h"
#include "py/tables_export.h"
#include "py/tables_job.h"
#include "py/tables_results.h"

namespace velmora {
namespace {

const TablesApi tables_api = {
    run_job,      free_result,  schema_changes, summary,       json_text,     repr_text,
    member,       free_batch,   batch_rows,     batch_columns, export_schema, export_stream,
};

int exec_module(PyObject* module) {
  PyObject* capsule =
      PyCapsule_New(const_cast<TablesApi*>(&tables_api), kTablesApiCapsule, nullptr);
  if (capsule == nullptr) return -1;
  if (PyModule_AddObject(module, kTablesApiAttribute, capsule) < 0) {
    Py_DECREF(capsule);
    return -1;
  }
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_velmora_tables", "velmora's table diff engine (private).", 0,
    nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace velmora

PyMODINIT_FUNC PyInit__velmora_tables() { return PyModuleDef_Init(&velmora::module_definition); }
