/*
 * Defines two heap types that Python code cannot instantiate: one wraps a table-diff result and
 * the other wraps one Arrow batch of it. Each object keeps the function table through which all
 * its native work goes. new_table_diff and new_arrow_table take over the native pointer and free
 * it through that table even when allocation fails, so callers never free it themselves.
 * TableDiff's methods and getters come from two templates. result_view forwards to a TablesApi
 * function that returns a Python object, and member_table wraps a member batch in a new ArrowTable
 * from the same module's state. Deallocation frees the native part first, then the object, then
 * drops the type reference that heap-type instances hold.
 */
#include "py/table_types.h"

#include "py/args.h"
#include "py/errors.h"

namespace velmora {
namespace {

struct TableDiffObject {
  PyObject_HEAD
  const TablesApi* api;
  // Owned; freed through api->free_result on deallocation.
  TableDiffResult* result;
};

struct ArrowTableObject {
  PyObject_HEAD
  const TablesApi* api;
  // Owned; a batch shared with the result, freed through api->free_batch.
  ArrowBatch* batch;
};

TableDiffObject* as_table_diff(PyObject* self) { return reinterpret_cast<TableDiffObject*>(self); }
ArrowTableObject* as_arrow_table(PyObject* self) {
  return reinterpret_cast<ArrowTableObject*>(self);
}

// Frees the object's native part, then the object, as heap types must.
template <typename Object, typename Free>
void deallocate(PyObject* self, Free free_native) {
  Object* object = reinterpret_cast<Object*>(self);
  free_native(object);
  PyTypeObject* type = Py_TYPE(self);
  // The slot is read while the object still exists, and the type reference is dropped last because
  // each heap-type instance holds one.
  auto* free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

// --- ArrowTable ---------------------------------------------------------------

// A new, empty instance of `type` (null: failed, with an exception set).
template <typename Object>
Object* allocate(PyObject* type) {
  // A null type returns null without calling any slot.
  if (type == nullptr) return nullptr;
  auto* alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  // Allocation zero-fills the object and takes a reference to the heap type, which deallocate's
  // Py_DECREF balances.
  return reinterpret_cast<Object*>(alloc(reinterpret_cast<PyTypeObject*>(type), 0));
}

PyObject* new_arrow_table(const ModuleState& state, const TablesApi* api, ArrowBatch* batch) {
  auto* self = allocate<ArrowTableObject>(state.arrow_table_type);
  if (self == nullptr) {
    // The batch is freed even on failure, so ownership passes to this call in every case.
    api->free_batch(batch);
    return nullptr;
  }
  self->api = api;
  self->batch = batch;
  return reinterpret_cast<PyObject*>(self);
}

void arrow_table_dealloc(PyObject* self) {
  deallocate<ArrowTableObject>(self, [](ArrowTableObject* object) {
    // The null check covers an object whose batch was never set, since allocation leaves the field
    // zeroed.
    if (object->batch != nullptr) object->api->free_batch(object->batch);
  });
}

Py_ssize_t arrow_table_length(PyObject* self) {
  // Rows come back as int64_t and are narrowed to Py_ssize_t for len().
  return static_cast<Py_ssize_t>(as_arrow_table(self)->api->batch_rows(as_arrow_table(self)->batch));
}

PyObject* arrow_table_repr(PyObject* self) {
  const ArrowTableObject* table = as_arrow_table(self);
  return PyUnicode_FromFormat("ArrowTable(%lld rows x %d columns)",
                              static_cast<long long>(table->api->batch_rows(table->batch)),
                              table->api->batch_columns(table->batch));
}

PyObject* arrow_c_schema(PyObject* self, PyObject* /*unused*/) {
  return guarded([&] { return as_arrow_table(self)->api->export_schema(as_arrow_table(self)->batch); });
}

constexpr Parameter kStreamParameters[] = {{"requested_schema", false, false}};

PyObject* arrow_c_stream(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_arguments("__arrow_c_stream__", kStreamParameters, args, kwargs, bound)) {
      return nullptr;
    }
    PyObject* requested = bound[0];
    // The argument may be absent, None or a capsule; PyCapsule_CheckExact rejects capsule
    // subclasses as well.
    if (requested != nullptr && requested != Py_None && !PyCapsule_CheckExact(requested)) {
      set_not_instance_error(requested, "PyCapsule");
      add_processing_note("requested_schema");
      return nullptr;
    }
    return as_arrow_table(self)->api->export_stream(as_arrow_table(self)->batch, requested);
  });
}

