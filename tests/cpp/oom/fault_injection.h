// An allocator that fails on request, for tests of the out-of-memory paths.
//
// The test binary links with -Wl,--wrap for malloc, calloc, realloc and mmap
// and replaces the global operator new, so that every allocation the engine
// makes passes through here. While a FailingAllocations scope is active, the
// allocations are counted, and the one numbered `fail_at` (from 1) fails, or
// every one from it on when `keep_failing` is set.
#pragma once

#include <cstddef>

namespace fault_injection {

class FailingAllocations {
 public:
  // fail_at == 0 fails nothing and only counts.
  FailingAllocations(size_t fail_at, bool keep_failing);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // The allocations made so far in this scope.
  size_t count() const;
  // Whether an allocation has been refused in this scope.
  bool refused() const;
};

}  // namespace fault_injection
