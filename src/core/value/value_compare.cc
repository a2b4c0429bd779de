// Structural equality and the canonical total order of values. Both walk the
// two trees side by side over an explicit stack of container frames, so their
// native stack use does not grow with nesting.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "core/text/byte_compare.h"
#include "core/arithmetic.h"
#include "core/value/value.h"

namespace tavrin {
namespace {

using Kind = Value::Kind;
using NumberKind = Value::NumberKind;

// Rank of a value's kind in the canonical order; integers and floats rank apart.
int canonical_rank(const Value& v) {
  // Ranks follow this list, not the order of the Kind enum, so an integer of any size sorts before
  // every float (5 before 0.5), a Tuple before a List and a FrozenSet before a Set.
  switch (v.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return 1;
    case Kind::Number: return v.number_kind() == NumberKind::Float ? 3 : 2;
    case Kind::String: return 4;
    case Kind::Tuple: return 5;
    case Kind::FrozenSet: return 6;
    case Kind::List: return 7;
    case Kind::Set: return 8;
    case Kind::Object: return 9;
    case Kind::DateTime: return 10;
    case Kind::Date: return 11;
    case Kind::Time: return 12;
    case Kind::TimeDelta: return 13;
  }
  // Reached only by a Kind outside the listed enumerators, which then sorts after all of them.
  return 14;
}

// A NegInt holds n < 0 and a PosInt is unsigned, so a negative value precedes every PosInt (-3
// before 0). Within PosInt the unsigned comparison keeps values above INT64_MAX in order.
int compare_integers(const Value& a, const Value& b) {
  const bool a_negative = a.number_kind() == NumberKind::NegInt;
  const bool b_negative = b.number_kind() == NumberKind::NegInt;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  return a_negative ? three_way(a.as_neg_int(), b.as_neg_int())
                    : three_way(a.as_pos_int(), b.as_pos_int());
}

// Equal instants are split by whether an offset is present (without one sorts first) and then by
// the offset, so two spellings of one instant never compare as 0.
int compare_datetimes(const DateTime& a, const DateTime& b) {
  if (int order = three_way(a.instant_us(), b.instant_us())) return order;
  if (a.offset.has_value() != b.offset.has_value()) return a.offset.has_value() ? 1 : -1;
  return a.offset ? three_way(*a.offset, *b.offset) : 0;
}

// Times without an offset sort before times with one. Aware times are ordered by UTC time of day
// and then by offset, so equal moments at different offsets stay distinct.
int compare_times(const Time& a, const Time& b) {
  if (a.offset.has_value() != b.offset.has_value()) return a.offset.has_value() ? 1 : -1;
  if (!a.offset) {
    return three_way(std::tuple(a.hour, a.minute, a.second, a.microsecond),
                     std::tuple(b.hour, b.minute, b.second, b.microsecond));
  }
  if (int order = three_way(a.utc_time_of_day_us(), b.utc_time_of_day_us())) return order;
  return three_way(*a.offset, *b.offset);
}

// Orders two values of the same rank that are not containers.
int compare_leaves(const Value& a, const Value& b) {
  // The caller matches ranks first, so both values share a kind and, for numbers, integer or
  // float. compare_integers therefore only sees integers.
  switch (a.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return three_way(a.as_bool(), b.as_bool());
    case Kind::Number:
      if (a.number_kind() == NumberKind::Float) {
        // Adding +0.0 turns -0.0 into 0.0; stored floats are never NaN.
        return three_way(a.as_f64() + 0.0, b.as_f64() + 0.0);
      }
      return compare_integers(a, b);
    // string_view::compare compares chars as unsigned bytes, which for UTF-8 is code point order;
    // three_way turns its signed result into the order value.
    case Kind::String: return three_way(a.as_string().compare(b.as_string()), 0);
    case Kind::DateTime: return compare_datetimes(a.as_datetime(), b.as_datetime());
    case Kind::Date: return three_way(a.as_date().day_number(), b.as_date().day_number());
    case Kind::Time: return compare_times(a.as_time(), b.as_time());
    case Kind::TimeDelta: {
      const TimeDelta x = a.as_timedelta();
      const TimeDelta y = b.as_timedelta();
      return three_way(std::pair(x.seconds, x.microseconds), std::pair(y.seconds, y.microseconds));
    }
    // Containers never reach this: canonical_cmp pushes them as frames.
    default: return 0;
  }
}

// Called once the kinds match. Unlike the canonical order, -0.0 == 0.0 through plain ==, and aware
// DateTimes and Times are equal by instant alone, with offsets ignored. PosInt never equals
// NegInt.
bool leaves_equal(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Number:
      if (a.number_kind() != b.number_kind()) return false;
      switch (a.number_kind()) {
        case NumberKind::PosInt: return a.as_pos_int() == b.as_pos_int();
        case NumberKind::NegInt: return a.as_neg_int() == b.as_neg_int();
        case NumberKind::Float: return a.as_f64() == b.as_f64();
      }
      return false;
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::DateTime: return a.as_datetime().instant_us() == b.as_datetime().instant_us();
    case Kind::Date: return a.as_date() == b.as_date();
    case Kind::Time: {
      const Time x = a.as_time();
      const Time y = b.as_time();
      if (x.offset.has_value() != y.offset.has_value()) return false;
      if (x.offset) return x.utc_time_of_day_us() == y.utc_time_of_day_us();
      return x.hour == y.hour && x.minute == y.minute && x.second == y.second &&
             x.microsecond == y.microsecond;
    }
    case Kind::TimeDelta: return a.as_timedelta() == b.as_timedelta();
    default: return false;
  }
}

// Two containers being walked in step: their children from `next` on.
struct Frame {
  // Untyped pointers to each container's first child: ObjectEntry when entries is set, Value
  // otherwise. They point into the trees, which must stay unchanged during the walk.
  const void* a;
  const void* b;
  size_t a_length;
  size_t b_length;
  // Index of the next child pair; every pair before it compared equal.
  size_t next;
  bool entries;  // Object entries rather than plain values
};

// Both values must be containers of one kind (checked by the caller), so one test of a's kind
// picks the layout for both.
Frame frame_for(const Value& a, const Value& b) {
  if (a.kind() == Kind::Object) {
    return Frame{a.as_object().entries().data(), b.as_object().entries().data(),
                 a.as_object().size(), b.as_object().size(), 0, true};
  }
  return Frame{a.items().data(), b.items().data(), a.items().size(), b.items().size(), 0, false};
}

}  // namespace

