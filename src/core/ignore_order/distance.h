// How far apart two items are, for pairing the removed and added items of a
// list compared without regard to order: sizes of values, the distance of two
// scalars of one family, and Python's == on values.
//
// The sizes and python_eq recurse once per level of nesting; the unordered
// list diff bounds the nesting before it measures anything.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/diff/diff.h"
#include "core/value/value.h"

namespace tavrin {

// Only pairs strictly closer than this are paired; a family distance never
// exceeds it.
inline constexpr double kPairingCutoff = 0.3;

enum class DistanceFamily : uint8_t { Numeric, DateTime, Date, Time, TimeDelta };

// A scalar placed on its family's number line. Day numbers count from
// 1970-01-01, the epoch of days_from_civil: the distance divides by a + b, so
// the epoch shows in which items pair.
struct FamilyPoint {
  DistanceFamily family;
  double x;      // the value; a datetime's instant in seconds, offset subtracted
  double y = 0;  // a datetime's own calendar date as a day number
};

// Nothing for None, strings and containers.
std::optional<FamilyPoint> distance_family(const Value& value);

// The distance of two scalars of compatible families (numeric with numeric, a
// datetime with a datetime or a date, ...), from 0 up to the cutoff; nothing
// when either has no family or the families do not meet.
std::optional<double> family_distance(const Value& old_value, const Value& new_value);

// The leaves of a value: 0 for None, 1 for any other scalar, the sum over the
// members of a container; a dict leaves out the entries whose str key starts
// with "_" or names a field of a report entry ("new_path", "old_type",
// "old_value", "deep_distance").
size_t item_length(const Value& value);
size_t item_length_of_map(std::span<const ObjectEntry> entries);

// The size of a value counting every node: 1 for a scalar or an empty
// container, 1 plus the members' sizes for a sequence or set, 1 plus, per
// entry, 1 and the value's size for a dict.
size_t rough_length(const Value& value);

// Python's == on the values the two stand for: 1 == 1.0 == True, sets by
// their members, dicts with keys matched by Python equality.
bool python_eq(const Value& a, const Value& b);

// The decimal text of an unsigned integer, as Python's str() gives it.
std::string coerce_to_python_str(uint64_t n);

// The leaves a type change from `old_value` to `new_value` counts: 1 when
// converting the old value to the new one's type the Python way (list(old),
// int(old), str(old), ...) gives a value equal to the new one, else
// item_length(new_value) + 1.
size_t type_change_leaf_length(const Value& old_value, const Value& new_value);

// How many leaves differ between two values at `depth`: what the comparison
// would report, counted. Nested lists are compared as the comparison does
// (with or without regard to order); a failure there counts as 0.
size_t count_diff_leaves(const Value& old_value, const Value& new_value, uint64_t depth,
                         const DiffOptions& options, IgnoreOrderMemo& memo);
// The same for two dicts of which at least one has a non-str key.
size_t count_object_diff_leaves_mixed(const Object& old_dict, const Object& new_dict,
                                      uint64_t depth, const DiffOptions& options,
                                      IgnoreOrderMemo& memo);

// The distance of a removed item from an added one, in a list at `depth`:
// the family distance of two scalars that have one, else the differing
// leaves over the size of both. Lists, tuples and dicts are measured once per
// comparison (the memo's distance cache).
double item_distance(const Value& old_item, const Value& new_item, uint64_t depth,
                     const DiffOptions& options, IgnoreOrderMemo& memo);

}  // namespace tavrin
