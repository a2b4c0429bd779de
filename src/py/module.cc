// The velmora extension module: multi-phase initialisation whose one exec
// step adds the public names in a fixed order.
#include "core/error.h"
#include "py/diff_json.h"
#include "py/diff_tables.h"
#include "py/errors.h"
#include "py/module_state.h"
#include "py/table_types.h"
#include "py/velmora_type.h"

namespace velmora {
namespace {

// Adds a new reference under `name`; false with an exception set on failure.
bool add_object(PyObject* module, const char* name, PyRef object) {
  // A null object means its constructor already failed with an exception set, so that failure is
  // passed on.
  if (!object) return false;
  // PyModule_AddObject steals the reference only when it succeeds.
  if (PyModule_AddObject(module, name, object.get()) < 0) return false;
  // Releasing only after success leaves the PyRef to drop our reference when the add fails.
  object.release();
  return true;
}

PyRef function(PyMethodDef* definition, PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  // PyModule_GetNameObject returns a new reference, which name owns; the new function records it
  // as its __module__.
  PyRef name = PyRef::steal(module_name);
  if (!name) return PyRef();
  return PyRef::steal(PyCFunction_NewEx(definition, module, name.get()));
}

// Creates the module's types and exception into its state, then adds the
// public names in their fixed order.
int exec_module(PyObject* module) {
  // The lambda returns None on success and null on failure, which the lines after it map to 0 or
  // -1.
  PyObject* result = guarded([module]() -> PyObject* {
    ModuleState& state = state_of_module(module);
    // Creation stops at the first null, and objects already stored stay in the state for
    // clear_module to drop.
    state.velmora_type = new_velmora_type(module);
    if (state.velmora_type == nullptr) return nullptr;
    state.table_diff_type = new_table_diff_type(module);
    if (state.table_diff_type == nullptr) return nullptr;
    state.arrow_table_type = new_arrow_table_type(module);
    if (state.arrow_table_type == nullptr) return nullptr;
    state.max_depth_error = new_max_depth_error();
    if (state.max_depth_error == nullptr) return nullptr;
    // The && chain stops at the first failing add, so no later names are added; each borrowed
    // state object gets its own reference for the module, and the state keeps its own.
    const bool ok =
        add_object(module, "Velmora", PyRef::borrow(state.velmora_type)) &&
        add_object(module, "TableDiff", PyRef::borrow(state.table_diff_type)) &&
        add_object(module, "ArrowTable", PyRef::borrow(state.arrow_table_type)) &&
        add_object(module, "diff_tables", function(&diff_tables_method, module)) &&
        add_object(module, "diff_json", function(&diff_json_method, module)) &&
        add_object(module, "MaxDepthError", PyRef::borrow(state.max_depth_error)) &&
        add_object(module, "MAX_DEPTH_CEILING",
                   PyRef::steal(PyLong_FromUnsignedLongLong(tavrin::MAX_DEPTH_CEILING)));
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
  ModuleState* state = static_cast<ModuleState*>(PyModule_GetState(module));
  // A null state is treated as holding nothing to visit.
  if (state == nullptr) return 0;
  Py_VISIT(state->velmora_type);
  Py_VISIT(state->table_diff_type);
  Py_VISIT(state->arrow_table_type);
  Py_VISIT(state->max_depth_error);
  return 0;
}

int clear_module(PyObject* module) {
  ModuleState* state = static_cast<ModuleState*>(PyModule_GetState(module));
  if (state == nullptr) return 0;
  Py_CLEAR(state->velmora_type);
  Py_CLEAR(state->table_diff_type);
  Py_CLEAR(state->arrow_table_type);
  Py_CLEAR(state->max_depth_error);
  return 0;
}

// Py_CLEAR nulls each field as it drops it, so a clear after an earlier one drops nothing twice.
void free_module(void* module) { clear_module(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// An m_size of sizeof(ModuleState) gives each module object its own zero-filled state; m_methods
// is null because exec_module adds the functions.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "velmora",      "",           sizeof(ModuleState), nullptr,
    module_slots,          traverse_module, clear_module, free_module,
};

}  // namespace
}  // namespace velmora

// Returning the definition rather than a module selects multi-phase initialisation; Python then
// creates the module and runs its exec slot.
PyMODINIT_FUNC PyInit_velmora() { return PyModuleDef_Init(&velmora::module_definition); }