PyObject* to_pyarrow(PyObject* self, PyObject* /*unused*/) {
  PyRef pyarrow = PyRef::steal(PyImport_ImportModule("pyarrow"));
  if (!pyarrow) {
    // Only a missing module is rewritten; other import failures propagate unchanged.
    if (PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
      PyObject *type, *cause, *traceback;
      // Normalizing turns the fetched value into an exception instance that can become the new
      // error's __cause__; its type and traceback are dropped, so cause holds the only reference
      // kept.
      PyErr_Fetch(&type, &cause, &traceback);
      PyErr_NormalizeException(&type, &cause, &traceback);
      Py_XDECREF(type);
      Py_XDECREF(traceback);
      PyErr_SetString(PyExc_ImportError,
                      "pyarrow is required for to_pyarrow(); install it with 'pip install "
                      "velmora[arrow]'. Consuming this result with polars or pandas needs no "
                      "pyarrow.");
      // The new ImportError is fetched and normalized too, because PyException_SetCause needs an
      // instance.
      PyObject *error_type, *error, *error_traceback;
      PyErr_Fetch(&error_type, &error, &error_traceback);
      PyErr_NormalizeException(&error_type, &error, &error_traceback);
      PyException_SetCause(error, cause);  // steals `cause`
      PyErr_Restore(error_type, error, error_traceback);
    }
    return nullptr;
  }
  // pyarrow.table accepts objects that expose the Arrow PyCapsule interface, which this type
  // provides.
  return PyObject_CallMethod(pyarrow.get(), "table", "O", self);
}

