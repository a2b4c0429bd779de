// The strings of dict keys, in two kinds of handle over one layout:
//
// - SharedString: an immutable, reference-counted string on the heap. The
//   count is atomic because values built on the caller's thread are compared
//   and destroyed on a worker thread.
// - ArenaString: a string stored in an arena. The handle owns nothing and has
//   nothing to release; the arena frees the bytes when it goes. Being a type
//   of its own, an arena string cannot be handed to anything that would free
//   it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin {

class Arena;

namespace detail {

// A string's header, followed by its bytes.
struct StringData {
  std::atomic<size_t> refs;  // SharedString only
  size_t length;
  // The first eight bytes (zero-padded) as a big-endian number: comparing two
  // prefixes orders most keys without touching their bytes.
  uint64_t prefix;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return std::string_view(bytes(), length); }

  // Writes a header and the text into `memory` of sizeof(StringData) +
  // text.size() bytes.
  static StringData* make(void* memory, std::string_view text) noexcept;
};
static_assert(alignof(StringData) >= 8, "the low pointer bits are used as tags");

}  // namespace detail

class SharedString {
 public:
  SharedString() noexcept = default;
  explicit SharedString(std::string_view text);
  SharedString(const SharedString& other) noexcept : data_(other.data_) { retain(); }
  SharedString(SharedString&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  SharedString& operator=(SharedString other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~SharedString() { release(); }

  std::string_view view() const noexcept { return data_ ? data_->view() : std::string_view(); }
  uint64_t prefix() const noexcept { return data_ ? data_->prefix : 0; }
  // True for a default-constructed or moved-from handle (not for "").
  bool is_null() const noexcept { return data_ == nullptr; }
  bool same_allocation(const SharedString& other) const noexcept { return data_ == other.data_; }
  size_t use_count() const noexcept { return data_ ? data_->refs.load() : 0; }

  // Hands the one reference this object owns to the caller, and takes one
  // back; used by containers that tag the pointer.
  const detail::StringData* into_data() && noexcept {
    const detail::StringData* data = data_;
    data_ = nullptr;
    return data;
  }
  static SharedString adopt(const detail::StringData* data) noexcept {
    SharedString s;
    s.data_ = const_cast<detail::StringData*>(data);
    return s;
  }
  // A new reference to a string that another holder keeps alive.
  static SharedString share(const detail::StringData* data) noexcept {
    SharedString s = adopt(data);
    s.retain();
    return s;
  }

 private:
  void retain() noexcept {
    if (data_) data_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  detail::StringData* data_ = nullptr;
};

class ArenaString {
 public:
  ArenaString() noexcept = default;
  // Stores `text` in `arena`; the handle must not outlive the arena.
  static ArenaString make(Arena& arena, std::string_view text);

  std::string_view view() const noexcept { return data_ ? data_->view() : std::string_view(); }
  uint64_t prefix() const noexcept { return data_ ? data_->prefix : 0; }
  // True for a default-constructed handle (not for "").
  bool is_null() const noexcept { return data_ == nullptr; }
  const detail::StringData* data() const noexcept { return data_; }
  friend bool operator==(ArenaString a, ArenaString b) { return a.data_ == b.data_; }

 private:
  explicit ArenaString(const detail::StringData* data) : data_(data) {}
  const detail::StringData* data_ = nullptr;
};

}  // namespace tavrin
