/*
 * Runs one diff_tables job on its worker thread. run_job moves the job's two input references into
 * local PyRefs, spools the left input and then the right one with the lock held, and calls compare
 * with the lock released. It then turns any engine error or rendering error into a Python
 * exception, which it fetches into the job's three error fields; otherwise it stores the result.
 * compare builds a TableDiffResult only when the diff and its schema-changes batch both succeed,
 * so a null result always comes with an error.
 */
#include "py/tables_job.h"

#include <memory>
#include <optional>
#include <utility>

#include "arrow/record_batch.h"
#include "py/pyref.h"
#include "py/tables_errors.h"
#include "py/tables_interpreter.h"
#include "py/tables_results.h"
#include "py/tables_spool.h"
#include "tables/table_diff.h"

namespace velmora {
namespace {

namespace tables = tavrin::tables;

// The engine's passes and the renderings of their result; touches no Python
// object.
std::optional<tables::TableDiffError> compare(tables::SpooledInput& left,
                                              tables::SpooledInput& right,
                                              const std::vector<std::string>& key,
                                              std::unique_ptr<TableDiffResult>& result,
                                              std::optional<std::string>& rendering_error) {
  // An engine error is handed back unchanged, for run_job to map to an exception once it holds the
  // lock again.
  auto diff = tables::run_table_diff(left, right, tables::TableDiffOptions{key});
  if (!diff) return std::move(diff).error();
  auto schema_changes = tables::schema_record_batch(diff.value());
  // A failure to render the schema changes is not an engine error: it travels as plain text in
  // `rendering_error`, and `result` stays null.
  if (!schema_changes) {
    rendering_error = std::move(schema_changes).error();
    return std::nullopt;
  }
  // The result is made only here, after every fallible step, so the JSON and the batch are
  // computed once and only for a diff that succeeded.
  result = std::make_unique<TableDiffResult>();
  result->json = tables::to_json(diff.value());
  result->schema_changes = std::move(schema_changes).value();
  result->diff = std::move(diff).value();
  return std::nullopt;
}

}  // namespace

void run_job(TableJob* job, const tavrin::Cancellation* cancellation) {
  tavrin::CancellationScope scope(cancellation);
  Attached attached;
  // std::exchange leaves the job's own fields null, so each reference is released exactly once, by
  // these PyRefs; they are declared after `attached` and so are destroyed before it, with the lock
  // still held.
  PyRef left = PyRef::steal(std::exchange(job->left, nullptr));
  PyRef right = PyRef::steal(std::exchange(job->right, nullptr));
  // PyErr_Fetch moves the pending exception into the job and clears the thread's indicator, so the
  // thread leaves the interpreter with no exception set.
  const auto fail = [job] { PyErr_Fetch(&job->error_type, &job->error_value, &job->error_traceback); };

  // The left input is spooled whole before the right one is touched.
  std::optional<tables::SpooledInput> left_spool = spool_input(left.get());
  if (!left_spool) return fail();
  std::optional<tables::SpooledInput> right_spool = spool_input(right.get());
  if (!right_spool) return fail();

  std::unique_ptr<TableDiffResult> result;
  std::optional<std::string> rendering_error;
  std::optional<tables::TableDiffError> error;
  {
    // compare touches no Python object. The spools are also dropped inside this scope, so their
    // teardown runs without the lock as well.
    LockReleased released;
    error = compare(*left_spool, *right_spool, job->key, result, rendering_error);
    left_spool.reset();
    right_spool.reset();
  }
  // An engine error takes precedence. map_table_error sets the matching exception, and fail then
  // fetches it.
  if (error) {
    map_table_error(*error);
    return fail();
  }
  if (rendering_error) {
    PyErr_SetString(PyExc_ValueError, rendering_error->c_str());
    return fail();
  }
  // Ownership of the result passes to the job; free_result deletes it later.
  job->result = result.release();
}

}  // namespace velmora
