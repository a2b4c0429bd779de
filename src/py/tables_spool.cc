#include "py/tables_spool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arrow/api.h"
#include "arrow/c/abi.h"
#include "arrow/c/bridge.h"
#include "py/pyref.h"
#include "py/tables_errors.h"
#include "py/tables_interpreter.h"
#include "tables/quoted_name.h"
#include "tables/schema.h"
#include "tables/type_text.h"

namespace velmora {
namespace {

namespace tables = tavrin::tables;
using tables::SpooledInput;
using tables::SpoolError;
using tables::SpoolPhase;

// Arrow's C data importer refuses a schema node 64 levels below the root; the root is the table's
// struct, so a column's type may nest 62 levels below the column.
constexpr uint64_t kMaxImportNesting = 62;

// Reads a producer's batches holding the interpreter lock, which a producer written in Python
// needs, while whoever drives it runs without.
class LockedReader final : public arrow::RecordBatchReader {
 public:
  explicit LockedReader(arrow::RecordBatchReader& source) : source_(source) {}

  std::shared_ptr<arrow::Schema> schema() const override { return source_.schema(); }

  arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>* batch) override {
    Attached attached;
    return source_.ReadNext(batch);
  }

 private:
  arrow::RecordBatchReader& source_;
};

// MaxDepthError for a column that Arrow cannot take in or write out at `limit` levels.
void set_arrow_nesting_error(const std::string& column, const char* arrow_part, uint64_t limit) {
  std::string message = "column ";
  message += tables::quoted_name(column);
  message += " has an Arrow type nested deeper than the ";
  message += std::to_string(limit);
  message += " levels ";
  message += arrow_part;
  message += " accepts";
  raise_max_depth_error(message);
}

// How far below `column` its type reaches, one level per child or dictionary as Arrow's importer
// counts, counted no further than one past the table engine's limit. The walk keeps its own stack,
// so that no producer's schema can exhaust the native one.
uint64_t nesting_of(const ArrowSchema& column) {
  uint64_t deepest = 0;
  std::vector<std::pair<const ArrowSchema*, uint64_t>> stack{{&column, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (depth > tables::kMaxTypeNesting) break;
    if (node->dictionary != nullptr) stack.emplace_back(node->dictionary, depth + 1);
    for (int64_t i = 0; node->children != nullptr && i < node->n_children; ++i) {
      if (node->children[i] != nullptr) stack.emplace_back(node->children[i], depth + 1);
    }
  }
  return deepest;
}

// Refuses, with MaxDepthError, a table schema from a producer that has a column too deep for
// Arrow's importer, which would refuse it without naming the column. Past the table engine's own
// limit the message is the engine's. Anything but a table schema is left to the importer.
bool check_import_nesting(const ArrowSchema& table) {
  if (table.release == nullptr || table.format == nullptr || std::strcmp(table.format, "+s") != 0 ||
      table.children == nullptr) {
    return true;
  }
  for (int64_t i = 0; i < table.n_children; ++i) {
    const ArrowSchema* column = table.children[i];
    if (column == nullptr) continue;
    const uint64_t depth = nesting_of(*column);
    if (depth <= kMaxImportNesting) continue;
    const std::string name = column->name != nullptr ? column->name : "";
    if (depth > tables::kMaxTypeNesting) {
      map_table_error(tables::NestingTooDeep{tables::kMaxTypeNesting, name});
    } else {
      set_arrow_nesting_error(name, "Arrow's C data importer", kMaxImportNesting);
    }
    return false;
  }
  return true;
}

// Asks the stream for its schema once before Arrow's importer does, for check_import_nesting. A
// stream that cannot give it is left for the importer to report.
bool check_stream_nesting(ArrowArrayStream& stream) {
  ArrowSchema schema{};
  if (stream.get_schema(&stream, &schema) != 0) return true;
  const bool ok = check_import_nesting(schema);
  if (schema.release != nullptr) schema.release(&schema);
  return ok;
}

// Releases a stream taken over from its capsule unless Arrow's importer has taken it.
class StreamOwner {
 public:
  explicit StreamOwner(ArrowArrayStream& stream) : stream_(stream) {}
  ~StreamOwner() {
    if (stream_.release != nullptr) stream_.release(&stream_);
  }
  StreamOwner(const StreamOwner&) = delete;
  StreamOwner& operator=(const StreamOwner&) = delete;

 private:
  ArrowArrayStream& stream_;
};

// The importer's refusals are raised as plain Exception with Arrow's message.
void set_import_error(const arrow::Status& status) {
  PyErr_SetString(PyExc_Exception, status.message().c_str());
}

// ValueError "<what> the temporary directory (<dir>, overridable with
// TMPDIR); it may be out of space: <error>".
void set_spool_io_error(const char* what, const std::string& error) {
  const std::string directory = tables::spool_directory();
  PyRef directory_text = PyRef::steal(
      PyUnicode_DecodeUTF8(directory.data(), static_cast<Py_ssize_t>(directory.size()), "replace"));
  if (!directory_text) return;
  PyErr_Format(PyExc_ValueError,
               "%s the temporary directory (%U, overridable with TMPDIR); it may be out of space: "
               "%s",
               what, directory_text.get(), error.c_str());
}

void set_spool_error(const SpoolError& error) {
  switch (error.phase) {
    case SpoolPhase::kCreate:
      set_spool_io_error("could not create a spool file in", error.message);
      break;
    case SpoolPhase::kDup:
      set_spool_io_error("could not open a spool file in", error.message);
      break;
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
    case SpoolPhase::kTooDeep:
      set_arrow_nesting_error(error.message, "a spool file of Arrow's IPC format",
                              tables::kMaxSpoolNesting);
      break;
  }
}

// Writing runs without the interpreter lock, so that a long spool neither holds other Python
// threads up nor keeps the waiting caller from seeing Ctrl-C; the lock is taken back for each read
// from the producer.
std::optional<SpooledInput> spool_reader(arrow::RecordBatchReader& reader) {
  LockedReader locked(reader);
  auto spooled = [&] {
    LockReleased released;
    return tables::spool_batches(locked);
  }();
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
  StreamOwner owner(stream);
  if (stream.release != nullptr && !check_stream_nesting(stream)) return std::nullopt;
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
  auto* array =
      static_cast<ArrowArray*>(PyCapsule_GetPointer(PyTuple_GetItem(pair.get(), 1), "arrow_array"));
  if (array == nullptr) return std::nullopt;
  if (!check_import_nesting(*schema)) return std::nullopt;
  // Importing moves the structs out; their capsules then find them released.
  auto field = arrow::ImportField(schema);
  if (!field.ok()) {
    set_import_error(field.status());
    return std::nullopt;
  }
  const auto& type = (*field)->type();
  if (type->id() != arrow::Type::STRUCT) {
    PyErr_Format(PyExc_ValueError, "Unexpected data type %s", tables::type_text(*type).c_str());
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
  PyErr_Format(
      PyExc_TypeError,
      "diff_tables input of type '%U' does not implement the Arrow PyCapsule interface; it "
      "must provide __arrow_c_stream__ (a pyarrow Table or RecordBatchReader, a polars "
      "DataFrame, a DuckDB relation) or __arrow_c_array__ (a pyarrow RecordBatch or "
      "StructArray)",
      type_name.get());
  return std::nullopt;
}

}  // namespace velmora
