// ScalarKey: a hashable, totally ordered key of a scalar value under which two
// scalars are equal exactly when Python's == says so (1, 1.0 and True are one
// key; a naive and an aware datetime never are).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/value.h"

namespace tavrin {

class ScalarKey {
 public:
  // Declared in key order.
  enum class Kind : uint8_t { None, Text, Integer, Float, DateTime, Date, Time, Duration };

  Kind kind() const { return kind_; }
  // ... payload accessors as needed by the matcher and the set digests.

  friend int compare(const ScalarKey& a, const ScalarKey& b);
  friend bool operator==(const ScalarKey& a, const ScalarKey& b);
  uint64_t hash() const;

 private:
  friend std::optional<ScalarKey> python_scalar_key(const Value& value);
  Kind kind_ = Kind::None;
  bool aware_ = false;       // DateTime, Time
  __int128 integer_ = 0;     // Integer; the count for DateTime, Date, Time; seconds for Duration
  uint64_t bits_ = 0;        // Float bit pattern; microseconds for Duration
  std::string text_;         // Text
};

// Absent for a List, Tuple, Set, FrozenSet or Object.
std::optional<ScalarKey> python_scalar_key(const Value& value);
// For a value known to be scalar; a container is an internal invariant failure.
ScalarKey scalar_key(const Value& value);

}  // namespace tavrin
