/*
 * Interns text in an open-addressing table with linear probing, keyed by a per-process seeded
 * hash. stored returns one handle per distinct text, kept in the arena when one was given and
 * otherwise owned by the handle. Callers pass stored the result of hash for the same text.
 * Builder::object uses the interner so the key strings of the objects it builds are shared.
 */
#include "core/interner.h"

#include <cstring>
#include <random>

#include "core/byte_compare.h"

namespace tavrin {
namespace {

// A per-process random seed, so that hash collisions cannot be planned.
uint64_t process_seed() {
  // The static local is initialised once, on first call, so every interner in the process uses the
  // same seed.
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

uint64_t hash_text(std::string_view text, uint64_t seed) {
  constexpr uint64_t kMultiplier = 0x517cc1b727220a95ULL;
  // The length enters first, then each full eight-byte word and a final partial word, each through
  // rotate, xor and multiply. The closing shift folds high bits into the low bits that the table
  // mask uses.
  uint64_t h = seed ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (((h << 5) | (h >> 59)) ^ word) * kMultiplier;
  }
  if (i < text.size()) {
    const uint64_t word = load_up_to_8(text.data() + i, text.size() - i);
    h = (((h << 5) | (h >> 59)) ^ word) * kMultiplier;
  }
  return h ^ (h >> 29);
}

}  // namespace

uint64_t Interner::hash(std::string_view text) const { return hash_text(text, seed_); }

const SharedString& Interner::stored(std::string_view text, uint64_t hash) {
  // Growth keeps at most three quarters of the slots filled, so probing always reaches an empty
  // slot. The first call grows the empty table to 16 slots; with 16 slots, the thirteenth text
  // doubles it to 32.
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
    // The stored hash is compared before the bytes, so most probe collisions cost no text
    // comparison.
    if (slot.hash == hash && equal_bytes(slot.text.view(), text)) return slot.text;
  }
}

Interner::Interner() : seed_(process_seed()) {}

Interner::Interner(Arena& strings) : seed_(process_seed()), strings_(&strings) {}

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
    // Stored hashes are reused, so growing never rehashes text; the power-of-two size lets the
    // mask act as a modulus.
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
