/*
 * Runs a piece of diff or serialization work either inline or on a new pthread with a large stack,
 * and measures the inputs to choose between them. run_on_worker releases the interpreter lock,
 * starts the thread through start_worker, and waits on a condition variable in short slices. It
 * retakes the lock in each slice to run Python signal handlers, and requests cancellation when one
 * raises. worker_main runs the task inside the run's cancellation scope, turns each escaping
 * exception into a status, and publishes that status under the mutex before notifying.
 * diff_to_value and serialize_value wrap their work in lambdas handed to run_placed, and is_large
 * counts nodes for the placement choice.
 */
#include "py/guard.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/cancellation.h"
#include "core/invariant.h"
#include "core/json/json_writer.h"
#include "py/errors.h"

namespace velmora {
namespace {

// How often a waiting caller looks for signals: well inside the tenth of a
// second in which Ctrl-C should take effect.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(20);

// What the caller and its worker share for one run.
struct WorkerRun {
  void (*task)(void*) = nullptr;
  void* context = nullptr;
  // Requested by the waiting caller when a signal handler raises; the scope installed in
  // worker_main lets the task observe the request as tavrin::Cancelled.
  tavrin::Cancellation cancellation;
  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false;  // guarded by mutex
  // Written by the worker just before finished is set, and read by the caller only after
  // pthread_join.
  WorkerStatus status = WorkerStatus::Finished;
};

void* worker_main(void* argument) {
  auto& run = *static_cast<WorkerRun*>(argument);
  pthread_setname_np(pthread_self(), "velmora-diff");
  WorkerStatus status = WorkerStatus::Finished;
  {
    // The scope covers only the task and ends before the mutex is taken, so a cancellation request
    // can only surface as Cancelled from inside the task.
    tavrin::CancellationScope scope(&run.cancellation);
    try {
      run.task(run.context);
    } catch (const tavrin::Cancelled&) {
      status = WorkerStatus::Interrupted;
    } catch (const std::bad_alloc&) {
      status = WorkerStatus::OutOfMemory;
    } catch (...) {
      // Every other exception, invariant failures included, becomes TaskFailed, so no exception
      // leaves the thread.
      status = WorkerStatus::TaskFailed;
    }
  }
  // Setting finished and notifying under the mutex means the caller's predicate check cannot miss
  // the wakeup; run lives on the caller's stack, which stays alive until the join.
  std::lock_guard lock(run.mutex);
  run.status = status;
  run.finished = true;
  run.finished_signal.notify_all();
  return nullptr;
}

std::optional<pthread_t> start_worker(WorkerRun& run, int& error) {
  pthread_attr_t attributes;
  error = pthread_attr_init(&attributes);
  if (error != 0) return std::nullopt;
  // A stack-size failure skips pthread_create but still destroys the attributes; `thread` is read
  // only when error stays zero.
  error = pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, worker_main, &run);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  return thread;
}

}  // namespace

WorkerOutcome run_on_worker(void (*task)(void*), void* context) {
  WorkerRun run;
  run.task = task;
  run.context = context;
  // Released before spawning and retaken on every exit path, spawn failure included, so the
  // function returns holding the lock as it was called.
  PyThreadState* thread_state = PyEval_SaveThread();
  int error = 0;
  const std::optional<pthread_t> thread = start_worker(run, error);
  if (!thread) {
    PyEval_RestoreThread(thread_state);
    return WorkerOutcome{WorkerStatus::SpawnFailed, error};
  }
  bool interrupted = false;
  {
    std::unique_lock lock(run.mutex);
    // wait_for returns false when the 20 ms slice expires with finished still false; each such
    // slice runs the signal handlers once, until one of them raises.
    while (!run.finished_signal.wait_for(lock, kSignalCheckInterval, [&] { return run.finished; })) {
      // After an interrupt the caller keeps waiting without running handlers again, so the worker
      // is always joined before the pending exception is returned.
      if (interrupted) continue;
      // The mutex is dropped before the interpreter lock is retaken, so the worker can publish its
      // status while handlers run.
      lock.unlock();
      PyEval_RestoreThread(thread_state);
      if (PyErr_CheckSignals() < 0) {
        // The handler's exception stays set; the worker unwinds at its next poll.
        interrupted = true;
        run.cancellation.request();
      }
      thread_state = PyEval_SaveThread();
      lock.lock();
    }
  }
  const int joined = pthread_join(*thread, nullptr);
  PyEval_RestoreThread(thread_state);
  if (joined != 0) {
    throw tavrin::InvariantFailure(std::string("failed to join thread: ") + std::strerror(joined));
  }
  // An interrupt takes precedence over the worker's own status, even Finished, because the
  // handler's exception is already set.
  if (interrupted) return WorkerOutcome{WorkerStatus::Interrupted};
  return WorkerOutcome{run.status};
}

