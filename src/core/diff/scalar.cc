// Scalars, type changes, datetimes and the depth helpers of the walk.
#include <optional>
#include <utility>
#include <vector>

#include "core/diff/diff.h"
#include "core/invariant.h"
#include "core/match/unified_diff.h"

namespace tavrin {

// Builds the max-depth error from the current path, rendered as text, and the configured bound.
// Callers return it at once, so the path it names is the one in scope when the limit was met.
Err<Error> DiffContext::max_depth_exceeded() const {
  return make_err(Error(MaxDepthExceeded{render_path(path), options.max_depth}));
}

// Gives how many more levels a value placed at `depth` may nest: max_depth minus depth, clamped to
// zero once depth passes the bound. E.g. max_depth 5 at depth 3 gives 2, and depth 7 gives 0
// rather than wrapping around.
uint64_t DiffContext::allowance_here(uint64_t depth) const {
  return depth > options.max_depth ? 0 : options.max_depth - depth;
}

// Gives the same allowance for a value one level below `depth`, such as a dict entry or set member
// whose own path segment adds a level. With max_depth 5, depth 3 gives 1 and depth 5 or more gives
// 0. The comparison is written so that the subtraction never underflows.
uint64_t DiffContext::allowance_below(uint64_t depth) const {
  return options.max_depth < depth + 1 ? 0 : options.max_depth - depth - 1;
}

// Tells whether a value nests beyond `limit` levels. The value itself is level 0 and each
// container's children are one deeper; scalar children count too. It walks with an explicit stack
// instead of recursion. E.g. [[1]] with limit 1: the outer list is at level 0, the inner list at
// 1, and the 1 at level 2, which is over 1, so the result is true.
bool deeper_than(const Value& value, uint64_t limit) {
  // A scalar has no levels below it, so it exceeds no limit, not even 0.
  if (!value.is_container()) return false;
  std::vector<std::pair<const Value*, uint64_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // A container is checked when it is popped. Scalar children are checked where they are met and
    // are never pushed.
    if (depth > limit) return true;
    // Dicts are walked through their entries' values; keys add no level.
    if (node->kind() == Value::Kind::Object) {
      for (const ObjectEntry& entry : node->as_object().entries()) {
        if (entry.value.is_container()) {
          stack.emplace_back(&entry.value, depth + 1);
        } else if (depth + 1 > limit) {
          return true;
        }
      }
    } else if (node->is_container()) {
      // Lists, tuples, sets and frozensets are walked through items().
      for (const Value& child : node->items()) {
        if (child.is_container()) {
          stack.emplace_back(&child, depth + 1);
        } else if (depth + 1 > limit) {
          return true;
        }
      }
    }
  }
  return false;
}

// Tells whether the report, once rendered as a value, would nest beyond `limit`, using the level
// layout below without building that value.
bool report_deeper_than(const Report& report, uint64_t limit) {
  // The report's value: categories at level 1; raw entries and set paths at
  // level 2; the fields of a change entry at level 3, its values below them.
  if (report.empty()) return false;
  // A non-empty report already has entries at level 2, so any limit under 2 is exceeded.
  if (limit < 2) return true;
  const bool has_changes = !report.type_changes.empty() || !report.values_changed.empty();
  if (has_changes && limit < 3) return true;
  for (const auto& [path, entry] : report.type_changes) {
    // Old and new values sit under fields at level 3, so they get limit - 3 levels of their own.
    // The subtraction cannot wrap: these loops have entries only when has_changes is true, which
    // already required limit >= 3.
    if (deeper_than(entry.old_value, limit - 3) || deeper_than(entry.new_value, limit - 3)) {
      return true;
    }
  }
  for (const auto& [path, entry] : report.values_changed) {
    if (deeper_than(entry.old_value, limit - 3) || deeper_than(entry.new_value, limit - 3)) {
      return true;
    }
  }
  // The values of the dict and iterable item categories sit directly at level 2, so each gets
  // limit - 2 levels.
  for (const ValueMap* category :
       {&report.dictionary_item_added, &report.dictionary_item_removed,
        &report.iterable_item_added, &report.iterable_item_removed}) {
    for (const auto& [path, value] : *category) {
      if (deeper_than(value, limit - 2)) return true;
    }
  }
  return false;
}

