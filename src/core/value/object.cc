// Dict keys, dicts and sets: the keyed and the canonically ordered containers
// of the value model, with the sorting that builds them.
#include <algorithm>
#include <new>

#include "core/invariant.h"
#include "core/text/text_order.h"
#include "core/value/value.h"

namespace tavrin {

// --- ObjectKey ---------------------------------------------------------------

ObjectKey ObjectKey::other(Value value) {
  auto* boxed = new Value(std::move(value));
  return ObjectKey(reinterpret_cast<uintptr_t>(boxed) | kOtherTag);
}

ObjectKey ObjectKey::clone() const {
  if (!is_str()) return other(other_value().clone());
  // A borrowed key's string may live in an arena that the copy outlives.
  if (bits_ & kBorrowedTag) return str(SharedString(str_view()));
  return str(SharedString::share(str_data()));
}

void ObjectKey::reset() noexcept {
  if (bits_ == 0) return;
  if (bits_ & kBorrowedTag) {
    // nothing owned
  } else if (is_str()) {
    SharedString::adopt(str_data());  // drops the reference this key owned
  } else {
    delete static_cast<const Value*>(raw());
  }
  bits_ = 0;
}

// --- Object and SetItems ------------------------------------------------------

Object Object::from_sorted(std::vector<ObjectEntry>&& entries) {
  Object object;
  object.entries_ = OwnedArray<ObjectEntry>::take(std::move(entries));
  return object;
}

Object Object::from_sorted(std::span<ObjectEntry> entries) {
  Object object;
  object.entries_ = OwnedArray<ObjectEntry>::take(entries.data(), entries.size());
  return object;
}

Object Object::from_pairs(std::vector<ObjectEntry>&& pairs) {
  Object object = from_pairs(std::span<ObjectEntry>(pairs));
  pairs.clear();
  return object;
}

namespace {

// A stable sort without a buffer, for the few keys of a small dict.
template <typename T, typename Less>
void insertion_sort(std::span<T> items, Less less) {
  for (size_t i = 1; i < items.size(); ++i) {
    const T moving = items[i];
    size_t j = i;
    for (; j > 0 && less(moving, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = moving;
  }
}

// At most kFewKeys Str keys, the common case of records, with their
// positions: the keys' eight-byte prefixes, read once into a flat array, order
// almost every pair, so that sorting and spotting repeats rarely goes back to
// the keys.
struct FewStrKeys {
  struct Item {
    uint64_t prefix;
    uint32_t position;
  };

  explicit FewStrKeys(std::span<const ObjectEntry> entries) : pairs(entries) {
    for (uint32_t i = 0; i < pairs.size(); ++i) items[i] = Item{pairs[i].key.str_prefix(), i};
  }

  int compare(const Item& a, const Item& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return compare_str_keys(pairs[a.position].key, pairs[b.position].key);
  }
  bool strictly_ascending() const {
    for (size_t i = 1; i < pairs.size(); ++i) {
      if (compare(items[i - 1], items[i]) >= 0) return false;
    }
    return true;
  }
  void sort() {
    insertion_sort(std::span(items, pairs.size()),
                   [this](const Item& a, const Item& b) { return compare(a, b) < 0; });
  }

  std::span<const ObjectEntry> pairs;
  Item items[Object::kFewKeys];
};

OwnedArray<ObjectEntry> take_few_str_pairs(std::span<ObjectEntry> pairs, Arena* arena) {
  FewStrKeys keys(pairs);
  if (keys.strictly_ascending()) {
    return OwnedArray<ObjectEntry>::take(pairs.data(), pairs.size(), arena);
  }
  // Of a run of equal keys, the first key with the last value.
  keys.sort();
  uint32_t order[Object::kFewKeys];
  size_t kept = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& item = keys.items[i];
    if (kept > 0 && keys.compare(keys.items[kept - 1], item) == 0) {
      pairs[keys.items[kept - 1].position].value = std::move(pairs[item.position].value);
    } else {
      keys.items[kept++] = item;
    }
  }
  for (size_t i = 0; i < kept; ++i) order[i] = keys.items[i].position;
  return OwnedArray<ObjectEntry>::take_in_order(pairs.data(), std::span(order, kept), arena);
}

}  // namespace

bool Object::order_of_distinct_str_keys(std::span<const ObjectEntry> pairs, uint32_t* order) {
  if (pairs.size() > kFewKeys) return false;
  FewStrKeys keys(pairs);
  keys.sort();
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0 && keys.compare(keys.items[i - 1], keys.items[i]) == 0) return false;
    order[i] = keys.items[i].position;
  }
  return true;
}

