// The items of one list grouped by content: one entry per distinct content
// key, in the order each first occurs, with the position and value of that
// first occurrence. Later repetitions are absorbed by the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/ignore_order/item_key.h"
#include "core/ignore_order/memo.h"
#include "core/value/value.h"

namespace tavrin {

class HashedList {
 public:
  struct Item {
    size_t position;
    const Value* value;
  };

  // A content key with its hash, computed once: hashing a container key walks
  // it, and every key is looked up in the other list too.
  struct Key {
    explicit Key(ItemKey k) : key(std::move(k)), hash(key.hash()) {}
    ItemKey key;
    uint64_t hash;
    friend bool operator==(const Key& a, const Key& b) { return a.hash == b.hash && a.key == b.key; }
  };

  static HashedList build(std::span<const Value> items, IgnoreOrderMemo& memo);
  // The other side, keyed after this one: a content this list holds too is
  // only marked as shared here and not kept there, so that the contents both
  // sides hold (most of them, in most diffs) are stored once.
  HashedList build_unshared(std::span<const Value> items, IgnoreOrderMemo& memo);

  // The distinct content keys in order of first occurrence.
  const std::vector<const Key*>& keys() const { return order_; }
  // The keys a list built by build_unshared does not hold too, in order.
  std::vector<const Key*> unshared_keys() const;
  size_t shared_count() const { return shared_count_; }
  // The first item with this key, which must be one of this list's.
  const Item& get(const Key& key) const;

 private:
  struct Entry {
    Key key;
    Item item;
    bool shared = false;
  };
  // The entry with an equal key, or nullptr.
  const Entry* find(const Key& key) const;
  Entry* find(const Key& key) {
    return const_cast<Entry*>(static_cast<const HashedList*>(this)->find(key));
  }
  // Adds the first item with its key; a repetition changes nothing.
  void add(Key key, Item item);
  void finish();

  // Open addressing over the entries: a slot holds an entry's index + 1 (0 is
  // empty) and its hash, so that most probes that miss touch no entry.
  struct Slot {
    uint64_t hash = 0;
    size_t entry = 0;
  };
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::vector<Entry> entries_;
  std::vector<const Key*> order_;  // into entries_, once it has stopped growing
  size_t shared_count_ = 0;
};

}  // namespace tavrin
