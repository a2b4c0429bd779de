/*
 * Intercepts malloc, calloc, realloc, anonymous mmap and the global operator new so that, while a
 * FailingAllocations object is alive, each allocation is counted and a chosen one (or every one
 * from it on) is refused. All wrappers ask refuse_this_one, which reads process-wide atomics that
 * the constructor resets and the destructor switches off. The __real_ functions are the unwrapped
 * allocators the linker's wrapping supplies. Refusals look like real exhaustion: errno is ENOMEM,
 * with nullptr or MAP_FAILED returned.
 */
#include "fault_injection.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* memory, size_t size);
void* __real_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
}

namespace fault_injection {
namespace {

std::atomic<bool> active{false};
std::atomic<size_t> allocations{0};
std::atomic<size_t> failing_from{0};
std::atomic<bool> keep{false};
std::atomic<bool> any_refused{false};

// Counts one allocation; true when it is to fail.
bool refuse_this_one() {
  if (!active.load(std::memory_order_relaxed)) return false;
  // fetch_add returns the previous count, so the first allocation in a scope is number 1, matching
  // fail_at's numbering.
  const size_t number = allocations.fetch_add(1) + 1;
  const size_t from = failing_from.load();
  if (from == 0) return false;
  // With fail_at 3, single mode refuses only allocation 3, while keep mode refuses 3 and every one
  // after it.
  const bool refuse = keep.load() ? number >= from : number == from;
  if (refuse) any_refused.store(true);
  return refuse;
}

}  // namespace

FailingAllocations::FailingAllocations(size_t fail_at, bool keep_failing) {
  allocations.store(0);
  failing_from.store(fail_at);
  keep.store(keep_failing);
  any_refused.store(false);
  // active is switched on last, so counting starts only after the counter and settings have been
  // reset.
  active.store(true);
}

FailingAllocations::~FailingAllocations() { active.store(false); }

size_t FailingAllocations::count() const { return allocations.load(); }
bool FailingAllocations::refused() const { return any_refused.load(); }

}  // namespace fault_injection

using fault_injection::refuse_this_one;

extern "C" {

void* __wrap_malloc(size_t size) {
  if (refuse_this_one()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  if (refuse_this_one()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* memory, size_t size) {
  if (refuse_this_one()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_realloc(memory, size);
}

void* __wrap_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  // Only anonymous mappings count as allocations, so file-backed mmap calls always pass through.
  if ((flags & MAP_ANONYMOUS) && refuse_this_one()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return __real_mmap(address, length, protection, flags, fd, offset);
}

}  // extern "C"

// The standard library's own operator new calls malloc from inside
// libstdc++, where the wrapping does not reach: replacing it routes the
// engine's containers through the counter too.
void* operator new(size_t size) {
  // A zero-size request is raised to 1 so that success yields a real pointer; a refused malloc
  // becomes std::bad_alloc here.
  if (void* memory = __wrap_malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return __wrap_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return __wrap_malloc(size == 0 ? 1 : size);
}
// Every operator new above gets its memory through malloc, so the deletes release it with free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
