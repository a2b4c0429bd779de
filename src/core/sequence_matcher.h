// The edit script between two sequences of scalars, computed exactly as
// Python's difflib.SequenceMatcher (no junk predicate) computes it.
//
// The elements are first replaced by dense integer ids (equal elements, equal
// ids), so that the longest-match search runs over flat arrays instead of
// hashing and comparing keys in its inner loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/invariant.h"
#include "core/value.h"

namespace tavrin {

enum class OpTag : uint8_t { Equal, Replace, Delete, Insert };

struct Opcode {
  OpTag tag;
  size_t i1, i2;  // half-open range in the first sequence
  size_t j1, j2;  // half-open range in the second sequence
  friend bool operator==(const Opcode&, const Opcode&) = default;
};

// Every element of `a` and `b` must be a scalar. The list diff calls this with
// autojunk off, the line diff of strings with autojunk on.
std::vector<Opcode> opcodes_with(std::span<const Value> a, std::span<const Value> b, bool autojunk);

// Two sequences with each element replaced by an id. Ids are given to the
// elements of `b` (0 to count - 1, in order of first occurrence); an element
// of `a` gets the id of the equal elements of `b`, or kAbsent when `b` has
// none, since the matcher can pair it with nothing.
struct SequenceIds {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  std::vector<uint32_t> a;
  std::vector<uint32_t> b;
  uint32_t count = 0;
};

// How the matcher finds the longest match of each window; both searches give
// the same opcodes. Runs lists the diagonal runs of matching elements once and
// hands each window the runs that cross it: time in proportion to the runs,
// memory in proportion to the matching pairs. Scan walks every element of
// every window as difflib does, in memory proportional to the sequences. Auto
// takes Runs unless the matching pairs are too many to keep.
enum class MatchSearch : uint8_t { Auto, Runs, Scan };

// The matcher over ids: the same opcodes as over the elements they stand for.
std::vector<Opcode> opcodes_of_ids(const SequenceIds& ids, bool autojunk,
                                   MatchSearch search = MatchSearch::Auto);

// Assigns ids through an open-addressing table keyed by `key_of(item)`, which
// must be equality-comparable and hashed by `hash` (indexed by the high bits,
// so FxHash suits). The ids depend only on which elements are equal, never on
// the hash values.
template <typename Item, typename KeyOf, typename Hash>
SequenceIds assign_ids(std::span<const Item> a, std::span<const Item> b, KeyOf key_of, Hash hash) {
  if (a.size() >= SequenceIds::kAbsent || b.size() >= SequenceIds::kAbsent) {
    invariant_failed("sequences handed to the matcher have fewer than 2^32 - 1 elements");
  }
  struct Slot {
    uint64_t hash = 0;
    uint32_t id = SequenceIds::kAbsent;  // kAbsent marks an empty slot
    uint32_t first = 0;                  // position in b of the first element with this id
  };
  // At most two thirds full.
  const size_t capacity = std::bit_ceil(std::max<size_t>(16, b.size() + b.size() / 2));
  const int shift = 64 - std::countr_zero(capacity);
  std::vector<Slot> slots(capacity);

  // The hashes are computed in a first pass so that the probing pass can
  // fetch the slots a few elements ahead: the table is too large for the
  // nearest cache, and the probes land at random.
  constexpr size_t kAhead = 8;
  std::vector<uint64_t> hashes(std::max(a.size(), b.size()));
  // The slot holding the key of items[k], or the empty slot where it belongs.
  auto find = [&](std::span<const Item> items, size_t k) -> Slot& {
    if (k + kAhead < items.size()) __builtin_prefetch(&slots[hashes[k + kAhead] >> shift]);
    const uint64_t h = hashes[k];
    const auto key = key_of(items[k]);
    for (size_t pos = h >> shift;; pos = (pos + 1) & (capacity - 1)) {
      Slot& slot = slots[pos];
      if (slot.id == SequenceIds::kAbsent) return slot;
      if (slot.hash == h && key_of(b[slot.first]) == key) return slot;
    }
  };

  SequenceIds ids;
  ids.b.resize(b.size());
  for (size_t j = 0; j < b.size(); ++j) hashes[j] = hash(key_of(b[j]));
  for (size_t j = 0; j < b.size(); ++j) {
    Slot& slot = find(b, j);
    if (slot.id == SequenceIds::kAbsent)
      slot = Slot{hashes[j], ids.count++, static_cast<uint32_t>(j)};
    ids.b[j] = slot.id;
  }
  ids.a.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) hashes[i] = hash(key_of(a[i]));
  for (size_t i = 0; i < a.size(); ++i) ids.a[i] = find(a, i).id;
  return ids;
}

}  // namespace tavrin
