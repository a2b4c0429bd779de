// Interning of dict key strings: keys with equal text built through one
// interner share one allocation, so the many repeated keys of a document cost
// one string each and compare by pointer first.
//
// Interner keeps its strings on the heap and hands out references to them;
// ArenaInterner stores them in an arena, and the keys made from them borrow
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/byte_compare.h"
#include "core/value/shared_string.h"
#include "core/value/value.h"

namespace tavrin {

namespace detail {

// The table both interners share: open addressing, a power-of-two number of
// slots, linear probing. `Text` is the handle kept in a slot.
template <typename Text>
class InternTable {
 public:
  // The slot's text for this text and hash; a new one made by `make(text)`
  // when the text is not yet stored.
  template <typename Make>
  const Text& stored(std::string_view text, uint64_t hash, Make&& make) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.text.is_null()) {
        slot.text = make(text);
        slot.hash = hash;
        ++count_;
        return slot.text;
      }
      if (slot.hash == hash && equal_bytes(slot.text.view(), text)) return slot.text;
    }
  }
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    Text text;
    uint64_t hash = 0;
  };
  // Builds the larger table before it gives up the old one, so that running
  // out of memory leaves the old one whole.
  void grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Keyed: keys are the input's, and an unkeyed hash (or a seed fed in front of
// one) lets keys be chosen that share a slot, making interning quadratic.
uint64_t intern_hash(std::string_view text);

}  // namespace detail

class Interner {
 public:
  // The stored string with this text (one more reference to it), stored first
  // if it is new.
  SharedString intern(std::string_view text) {
    return table_.stored(text, detail::intern_hash(text),
                         [](std::string_view t) { return SharedString(t); });
  }
  size_t size() const { return table_.size(); }

 private:
  detail::InternTable<SharedString> table_;
};

class ArenaInterner {
 public:
  // Stores its strings in `strings`, which must outlive every key made from
  // them.
  explicit ArenaInterner(Arena& strings) : strings_(&strings) {}

  // The stored string with this text, stored first if it is new.
  ArenaString stored(std::string_view text) { return stored(text, hash(text)); }
  // The same, for a text whose hash is known.
  ArenaString stored(std::string_view text, uint64_t hash) {
    return table_.stored(text, hash,
                         [this](std::string_view t) { return ArenaString::make(*strings_, t); });
  }
  uint64_t hash(std::string_view text) const { return detail::intern_hash(text); }
  // Starts bringing the slot for this hash into the cache, so that a lookup
  // made a little later does not wait for memory.
  void prefetch(uint64_t hash) const { table_.prefetch(hash); }

 private:
  Arena* strings_;
  detail::InternTable<ArenaString> table_;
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
