/*
 * Holds the cancellation installed on each thread; every scope saves the pointer it replaces and
 * restores it when destroyed, so nested scopes unwind in reverse order.
 */
#include "core/cancellation.h"

namespace tavrin {
namespace {

// Null on each thread until a scope installs one there; helper threads start with none.
thread_local const Cancellation* installed = nullptr;

}  // namespace

const Cancellation* current_cancellation() noexcept { return installed; }

CancellationScope::CancellationScope(const Cancellation* cancellation) noexcept
    : previous_(installed) {
  installed = cancellation;
}

CancellationScope::~CancellationScope() { installed = previous_; }

}  // namespace tavrin