void set_worker_error(const WorkerOutcome& outcome) {
  switch (outcome.status) {
    case WorkerStatus::Finished:
    case WorkerStatus::Interrupted: break;
    case WorkerStatus::SpawnFailed:
      PyErr_Format(PyExc_RuntimeError, "velmora could not spawn its diff worker thread: %s",
                   std::strerror(outcome.error));
      break;
    case WorkerStatus::TaskFailed:
      PyErr_SetString(PyExc_RuntimeError,
                      "velmora's diff worker thread panicked; this is an internal bug, please "
                      "report it");
      break;
    case WorkerStatus::OutOfMemory: PyErr_NoMemory(); break;
  }
}

std::optional<tavrin::Value> diff_to_value(ConvertedValue t1, ConvertedValue t2,
                                           const tavrin::DiffOptions& options,
                                           PyObject* max_depth_error) {
  // Holding the trees in optionals lets the task free them on whichever thread ran the comparison.
  std::optional<ConvertedValue> left(std::move(t1));
  std::optional<ConvertedValue> right(std::move(t2));
  std::optional<tavrin::Result<tavrin::Value, tavrin::Error>> outcome;
  auto task = [&] {
    outcome.emplace(tavrin::diff_to_value(left->root(), right->root(), options));
    // The inputs go where they were compared.
    left.reset();
    right.reset();
  };
  // Either input nested deeper than kInlineDepth forces the worker; otherwise a total above
  // kReleaseLockFromNodes picks Large, e.g. 12000 + 9000 = 21000 > 20000.
  const bool deep = left->nesting() > kInlineDepth || right->nesting() > kInlineDepth;
  const bool large = left->node_count() + right->node_count() > kReleaseLockFromNodes;
  if (!run_placed(placement(deep, large), task)) return std::nullopt;
  // outcome is engaged here, because run_placed returns true only after the task has run.
  if (!*outcome) {
    map_diff_error(outcome->error(), max_depth_error);
    return std::nullopt;
  }
  return std::move(*outcome).value();
}

std::optional<std::string> serialize_value(const tavrin::Value& value, Placement where) {
  std::string text;
  auto task = [&] { text = tavrin::to_json_string(value); };
  if (!run_placed(where, task)) return std::nullopt;
  return text;
}

bool is_large(const tavrin::Value& value) {
  size_t nodes = 0;
  std::vector<const tavrin::Value*> stack{&value};
  while (!stack.empty()) {
    const tavrin::Value* node = stack.back();
    stack.pop_back();
    // Counting stops at the first node past the threshold, and the explicit stack avoids recursion
    // on deeply nested values.
    if (++nodes > kReleaseLockFromNodes) return true;
    // Objects contribute their entries' values and other containers their items; scalars add no
    // children.
    if (node->kind() == tavrin::Value::Kind::Object) {
      for (const tavrin::ObjectEntry& entry : node->as_object().entries()) {
        stack.push_back(&entry.value);
      }
    } else if (node->is_container()) {
      for (const tavrin::Value& child : node->items()) stack.push_back(&child);
    }
  }
  return false;
}


}  // namespace velmora
