// The velmora extension module: multi-phase initialisation whose one exec
// step adds the public names in a fixed order.
#include "core/error.h"
#include "py/diff_json.h"
#include "py/diff_tables.h"
#include "py/errors.h"
#include "py/table_types.h"
#include "py/velmora_type.h"

namespace velmora {
namespace {

// Adds a new reference under `name`; false with an exception set on failure.
bool add_object(PyObject* module, const char* name, PyRef object) {
  if (!object) return false;
  // PyModule_AddObject steals the reference only when it succeeds.
  if (PyModule_AddObject(module, name, object.get()) < 0) return false;
  object.release();
  return true;
}

PyRef function(PyMethodDef* definition, PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  PyRef name = PyRef::steal(module_name);
  if (!name) return PyRef();
  return PyRef::steal(PyCFunction_NewEx(definition, nullptr, name.get()));
}

int exec_module(PyObject* module) {
  PyObject* result = guarded([module]() -> PyObject* {
    const bool ok =
        add_object(module, "Velmora", PyRef::borrow(velmora_type())) &&
        add_object(module, "TableDiff", PyRef::borrow(table_diff_type())) &&
        add_object(module, "ArrowTable", PyRef::borrow(arrow_table_type())) &&
        add_object(module, "diff_tables", function(&diff_tables_method, module)) &&
        add_object(module, "diff_json", function(&diff_json_method, module)) &&
        add_object(module, "MaxDepthError", PyRef::borrow(max_depth_error_type())) &&
        add_object(module, "MAX_DEPTH_CEILING",
                   PyRef::steal(PyLong_FromUnsignedLongLong(tavrin::MAX_DEPTH_CEILING)));
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "velmora", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace velmora

PyMODINIT_FUNC PyInit_velmora() { return PyModuleDef_Init(&velmora::module_definition); }
