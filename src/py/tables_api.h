// What the velmora module reaches of the table engine, which lives in the
// private module _velmora_tables so that velmora itself never needs Arrow: a
// table of functions behind a capsule (the pattern of CPython's datetime C
// API), and the job a table diff hands to its worker thread. Both modules are
// built together from one source tree, so the table may pass C++ types.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cancellation.h"

namespace velmora {

// Opaque to the velmora module: a finished table diff, and one shared record
// batch of it.
struct TableDiffResult;
struct ArrowBatch;

// The batches of a result, by position.
enum class TableMember : int {
  RowsAdded = 0,
  RowsRemoved = 1,
  CellsChanged = 2,
  DuplicateKeys = 3,
  SchemaChanges = 4,
};

// One table diff, from its inputs to its result or its exception.
struct TableJob {
  PyObject* left = nullptr;  // owned references, released by the job
  PyObject* right = nullptr;
  std::vector<std::string> key;
  TableDiffResult* result = nullptr;  // on success; the caller frees it
  // On failure, the exception the call raises, as fetched (owned).
  PyObject* error_type = nullptr;
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;
};

struct TablesApi {
  // Runs `job` on the calling thread, which must be a worker thread holding no
  // interpreter lock: it attaches to the interpreter to read the inputs and
  // to build the result, and leaves it while the engine's passes run. Each
  // module has its own copy of the engine's thread-local state, so the
  // worker's cancellation is handed over explicitly.
  void (*run_job)(TableJob* job, const tavrin::Cancellation* cancellation);
  void (*free_result)(TableDiffResult* result);

  // With the interpreter lock held; a new reference, or null with an
  // exception set.
  PyObject* (*schema_changes)(const TableDiffResult* result);
  PyObject* (*summary)(const TableDiffResult* result);
  PyObject* (*json_text)(const TableDiffResult* result);
  PyObject* (*repr_text)(const TableDiffResult* result);

  // A member batch, shared with the result (never null); freed by free_batch.
  ArrowBatch* (*member)(const TableDiffResult* result, TableMember which);
  void (*free_batch)(ArrowBatch* batch);
  int64_t (*batch_rows)(const ArrowBatch* batch);
  int (*batch_columns)(const ArrowBatch* batch);
  // The Arrow PyCapsule exports, with the interpreter lock held.
  PyObject* (*export_schema)(const ArrowBatch* batch);
  PyObject* (*export_stream)(const ArrowBatch* batch, PyObject* requested_schema);
};

// The attribute of _velmora_tables, and the capsule name, holding the table.
inline constexpr const char kTablesApiAttribute[] = "_api";
inline constexpr const char kTablesApiCapsule[] = "_velmora_tables._api";

}  // namespace velmora
