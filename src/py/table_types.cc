#include "py/table_types.h"

namespace velmora {
namespace {

PyType_Slot table_diff_slots[] = {
    {Py_tp_doc, const_cast<char*>("The result of diff_tables: schema changes, rows added, "
                                  "removed and changed, and duplicate keys.")},
    {0, nullptr},
};

PyType_Spec table_diff_spec = {
    "velmora.TableDiff",
    sizeof(PyObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    table_diff_slots,
};

PyType_Slot arrow_table_slots[] = {
    {Py_tp_doc, const_cast<char*>("One Arrow record batch of a table diff, readable through the "
                                  "Arrow PyCapsule interface without copying.")},
    {0, nullptr},
};

PyType_Spec arrow_table_spec = {
    "velmora.ArrowTable",
    sizeof(PyObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    arrow_table_slots,
};

}  // namespace

PyObject* table_diff_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) type = PyType_FromSpec(&table_diff_spec);
  return type;
}

PyObject* arrow_table_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) type = PyType_FromSpec(&arrow_table_spec);
  return type;
}

}  // namespace velmora
