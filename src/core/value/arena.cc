#include "core/value/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tavrin {

namespace {
// Chunks double up to this size, so that a small document takes little and a
// large one few chunks.
constexpr size_t kLargestChunk = size_t{8} << 20;
// Chunks this large are mapped directly, with huge pages advised (a large
// document then takes a few hundred page faults, not tens of thousands), and
// unmapped when their arena goes. Keeping them for the next call would spare
// it those faults, but leave the memory of a finished call resident.
constexpr size_t kMappedFrom = size_t{2} << 20;

void* allocate_chunk(size_t size) {
  if (size < kMappedFrom) return std::malloc(size);
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  madvise(memory, size, MADV_HUGEPAGE);  // advice only: failure changes nothing
  return memory;
}

void free_chunk(void* memory, size_t size) {
  if (size < kMappedFrom) {
    std::free(memory);
  } else {
    munmap(memory, size);
  }
}

}  // namespace

Arena::~Arena() {
  while (chunks_ != nullptr) {
    Chunk* chunk = chunks_;
    chunks_ = chunk->previous;
    free_chunk(chunk, chunk->size);
  }
}

void* Arena::allocate_in_new_chunk(size_t bytes) {
  const size_t header = (sizeof(Chunk) + 7) & ~size_t{7};
  // A request larger than a chunk gets a chunk of its own, and the current
  // one stays open for the requests after it.
  const bool own_chunk = header + bytes > next_chunk_size_;
  const size_t size = own_chunk ? header + bytes : next_chunk_size_;
  void* memory = allocate_chunk(size);
  if (memory == nullptr) throw std::bad_alloc();
  chunks_ = new (memory) Chunk{chunks_, size};
  char* start = static_cast<char*>(memory) + header;
  if (!own_chunk) {
    next_chunk_size_ = std::min(next_chunk_size_ * 2, kLargestChunk);
    next_ = start + bytes;
    end_ = static_cast<char*>(memory) + size;
  }
  return start;
}

}  // namespace tavrin
