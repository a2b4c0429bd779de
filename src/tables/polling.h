// Looking, now and then, whether the table diff has been asked to stop
// (Ctrl-C), from the loops and sorts that can run for seconds.
#pragma once

#include <cstdint>
#include <memory>

#include "core/cancellation.h"

namespace tavrin::tables {

// Every so many rows (or comparisons) a long loop looks.
inline constexpr int64_t kStepsBetweenPolls = 65'536;

inline void poll(const Cancellation* cancellation, int64_t step) {
  if (step % kStepsBetweenPolls == 0) throw_if_cancelled(cancellation);
}

// `less`, looking every so many comparisons, so that sorting millions of
// entries stops promptly too. The cancellation is the calling thread's, also
// when the sort runs on a helper thread.
template <typename Less>
auto polling(Less less) {
  return [less, cancellation = current_cancellation(),
          comparisons = std::make_shared<int64_t>(0)](const auto& a, const auto& b) {
    poll(cancellation, ++*comparisons);
    return less(a, b);
  };
}

}  // namespace tavrin::tables
