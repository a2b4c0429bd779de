#include "core/ignore_order/hashed_list.h"

#include <algorithm>
#include <bit>

#include "core/invariant.h"

namespace tavrin {

HashedList HashedList::build(std::span<const Value> items, IgnoreOrderMemo& memo) {
  HashedList list;
  list.slots_.resize(std::bit_ceil(std::max<size_t>(16, items.size() * 2)));
  list.entries_.reserve(items.size());
  const size_t mask = list.slots_.size() - 1;
  for (size_t position = 0; position < items.size(); ++position) {
    Key key(keyed(items[position], memo, false).key);
    for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
      Slot& slot = list.slots_[i];
      if (slot.entry == 0) {
        list.entries_.push_back(Entry{std::move(key), Item{position, &items[position]}});
        slot = Slot{list.entries_.back().key.hash, list.entries_.size()};
        break;
      }
      // A repetition: absorbed by the first occurrence.
      if (slot.hash == key.hash && list.entries_[slot.entry - 1].key == key) break;
    }
  }
  list.order_.reserve(list.entries_.size());
  for (const Entry& entry : list.entries_) list.order_.push_back(&entry.key);
  return list;
}

const HashedList::Entry* HashedList::find(const Key& key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return nullptr;
    if (slot.hash == key.hash && entries_[slot.entry - 1].key == key) return &entries_[slot.entry - 1];
  }
}

const HashedList::Item& HashedList::get(const Key& key) const {
  const Entry* entry = find(key);
  if (entry == nullptr) invariant_failed("a key is looked up only in the list it came from");
  return entry->item;
}

}  // namespace tavrin
