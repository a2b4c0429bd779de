// Dict keys matched by Python equality: the value model keeps 1, 1.0 and True
// apart as keys, Python treats them as one key, and so do the dict diffs.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/match/scalar_key.h"
#include "core/value/value.h"

namespace tavrin {

// The Python-equality identity of a dict key: the scalar key of a str or
// scalar key, or the sequence of element keys of a tuple of scalars.
struct DictKeyIdentity {
  bool is_tuple = false;
  std::vector<ScalarKey> keys;

  friend int compare(const DictKeyIdentity& a, const DictKeyIdentity& b);
  friend bool operator<(const DictKeyIdentity& a, const DictKeyIdentity& b) {
    return compare(a, b) < 0;
  }
};

// Nothing for a tuple key holding a container or another tuple.
std::optional<DictKeyIdentity> dict_key_identity(const ObjectKey& key);

struct DictKeyMatch {
  struct Matched {
    const ObjectKey* key;  // the new dict's key
    const Value* old_value;
    const Value* new_value;
  };
  struct Single {
    const ObjectKey* key;
    const Value* value;
  };
  std::vector<Matched> matched;
  std::vector<Single> only_in_old;
  std::vector<Single> only_in_new;
};

DictKeyMatch match_dict_keys(std::span<const ObjectEntry> old_entries,
                             std::span<const ObjectEntry> new_entries);

// True when the dicts share under a third of their keys (and have two or
// more keys between them): such dicts are reported as one changed value.
bool is_below_threshold_to_diff_deeper(std::span<const ObjectEntry> old_entries,
                                       std::span<const ObjectEntry> new_entries);

// Whether an Object holds a non-str key (they sort after all str keys).
inline bool has_other_key(std::span<const ObjectEntry> entries) {
  return !entries.empty() && !entries.back().key.is_str();
}

}  // namespace tavrin