// Gives the Python type name of a value for type_changes entries. Numbers split into int and float
// by is_float, and bools stay separate from ints.
const char* type_name(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "NoneType";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Number: return value.is_float() ? "float" : "int";
    case Value::Kind::String: return "str";
    case Value::Kind::DateTime: return "datetime";
    case Value::Kind::Date: return "date";
    case Value::Kind::Time: return "time";
    case Value::Kind::TimeDelta: return "timedelta";
    case Value::Kind::List: return "list";
    case Value::Kind::Tuple: return "tuple";
    case Value::Kind::Set: return "set";
    case Value::Kind::FrozenSet: return "frozenset";
    case Value::Kind::Object: return "dict";
  }
  // Reached only if kind() returns something outside the listed kinds.
  return "object";
}

// Compares numbers within one representation. Floats compare as doubles, and ints compare by sign
// kind, then magnitude. A float never equals an int here, so 1 and 1.0 differ. E.g. PosInt 3
// against NegInt -3 fails on the kind check.
bool numbers_equal(const Value& a, const Value& b) {
  if (a.is_float() != b.is_float()) return false;
  if (a.is_float()) return a.as_f64() == b.as_f64();
  if (a.number_kind() != b.number_kind()) return false;  // a negative never equals a non-negative
  return a.number_kind() == Value::NumberKind::PosInt ? a.as_pos_int() == b.as_pos_int()
                                                      : a.as_neg_int() == b.as_neg_int();
}

namespace {

// Provides the scalar equality used by the quick settledness check. Pairs of different kinds never
// settle. Datetimes never settle here either, because their real comparison goes through UTC
// normalisation in datetime_diff, which can fail.
bool settled_leaves(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.kind() == Value::Kind::DateTime) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Number: return numbers_equal(a, b);
    default: return a == b;
  }
}

}  // namespace

// Returns true only when the pair is proved equal within a budget of 64 visited nodes and within
// max_depth. False means only "not proved", not "different", so the caller must then run the full
// diff.
bool settled_pair_walk(const DiffContext& cx, const Value& a, const Value& b, uint64_t depth) {
  const uint64_t max_depth = cx.options.max_depth;
  // A pair past the depth bound is not settled, which leaves diff_at to report the max-depth
  // error.
  if (depth > max_depth) return false;
  if (!a.is_container()) return settled_leaves(a, b);

  // Bigger pairs are left to the full descent, so that a difference deep in a
  // large value is never searched for once per level above it.
  constexpr size_t kBudget = 64;
  struct Pending {
    const Value* a;
    const Value* b;
    uint64_t depth;
  };
  Pending stack[kBudget];
  size_t top = 0;
  // The root pair counts as the first visited node.
  size_t visited = 1;
  // Leaf children are settled where they are met; only containers wait. A
  // container whose children would pass the budget is given up at once.
  auto child_settled = [&](const Value& x, const Value& y, uint64_t child_depth) {
    // Each child spends one unit of budget. A child beyond max_depth fails the check, so the full
    // descent raises the depth error there.
    if (++visited > kBudget || child_depth > max_depth) return false;
    if (x.is_container()) {
      // The fixed-size stack bounds memory; when it is full the check gives up instead of growing.
      if (top == kBudget) return false;
      stack[top++] = {&x, &y, child_depth};
      return true;
    }
    // A leaf settles by identical_scalars first, then by settled_leaves. Datetimes are kept out of
    // the first test, so they never settle here.
    return (x.kind() != Value::Kind::DateTime && identical_scalars(x, y)) || settled_leaves(x, y);
  };
  stack[top++] = {&a, &b, depth};
  while (top > 0) {
    const Pending pair = stack[--top];
    const Value& x = *pair.a;
    const Value& y = *pair.b;
    // Containers are pushed without comparing kinds, so a list against a dict is caught only when
    // popped.
    if (x.kind() != y.kind()) return false;
    if (x.kind() == Value::Kind::Object) {
      const auto xs = x.as_object().entries();
      const auto ys = y.as_object().entries();
      // Sizes must match, and every child must fit in the budget before any is compared. E.g. with
      // 10 nodes visited, a dict of 60 entries would reach 70, which is over 64, so the check
      // gives up.
      if (xs.size() != ys.size() || visited + xs.size() > kBudget) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        // Entries are paired by position, so both dicts must hold equal keys in the same order; a
        // single mismatch gives false.
        if (!keys_equal(xs[i].key, ys[i].key) ||
            !child_settled(xs[i].value, ys[i].value, pair.depth + 1)) {
          return false;
        }
      }
    } else {
      // Under ignore_order, lists and tuples that differ only in order count as equal, which a
      // position-wise check cannot see, so they are left to the full diff.
      if (cx.options.ignore_order && x.is_sequence()) return false;
      const auto xs = x.items();
      const auto ys = y.items();
      if (xs.size() != ys.size() || visited + xs.size() > kBudget) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (!child_settled(xs[i], ys[i], pair.depth + 1)) return false;
      }
    }
  }
  // The stack emptied with every pair settled.
  return true;
}

