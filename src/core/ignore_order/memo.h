// The tables of one comparison that give equal contents equal ids: interned
// tuples and the digests of set members. Created by the diff entry, passed
// down every call, gone with the comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ignore_order/exclusive.h"
#include "core/ignore_order/item_key.h"

namespace tavrin {

using RepId = uint64_t;   // a distinct set-member content
using NodeId = uint64_t;  // a distinct Python-equality identity of a tuple or frozenset

// The structural content of a set member node.
struct MemberContent {
  enum class Kind : uint8_t { Leaf, Tuple, FrozenSet, List, Set, Dict };
  Kind kind;
  std::optional<ItemKey> leaf;                      // Leaf: a scalar key
  std::vector<RepId> children;                      // Tuple, FrozenSet (sorted, unique), List, Set
  std::vector<std::pair<ItemKey, RepId>> entries;   // Dict, sorted by key

  friend bool operator<(const MemberContent& a, const MemberContent& b);
};

// The Python-equality part of a set member node.
using MemberPart = std::variant<ScalarKey, NodeId>;

struct MemberHashKey {
  bool frozenset;                  // else a tuple
  std::vector<MemberPart> parts;   // a frozenset's sorted and unique

  friend bool operator<(const MemberHashKey& a, const MemberHashKey& b);
};

int compare_parts(const MemberPart& a, const MemberPart& b);

struct ElementKeysLess {
  bool operator()(const std::vector<ElementKey>& a, const std::vector<ElementKey>& b) const;
};

// A list, tuple or dict item as a key of the distance cache: equal values are
// one key wherever they sit. It refers to a value of the comparison's inputs,
// which outlive the memo.
class DistKey {
 public:
  explicit DistKey(const Value& value);
  uint64_t hash() const { return hash_; }
  friend bool operator==(const DistKey& a, const DistKey& b) {
    return a.value_ == b.value_ || (a.hash_ == b.hash_ && *a.value_ == *b.value_);
  }

 private:
  const Value* value_;
  uint64_t hash_;
};

struct DistKeyPair {
  DistKey old_item;
  DistKey new_item;
  friend bool operator==(const DistKeyPair&, const DistKeyPair&) = default;
};

struct DistKeyPairHash {
  size_t operator()(const DistKeyPair& pair) const;
};

class IgnoreOrderMemo {
 public:
  // The RepId of a content, numbered in order of first appearance.
  RepId content_rep(MemberContent content);

  // The distance of each pair of container items measured so far.
  Exclusive<std::unordered_map<DistKeyPair, double, DistKeyPairHash>> distances;

  // Tuple interning: element-key sequence -> id, and the key of each id.
  struct Tuples {
    std::map<std::vector<ElementKey>, TupleId, ElementKeysLess> ids;
    std::vector<ItemKey> keys;
  };
  Exclusive<Tuples> tuples;

  // Set-member nodes: identity -> (node id, content id).
  Exclusive<std::map<MemberHashKey, std::pair<NodeId, RepId>>> nodes;

 private:
  Exclusive<std::map<MemberContent, RepId>> contents_;
};

}  // namespace tavrin
