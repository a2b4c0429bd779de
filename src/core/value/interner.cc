/*
 * Builds the keyed hash that both interners use, the rehash that grows their shared
 * open-addressing table, and Builder::object, which interns each key text before handing the
 * entries to Object::from_pairs.
 */
#include "core/value/interner.h"

#include "core/keyed_hash.h"

namespace tavrin {

namespace detail {

uint64_t intern_hash(std::string_view text) {
  KeyedHasher hasher;
  hasher.add_bytes(text);
  return hasher.finish();
}

template <typename Text>
void InternTable<Text>::grow() {
  // Doubling from 16 keeps the slot count a power of two, so the mask works: 32 slots give mask
  // 31.
  std::vector<Slot> larger(slots_.empty() ? 16 : slots_.size() * 2);
  const size_t mask = larger.size() - 1;
  for (Slot& slot : slots_) {
    if (slot.text.is_null()) continue;
    // The stored hash is reused, so growing never rehashes the text; a collision probes forward
    // linearly.
    size_t i = slot.hash & mask;
    while (!larger[i].text.is_null()) i = (i + 1) & mask;
    larger[i] = std::move(slot);
  }
  slots_.swap(larger);
}

template class InternTable<SharedString>;
template class InternTable<ArenaString>;

}  // namespace detail

Value Builder::object(std::vector<std::pair<std::string, Value>>&& pairs) {
  std::vector<ObjectEntry> entries;
  entries.reserve(pairs.size());
  for (auto& [text, value] : pairs) {
    entries.push_back(ObjectEntry{ObjectKey::str(interner_.intern(text)), std::move(value)});
  }
  return Value::object(Object::from_pairs(std::move(entries)));
}

}  // namespace tavrin
