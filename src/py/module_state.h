// What one velmora module object owns: its types and its exception. Each
// import of the module (one per interpreter) has its own, reached from the
// module object for module functions and from the defining type for methods.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace velmora {

struct ModuleState {
  PyObject* velmora_type;
  PyObject* table_diff_type;
  PyObject* arrow_table_type;
  PyObject* max_depth_error;
};

inline ModuleState& state_of_module(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// The state of the module that defined `type`, one of its (final) types.
inline ModuleState& state_of_type(PyTypeObject* type) {
  return *static_cast<ModuleState*>(PyType_GetModuleState(type));
}

}  // namespace velmora
