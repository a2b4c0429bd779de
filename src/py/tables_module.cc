// _velmora_tables: the private module that carries the table engine and
// everything that links Arrow, so that `import velmora` never needs Arrow.
// It is imported by diff_tables after pyarrow, which loads the Arrow libraries.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace velmora {
namespace {

PyModuleDef_Slot module_slots[] = {
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_velmora_tables", "velmora's table diff engine (private).", 0,
    nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace velmora

PyMODINIT_FUNC PyInit__velmora_tables() { return PyModuleDef_Init(&velmora::module_definition); }
