/*
 * Orders and numbers the contents that one comparison meets. The comparators give strict orders to
 * variant keys, member contents and member identities, which the std::map tables of
 * IgnoreOrderMemo need. content_rep hands out dense ids from one of those tables. DistKey and
 * DistKeyPairHash compute a structural hash once, so the distance cache can find equal item pairs
 * without walking them again.
 */
#include "core/ignore_order/memo.h"

#include <algorithm>
#include <vector>

#include "core/arithmetic.h"
#include "core/keyed_hash.h"

namespace tavrin {
namespace {

// Returns the first nonzero comparison of items at the same position; when one sequence is a
// prefix of the other, three_way on the lengths decides.
template <typename T, typename Compare>
int lexicographic(const std::vector<T>& a, const std::vector<T>& b, Compare&& compare_items) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (int order = compare_items(a[i], b[i])) return order;
  }
  return three_way(a.size(), b.size());
}

int compare_element_keys(const ElementKey& a, const ElementKey& b) {
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (a.index() == 0) return compare(std::get<0>(a), std::get<0>(b));
  return three_way(std::get<1>(a), std::get<1>(b));
}

}  // namespace

bool ElementKeysLess::operator()(const std::vector<ElementKey>& a,
                                 const std::vector<ElementKey>& b) const {
  return lexicographic(a, b, compare_element_keys) < 0;
}

int compare_parts(const MemberPart& a, const MemberPart& b) {
  // A ScalarKey part (alternative 0) sorts before every NodeId part, whatever their values. Within
  // one alternative, ScalarKey uses compare and NodeId uses three_way.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (a.index() == 0) return compare(std::get<0>(a), std::get<0>(b));
  return three_way(std::get<1>(a), std::get<1>(b));
}

bool operator<(const MemberContent& a, const MemberContent& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  switch (a.kind) {
    // Each kind compares only the field it fills: a Leaf its key, a Dict its entries by key then
    // RepId, and the four sequence kinds their children.
    case MemberContent::Kind::Leaf: return *a.leaf < *b.leaf;
    case MemberContent::Kind::Dict:
      return lexicographic(a.entries, b.entries, [](const auto& x, const auto& y) {
               if (int order = compare(x.first, y.first)) return order;
               return three_way(x.second, y.second);
             }) < 0;
    default: return a.children < b.children;
  }
}

bool operator<(const MemberHashKey& a, const MemberHashKey& b) {
  // Tuple keys sort before frozenset keys; parts decide only within one kind.
  if (a.frozenset != b.frozenset) return !a.frozenset;
  return lexicographic(a.parts, b.parts, compare_parts) < 0;
}

RepId IgnoreOrderMemo::content_rep(MemberContent content) {
  auto contents = contents_.open();
  // Ids are dense in order of first insertion. The first content gets 0 and a second distinct one
  // gets 1. The first again returns 0 while the table stays at size 2, since try_emplace leaves an
  // existing entry as it is.
  const RepId next = contents->size();
  return contents->try_emplace(std::move(content), next).first->second;
}

DistKey::DistKey(const Value& value) : value_(&value) {
  // The structure, fed in a walk with an explicit stack: kind, then payload,
  // then children. Equal values (as == sees them) hash alike: numbers as
  // their content key does, datetimes by instant, times by awareness and
  // time of day less the offset.
  KeyedHasher hasher;
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    const Value& node = *stack.back();
    stack.pop_back();
    hasher.add(static_cast<uint64_t>(node.kind()));
    switch (node.kind()) {
      case Value::Kind::List:
      case Value::Kind::Tuple:
      case Value::Kind::Set:
      case Value::Kind::FrozenSet:
        // The count is fed before the children, so nesting shapes the input. [[1], 2] feeds list,
        // 2, scalar 2, list, 1, scalar 1, while [[1, 2]] feeds list, 1, list, 2, scalar 2, scalar
        // 1.
        hasher.add(node.items().size());
        for (const Value& item : node.items()) stack.push_back(&item);
        break;
      case Value::Kind::Object:
        hasher.add(node.as_object().size());
        for (const ObjectEntry& entry : node.as_object().entries()) {
          // Non-str keys (rare) all feed one word that no text's length
          // is: equal keys still hash alike, and no str key reads the same.
          if (entry.key.is_str()) {
            hasher.add_bytes(entry.key.str_view());
          } else {
            hasher.add(UINT64_MAX);
          }
          stack.push_back(&entry.value);
        }
        break;
      case Value::Kind::DateTime:
        hasher.add(static_cast<uint64_t>(node.as_datetime().instant_us()));
        break;
      default: hasher.add(ItemKey::scalar(node).hash()); break;
    }
  }
  hash_ = hasher.finish();
}

size_t DistKeyPairHash::operator()(const DistKeyPair& pair) const {
  KeyedHasher hasher;
  // Both hashes were computed in DistKey's constructor, so hashing a pair walks no value; a
  // collision is settled by DistKey's operator==, which compares the values deeply.
  hasher.add(pair.old_item.hash(), pair.new_item.hash());
  return hasher.finish();
}

}  // namespace tavrin
