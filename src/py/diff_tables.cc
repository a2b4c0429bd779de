/*
 * Implements diff_tables in four steps: bind left, right and the keyword-only key, check that key
 * is a non-string sequence of str, import pyarrow and the table engine's capsule, then run a
 * TableJob on the worker thread. Argument errors are therefore raised before any import is
 * attempted. The job holds new references to both tables and the key names. Afterwards
 * run_table_diff_job releases what the job still holds, then does one of three things: reports a
 * worker failure, restores the exception the engine stored, or wraps the engine's result as a
 * TableDiff.
 */
#include "py/diff_tables.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "py/args.h"
#include "py/errors.h"
#include "py/guard.h"
#include "py/table_types.h"
#include "py/tables_api.h"

namespace velmora {
namespace {

constexpr Parameter kParameters[] = {
    {"left", true, false},
    {"right", true, false},
    {"key", true, true},
};

// Imports pyarrow (which loads the Arrow shared libraries), then the private
// module holding the table engine, and returns its function table, cached for
// the process. Null with an exception set on failure.
const TablesApi* table_engine() {
  // The cache is set only when PyCapsule_Import returns non-null, so a failed import is retried on
  // the next call.
  static const TablesApi* api = nullptr;
  if (api != nullptr) return api;
  PyRef pyarrow = PyRef::steal(PyImport_ImportModule("pyarrow"));
  if (!pyarrow) {
    // Only an ImportError is replaced with the install hint; any other failure while importing
    // pyarrow keeps its own exception.
    if (PyErr_ExceptionMatches(PyExc_ImportError)) {
      PyErr_SetString(PyExc_ImportError,
                      "velmora's table diffs need pyarrow: pip install velmora[arrow]");
    }
    return nullptr;
  }
  api = static_cast<const TablesApi*>(PyCapsule_Import(kTablesApiCapsule, 0));
  return api;
}

// The key column names, checked in their fixed order; nothing with an
// exception set on failure.
std::optional<std::vector<std::string>> key_names(PyObject* key) {
  // A str is itself a sequence of str, so without this check key="id" would become the key columns
  // "i" and "d".
  if (PyUnicode_Check(key)) {
    PyErr_SetString(PyExc_TypeError,
                    "key must be a list of column names, e.g. key=[\"id\"], not a single string");
    return std::nullopt;
  }
  if (!PySequence_Check(key)) {
    set_not_instance_error(key, "Sequence");
    return std::nullopt;
  }
  PyRef iterator = PyRef::steal(PyObject_GetIter(key));
  if (!iterator) return std::nullopt;
  std::vector<std::string> names;
  // PyIter_Next returns null both at the end and on error; the PyErr_Occurred check after the loop
  // tells the two apart. An empty key passes here as an empty vector.
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    if (!PyUnicode_Check(item.get())) {
      set_not_instance_error(item.get(), "str");
      return std::nullopt;
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(item.get(), &length);
    if (text == nullptr) return std::nullopt;
    names.emplace_back(text, static_cast<size_t>(length));
  }
  if (PyErr_Occurred()) return std::nullopt;
  return names;
}

// Runs the job on the worker; the job's leftovers are released whatever the
// outcome.
PyObject* run_table_diff_job(const ModuleState& state, const TablesApi* api, TableJob& job) {
  auto task = [&] { api->run_job(&job, tavrin::current_cancellation()); };
  const WorkerOutcome outcome = run_on_worker(task);
  // Both table references are dropped before the outcome is examined, so every return path below
  // has released them.
  Py_CLEAR(job.left);  // still ours when the worker never ran
  Py_CLEAR(job.right);
  if (outcome.status != WorkerStatus::Finished) {
    // When the worker did not finish, any result and stored exception from the engine are
    // discarded, so the worker's own error is the one raised.
    if (job.result != nullptr) api->free_result(std::exchange(job.result, nullptr));
    Py_CLEAR(job.error_type);
    Py_CLEAR(job.error_value);
    Py_CLEAR(job.error_traceback);
    set_worker_error(outcome);
    return nullptr;
  }
  if (job.error_type != nullptr) {
    // PyErr_Restore takes ownership of the three references, and std::exchange nulls the job's
    // fields so they are not released a second time.
    PyErr_Restore(std::exchange(job.error_type, nullptr), std::exchange(job.error_value, nullptr),
                  std::exchange(job.error_traceback, nullptr));
    return nullptr;
  }
  // Ownership of the engine's result passes to new_table_diff; the job keeps a null.
  return new_table_diff(state, api, std::exchange(job.result, nullptr));
}

PyObject* diff_tables(PyObject* module, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[3];
    if (!bind_arguments("diff_tables", kParameters, args, kwargs, bound)) return nullptr;
    std::optional<std::vector<std::string>> key = key_names(bound[2]);
    if (!key) return nullptr;
    const TablesApi* api = table_engine();
    if (api == nullptr) return nullptr;
    TableJob job;
    job.key = std::move(*key);
    // The bound entries are borrowed from the call's arguments, so the job takes references of its
    // own before crossing to the worker.
    job.left = Py_NewRef(bound[0]);
    job.right = Py_NewRef(bound[1]);
    return run_table_diff_job(state_of_module(module), api, job);
  });
}

}  // namespace

PyMethodDef diff_tables_method = {
    "diff_tables",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diff_tables)),
    METH_VARARGS | METH_KEYWORDS,
    "diff_tables(left, right, *, key)\n"
    "--\n"
    "\n"
    "Diffs two Arrow tables.\n"
    "\n"
    "`left` and `right` are any objects implementing the Arrow `PyCapsule`\n"
    "interface (see the module docs). `key` is the list of primary-key column\n"
    "names; it is required and must be non-empty, and every key column must\n"
    "exist on both sides. The result is a [`TableDiff`].",
};

}  // namespace velmora
