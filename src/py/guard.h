// Where the work of a diff runs.
//
// The diff walk and the JSON writer recurse once per level of nesting, far
// deeper than an interpreter thread's stack allows at the depth ceiling. Deep
// work therefore runs on a worker thread whose stack is sized for the
// ceiling, named "velmora-diff", with the interpreter lock released while the
// caller waits. Large work goes there too, so that other Python threads run
// meanwhile; the rest runs inline, because a thread costs more than a small
// diff. Values hold no Python object, so where the work runs changes no result.
//
// While it waits, the caller wakes every few milliseconds to run the
// interpreter's signal handlers; when one raises (Ctrl-C), the worker is asked
// to stop, and its exception is what the call raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/diff/diff.h"
#include "core/value/value.h"
#include "py/to_value.h"

namespace velmora {

// 16 KiB for each level of MAX_DEPTH_CEILING.
inline constexpr size_t kWorkerStackBytes = 327'680'000;
// Values whose nodes all lie at most this many levels below the top are
// compared and written inline.
inline constexpr uint64_t kInlineDepth = 32;
// Inputs with more nodes than this (both sides together) are compared on the
// worker, with the interpreter lock released.
inline constexpr size_t kReleaseLockFromNodes = 20'000;

// How a run on the worker ended.
enum class WorkerStatus : uint8_t {
  Finished,     // the task ran to its end
  SpawnFailed,  // no thread could be started; `error` is the errno value
  TaskFailed,   // an internal invariant failed on the worker
  OutOfMemory,  // an allocation failed on the worker
  Interrupted,  // a signal handler raised while waiting; its exception is set
};

struct WorkerOutcome {
  WorkerStatus status = WorkerStatus::Finished;
  int error = 0;
};

// Runs task(context) on a fresh worker thread and waits for it. Called and
// returns with the interpreter lock held; releases it in between.
WorkerOutcome run_on_worker(void (*task)(void*), void* context);

template <typename Task>
WorkerOutcome run_on_worker(Task& task) {
  return run_on_worker([](void* context) { (*static_cast<Task*>(context))(); }, &task);
}

// Sets the Python exception for an outcome other than Finished (an
// interrupted run already has its own).
void set_worker_error(const WorkerOutcome& outcome);

// Where a piece of work runs: deep work needs the worker's stack; large work
// goes there only so that the interpreter lock is released meanwhile, and
// runs inline, with the same result, when no thread can be started (as when
// the address space is nearly used up).
enum class Placement : uint8_t { Inline, Large, Deep };

inline Placement placement(bool deep, bool large) {
  return deep ? Placement::Deep : (large ? Placement::Large : Placement::Inline);
}

// Runs task(); false with an exception set when the worker failed.
template <typename Task>
bool run_placed(Placement where, Task& task) {
  if (where != Placement::Inline) {
    const WorkerOutcome run = run_on_worker(task);
    if (run.status == WorkerStatus::Finished) return true;
    if (run.status != WorkerStatus::SpawnFailed || where == Placement::Deep) {
      set_worker_error(run);
      return false;
    }
  }
  task();
  return true;
}

// The report value of two converted trees, which it consumes; nothing with an
// exception set on failure.
std::optional<tavrin::Value> diff_to_value(ConvertedValue t1, ConvertedValue t2,
                                           const tavrin::DiffOptions& options,
                                           PyObject* max_depth_error);

// The JSON text of a value, written where `where` says; nothing with an
// exception set on failure.
std::optional<std::string> serialize_value(const tavrin::Value& value, Placement where);

// Whether `value` holds more values than the inline work takes.
bool is_large(const tavrin::Value& value);

}  // namespace velmora