PyMethodDef arrow_table_methods[] = {
    {"__arrow_c_stream__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(arrow_c_stream)),
     METH_VARARGS | METH_KEYWORDS,
     "__arrow_c_stream__($self, requested_schema=None)\n--\n\n"
     "The batch as an Arrow C stream capsule, cast to `requested_schema` when\n"
     "it can be."},
    {"__arrow_c_schema__", arrow_c_schema, METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\nThe batch's schema as an Arrow C schema capsule."},
    {"to_pyarrow", to_pyarrow, METH_NOARGS,
     "to_pyarrow($self)\n--\n\nThe batch as a pyarrow.Table (needs pyarrow)."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot arrow_table_slots[] = {
    {Py_tp_doc, const_cast<char*>("One Arrow record batch of a table diff, readable through the "
                                  "Arrow PyCapsule interface without copying.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(arrow_table_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(arrow_table_repr)},
    {Py_tp_methods, arrow_table_methods},
    {Py_sq_length, reinterpret_cast<void*>(arrow_table_length)},
    {Py_mp_length, reinterpret_cast<void*>(arrow_table_length)},
    {0, nullptr},
};

PyType_Spec arrow_table_spec = {
    "velmora.ArrowTable",
    sizeof(ArrowTableObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    arrow_table_slots,
};

// --- TableDiff ----------------------------------------------------------------

void table_diff_dealloc(PyObject* self) {
  deallocate<TableDiffObject>(self, [](TableDiffObject* object) {
    if (object->result != nullptr) object->api->free_result(object->result);
  });
}

// Function points to a TablesApi member, so each instantiation calls one table entry on the
// object's result.
template <PyObject* (*TablesApi::*Function)(const TableDiffResult*)>
PyObject* result_view(PyObject* self, PyObject* /*unused*/) {
  return guarded([&] {
    const TableDiffObject* diff = as_table_diff(self);
    return (diff->api->*Function)(diff->result);
  });
}

template <TableMember Which>
PyObject* member_table(PyObject* self, PyObject* /*unused*/) {
  return guarded([&] {
    const TableDiffObject* diff = as_table_diff(self);
    // The state comes from the module that defined this type, so the ArrowTable belongs to the
    // same module; the batch passes straight to new_arrow_table, which frees it if allocation
    // fails.
    return new_arrow_table(state_of_type(Py_TYPE(self)), diff->api,
                           diff->api->member(diff->result, Which));
  });
}

PyObject* schema_getter(PyObject* self, void* /*closure*/) {
  // Getters reuse the method templates and pass null for the argument those ignore.
  return result_view<&TablesApi::schema_changes>(self, nullptr);
}

PyObject* schema_arrow_getter(PyObject* self, void* /*closure*/) {
  return member_table<TableMember::SchemaChanges>(self, nullptr);
}

PyGetSetDef table_diff_getset[] = {
    {"schema", schema_getter, nullptr,
     "The schema changes: one dict per added, removed or retyped column.", nullptr},
    {"schema_arrow", schema_arrow_getter, nullptr, "The schema changes as an ArrowTable.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef table_diff_methods[] = {
    {"summary", result_view<&TablesApi::summary>, METH_NOARGS,
     "summary($self)\n--\n\nThe nine counts of the diff, by name."},
    {"to_json", result_view<&TablesApi::json_text>, METH_NOARGS,
     "to_json($self)\n--\n\nThe schema changes and the summary as compact JSON."},
    {"rows_added", member_table<TableMember::RowsAdded>, METH_NOARGS,
     "rows_added($self)\n--\n\nThe rows only on the right, with all right columns."},
    {"rows_removed", member_table<TableMember::RowsRemoved>, METH_NOARGS,
     "rows_removed($self)\n--\n\nThe rows only on the left, with all left columns."},
    {"cells_changed", member_table<TableMember::CellsChanged>, METH_NOARGS,
     "cells_changed($self)\n--\n\nOne row per changed cell: the key, the column, the old and new\n"
     "value as text, and the kind of change."},
    {"duplicate_keys", member_table<TableMember::DuplicateKeys>, METH_NOARGS,
     "duplicate_keys($self)\n--\n\nThe keys found more than once on a side, with each side's "
     "count."},
    {nullptr, nullptr, 0, nullptr},
};

// repr goes through the same result_view wrapper as the methods.
PyObject* table_diff_repr(PyObject* self) { return result_view<&TablesApi::repr_text>(self, nullptr); }

PyType_Slot table_diff_slots[] = {
    {Py_tp_doc, const_cast<char*>("The result of diff_tables: schema changes, rows added, "
                                  "removed and changed, and duplicate keys.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(table_diff_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(table_diff_repr)},
    {Py_tp_methods, table_diff_methods},
    {Py_tp_getset, table_diff_getset},
    {0, nullptr},
};

PyType_Spec table_diff_spec = {
    "velmora.TableDiff",
    sizeof(TableDiffObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    table_diff_slots,
};

}  // namespace

PyObject* new_table_diff_type(PyObject* module) {
  // Binding the type to module lets its methods reach ModuleState through PyType_GetModuleState.
  return PyType_FromModuleAndSpec(module, &table_diff_spec, nullptr);
}

PyObject* new_arrow_table_type(PyObject* module) {
  return PyType_FromModuleAndSpec(module, &arrow_table_spec, nullptr);
}

PyObject* new_table_diff(const ModuleState& state, const TablesApi* api, TableDiffResult* result) {
  auto* self = allocate<TableDiffObject>(state.table_diff_type);
  if (self == nullptr) {
    // Freed here as well, so the caller hands result over whether or not this call succeeds.
    api->free_result(result);
    return nullptr;
  }
  self->api = api;
  self->result = result;
  return reinterpret_cast<PyObject*>(self);
}

}  // namespace velmora
