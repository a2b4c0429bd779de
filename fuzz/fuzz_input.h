// What the fuzz targets share: the fuzzer's bytes read as a stream of
// choices, values of the diff's model built from those choices, and the
// check that stops a run on a broken property.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ignore_order/distance.h"
#include "core/value/value.h"

namespace tavrin::fuzz {

// Stops the run when a checked property fails: libFuzzer and the replay
// driver both report the abort along with the input that caused it.
inline void require(bool holds, const char* property, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The input read front to back as choices. Past its end every read gives
// zero, so that every input decodes to something and the zero choice is
// always the smallest (an empty container, null, a short text).
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  // One of n choices, n from 1 to 256.
  size_t below(size_t n) { return byte() % n; }
  // `count` bytes as a little-endian number.
  uint64_t word(int count) {
    uint64_t out = 0;
    for (int k = 0; k < count; ++k) out |= uint64_t{byte()} << (8 * k);
    return out;
  }
  // Everything not read yet.
  std::string_view rest() {
    const size_t from = std::exchange(pos_, size_);
    return {reinterpret_cast<const char*>(data_) + from, size_ - from};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Two byte strings from one input: before and after its first 0xff byte (the
// second empty when there is none). 0xff never occurs in UTF-8, so two JSON
// texts joined this way split back exactly.
inline std::pair<std::string_view, std::string_view> split_at_ff(std::string_view input) {
  const size_t cut = input.find('\xff');
  if (cut == std::string_view::npos) return {input, {}};
  return {input.substr(0, cut), input.substr(cut + 1)};
}

namespace detail {

// Pieces of texts: mostly short words, so that texts repeat, with the
// characters the writers escape or handle apart (quotes, backslashes, control
// and multi-byte characters, a line break for the unified diff of strings).
inline constexpr std::string_view kTextPieces[] = {
    "a", "b",    "c",    "ab",   "\n",       "\"",           "\\",
    "'", " ",    "\x01", "\x7f", "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x98\x80",
    "0", "root",
};

inline std::string decode_text(ByteReader& in) {
  std::string text;
  for (size_t n = in.below(5); n > 0; --n) text += kTextPieces[in.below(std::size(kTextPieces))];
  return text;
}

// Magnitudes that matter, each taken with either sign: zero, halves and
// quarters, values that integers share or just miss, and the ends of the
// double range.
inline constexpr double kNotableMagnitudes[] = {
    0.0,   0.5,    1.0,    1.5, 2.25, 0.1, 0.30000000000000004, 1e16, 1e22, 9007199254740993.0,
    1e300, 1e-300, 5e-324,
};

inline double decode_double(ByteReader& in) {
  const uint8_t choice = in.byte();
  if (choice < 128) return static_cast<double>(static_cast<int8_t>(in.byte())) / 4;
  if (choice < 250) {
    const double magnitude = kNotableMagnitudes[(choice >> 1) % std::size(kNotableMagnitudes)];
    return choice & 1 ? -magnitude : magnitude;
  }
  double raw;
  const uint64_t bits = in.word(8);
  std::memcpy(&raw, &bits, sizeof raw);
  return std::isfinite(raw) ? raw : 0.25;
}

inline Value decode_integer(ByteReader& in) {
  switch (in.below(4)) {
    case 0: return Value::integer(static_cast<int8_t>(in.byte()));
    case 1: return Value::integer(static_cast<int64_t>(in.word(8)));
    case 2: return Value::pos_int(in.word(8) | (uint64_t{1} << 63));
    default: return Value::integer(static_cast<int64_t>(in.word(2)) - 0x8000);
  }
}

inline DateTime decode_datetime(ByteReader& in) {
  DateTime dt;
  // Mostly near 2000, sometimes at the ends of the calendar, where the
  // conversion to UTC can leave it.
  const uint8_t era = in.byte();
  dt.year = era < 240 ? 1995 + era % 10 : (era % 2 ? 9999 : 1);
  dt.month = static_cast<uint8_t>(1 + in.below(12));
  dt.day = static_cast<uint8_t>(1 + in.below(Date::days_in_month(dt.year, dt.month)));
  dt.hour = static_cast<uint8_t>(in.below(24));
  dt.minute = static_cast<uint8_t>(in.below(4) * 15);
  dt.second = static_cast<uint8_t>(in.below(2) * 30);
  dt.microsecond = in.flag() ? static_cast<uint32_t>(in.word(2)) : 0;
  if (in.flag()) dt.offset = (static_cast<int32_t>(in.below(49)) - 24) * 1800 + in.below(2);
  return dt;
}

// The scalar kinds in order: None, bool, int, float, str, datetime, date,
// time, timedelta. Dict keys take the first seven.
inline constexpr size_t kScalarKinds = 9;
inline constexpr size_t kKeyScalarKinds = 7;

inline Value decode_scalar(ByteReader& in, size_t kinds = kScalarKinds) {
  switch (in.below(kinds)) {
    case 0: return Value::null();
    case 1: return Value::boolean(in.flag());
    case 2: return decode_integer(in);
    case 3: return Value::from_f64(decode_double(in));
    case 4: return Value::string(decode_text(in));
    case 5: return Value::datetime(decode_datetime(in));
    case 6: return Value::date(decode_datetime(in).date());
    case 7: {
      const DateTime dt = decode_datetime(in);
      return Value::time(Time{dt.hour, dt.minute, dt.second, dt.microsecond, dt.offset});
    }
    default: {
      TimeDelta td;
      td.seconds = static_cast<int64_t>(in.word(4)) - 0x80000000LL;
      td.microseconds = static_cast<uint32_t>(in.word(3) % 1000000);
      return Value::timedelta(td);
    }
  }
}

// Keeps the first of the values Python counts as equal, as a set or the keys
// of a dict keep them.
inline void drop_python_repeats(std::vector<Value>& values) {
  std::vector<Value> kept;
  for (Value& value : values) {
    bool seen = false;
    for (const Value& earlier : kept) seen = seen || python_eq(earlier, value);
    if (!seen) kept.push_back(std::move(value));
  }
  values = std::move(kept);
}

// A value Python can hash: a set member or a dict key.
inline Value decode_hashable(ByteReader& in, int depth_left, bool key) {
  // Dict keys are scalars or tuples of scalars; set members may nest
  // frozensets in tuples.
  const size_t choice = in.below(8);
  if (choice >= 2 || depth_left <= 0)
    return decode_scalar(in, key ? kKeyScalarKinds : kScalarKinds);
  std::vector<Value> items;
  for (size_t n = in.below(4); n > 0; --n) {
    items.push_back(decode_hashable(in, depth_left - 1, key));
  }
  if (key || choice == 0) return Value::tuple(ValueArray::take(std::move(items)));
  drop_python_repeats(items);
  return Value::frozenset(SetItems::make(std::move(items)));
}

inline Value decode_dict(ByteReader& in, int depth_left);

}  // namespace detail

// A value of any kind the binding makes of Python objects, nested at most
// `depth_left` levels, with containers of up to four items: a scalar, a dict
// (str keys and others), a list, a tuple, a set or a frozenset.
inline Value decode_value(ByteReader& in, int depth_left) {
  const size_t kind = depth_left > 0 ? in.below(7) : 0;
  if (kind < 2) return detail::decode_scalar(in);
  if (kind == 2) return detail::decode_dict(in, depth_left - 1);
  std::vector<Value> items;
  if (kind >= 5) {  // sets
    for (size_t n = in.below(5); n > 0; --n) {
      items.push_back(detail::decode_hashable(in, depth_left - 1, false));
    }
    detail::drop_python_repeats(items);
    SetItems members = SetItems::make(std::move(items));
    return kind == 5 ? Value::set(std::move(members)) : Value::frozenset(std::move(members));
  }
  for (size_t n = in.below(5); n > 0; --n) items.push_back(decode_value(in, depth_left - 1));
  ValueArray array = ValueArray::take(std::move(items));
  return kind == 3 ? Value::list(std::move(array)) : Value::tuple(std::move(array));
}

namespace detail {

inline Value decode_dict(ByteReader& in, int depth_left) {
  constexpr std::string_view kKeys[] = {"a", "b", "c", "ab", "", "\xc3\xa9", "A", "'", "1"};
  std::vector<Value> keys;
  std::vector<Value> values;
  for (size_t n = in.below(5); n > 0; --n) {
    // A repeated key keeps the first key object and takes the last value, as
    // in a dict display.
    Value key = in.below(4) == 0 ? decode_hashable(in, 1, true)
                                 : Value::string(kKeys[in.below(std::size(kKeys))]);
    Value value = decode_value(in, depth_left);
    size_t k = 0;
    while (k < keys.size() && !python_eq(keys[k], key)) ++k;
    if (k < keys.size()) {
      values[k] = std::move(value);
    } else {
      keys.push_back(std::move(key));
      values.push_back(std::move(value));
    }
  }
  std::vector<ObjectEntry> pairs;
  for (size_t k = 0; k < keys.size(); ++k) {
    ObjectKey key = keys[k].kind() == Value::Kind::String
                        ? ObjectKey::str(SharedString(keys[k].as_string()))
                        : ObjectKey::other(std::move(keys[k]));
    pairs.push_back(ObjectEntry{std::move(key), std::move(values[k])});
  }
  return Value::object(Object::from_pairs(std::move(pairs)));
}

}  // namespace detail

// A value close to `base`, for the other side of a diff: a diff of two
// unrelated values stops at the root, so most of the variant is kept as it
// is and the rest is changed, in place or deeper down.
inline Value decode_variant(ByteReader& in, const Value& base, int depth_left) {
  const uint8_t choice = in.byte();
  if (choice < 96) return base.clone();
  if (choice < 128 || depth_left <= 0 || !base.is_container() || base.is_set()) {
    return decode_value(in, depth_left);
  }
  if (base.kind() == Value::Kind::Object) {
    std::vector<ObjectEntry> pairs;
    for (const ObjectEntry& entry : base.as_object().entries()) {
      const uint8_t fate = in.byte();
      if (fate >= 224) continue;  // removed
      pairs.push_back(
          ObjectEntry{entry.key.clone(), decode_variant(in, entry.value, depth_left - 1)});
    }
    if (in.below(4) == 0) {  // one added
      pairs.push_back(ObjectEntry{ObjectKey::str(SharedString(detail::decode_text(in))),
                                  decode_value(in, depth_left - 1)});
    }
    return Value::object(Object::from_pairs(std::move(pairs)));
  }
  std::vector<Value> items;
  for (const Value& item : base.items()) {
    const uint8_t fate = in.byte();
    if (fate >= 224) continue;                                           // removed
    if (fate >= 192) items.push_back(decode_value(in, depth_left - 1));  // inserted
    items.push_back(decode_variant(in, item, depth_left - 1));
  }
  ValueArray array = ValueArray::take(std::move(items));
  return base.kind() == Value::Kind::List ? Value::list(std::move(array))
                                          : Value::tuple(std::move(array));
}

}  // namespace tavrin::fuzz
