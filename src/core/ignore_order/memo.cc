#include "core/ignore_order/memo.h"

#include <algorithm>

namespace tavrin {
namespace {

template <typename T>
int three_way(const T& a, const T& b) {
  return (b < a) - (a < b);
}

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
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (a.index() == 0) return compare(std::get<0>(a), std::get<0>(b));
  return three_way(std::get<1>(a), std::get<1>(b));
}

bool operator<(const MemberContent& a, const MemberContent& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  switch (a.kind) {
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
  if (a.frozenset != b.frozenset) return !a.frozenset;
  return lexicographic(a.parts, b.parts, compare_parts) < 0;
}

RepId IgnoreOrderMemo::content_rep(MemberContent content) {
  const RepId next = contents_.size();
  return contents_.try_emplace(std::move(content), next).first->second;
}

}  // namespace tavrin
