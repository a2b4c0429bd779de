/*
 * Groups a list's items by content key in an open-addressed table with linear probing. build keys
 * one list; build_unshared keys the other side against it, marking contents this list also holds
 * instead of storing them again. finish records the order of first occurrence once entries_ has
 * stopped growing, and find and get then look keys up.
 */
#include "core/ignore_order/hashed_list.h"

#include <algorithm>
#include <bit>

#include "core/invariant.h"

namespace tavrin {
namespace {

// Twice the items, at least 16, rounded up to a power of two so that a mask can wrap the probe; 5
// items give 16 slots, 100 give 256. Entries never outnumber items, so the table stays at most
// half full and every probe loop reaches an empty slot.
size_t table_size(size_t items) { return std::bit_ceil(std::max<size_t>(16, items * 2)); }

}  // namespace

void HashedList::add(Key key, Item item) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.entry == 0) {
      entries_.push_back(Entry{std::move(key), item});
      // The slot stores the entry's index plus one, so that 0 keeps meaning empty.
      slot = Slot{entries_.back().key.hash, entries_.size()};
      return;
    }
    // A repetition: absorbed by the first occurrence.
    if (slot.hash == key.hash && entries_[slot.entry - 1].key == key) return;
  }
}

// Pointers into entries_ are taken only here, after every add, because a push_back may move the
// entries.
void HashedList::finish() {
  order_.reserve(entries_.size());
  for (const Entry& entry : entries_) order_.push_back(&entry.key);
}

HashedList HashedList::build(std::span<const Value> items, IgnoreOrderMemo& memo) {
  HashedList list;
  list.slots_.resize(table_size(items.size()));
  list.entries_.reserve(items.size());
  for (size_t position = 0; position < items.size(); ++position) {
    list.add(Key(keyed(items[position], memo, false).key), Item{position, &items[position]});
  }
  list.finish();
  return list;
}

HashedList HashedList::build_unshared(std::span<const Value> items, IgnoreOrderMemo& memo) {
  HashedList list;
  list.slots_.resize(table_size(items.size()));
  for (size_t position = 0; position < items.size(); ++position) {
    Key key(keyed(items[position], memo, false).key);
    // A content this list already holds is counted once in shared_count_, however often it repeats
    // on this side.
    if (Entry* mine = find(key)) {
      shared_count_ += !mine->shared;
      mine->shared = true;
      continue;
    }
    list.add(std::move(key), Item{position, &items[position]});
  }
  list.finish();
  return list;
}

std::vector<const HashedList::Key*> HashedList::unshared_keys() const {
  std::vector<const Key*> keys;
  for (const Entry& entry : entries_) {
    if (!entry.shared) keys.push_back(&entry.key);
  }
  return keys;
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
