/*
 * Matches the keys of two dicts by Python equality and uses that match to decide whether two dicts
 * share too few keys to diff entry by entry. dict_key_identity turns each key into an ordered
 * DictKeyIdentity. match_dict_keys indexes the new dict's identities in a std::map and looks up
 * each old entry there. The threshold test uses that match only when some key is not a str;
 * otherwise it merge-walks the two sorted str key lists.
 */
#include "core/arithmetic.h"
#include "core/value/dict_keys.h"

#include <algorithm>
#include <map>

namespace tavrin {

int compare(const DictKeyIdentity& a, const DictKeyIdentity& b) {
  // Every scalar identity sorts before every tuple identity, so a one-element tuple never equals
  // its lone scalar.
  if (a.is_tuple != b.is_tuple) return a.is_tuple ? 1 : -1;
  const size_t common = std::min(a.keys.size(), b.keys.size());
  for (size_t i = 0; i < common; ++i) {
    if (int order = compare(a.keys[i], b.keys[i])) return order;
  }
  // When one key list is a prefix of the other, the shorter one sorts first, so identity (1) comes
  // before (1, 2).
  return three_way(a.keys.size(), b.keys.size());
}

std::optional<DictKeyIdentity> dict_key_identity(const ObjectKey& key) {
  DictKeyIdentity identity;
  if (key.is_str()) {
    // A str key becomes a one-element, non-tuple identity.
    identity.keys.push_back(scalar_key(Value::string(key.str_view())));
    return identity;
  }
  const Value& value = key.other_value();
  if (value.kind() != Value::Kind::Tuple) {
    auto scalar = python_scalar_key(value);
    // A key without a scalar key has no identity, and the matcher then reports it as unmatched.
    if (!scalar) return std::nullopt;
    identity.keys.push_back(std::move(*scalar));
    return identity;
  }
  identity.is_tuple = true;
  identity.keys.reserve(value.items().size());
  for (const Value& element : value.items()) {
    auto scalar = python_scalar_key(element);
    // One element without a scalar key leaves the whole tuple without an identity.
    if (!scalar) return std::nullopt;
    identity.keys.push_back(std::move(*scalar));
  }
  return identity;
}

DictKeyMatch match_dict_keys(std::span<const ObjectEntry> old_entries,
                             std::span<const ObjectEntry> new_entries) {
  std::map<DictKeyIdentity, size_t> new_index;  // of two equal identities, the later wins
  for (size_t i = 0; i < new_entries.size(); ++i) {
    // New entries without an identity get no index entry, so they always end up in only_in_old's
    // counterpart, only_in_new.
    if (auto identity = dict_key_identity(new_entries[i].key)) {
      new_index.insert_or_assign(std::move(*identity), i);
    }
  }
  DictKeyMatch match;
  std::vector<bool> used(new_entries.size(), false);
  for (const ObjectEntry& old_entry : old_entries) {
    auto identity = dict_key_identity(old_entry.key);
    // An old key without an identity counts as not found.
    auto found = identity ? new_index.find(*identity) : new_index.end();
    if (found == new_index.end()) {
      match.only_in_old.push_back({&old_entry.key, &old_entry.value});
      continue;
    }
    // Two old keys with the same identity both match the same new entry, giving two matched
    // records.
    const ObjectEntry& new_entry = new_entries[found->second];
    match.matched.push_back({&new_entry.key, &old_entry.value, &new_entry.value});
    used[found->second] = true;
  }
  // A new entry also lands here when a later new entry with an equal identity took its place in
  // the index.
  for (size_t i = 0; i < new_entries.size(); ++i) {
    if (!used[i]) match.only_in_new.push_back({&new_entries[i].key, &new_entries[i].value});
  }
  return match;
}

bool is_below_threshold_to_diff_deeper(std::span<const ObjectEntry> old_entries,
                                       std::span<const ObjectEntry> new_entries) {
  size_t shared = 0;
  size_t total = 0;
  // Non-str keys sort last, so has_other_key only checks the final entry. Python-equality matching
  // is needed only in that case.
  if (has_other_key(old_entries) || has_other_key(new_entries)) {
    const DictKeyMatch match = match_dict_keys(old_entries, new_entries);
    shared = match.matched.size();
    total = shared + match.only_in_old.size() + match.only_in_new.size();
  } else {
    // Both key lists are sorted by text without repeats: count the common
    // texts with one merge walk.
    size_t i = 0;
    size_t j = 0;
    while (i < old_entries.size() && j < new_entries.size()) {
      const int order = compare_str_keys(old_entries[i].key, new_entries[j].key);
      if (order == 0) {
        ++shared;
        ++i;
        ++j;
      } else if (order < 0) {
        ++i;
      } else {
        ++j;
      }
    }
    // This is the size of the union: 3 old keys and 4 new keys with 1 shared give 6.
    total = old_entries.size() + new_entries.size() - shared;
  }
  // With shared 1 and total 4, 0.25 < 0.33 gives true. Two empty dicts (total 0), or one key
  // against none (total 1), give false.
  return total >= 2 && static_cast<double>(shared) / static_cast<double>(total) < 0.33;
}

}  // namespace tavrin
