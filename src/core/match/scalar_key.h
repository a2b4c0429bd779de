// ScalarKey: a hashable, totally ordered key of a scalar value under which two
// scalars are equal exactly when Python's == says so (1, 1.0 and True are one
// key; a naive and an aware datetime never are).
//
// A key is a kind and up to three payload fields; fields a kind does not use
// are zero, so equality, order and hash treat all kinds alike.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/keyed_hash.h"
#include "core/value/value.h"

namespace tavrin {

// Declared in key order: keys of different kinds order by this number.
enum class ScalarKind : uint8_t { None, Text, Integer, Float, DateTime, Date, Time, Duration };

// A key whose text is borrowed from the value it was made from, so that the
// matcher can key whole sequences without copying their strings. It compares,
// orders and hashes exactly as the ScalarKey it stands for, and lives no longer
// than that value.
class ScalarKeyView {
 public:
  ScalarKind kind() const { return kind_; }
  bool aware() const { return aware_; }
  // Integer: the value; DateTime, Date, Time: the count; Duration: the seconds.
  __int128 integer() const { return integer_; }
  // Float: the bit pattern; Duration: the microseconds.
  uint64_t bits() const { return bits_; }
  std::string_view text() const { return text_; }

  uint64_t hash() const;
  friend int compare(const ScalarKeyView& a, const ScalarKeyView& b);
  friend bool operator==(const ScalarKeyView& a, const ScalarKeyView& b) {
    return a.kind_ == b.kind_ && a.aware_ == b.aware_ && a.integer_ == b.integer_ &&
           a.bits_ == b.bits_ && a.text_ == b.text_;
  }

 private:
  friend class ScalarKey;
  friend std::optional<ScalarKeyView> python_scalar_key_view(const Value& value);

  ScalarKind kind_ = ScalarKind::None;
  bool aware_ = false;
  __int128 integer_ = 0;
  uint64_t bits_ = 0;
  std::string_view text_;
};

// Inline, as the matcher hashes every element it meets. Two words carry every
// kind's fields, a kind leaving those it does not use at zero: the integer's
// low word xor the bits (a float's pattern, a duration's microseconds), then
// the integer's high word, which is only a sign (every kind's count fits 64
// bits), with the kind, the aware flag and a duration's microseconds (below
// 2^20) beside it, which keeps a duration's two fields apart. Distinct keys
// so feed distinct words, and which of them collide depends on the secrets
// alone.
inline uint64_t ScalarKeyView::hash() const {
  const auto integer = static_cast<unsigned __int128>(integer_);
  const uint64_t microseconds = kind_ == ScalarKind::Duration ? bits_ : 0;
  KeyedHasher hasher;
  hasher.add(static_cast<uint64_t>(integer) ^ bits_,
             static_cast<uint64_t>(integer >> 64) ^ microseconds ^
                 (static_cast<uint64_t>(kind_) << 48) ^ (static_cast<uint64_t>(aware_) << 56));
  if (kind_ == ScalarKind::Text) hasher.add_bytes(text_);
  return hasher.finish();
}

class ScalarKey {
 public:
  using Kind = ScalarKind;

  ScalarKey() = default;  // the none key
  explicit ScalarKey(const ScalarKeyView& view)
      : kind_(view.kind_),
        aware_(view.aware_),
        integer_(view.integer_),
        bits_(view.bits_),
        text_(view.text_) {}

  Kind kind() const { return kind_; }
  // Payload accessors; each is meaningful only for the kinds it names.
  std::string_view text() const { return text_; }                      // Text
  __int128 integer() const { return integer_; }                        // Integer
  uint64_t float_bits() const { return bits_; }                        // Float
  double float_value() const { return std::bit_cast<double>(bits_); }  // Float
  bool aware() const { return aware_; }                                // DateTime, Time
  // DateTime: the instant in microseconds, a naive value counted as UTC.
  int64_t instant_us() const { return static_cast<int64_t>(integer_); }
  // Date: the day number of the calendar date.
  int64_t day_number() const { return static_cast<int64_t>(integer_); }
  // Time: microseconds since midnight, minus the offset when aware (not wrapped).
  int64_t time_of_day_us() const { return static_cast<int64_t>(integer_); }
  int64_t duration_seconds() const { return static_cast<int64_t>(integer_); }      // Duration
  uint32_t duration_microseconds() const { return static_cast<uint32_t>(bits_); }  // Duration

  ScalarKeyView view() const {
    ScalarKeyView view;
    view.kind_ = kind_;
    view.aware_ = aware_;
    view.integer_ = integer_;
    view.bits_ = bits_;
    view.text_ = text_;
    return view;
  }

  uint64_t hash() const { return view().hash(); }
  friend int compare(const ScalarKey& a, const ScalarKey& b) { return compare(a.view(), b.view()); }
  friend bool operator==(const ScalarKey& a, const ScalarKey& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const ScalarKey& a, const ScalarKey& b) {
    return compare(a, b) <=> 0;
  }

 private:
  Kind kind_ = Kind::None;
  bool aware_ = false;
  __int128 integer_ = 0;
  uint64_t bits_ = 0;
  std::string text_;
};

// Absent for a List, Tuple, Set, FrozenSet or Object.
std::optional<ScalarKeyView> python_scalar_key_view(const Value& value);
std::optional<ScalarKey> python_scalar_key(const Value& value);
// For a value known to be scalar; a container is an internal invariant failure.
ScalarKeyView scalar_key_view(const Value& value);
ScalarKey scalar_key(const Value& value);

}  // namespace tavrin

template <>
struct std::hash<tavrin::ScalarKey> {
  size_t operator()(const tavrin::ScalarKey& key) const { return key.hash(); }
};
