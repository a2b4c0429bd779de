#include "core/value/interner.h"

#include "core/text/byte_compare.h"
#include "core/keyed_hash.h"

namespace tavrin {

// Keyed: keys are the input's, and an unkeyed hash (or a seed fed in front of
// one) lets keys be chosen that share a slot, making interning quadratic.
uint64_t Interner::hash(std::string_view text) const {
  KeyedHasher hasher;
  hasher.add_bytes(text);
  return hasher.finish();
}

const SharedString& Interner::stored(std::string_view text, uint64_t hash) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.text.is_null()) {
      slot.text = strings_ ? SharedString::in_arena(*strings_, text) : SharedString(text);
      slot.hash = hash;
      ++count_;
      return slot.text;
    }
    if (slot.hash == hash && equal_bytes(slot.text.view(), text)) return slot.text;
  }
}

Interner::Interner() = default;

Interner::Interner(Arena& strings) : strings_(&strings) {}

Interner::~Interner() {
  if (strings_ == nullptr) return;
  // The arena frees these strings; their handles hold nothing to release.
  for (Slot& slot : slots_) (void)std::move(slot.text).into_raw();
}

void Interner::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
  const size_t mask = slots_.size() - 1;
  for (Slot& slot : old) {
    if (slot.text.is_null()) continue;
    size_t i = slot.hash & mask;
    while (!slots_[i].text.is_null()) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
  }
}

Value Builder::object(std::vector<std::pair<std::string, Value>>&& pairs) {
  std::vector<ObjectEntry> entries;
  entries.reserve(pairs.size());
  for (auto& [text, value] : pairs) {
    entries.push_back(ObjectEntry{ObjectKey::str(interner_.intern(text)), std::move(value)});
  }
  return Value::object(Object::from_pairs(std::move(entries)));
}

}  // namespace tavrin
