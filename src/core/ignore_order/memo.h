// The tables of one comparison that give equal contents equal ids: interned
// tuples and the digests of set members. Created by the diff entry, passed
// down every call, gone with the comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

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

class IgnoreOrderMemo {
 public:
  // The RepId of a content, numbered in order of first appearance.
  RepId content_rep(MemberContent content);

  // Tuple interning: element-key sequence -> id, and the key of each id.
  std::map<std::vector<ElementKey>, TupleId, ElementKeysLess> tuples;
  std::vector<ItemKey> tuple_keys;

  // Set-member nodes: identity -> (node id, content id).
  std::map<MemberHashKey, std::pair<NodeId, RepId>> nodes;

 private:
  std::map<MemberContent, RepId> contents_;
};

}  // namespace tavrin
