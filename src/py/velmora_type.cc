#include "py/velmora_type.h"

#include "py/errors.h"

namespace velmora {
namespace {

PyObject* velmora_new(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/) {
  PyErr_SetString(PyExc_NotImplementedError,
                  "Velmora cannot diff Python objects yet: converting live objects into "
                  "comparable values is not built; use diff_json for JSON documents");
  return nullptr;
}

PyType_Slot velmora_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(velmora_new)},
    {Py_tp_doc,
     const_cast<char*>("Velmora(t1, t2, ignore_order=False, max_depth=None)\n"
                       "--\n"
                       "\n"
                       "Diffs two Python object trees and holds the report.\n")},
    {0, nullptr},
};

PyType_Spec velmora_spec = {
    "velmora.Velmora",
    sizeof(PyObject),
    0,
    Py_TPFLAGS_DEFAULT,
    velmora_slots,
};

}  // namespace

PyObject* velmora_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) type = PyType_FromSpec(&velmora_spec);
  return type;
}

}  // namespace velmora
