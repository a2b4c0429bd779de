// A bump allocator for the nodes of one parsed document. Nodes are carved out
// of large chunks and never freed one by one: the chunks go together when the
// arena does, so a document of millions of nodes is freed without visiting any.
#pragma once

#include <cstddef>
#include <utility>

namespace tavrin {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept
      : next_(std::exchange(other.next_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        chunks_(std::exchange(other.chunks_, nullptr)),
        next_chunk_size_(other.next_chunk_size_) {}
  Arena& operator=(Arena&& other) noexcept {
    std::swap(next_, other.next_);
    std::swap(end_, other.end_);
    std::swap(chunks_, other.chunks_);
    std::swap(next_chunk_size_, other.next_chunk_size_);
    return *this;
  }
  ~Arena();

  // Uninitialised memory for `bytes` bytes, aligned to 8; throws bad_alloc.
  void* allocate(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (static_cast<size_t>(end_ - next_) < bytes) return allocate_in_new_chunk(bytes);
    void* memory = next_;
    next_ += bytes;
    return memory;
  }

 private:
  struct Chunk {
    Chunk* previous;
    size_t size;
  };
  void* allocate_in_new_chunk(size_t bytes);

  char* next_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t next_chunk_size_ = 64 * 1024;
};

}  // namespace tavrin
