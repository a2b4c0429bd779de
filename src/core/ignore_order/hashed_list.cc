#include "core/ignore_order/hashed_list.h"

#include "core/invariant.h"

namespace tavrin {

HashedList HashedList::build(std::span<const Value> items, IgnoreOrderMemo& memo) {
  HashedList list;
  list.index_.reserve(items.size());
  for (size_t position = 0; position < items.size(); ++position) {
    Key key(keyed(items[position], memo, false).key);
    auto [slot, inserted] = list.index_.try_emplace(std::move(key), Item{position, &items[position]});
    if (inserted) list.order_.push_back(&slot->first);
  }
  return list;
}

const HashedList::Item& HashedList::get(const Key& key) const {
  const auto found = index_.find(key);
  if (found == index_.end()) invariant_failed("a key is looked up only in the list it came from");
  return found->second;
}

}  // namespace tavrin
