// Terse constructors of values for the engine tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value/interner.h"
#include "core/json/json_reader.h"
#include "core/value/value.h"

namespace tavrin::testing {

// Collects any mix of Values into a vector in argument order, using a fold over the comma operator
// that forwards each argument to push_back.
template <typename... T>
std::vector<Value> items(T&&... values) {
  std::vector<Value> out;
  (out.push_back(std::forward<T>(values)), ...);
  return out;
}

// Each container builder starts from that same vector: lists and tuples hand it to
// ValueArray::take.
template <typename... T>
ValueArray array_of(T&&... values) {
  return ValueArray::take(items(std::forward<T>(values)...));
}

template <typename... T>
Value list(T&&... values) {
  return Value::list(ValueArray::take(items(std::forward<T>(values)...)));
}
template <typename... T>
Value tuple(T&&... values) {
  return Value::tuple(ValueArray::take(items(std::forward<T>(values)...)));
}
// SetItems::make sorts canonically and drops equal members, as the value tests show, so set(i(1),
// i(1)) holds one member.
template <typename... T>
Value set(T&&... values) {
  return Value::set(SetItems::make(items(std::forward<T>(values)...)));
}
template <typename... T>
Value frozenset(T&&... values) {
  return Value::frozenset(SetItems::make(items(std::forward<T>(values)...)));
}

// One-letter shorthands for integer, float and string leaves, so test expressions read as
// list(i(1), s("x")).
inline Value i(int64_t n) { return Value::integer(n); }
inline Value f(double x) { return Value::from_f64(x); }
inline Value s(std::string_view text) { return Value::string(text); }

// A dict from (key, value) pairs; a key given as a Value is a non-str key.
class DictBuilder {
 public:
  // Each adder works only on an rvalue builder and returns it as an rvalue, so calls chain as
  // dict().str("a", i(1)).other(i(2), s("b")).build(); pairs keep call order until build.
  DictBuilder&& str(std::string_view key, Value value) && {
    pairs_.push_back(ObjectEntry{ObjectKey::str(SharedString(key)), std::move(value)});
    return std::move(*this);
  }
  DictBuilder&& other(Value key, Value value) && {
    pairs_.push_back(ObjectEntry{ObjectKey::other(std::move(key)), std::move(value)});
    return std::move(*this);
  }
  // Object::from_pairs sorts the pairs and keeps the last value of a repeated key.
  Value build() && { return Value::object(Object::from_pairs(std::move(pairs_))); }

 private:
  std::vector<ObjectEntry> pairs_;
};
inline DictBuilder dict() { return DictBuilder(); }

// Bad JSON does not fail the test here; it yields the string "<invalid test JSON>", so a
// comparison against it shows the mistake.
inline Value json(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed.ok() ? std::move(parsed).value() : Value::string("<invalid test JSON>");
}

// The static_cast narrowings to uint8_t do no range check; offset is passed through unchanged,
// with nullopt for a naive datetime.
inline Value datetime(int32_t y, int mo, int d, int h, int mi, std::optional<int32_t> offset,
                      int sec = 0, uint32_t us = 0) {
  DateTime dt;
  dt.year = y;
  dt.month = static_cast<uint8_t>(mo);
  dt.day = static_cast<uint8_t>(d);
  dt.hour = static_cast<uint8_t>(h);
  dt.minute = static_cast<uint8_t>(mi);
  dt.second = static_cast<uint8_t>(sec);
  dt.microsecond = us;
  dt.offset = offset;
  return Value::datetime(dt);
}

// Seconds and microseconds are always zero.
inline Value time(int h, int mi, std::optional<int32_t> offset) {
  return Value::time(Time{static_cast<uint8_t>(h), static_cast<uint8_t>(mi), 0, 0, offset});
}

}  // namespace tavrin::testing
