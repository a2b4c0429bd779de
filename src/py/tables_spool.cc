#include "py/tables_spool.h"

#include <memory>
#include <string>
#include <utility>

#include "arrow/api.h"
#include "arrow/c/abi.h"
#include "arrow/c/bridge.h"
#include "py/pyref.h"
#include "tables/type_text.h"

namespace velmora {
namespace {

using tavrin::tables::SpooledInput;
using tavrin::tables::SpoolError;
using tavrin::tables::SpoolPhase;

// The importer's refusals are raised as plain Exception with Arrow's message.
void set_import_error(const arrow::Status& status) {
  PyErr_SetString(PyExc_Exception, status.message().c_str());
}

// ValueError "<what> the temporary directory (<dir>, overridable with
// TMPDIR); it may be out of space: <error>".
void set_spool_io_error(const char* what, const std::string& error) {
  const std::string directory = tavrin::tables::spool_directory();
  PyRef directory_text = PyRef::steal(PyUnicode_DecodeUTF8(
      directory.data(), static_cast<Py_ssize_t>(directory.size()), "replace"));
  if (!directory_text) return;
  PyErr_Format(PyExc_ValueError,
               "%s the temporary directory (%U, overridable with TMPDIR); it may be out of space: "
               "%s",
               what, directory_text.get(), error.c_str());
}

void set_spool_error(const SpoolError& error) {
  switch (error.phase) {
    case SpoolPhase::kCreate: set_spool_io_error("could not create a spool file in", error.message); break;
    case SpoolPhase::kDup: set_spool_io_error("could not open a spool file in", error.message); break;
    case SpoolPhase::kStartStream:
      set_spool_io_error("could not write to a spool file in", error.message);
      break;
    case SpoolPhase::kWriteBatch:
      set_spool_io_error("could not write table data to a spool file in", error.message);
      break;
    case SpoolPhase::kFinish:
      set_spool_io_error("could not finish writing a spool file in", error.message);
      break;
    case SpoolPhase::kReadInput: PyErr_SetString(PyExc_ValueError, error.message.c_str()); break;
  }
}

std::optional<SpooledInput> spool_reader(arrow::RecordBatchReader& reader) {
  auto spooled = tavrin::tables::spool_batches(reader);
  if (!spooled) {
    set_spool_error(spooled.error());
    return std::nullopt;
  }
  return std::move(spooled).value();
}

std::optional<SpooledInput> spool_stream(PyObject* method) {
  PyRef capsule = PyRef::steal(PyObject_CallNoArgs(method));
  if (!capsule) return std::nullopt;
  auto* exported =
      static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.get(), "arrow_array_stream"));
  if (exported == nullptr) return std::nullopt;
  // Take the stream over; the capsule's destructor then finds it released.
  ArrowArrayStream stream = *exported;
  exported->release = nullptr;
  auto reader = arrow::ImportRecordBatchReader(&stream);
  if (!reader.ok()) {
    set_import_error(reader.status());
    return std::nullopt;
  }
  return spool_reader(**reader);
}

std::optional<SpooledInput> spool_array(PyObject* method) {
  PyRef pair = PyRef::steal(PyObject_CallNoArgs(method));
  if (!pair) return std::nullopt;
  if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) < 2) {
    PyErr_SetString(PyExc_TypeError, "Expected __arrow_c_array__ to return a tuple.");
    return std::nullopt;
  }
  auto* schema = static_cast<ArrowSchema*>(
      PyCapsule_GetPointer(PyTuple_GetItem(pair.get(), 0), "arrow_schema"));
  if (schema == nullptr) return std::nullopt;
  auto* array = static_cast<ArrowArray*>(
      PyCapsule_GetPointer(PyTuple_GetItem(pair.get(), 1), "arrow_array"));
  if (array == nullptr) return std::nullopt;
  // Importing moves the structs out; their capsules then find them released.
  auto field = arrow::ImportField(schema);
  if (!field.ok()) {
    set_import_error(field.status());
    return std::nullopt;
  }
  const auto& type = (*field)->type();
  if (type->id() != arrow::Type::STRUCT) {
    PyErr_Format(PyExc_ValueError, "Unexpected data type %s",
                 tavrin::tables::type_text(*type).c_str());
    return std::nullopt;
  }
  auto table_schema = arrow::schema(type->fields(), (*field)->metadata());
  auto batch = arrow::ImportRecordBatch(array, table_schema);
  if (!batch.ok()) {
    set_import_error(batch.status());
    return std::nullopt;
  }
  auto reader = arrow::RecordBatchReader::Make({*batch}, table_schema);
  if (!reader.ok()) {
    set_import_error(reader.status());
    return std::nullopt;
  }
  return spool_reader(**reader);
}

// The attribute, or null: with the exception set, unless the object lacks it.
PyRef attribute_if_any(PyObject* object, const char* name, bool& failed) {
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(object, name));
  if (!attribute && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
  } else if (!attribute) {
    failed = true;
  }
  return attribute;
}

}  // namespace

std::optional<SpooledInput> spool_input(PyObject* input) {
  bool failed = false;
  if (PyRef stream = attribute_if_any(input, "__arrow_c_stream__", failed); stream) {
    return spool_stream(stream.get());
  }
  if (failed) return std::nullopt;
  if (PyRef array = attribute_if_any(input, "__arrow_c_array__", failed); array) {
    return spool_array(array.get());
  }
  if (failed) return std::nullopt;
  PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(input)));
  if (!type_name) return std::nullopt;
  PyErr_Format(PyExc_TypeError,
               "diff_tables input of type '%U' does not implement the Arrow PyCapsule interface; it "
               "must provide __arrow_c_stream__ (a pyarrow Table or RecordBatchReader, a polars "
               "DataFrame, a DuckDB relation) or __arrow_c_array__ (a pyarrow RecordBatch or "
               "StructArray)",
               type_name.get());
  return std::nullopt;
}

}  // namespace velmora
