/*
 * Turns a finished TableDiffResult into the Python values that the result objects show: a list of
 * dicts for the schema changes, a dict of counts, the JSON text and a repr. It also hands out
 * ArrowBatch wrappers that share the result's record batches. Every function that returns a
 * PyObject returns a new reference, or null with the exception set; the PyRef locals drop any
 * partly built list or dict on failure.
 */
#include "py/tables_results.h"

#include <string_view>

#include "arrow/record_batch.h"
#include "py/pyref.h"

namespace velmora {
namespace {

// The "replace" handler turns invalid UTF-8 into U+FFFD instead of failing. The PyRef is empty,
// with an exception set, only when decoding itself fails, for example on memory.
PyRef text(std::string_view value) {
  return PyRef::steal(
      PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace"));
}

PyRef optional_text(const std::optional<std::string>& value) {
  // An absent value becomes None rather than an empty string.
  return value ? text(*value) : PyRef::borrow(Py_None);
}

PyRef optional_bool(std::optional<bool> value) {
  // Three states: None when the engine has no answer, else True or False.
  return PyRef::borrow(!value ? Py_None : *value ? Py_True : Py_False);
}

// An empty `value` means that building it has already set an exception, so nothing is inserted.
// PyDict_SetItemString takes its own reference, and the PyRef drops the caller's.
bool set_item(PyObject* dict, const char* key, PyRef value) {
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}


}  // namespace

void free_result(TableDiffResult* result) { delete result; }

// One dict per schema change, in the engine's order, with the keys column, change, left_type,
// right_type, left_nullable and right_nullable. The first failure returns null, and the list and
// entry PyRefs free whatever was built so far.
PyObject* schema_changes(const TableDiffResult* result) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& change : result->diff.schema) {
    PyRef entry = PyRef::steal(PyDict_New());
    if (!entry || !set_item(entry.get(), "column", text(change.column)) ||
        !set_item(entry.get(), "change", text(tavrin::tables::kind_text(change.change))) ||
        !set_item(entry.get(), "left_type", optional_text(change.left_type)) ||
        !set_item(entry.get(), "right_type", optional_text(change.right_type)) ||
        !set_item(entry.get(), "left_nullable", optional_bool(change.left_nullable)) ||
        !set_item(entry.get(), "right_nullable", optional_bool(change.right_nullable)) ||
        PyList_Append(list.get(), entry.get()) < 0) {
      return nullptr;
    }
  }
  return list.release();
}

PyObject* summary(const TableDiffResult* result) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& count : tavrin::tables::summary(result->diff)) {
    // The name is copied into a std::string so that c_str() gives a terminated key for
    // PyDict_SetItemString.
    const std::string name(count.name);
    if (!set_item(dict.get(), name.c_str(),
                  PyRef::steal(PyLong_FromUnsignedLongLong(count.value)))) {
      return nullptr;
    }
  }
  return dict.release();
}

PyObject* json_text(const TableDiffResult* result) { return text(result->json).release(); }

// Builds text of the form "TableDiff(name=1, other=0)" from the first seven counts of
// tavrin::tables::summary, in its order; any later counts are left out.
PyObject* repr_text(const TableDiffResult* result) {
  std::string repr = "TableDiff(";
  int shown = 0;
  for (const auto& count : tavrin::tables::summary(result->diff)) {
    // Everything up to duplicate_keys: the counts a glance needs.
    if (shown == 7) break;
    // The post-increment puts a separator before every entry except the first.
    if (shown++ > 0) repr += ", ";
    repr += count.name;
    repr += '=';
    repr += std::to_string(count.value);
  }
  repr += ')';
  return text(repr).release();
}

// Each call makes a new wrapper that shares the batch's shared_ptr with the result, so the batch
// stays alive for as long as any wrapper or the result holds it.
ArrowBatch* member(const TableDiffResult* result, TableMember which) {
  const auto& rows = result->diff.rows;
  switch (which) {
    case TableMember::RowsAdded: return new ArrowBatch{rows.rows_added};
    case TableMember::RowsRemoved: return new ArrowBatch{rows.rows_removed};
    case TableMember::CellsChanged: return new ArrowBatch{rows.cells_changed};
    case TableMember::DuplicateKeys: return new ArrowBatch{rows.duplicate_keys};
    case TableMember::SchemaChanges: return new ArrowBatch{result->schema_changes};
  }
  // Reached only with a value outside the enumerators, which is then given the schema-changes
  // batch.
  return new ArrowBatch{result->schema_changes};
}

// Deletes only the wrapper; the batch itself is freed when its last shared_ptr goes.
void free_batch(ArrowBatch* batch) { delete batch; }

int64_t batch_rows(const ArrowBatch* batch) { return batch->batch->num_rows(); }

int batch_columns(const ArrowBatch* batch) { return batch->batch->num_columns(); }

}  // namespace velmora
