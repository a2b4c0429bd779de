// The items of one list grouped by content: one entry per distinct content
// key, in the order each first occurs, with the position and value of that
// first occurrence. Later repetitions are absorbed by the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/ignore_order/item_key.h"
#include "core/ignore_order/memo.h"
#include "core/value.h"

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

  // The distinct content keys in order of first occurrence.
  const std::vector<const Key*>& keys() const { return order_; }
  bool contains(const Key& key) const { return index_.contains(key); }
  // The first item with this key, which must be one of this list's.
  const Item& get(const Key& key) const;

 private:
  struct HashOf {
    size_t operator()(const Key& key) const { return key.hash; }
  };

  std::unordered_map<Key, Item, HashOf> index_;
  std::vector<const Key*> order_;  // into index_, whose nodes stay put
};

}  // namespace tavrin
