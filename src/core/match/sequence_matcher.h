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
#include "core/value/value.h"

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

// Two sequences with each element replaced by an id: equal elements, equal
// ids, all below count. Elements of `a` that `b` lacks get ids of their own,
// which the matcher pairs with nothing.
struct SequenceIds {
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
// must be equality-comparable and hashed by `hash` (indexed by the high bits;
// keyed, so that no input can pile its elements into one run of slots). Ids
// go out in order of first occurrence in b[0], a[0], b[1], a[1], ..., so they
// depend only on which elements are equal, never on the hash values. Taking
// the sequences side by side keeps the table slot and the text of an element
// hot when the other sequence repeats it nearby, as the two sides of a diff
// mostly do.
template <typename Item, typename KeyOf, typename Hash>
SequenceIds assign_ids(std::span<const Item> a, std::span<const Item> b, KeyOf key_of, Hash hash) {
  if (a.size() >= (size_t{1} << 31) || b.size() >= (size_t{1} << 31)) {
    invariant_failed("sequences handed to the matcher have fewer than 2^31 elements");
  }
  struct Slot {
    uint64_t hash = 0;
    uint32_t id = UINT32_MAX;  // UINT32_MAX marks an empty slot
    uint32_t first = 0;        // the first element with this id: 2j for b[j], 2i + 1 for a[i]
  };
  // At most two thirds full.
  const size_t capacity =
      std::bit_ceil(std::max<size_t>(16, (a.size() + b.size()) + (a.size() + b.size()) / 2));
  const int shift = 64 - std::countr_zero(capacity);
  std::vector<Slot> slots(capacity);

  SequenceIds ids;
  auto id_of = [&](const auto& key, uint32_t tag) {
    const uint64_t h = hash(key);
    for (size_t pos = h >> shift;; pos = (pos + 1) & (capacity - 1)) {
      Slot& slot = slots[pos];
      if (slot.id == UINT32_MAX) {
        slot = Slot{h, ids.count++, tag};
        return slot.id;
      }
      if (slot.hash == h) {
        const Item& first = (slot.first & 1) ? a[slot.first >> 1] : b[slot.first >> 1];
        if (key_of(first) == key) return slot.id;
      }
    }
  };
  ids.a.resize(a.size());
  ids.b.resize(b.size());
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    const auto key_b = key_of(b[k]);
    const auto key_a = key_of(a[k]);
    ids.b[k] = id_of(key_b, static_cast<uint32_t>(2 * k));
    // Most elements of a diff's two sides sit at the same place in both: an
    // element equal to its counterpart takes its id without a table lookup.
    ids.a[k] = key_a == key_b ? ids.b[k] : id_of(key_a, static_cast<uint32_t>(2 * k + 1));
  }
  for (size_t j = common; j < b.size(); ++j) {
    ids.b[j] = id_of(key_of(b[j]), static_cast<uint32_t>(2 * j));
  }
  for (size_t i = common; i < a.size(); ++i) {
    ids.a[i] = id_of(key_of(a[i]), static_cast<uint32_t>(2 * i + 1));
  }
  return ids;
}

}  // namespace tavrin
