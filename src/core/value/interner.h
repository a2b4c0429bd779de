// Interning of dict key strings: keys with equal text built through one
// interner share one allocation, so the many repeated keys of a document cost
// one string each and compare by pointer first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value/shared_string.h"
#include "core/value/value.h"

namespace tavrin {

class Interner {
 public:
  Interner();
  // Stores its strings in `strings`, which must outlive every key made from
  // them; see SharedString::in_arena.
  explicit Interner(Arena& strings);
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) = delete;
  ~Interner();

  // The stored string with this text (one more reference to it), stored first
  // if it is new.
  SharedString intern(std::string_view text) { return stored(text); }
  // The same string without a new reference: valid while this interner lives.
  const SharedString& stored(std::string_view text) { return stored(text, hash(text)); }
  // The same, for a text whose hash is known.
  const SharedString& stored(std::string_view text, uint64_t hash);
  uint64_t hash(std::string_view text) const;
  // Starts bringing the slot for this hash into the cache, so that a lookup
  // made a little later does not wait for memory.
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    SharedString text;
    uint64_t hash = 0;
  };
  void grow();

  std::vector<Slot> slots_;  // open addressing, power-of-two size, linear probing
  size_t count_ = 0;
  Arena* strings_ = nullptr;
};

// Builds Object values from owned texts and values, interning the keys.
class Builder {
 public:
  Value object(std::vector<std::pair<std::string, Value>>&& pairs);
  Interner& interner() { return interner_; }

 private:
  Interner interner_;
};

}  // namespace tavrin
