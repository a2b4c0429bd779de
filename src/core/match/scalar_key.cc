/*
 * Maps each scalar Value to a key whose equality follows Python's ==, and orders keys field by
 * field. python_scalar_key_view builds the key with its text borrowed from the value, and returns
 * nothing for containers. python_scalar_key copies that view into an owning ScalarKey.
 * scalar_key_view and scalar_key are for callers that have already checked the value is scalar,
 * and report a container as an invariant failure.
 */
#include "core/match/scalar_key.h"

#include <bit>
#include <cmath>

#include "core/invariant.h"

namespace tavrin {
namespace {

// Floats at most this large in magnitude are exact integers when integral, so
// they can share the integer key with the int Python calls equal to them.
constexpr double kLargestSharedInteger = 9007199254740992.0;  // 2^53

}  // namespace

// Compares kind, aware flag, integer, bits and text in that order and returns -1, 0 or 1, so every
// Text key sorts before every Integer key, as ScalarKind declares.
int compare(const ScalarKeyView& a, const ScalarKeyView& b) {
  if (int order = three_way(a.kind_, b.kind_)) return order;
  // Naive before aware, then the count: the order of date-times and times.
  if (int order = three_way(a.aware_, b.aware_)) return order;
  // For a Duration the seconds sit here and the microseconds in bits, so durations order by
  // seconds first.
  if (int order = three_way(a.integer_, b.integer_)) return order;
  // Floats order by their pattern read as unsigned, so negative after positive.
  if (int order = three_way(a.bits_, b.bits_)) return order;
  const int text_order = a.text_.compare(b.text_);  // bytewise, a proper prefix first
  return text_order < 0 ? -1 : (text_order > 0 ? 1 : 0);
}

std::optional<ScalarKeyView> python_scalar_key_view(const Value& value) {
  ScalarKeyView key;
  switch (value.kind()) {
    case Value::Kind::Null: key.kind_ = ScalarKind::None; return key;
    case Value::Kind::Bool:
      key.kind_ = ScalarKind::Integer;
      key.integer_ = value.as_bool() ? 1 : 0;
      return key;
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt:
          key.kind_ = ScalarKind::Integer;
          key.integer_ = value.as_pos_int();
          return key;
        case Value::NumberKind::NegInt:
          key.kind_ = ScalarKind::Integer;
          key.integer_ = value.as_neg_int();
          return key;
        case Value::NumberKind::Float: {
          const double x = value.as_f64();
          // 3.0 takes the Integer key 3, equal to int 3, while 2.5, NaN (trunc(NaN) != NaN) and
          // infinity (beyond the bound) keep Float keys.
          if (std::trunc(x) == x && std::fabs(x) <= kLargestSharedInteger) {
            key.kind_ = ScalarKind::Integer;
            key.integer_ = static_cast<int64_t>(x);  // -0.0 becomes 0
          } else {
            key.kind_ = ScalarKind::Float;
            key.bits_ = std::bit_cast<uint64_t>(x);
          }
          return key;
        }
      }
      // Reached only for a number kind not handled above, and ends in the absent result at the
      // end.
      break;
    case Value::Kind::String:
      key.kind_ = ScalarKind::Text;
      // Borrowed, so the key must not outlive the value.
      key.text_ = value.as_string();
      return key;
    case Value::Kind::DateTime: {
      const DateTime dt = value.as_datetime();
      key.kind_ = ScalarKind::DateTime;
      key.aware_ = dt.offset.has_value();
      key.integer_ = dt.instant_us();
      return key;
    }
    case Value::Kind::Date:
      key.kind_ = ScalarKind::Date;
      key.integer_ = value.as_date().day_number();
      return key;
    case Value::Kind::Time: {
      const Time time = value.as_time();
      key.kind_ = ScalarKind::Time;
      key.aware_ = time.offset.has_value();
      key.integer_ = time.utc_time_of_day_us();  // a naive time counts offset 0
      return key;
    }
    case Value::Kind::TimeDelta: {
      const TimeDelta delta = value.as_timedelta();
      key.kind_ = ScalarKind::Duration;
      key.integer_ = delta.seconds;
      // The microseconds go in bits, which the hash also folds into the second word.
      key.bits_ = delta.microseconds;
      return key;
    }
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set:
    case Value::Kind::FrozenSet:
    case Value::Kind::Object: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ScalarKey> python_scalar_key(const Value& value) {
  const std::optional<ScalarKeyView> view = python_scalar_key_view(value);
  if (!view) return std::nullopt;
  // The owning key copies the borrowed text, so it may outlive the value.
  return ScalarKey(*view);
}

ScalarKeyView scalar_key_view(const Value& value) {
  std::optional<ScalarKeyView> view = python_scalar_key_view(value);
  if (!view)
    invariant_failed("scalar_key called on a non-scalar; caller must check all_basic_scalars");
  return *view;
}

ScalarKey scalar_key(const Value& value) { return ScalarKey(scalar_key_view(value)); }

}  // namespace tavrin