// Records a values_changed entry at the current path unless `equal`. The entry holds full clones
// of both sides, so each must first fit in the levels left at this depth; otherwise the max-depth
// error is returned and nothing is recorded.
DiffStatus scalar_diff(DiffContext& cx, bool equal, const Value& old_value,
                       const Value& new_value, uint64_t depth, Report& out,
                       std::optional<Path> new_path) {
  if (equal) return {};
  const uint64_t allowance = cx.allowance_here(depth);
  if (deeper_than(old_value, allowance) || deeper_than(new_value, allowance)) {
    return cx.max_depth_exceeded();
  }
  ValuesChangedEntry entry;
  entry.new_path = std::move(new_path);
  entry.diff = str_diff_field(old_value, new_value);
  entry.old_value = old_value.clone();
  entry.new_value = new_value.clone();
  out.insert_values_changed(cx.path, std::move(entry));
  return {};
}

// Applies the same depth guard as scalar_diff, then records both Python type names and clones of
// both values under type_changes. The dispatch calls this whenever the kinds differ or an int
// meets a float.
DiffStatus type_change_report(DiffContext& cx, const Value& old_value, const Value& new_value,
                              uint64_t depth, Report& out, std::optional<Path> new_path) {
  const uint64_t allowance = cx.allowance_here(depth);
  if (deeper_than(old_value, allowance) || deeper_than(new_value, allowance)) {
    return cx.max_depth_exceeded();
  }
  TypeChangeEntry entry;
  entry.old_type = type_name(old_value);
  entry.new_type = type_name(new_value);
  entry.new_path = std::move(new_path);
  entry.old_value = old_value.clone();
  entry.new_value = new_value.clone();
  out.insert_type_change(cx.path, std::move(entry));
  return {};
}

namespace {

// Compares field by field, offset included. It runs on values already converted to UTC, so two
// instants written with different offsets are compared only after normalising.
bool datetimes_identical(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.microsecond == b.microsecond &&
         a.offset == b.offset;
}

}  // namespace

// Normalises both datetimes to UTC, then compares and records the normalised values, so the report
// shows the UTC forms rather than the inputs. A conversion out of range returns the error before
// anything is recorded.
DiffStatus datetime_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                         Report& out, std::optional<Path> new_path) {
  TAVRIN_ASSIGN_OR_RETURN(const auto utc, normalized_pair(cx, t1.as_datetime(), t2.as_datetime()));
  const auto& [old_utc, new_utc] = utc;
  return scalar_diff(cx, datetimes_identical(old_utc, new_utc), Value::datetime(old_utc),
                     Value::datetime(new_utc), depth, out, std::move(new_path));
}

// Converts each datetime with to_utc, checking the old value first. An empty result from either
// yields DatetimeOutOfRange at the current path.
Result<std::pair<DateTime, DateTime>, Error> normalized_pair(const DiffContext& cx,
                                                             const DateTime& old_dt,
                                                             const DateTime& new_dt) {
  auto out_of_range = [&cx] { return make_err(Error(DatetimeOutOfRange{render_path(cx.path)})); };
  const auto old_utc = old_dt.to_utc();
  if (!old_utc) return out_of_range();
  const auto new_utc = new_dt.to_utc();
  if (!new_utc) return out_of_range();
  return std::make_pair(*old_utc, *new_utc);
}

}  // namespace tavrin