// Every Str key sorts before every Other key. Other keys start a separate canonical_cmp walk with
// its own stack.
int compare_keys(const ObjectKey& a, const ObjectKey& b) {
  if (a.is_str() != b.is_str()) return a.is_str() ? -1 : 1;
  if (a.is_str()) {
    return compare_str_keys(a, b);
  }
  return canonical_cmp(a.other_value(), b.other_value());
}

// This goes through the canonical order, not ==, so the keys 0.0 and -0.0 are equal, while two
// datetimes with the same instant but different offsets are not.
bool other_keys_equal(const ObjectKey& a, const ObjectKey& b) {
  return canonical_cmp(a.other_value(), b.other_value()) == 0;
}

// Children are compared depth first in storage order, and the first unequal pair decides. Sets
// compare as their sorted members, and dicts compare entry by entry, key before value.
int canonical_cmp(const Value& a, const Value& b) {
  std::vector<Frame> stack;
  // Compares two values; containers of the same kind are pushed and yield 0.
  auto visit = [&stack](const Value& x, const Value& y) {
    const int rank_x = canonical_rank(x);
    const int rank_y = canonical_rank(y);
    if (rank_x != rank_y) return rank_x < rank_y ? -1 : 1;
    if (!x.is_container()) return compare_leaves(x, y);
    stack.push_back(frame_for(x, y));
    return 0;
  };
  if (int order = visit(a, b)) return order;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const size_t common = std::min(top.a_length, top.b_length);
    // All shared children were equal, so the shorter container sorts first: [1, 2] vs [1, 2, 3]
    // stops at next = 2 and three_way(2, 3) gives -1.
    if (top.next == common) {
      const int order = three_way(top.a_length, top.b_length);
      if (order != 0) return order;
      stack.pop_back();
      continue;
    }
    // Advance before visit: a push may reallocate the stack and invalidate top, and the child's
    // frame on top must be finished before this container's next child.
    const size_t i = top.next++;
    if (top.entries) {
      const auto& x = static_cast<const ObjectEntry*>(top.a)[i];
      const auto& y = static_cast<const ObjectEntry*>(top.b)[i];
      if (int order = compare_keys(x.key, y.key)) return order;
      if (int order = visit(x.value, y.value)) return order;
    } else {
      const auto& x = static_cast<const Value*>(top.a)[i];
      const auto& y = static_cast<const Value*>(top.b)[i];
      if (int order = visit(x, y)) return order;
    }
  }
  return 0;
}

// Kinds must match exactly, so a List never equals a Tuple, a Set never equals a FrozenSet and 1
// never equals 1.0. Lengths are checked before a frame is pushed, and empty containers push
// nothing.
bool operator==(const Value& a, const Value& b) {
  std::vector<Frame> stack;
  auto visit = [&stack](const Value& x, const Value& y) {
    if (x.kind() != y.kind()) return false;
    if (!x.is_container()) return leaves_equal(x, y);
    Frame frame = frame_for(x, y);
    if (frame.a_length != frame.b_length) return false;
    if (frame.a_length != 0) stack.push_back(frame);
    return true;
  };
  if (!visit(a, b)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    // Both lengths are equal here, so a_length alone bounds the walk.
    if (top.next == top.a_length) {
      stack.pop_back();
      continue;
    }
    const size_t i = top.next++;
    if (top.entries) {
      const auto& x = static_cast<const ObjectEntry*>(top.a)[i];
      const auto& y = static_cast<const ObjectEntry*>(top.b)[i];
      if (!keys_equal(x.key, y.key) || !visit(x.value, y.value)) return false;
    } else {
      const auto& x = static_cast<const Value*>(top.a)[i];
      const auto& y = static_cast<const Value*>(top.b)[i];
      if (!visit(x, y)) return false;
    }
  }
  return true;
}

}  // namespace tavrin
