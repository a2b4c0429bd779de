// A flat hash table from row fingerprints to a 64-bit value, for the lookups
// the later passes make once per row. Fingerprints are already uniform keyed
// digests, so their low word serves as the hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tables/row_hash.h"

namespace tavrin::tables {

class FingerprintIndex {
 public:
  // Room for `expected` keys without growing.
  explicit FingerprintIndex(size_t expected = 0) { reset_capacity(expected); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value stored under `key`, or nullptr.
  const uint64_t* find(Fingerprint key) const {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }
  uint64_t* find(Fingerprint key) {
    return const_cast<uint64_t*>(static_cast<const FingerprintIndex&>(*this).find(key));
  }
  bool contains(Fingerprint key) const { return find(key) != nullptr; }

  // Stores `value` under `key` unless the key is present; returns the stored
  // value's place either way.
  uint64_t& insert(Fingerprint key, uint64_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{key, value, true};
        ++size_;
        return slot.value;
      }
      if (slot.key == key) return slot.value;
    }
  }

 private:
  struct Slot {
    Fingerprint key;
    uint64_t value;
    bool used;
  };

  size_t slot_of(Fingerprint key) const { return static_cast<size_t>(key) & mask_; }

  void reset_capacity(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{0, 0, false});
    mask_ = capacity - 1;
    size_ = 0;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    reset_capacity(old.size());
    for (const Slot& slot : old) {
      if (slot.used) insert(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace tavrin::tables
