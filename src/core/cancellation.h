// Asking a running comparison to stop early.
//
// The binding runs long work on a worker thread while the caller waits; when
// the caller is interrupted (Ctrl-C), it raises the flag and the engine, which
// polls it at coarse intervals, unwinds by throwing Cancelled. The flag is
// installed per thread for the span of one piece of work (CancellationScope),
// so that the engine's signatures need not carry it; code that starts helper
// threads for the same work hands the flag on.
#pragma once

#include <atomic>

namespace tavrin {

class Cancellation {
 public:
  Cancellation() = default;
  // Also requested whenever `parent` (which may be nullptr) is: one part of a
  // piece of work can then be stopped on its own, and still stops with the
  // rest.
  explicit Cancellation(const Cancellation* parent) noexcept : parent_(parent) {}

  void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const noexcept {
    return requested_.load(std::memory_order_relaxed) ||
           (parent_ != nullptr && parent_->requested());
  }

 private:
  std::atomic<bool> requested_{false};
  const Cancellation* parent_ = nullptr;
};

// Thrown by a poll point once the current work has been asked to stop; caught
// by whoever installed the scope.
struct Cancelled {};

// The cancellation installed on this thread, or nullptr. Read it once per
// operation and poll the pointer: the thread-local lookup costs more than the
// flag.
const Cancellation* current_cancellation() noexcept;

inline void throw_if_cancelled(const Cancellation* cancellation) {
  if (cancellation != nullptr && cancellation->requested()) throw Cancelled{};
}

// Installs `cancellation` (which may be nullptr) on this thread for the life
// of the scope, restoring the previous one afterwards.
class CancellationScope {
 public:
  explicit CancellationScope(const Cancellation* cancellation) noexcept;
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  const Cancellation* previous_;
};

}  // namespace tavrin
