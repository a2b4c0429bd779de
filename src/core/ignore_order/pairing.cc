#include "core/ignore_order/pairing.h"

#include <bit>
#include <map>
#include <unordered_map>

#include "core/ignore_order/distance.h"
#include "core/invariant.h"
#include "core/keyed_hash.h"

namespace tavrin {
namespace {

// Distances come from the items, so their bits could be chosen to share a
// bucket under std::hash, which leaves integers as they are.
struct DistanceBitsHash {
  size_t operator()(uint64_t bits) const {
    KeyedHasher hasher;
    hasher.add(bits);
    return hasher.finish();
  }
};

}  // namespace

std::vector<std::optional<size_t>> pair_items(std::span<const HashedList::Key* const> removed,
                                              std::span<const HashedList::Key* const> added,
                                              const HashedList& old_list,
                                              const HashedList& new_list, uint64_t depth,
                                              const DiffOptions& options, IgnoreOrderMemo& memo) {
  // Candidates: per added item, the removed items at each distance below the
  // cutoff, in the order found; per distance, the added items that have
  // candidates there, in the order their first one was found. Distances key
  // the tables by their bits; the buckets are visited in increasing distance.
  std::vector<std::unordered_map<uint64_t, std::vector<size_t>, DistanceBitsHash>> candidates(
      added.size());
  std::map<double, std::vector<size_t>> buckets;
  for (size_t a = 0; a < added.size(); ++a) {
    const Value& new_item = *new_list.get(*added[a]).value;
    for (size_t r = 0; r < removed.size(); ++r) {
      const Value& old_item = *old_list.get(*removed[r]).value;
      const double distance = item_distance(old_item, new_item, depth, options, memo);
      if (!(distance < kPairingCutoff)) continue;
      auto& at_distance = candidates[a][std::bit_cast<uint64_t>(distance)];
      if (at_distance.empty()) buckets[distance].push_back(a);
      at_distance.push_back(r);
    }
  }

  // Assignment, last in first out at both levels: of the added items at one
  // distance the one later in the new list is served first, and of its
  // candidates there the removed item later in the old list.
  std::vector<std::optional<size_t>> pairs(added.size());
  std::vector<bool> removed_used(removed.size(), false);
  for (auto& [distance, bucket] : buckets) {
    while (!bucket.empty()) {
      const size_t a = bucket.back();
      bucket.pop_back();
      if (pairs[a]) continue;
      const auto found = candidates[a].find(std::bit_cast<uint64_t>(distance));
      if (found == candidates[a].end()) {
        invariant_failed(
            "from_hash was inserted into this exact distance bucket during construction");
      }
      std::vector<size_t>& choices = found->second;
      while (!choices.empty()) {
        const size_t r = choices.back();
        choices.pop_back();
        if (removed_used[r]) continue;
        removed_used[r] = true;
        pairs[a] = r;
        break;
      }
    }
  }
  return pairs;
}

}  // namespace tavrin
