// Runs two independent pieces of work at once: one on a short-lived helper
// thread, the other on the calling thread. Neither may write what the other
// reads (and from the binding, neither may touch the interpreter). The helper
// is always joined before this returns, and an exception from either side
// reaches the caller (the calling thread's first). When no thread can be had,
// the two run one after the other. The helper works for the same call, so it
// answers to the caller's cancellation.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/cancellation.h"

namespace tavrin {

template <typename Side, typename Here>
void run_side_by_side(Side&& side, Here&& here) {
  std::exception_ptr side_failure;
  std::thread helper;
  const Cancellation* cancellation = current_cancellation();
  try {
    helper = std::thread([&side, &side_failure, cancellation] {
      CancellationScope scope(cancellation);
      try {
        side();
      } catch (...) {
        side_failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same work, one after the other.
    side();
    here();
    return;
  }
  try {
    here();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (side_failure) std::rethrow_exception(side_failure);
}

}  // namespace tavrin