Object Object::from_pairs_in_order(std::span<ObjectEntry> pairs, std::span<const uint32_t> order,
                                   Arena* arena) {
  Object object;
  object.entries_ = OwnedArray<ObjectEntry>::take_in_order(pairs.data(), order, arena);
  return object;
}

Object Object::from_pairs(std::span<ObjectEntry> pairs, Arena* arena) {
  auto is_str_entry = [](const ObjectEntry& entry) { return entry.key.is_str(); };
  if (pairs.size() <= kFewKeys && std::all_of(pairs.begin(), pairs.end(), is_str_entry)) {
    Object object;
    object.entries_ = take_few_str_pairs(pairs, arena);
    return object;
  }
  auto key_less = [](const ObjectEntry& a, const ObjectEntry& b) {
    return (a.key.is_str() && b.key.is_str() ? compare_str_keys(a.key, b.key)
                                             : compare_keys(a.key, b.key)) < 0;
  };
  bool strictly_sorted = true;
  for (size_t i = 1; i < pairs.size() && strictly_sorted; ++i) {
    strictly_sorted = key_less(pairs[i - 1], pairs[i]);
  }
  Object object;
  if (strictly_sorted) {
    object.entries_ = OwnedArray<ObjectEntry>::take(pairs.data(), pairs.size(), arena);
    return object;
  }
  // Sort positions rather than entries (stably), then keep, of a run of equal
  // keys, the first key with the last value.
  constexpr size_t kSmall = 16;
  uint32_t small_order[kSmall];
  std::vector<uint32_t> large_order;
  std::span<uint32_t> order;
  if (pairs.size() <= kSmall) {
    order = std::span<uint32_t>(small_order, pairs.size());
  } else {
    large_order.resize(pairs.size());
    order = large_order;
  }
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto position_less = [&](uint32_t a, uint32_t b) { return key_less(pairs[a], pairs[b]); };
  if (order.size() <= kSmall) {
    insertion_sort(order, position_less);
  } else if (std::all_of(pairs.begin(), pairs.end(), is_str_entry)) {
    sort_by_text(order, [&](uint32_t i) { return pairs[i].key.str_view(); });
  } else {
    std::stable_sort(order.begin(), order.end(), position_less);
  }
  size_t kept = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (kept > 0 && keys_equal(pairs[order[kept - 1]].key, pairs[order[i]].key)) {
      pairs[order[kept - 1]].value = std::move(pairs[order[i]].value);
    } else {
      order[kept++] = order[i];
    }
  }
  object.entries_ =
      OwnedArray<ObjectEntry>::take_in_order(pairs.data(), order.first(kept), arena);
  return object;
}

const Value* Object::get_str(std::string_view key) const {
  auto entries = this->entries();
  size_t low = 0;
  size_t high = entries.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const ObjectKey& probe = entries[mid].key;
    if (!probe.is_str()) {
      high = mid;  // every Str key sorts before every Other key
      continue;
    }
    const int order = probe.str_view().compare(key);
    if (order == 0) return &entries[mid].value;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

SetItems SetItems::make(std::vector<Value>&& members) {
  if (members.size() >= 2) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Value& a, const Value& b) { return canonical_cmp(a, b) < 0; });
    size_t kept = 1;
    for (size_t i = 1; i < members.size(); ++i) {
      if (canonical_cmp(members[kept - 1], members[i]) == 0) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<ptrdiff_t>(kept), members.end());
  }
  SetItems set;
  set.members_ = ValueArray::take(std::move(members));
  return set;
}

}  // namespace tavrin
