#include "core/chunk_cache.h"

#include <sys/mman.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxKeptBytes = size_t{256} << 20;
constexpr auto kMaxKeptFor = std::chrono::seconds(5);

struct KeptChunk {
  void* memory;
  size_t size;
  Clock::time_point since;
};

class ChunkCache {
 public:
  void* take(size_t size) {
    std::lock_guard lock(mutex_);
    unmap_expired(Clock::now());
    for (size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].size != size) continue;
      void* memory = kept_[i].memory;
      kept_bytes_ -= size;
      kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(i));
      return memory;
    }
    return nullptr;
  }

  // False when the chunk is not kept and the caller must unmap it.
  bool keep(void* memory, size_t size) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    unmap_expired(now);
    if (kept_bytes_ + size > kMaxKeptBytes) return false;
    try {
      kept_.push_back(KeptChunk{memory, size, now});
    } catch (const std::bad_alloc&) {
      return false;
    }
    kept_bytes_ += size;
    // The contents are garbage now: the kernel may reclaim the pages rather
    // than swap them, and a later write keeps them if it has not.
    madvise(memory, size, MADV_FREE);
    return true;
  }

 private:
  void unmap_expired(Clock::time_point now) {
    std::erase_if(kept_, [&](const KeptChunk& chunk) {
      if (now - chunk.since < kMaxKeptFor) return false;
      munmap(chunk.memory, chunk.size);
      kept_bytes_ -= chunk.size;
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<KeptChunk> kept_;
  size_t kept_bytes_ = 0;
};

// Never destroyed, so that arenas freed during process exit can still give
// their chunks back.
ChunkCache& chunk_cache() {
  static ChunkCache* cache = new ChunkCache;
  return *cache;
}

}  // namespace

void* map_chunk(size_t size) {
  if (void* memory = chunk_cache().take(size)) return memory;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  madvise(memory, size, MADV_HUGEPAGE);  // advice only: failure changes nothing
  return memory;
}

void unmap_chunk(void* memory, size_t size) {
  if (!chunk_cache().keep(memory, size)) munmap(memory, size);
}

}  // namespace tavrin
