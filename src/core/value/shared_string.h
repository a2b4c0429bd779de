// Immutable, reference-counted strings for dict keys.
//
// The count is atomic because values built on the caller's thread are
// compared and destroyed on a worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin {

class Arena;

class SharedString {
 public:
  SharedString() noexcept = default;
  explicit SharedString(std::string_view text);
  // A string whose storage is the arena's. Its handle must be given up with
  // into_raw, never released, and no reference to it may outlive the arena.
  static SharedString in_arena(Arena& arena, std::string_view text);
  SharedString(const SharedString& other) noexcept : data_(other.data_) { retain(); }
  SharedString(SharedString&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  SharedString& operator=(SharedString other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~SharedString() { release(); }

  std::string_view view() const noexcept {
    return data_ ? std::string_view(data_->bytes(), data_->length) : std::string_view();
  }
  // The first eight bytes (zero-padded) as a big-endian number: comparing two
  // prefixes orders most keys without touching their bytes.
  uint64_t prefix() const noexcept { return data_ ? data_->prefix : 0; }
  // True for a default-constructed or moved-from handle (not for "").
  bool is_null() const noexcept { return data_ == nullptr; }
  bool same_allocation(const SharedString& other) const noexcept { return data_ == other.data_; }
  size_t use_count() const noexcept { return data_ ? data_->refs.load() : 0; }

  // Hands the one reference this object owns to the caller as a raw pointer,
  // and takes one back; used by containers that tag the pointer.
  const void* into_raw() && noexcept {
    const void* raw = data_;
    data_ = nullptr;
    return raw;
  }
  // The same pointer, without a reference: for holders that rely on this
  // object staying alive.
  const void* raw() const noexcept { return data_; }
  static SharedString from_raw(const void* raw) noexcept {
    SharedString s;
    s.data_ = static_cast<Data*>(const_cast<void*>(raw));
    return s;
  }
  static std::string_view view_of_raw(const void* raw) noexcept {
    auto* data = static_cast<const Data*>(raw);
    return std::string_view(data->bytes(), data->length);
  }
  static uint64_t prefix_of_raw(const void* raw) noexcept {
    return static_cast<const Data*>(raw)->prefix;
  }

 private:
  struct Data {
    std::atomic<size_t> refs;
    size_t length;
    uint64_t prefix;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };
  static_assert(alignof(Data) >= 8, "the low pointer bits are used as tags");

  void retain() noexcept {
    if (data_) data_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;
  static Data* make_data(void* memory, std::string_view text) noexcept;

  Data* data_ = nullptr;
};

}  // namespace tavrin
