/*
 * Measures how far apart two values are, for the ignore-order comparison. family_distance gives a
 * capped relative gap for numbers, bools, dates, datetimes, times and timedeltas. Other pairs go
 * through count_diff_leaves, which mirrors the diff's dispatch and counts the leaves of the
 * findings it would make, and item_distance divides that count by the rough size of both items.
 * Results for list, tuple and dict pairs are cached in memo.distances. Python-like helpers for
 * equality, truthiness and int, float and str conversion decide whether a type change is a mere
 * conversion, which counts as one leaf instead of the whole new value.
 */
#include "core/ignore_order/distance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/value/dict_keys.h"
#include "core/ignore_order/set_digest.h"
#include "core/text/number_text.h"
#include "core/match/scalar_key.h"

namespace tavrin {
namespace {

// Accepts families measured against each other: equal families, plus datetime with date in either
// order. Bools and numbers share the Numeric family, so True meets 1.
bool meet(DistanceFamily a, DistanceFamily b) {
  if (a == b) return true;
  const auto pair = [&](DistanceFamily x, DistanceFamily y) { return a == x && b == y; };
  return pair(DistanceFamily::DateTime, DistanceFamily::Date) ||
         pair(DistanceFamily::Date, DistanceFamily::DateTime);
}

// Keys of report entries that carry no content of the item measured.
bool skipped_in_length(const ObjectKey& key) {
  // Non-str keys are never skipped.
  if (!key.is_str()) return false;
  const std::string_view text = key.str_view();
  // Any key with a leading underscore is skipped; the other names must match exactly, so
  // "new_value" still counts.
  return text.starts_with('_') || text == "new_path" || text == "old_type" ||
         text == "old_value" || text == "deep_distance";
}

// Every member of `a` equals some member of `b`, and the other way round.
bool mutually_contained(std::span<const Value> a, std::span<const Value> b) {
  // Searches each member of one side linearly in the other with python_eq, so members need no hash
  // or order. Duplicates do not matter: [1, 1, 2] and [2, 1] are mutually contained.
  auto all_found = [](std::span<const Value> from, std::span<const Value> in) {
    return std::all_of(from.begin(), from.end(), [&](const Value& x) {
      return std::any_of(in.begin(), in.end(), [&](const Value& y) { return python_eq(x, y); });
    });
  };
  return all_found(a, b) && all_found(b, a);
}

}  // namespace

// Places a value on the number line of its family. Bools become 0 and 1 in the Numeric family.
// Datetimes carry their instant in seconds in x and their date's day number in y. Dates use the
// day number, times use seconds since midnight without microseconds, and timedeltas use seconds
// plus microseconds. Strings, null and containers have no family.
std::optional<FamilyPoint> distance_family(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool:
      return FamilyPoint{DistanceFamily::Numeric, value.as_bool() ? 1.0 : 0.0};
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt:
          return FamilyPoint{DistanceFamily::Numeric, static_cast<double>(value.as_pos_int())};
        case Value::NumberKind::NegInt:
          return FamilyPoint{DistanceFamily::Numeric, static_cast<double>(value.as_neg_int())};
        case Value::NumberKind::Float: return FamilyPoint{DistanceFamily::Numeric, value.as_f64()};
      }
      // Reached only for a number kind outside the three listed; the value then has no family.
      break;
    case Value::Kind::DateTime: {
      const DateTime dt = value.as_datetime();
      return FamilyPoint{DistanceFamily::DateTime, static_cast<double>(dt.instant_us()) / 1e6,
                         static_cast<double>(dt.date().day_number())};
    }
    case Value::Kind::Date:
      return FamilyPoint{DistanceFamily::Date, static_cast<double>(value.as_date().day_number())};
    case Value::Kind::Time: {
      // Only ranks candidates: a pair it joins is still compared exactly.
      const Time t = value.as_time();
      return FamilyPoint{DistanceFamily::Time, t.hour * 3600.0 + t.minute * 60.0 + t.second};
    }
    case Value::Kind::TimeDelta: {
      const TimeDelta td = value.as_timedelta();
      return FamilyPoint{DistanceFamily::TimeDelta,
                         static_cast<double>(td.seconds) + td.microseconds / 1e6};
    }
    default: break;
  }
  return std::nullopt;
}

// Gives the relative gap of two points, C * |a - b| / (a + b) with C = kPairingCutoff, capped at
// C. E.g. a = 10 and b = 30 give scale 40 / C and a distance of C / 2. Pairs without a family, or
// of families that don't meet, give nullopt, so the caller measures them by leaves.
std::optional<double> family_distance(const Value& old_value, const Value& new_value) {
  const auto old_point = distance_family(old_value);
  const auto new_point = distance_family(new_value);
  if (!old_point || !new_point || !meet(old_point->family, new_point->family)) return std::nullopt;
  // A datetime against a date is measured by its calendar date.
  const bool mixed = old_point->family != new_point->family;
  const double a = mixed && old_point->family == DistanceFamily::DateTime ? old_point->y
                                                                           : old_point->x;
  const double b = mixed && new_point->family == DistanceFamily::DateTime ? new_point->y
                                                                           : new_point->x;
  // Equal points have distance 0; this also covers 0 against 0 before any division.
  if (a == b) return 0.0;
  const double scale = (a + b) / kPairingCutoff;
  // A zero sum with unequal points, e.g. 5 and -5, would divide by zero, so such pairs get the
  // maximum distance.
  if (scale == 0) return kPairingCutoff;
  // A negative sum gives a negative scale, and fabs keeps the result non-negative. E.g. -10 and
  // -30 give C / 2, the same as 10 and 30.
  return std::min(std::fabs((a - b) / scale), kPairingCutoff);
}

// Counts scalar leaves. Null counts 0 and any other scalar 1; containers sum their members
// recursively, and dicts drop the entries skipped_in_length names. E.g. [1, None, {"a": 2}] has
// length 2.
size_t item_length(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Object: return item_length_of_map(value.as_object().entries());
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set:
    case Value::Kind::FrozenSet: {
      size_t length = 0;
      for (const Value& item : value.items()) length += item_length(item);
      return length;
    }
    default: return 1;
  }
}

// Keys add nothing to the length; only values count.
size_t item_length_of_map(std::span<const ObjectEntry> entries) {
  size_t length = 0;
  for (const ObjectEntry& entry : entries) {
    if (!skipped_in_length(entry.key)) length += item_length(entry.value);
  }
  return length;
}

// Gives a size that counts containers too: each node counts 1, and each dict entry one more for
// its key. E.g. {"a": [1, 2]} is 1 + (1 + 3) = 5.
size_t rough_length(const Value& value) {
  if (value.kind() == Value::Kind::Object) {
    size_t length = 1;
    for (const ObjectEntry& entry : value.as_object().entries()) {
      length += 1 + rough_length(entry.value);
    }
    return length;
  }
  if (!value.is_container()) return 1;
  size_t length = 1;
  for (const Value& item : value.items()) length += rough_length(item);
  return length;
}

// Compares in the manner of Python. Two sets of either kind compare by mutual containment. Lists
// and tuples compare only with their own kind, element by element. Dicts compare entry by entry.
// Everything else goes through python_scalar_key_view, and a value with no view equals nothing.
bool python_eq(const Value& a, const Value& b) {
  if (a.is_set() && b.is_set()) return mutually_contained(a.items(), b.items());
  if (a.is_sequence() && a.kind() == b.kind()) {
    const auto x = a.items();
    const auto y = b.items();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), python_eq);
  }
  if (a.kind() == Value::Kind::Object && b.kind() == Value::Kind::Object) {
    const auto x = a.as_object().entries();
    const auto y = b.as_object().entries();
    // With only str keys, both dicts store entries sorted by text, so a positional walk pairs
    // equal keys. Mixed keys fall back to match_dict_keys, which requires no unmatched key on
    // either side.
    if (!has_other_key(x) && !has_other_key(y)) {
      return x.size() == y.size() &&
             std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return str_keys_equal(p.key, q.key) && python_eq(p.value, q.value);
             });
    }
    const DictKeyMatch match = match_dict_keys(x, y);
    return match.only_in_old.empty() && match.only_in_new.empty() &&
           std::all_of(match.matched.begin(), match.matched.end(), [](const auto& pair) {
             return python_eq(*pair.old_value, *pair.new_value);
           });
  }
  const auto x = python_scalar_key_view(a);
  const auto y = python_scalar_key_view(b);
  return x && y && *x == *y;
}

// Gives the decimal text of a non-negative integer, as Python's str gives it.
std::string coerce_to_python_str(uint64_t n) {
  std::string text;
  append_decimal(text, n);
  return text;
}

namespace {

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// Trims the kWhitespace characters from both ends. An empty or all-whitespace text gives an empty
// view.
std::string_view stripped(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// Follows Python truthiness: null, zero numbers, empty strings and empty containers are false.
// Datetimes, dates and times are always true, and a timedelta is true unless both of its fields
// are zero.
bool truth(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return value.as_bool();
    case Value::Kind::Number:
      // Ints are tested against the integer 0 through python_eq.
      return value.is_float() ? value.as_f64() != 0 : !python_eq(value, Value::integer(0));
    case Value::Kind::String: return !value.as_string().empty();
    case Value::Kind::DateTime:
    case Value::Kind::Date:
    case Value::Kind::Time: return true;
    case Value::Kind::TimeDelta: {
      const TimeDelta td = value.as_timedelta();
      return td.seconds != 0 || td.microseconds != 0;
    }
    case Value::Kind::Object: return !value.as_object().empty();
    default: return !value.items().empty();
  }
}

// int(value): bools as 0 and 1, ints within the signed range, finite floats
// truncated toward zero, and strings of an optional sign and decimal digits.
std::optional<__int128> python_int(const Value& value) {
  // Results stay within the signed 64-bit range; a PosInt above INT64_MAX gives nullopt.
  switch (value.kind()) {
    case Value::Kind::Bool: return value.as_bool() ? 1 : 0;
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt:
          if (value.as_pos_int() > uint64_t{INT64_MAX}) return std::nullopt;
          return static_cast<__int128>(value.as_pos_int());
        case Value::NumberKind::NegInt: return value.as_neg_int();
        case Value::NumberKind::Float: {
          const double x = value.as_f64();
          // Infinities, NaN and floats beyond 2^63 in magnitude give nullopt; others truncate
          // toward zero, e.g. -2.7 gives -2.
          if (!std::isfinite(x) || std::fabs(x) > 0x1p63) return std::nullopt;
          return static_cast<__int128>(std::trunc(x));
        }
      }
      break;
    case Value::Kind::String: {
      std::string_view text = stripped(value.as_string());
      const bool negative = !text.empty() && text[0] == '-';
      // Only one leading sign is removed, so "+-5" fails in the digit loop, and a bare sign fails
      // as empty.
      if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
      if (text.empty()) return std::nullopt;
      __int128 magnitude = 0;
      for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Stops as soon as the magnitude passes 2^63, which bounds the 128-bit value on long digit
        // strings. 2^63 itself is allowed so that "-9223372036854775808" parses.
        if (magnitude > (__int128{1} << 63)) return std::nullopt;
      }
      const __int128 parsed = negative ? -magnitude : magnitude;
      // The positive bound is checked after the sign is applied: "9223372036854775808" fails,
      // while its negative succeeds.
      if (parsed > INT64_MAX) return std::nullopt;
      return parsed;
    }
    default: break;
  }
  return std::nullopt;
}

// float(value): bools, ints, floats, and strings that parse as a finite double.
std::optional<double> python_float(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.as_bool() ? 1.0 : 0.0;
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt: return static_cast<double>(value.as_pos_int());
        case Value::NumberKind::NegInt: return static_cast<double>(value.as_neg_int());
        case Value::NumberKind::Float: return value.as_f64();
      }
      break;
    case Value::Kind::String: {
      std::string_view text = stripped(value.as_string());
      // std::from_chars accepts no leading '+', so the '+' is dropped here; a '-' is left for
      // from_chars to read.
      if (!text.empty() && text[0] == '+') text.remove_prefix(1);
      double parsed = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
      // Empty text, a parse error, trailing characters or a non-finite result give nullopt. So
      // texts that from_chars reads as infinity or NaN are refused too.
      if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
          !std::isfinite(parsed)) {
        return std::nullopt;
      }
      return parsed;
    }
    default: break;
  }
  return std::nullopt;
}

// str(value), for the scalars str() is asked of here.
std::optional<std::string> python_str(const Value& value) {
  // Strings are returned unchanged; containers have no str here and give nullopt.
  std::string text;
  switch (value.kind()) {
    case Value::Kind::Null: return "None";
    case Value::Kind::Bool: return value.as_bool() ? "True" : "False";
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt: return coerce_to_python_str(value.as_pos_int());
        case Value::NumberKind::NegInt: append_decimal(text, value.as_neg_int()); return text;
        case Value::NumberKind::Float: append_python_float_repr(text, value.as_f64()); return text;
      }
      break;
    case Value::Kind::String: return std::string(value.as_string());
    // Datetimes render with a space between the date and the time.
    case Value::Kind::DateTime: return value.as_datetime().rendered(' ');
    case Value::Kind::Date: value.as_date().render(text); return text;
    case Value::Kind::Time: value.as_time().render(text); return text;
    case Value::Kind::TimeDelta: return value.as_timedelta().python_str();
    default: break;
  }
  return std::nullopt;
}

// Tells whether new_value is what converting old_value to new_value's type would give in Python.
// Lists and tuples accept a sequence with equal items in order, or a set by mutual containment.
// Sets accept any sequence or set by containment. Bools use truthiness, numbers use int() or
// float() of the old value, and strings use str(). Any other target kind is never a conversion.
bool converts_to(const Value& old_value, const Value& new_value) {
  const bool old_sequence = old_value.is_sequence();
  switch (new_value.kind()) {
    case Value::Kind::List:
    case Value::Kind::Tuple:
      if (old_sequence) {
        const auto x = old_value.items();
        const auto y = new_value.items();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), python_eq);
      }
      // A set has no fixed order, so only membership is compared; e.g. {1, 2} converts to [2, 1].
      return old_value.is_set() && mutually_contained(old_value.items(), new_value.items());
    case Value::Kind::Set:
    case Value::Kind::FrozenSet:
      return (old_sequence || old_value.is_set()) &&
             mutually_contained(old_value.items(), new_value.items());
    case Value::Kind::Bool: return truth(old_value) == new_value.as_bool();
    case Value::Kind::Number:
      if (new_value.is_float()) {
        const auto converted = python_float(old_value);
        return converted && *converted == new_value.as_f64();
      } else {
        const auto converted = python_int(old_value);
        // The target int is widened to 128 bits, so negatives and large positives compare with the
        // parsed value without overflow.
        const __int128 target = new_value.number_kind() == Value::NumberKind::PosInt
                                    ? static_cast<__int128>(new_value.as_pos_int())
                                    : static_cast<__int128>(new_value.as_neg_int());
        return converted && *converted == target;
      }
    case Value::Kind::String: {
      const auto converted = python_str(old_value);
      return converted && *converted == new_value.as_string();
    }
    default: return false;
  }
}

}  // namespace

// A type change that is only a conversion, e.g. 1 to "1", counts as one leaf. Otherwise the whole
// new value counts, plus one; e.g. 1 to [1, 2] gives 3.
size_t type_change_leaf_length(const Value& old_value, const Value& new_value) {
  return converts_to(old_value, new_value) ? 1 : item_length(new_value) + 1;
}

namespace {

// Follows dict_diff's branches. Dicts sharing too few keys count only the new dict's length. Any
// non-str key uses the key matching of the mixed counter. Otherwise each old key is looked up in
// the new dict by text: it is counted recursively when found and by its whole length when missing.
// Keys only the new dict has then add their length.
size_t dict_diff_leaves(const Object& old_dict, const Object& new_dict, uint64_t depth,
                        const DiffOptions& options, IgnoreOrderMemo& memo) {
  if (is_below_threshold_to_diff_deeper(old_dict.entries(), new_dict.entries())) {
    return item_length_of_map(new_dict.entries());
  }
  if (has_other_key(old_dict.entries()) || has_other_key(new_dict.entries())) {
    return count_object_diff_leaves_mixed(old_dict, new_dict, depth, options, memo);
  }
  size_t count = 0;
  for (const ObjectEntry& entry : old_dict.entries()) {
    const Value* counterpart = new_dict.get_str(entry.key.str_view());
    count += counterpart ? count_diff_leaves(entry.value, *counterpart, depth + 1, options, memo)
                         : item_length(entry.value);
  }
  for (const ObjectEntry& entry : new_dict.entries()) {
    if (old_dict.get_str(entry.key.str_view()) == nullptr) count += item_length(entry.value);
  }
  return count;
}

// The findings of comparing two lists, counted as leaves.
size_t list_diff_leaves(std::span<const Value> old_items, std::span<const Value> new_items,
                        uint64_t depth, const DiffOptions& options, IgnoreOrderMemo& memo) {
  // Runs the real list diff with a fresh path from depth 0, so the depth bound is reduced by the
  // current depth to keep the overall limit; splitting is off. E.g. max_depth 512 at depth 10
  // leaves 502.
  const DiffOptions nested{options.ignore_order,
                           options.max_depth < depth ? 0 : options.max_depth - depth, false};
  DiffContext cx{nested, memo, Path(), false};
  Report report;
  // A failed diff, such as a depth error, counts as no differing leaves instead of being passed
  // on.
  if (!array_diff(cx, old_items, new_items, 0, report)) return 0;
  // Merges add and remove pairs as diff_with_options does, so the counted findings match the final
  // report.
  report.merge_mutual_add_removes();
  size_t count = 0;
  // Values changed count the new value's leaves and type changes their conversion-aware length.
  // Every item category, set findings included, adds its value's length.
  for (const auto& [path, entry] : report.values_changed) count += item_length(entry.new_value);
  for (const auto& [path, entry] : report.type_changes) {
    count += type_change_leaf_length(entry.old_value, entry.new_value);
  }
  for (const ValueMap* category :
       {&report.dictionary_item_added, &report.dictionary_item_removed,
        &report.iterable_item_added, &report.iterable_item_removed,
        &report.sets().set_item_added, &report.sets().set_item_removed}) {
    for (const auto& [path, value] : *category) count += item_length(value);
  }
  return count;
}

}  // namespace

// Matched pairs are counted recursively one level deeper, and entries on one side only add their
// full length.
size_t count_object_diff_leaves_mixed(const Object& old_dict, const Object& new_dict,
                                      uint64_t depth, const DiffOptions& options,
                                      IgnoreOrderMemo& memo) {
  const DictKeyMatch match = match_dict_keys(old_dict.entries(), new_dict.entries());
  size_t count = 0;
  for (const auto& pair : match.matched) {
    count += count_diff_leaves(*pair.old_value, *pair.new_value, depth + 1, options, memo);
  }
  for (const auto& single : match.only_in_old) count += item_length(*single.value);
  for (const auto& single : match.only_in_new) count += item_length(*single.value);
  return count;
}

// Counts the leaves of the findings the diff would make for the pair. Differing kinds, or an int
// against a float, count as a type change. Datetimes compare by instant, so equal instants with
// different offsets count 0. Sets count the members each side lacks, using the shared memo.
size_t count_diff_leaves(const Value& old_value, const Value& new_value, uint64_t depth,
                         const DiffOptions& options, IgnoreOrderMemo& memo) {
  if (old_value.kind() != new_value.kind() || old_value.is_float() != new_value.is_float()) {
    return type_change_leaf_length(old_value, new_value);
  }
  switch (old_value.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Number: return numbers_equal(old_value, new_value) ? 0 : 1;
    case Value::Kind::DateTime:
      return old_value.as_datetime().instant_us() == new_value.as_datetime().instant_us() ? 0 : 1;
    case Value::Kind::Set:
    case Value::Kind::FrozenSet: {
      const SetDifference difference = set_difference(old_value.items(), new_value.items(), memo);
      size_t count = 0;
      for (const Value* member : difference.only_in_old) count += item_length(*member);
      for (const Value* member : difference.only_in_new) count += item_length(*member);
      return count;
    }
    case Value::Kind::Object:
      return dict_diff_leaves(old_value.as_object(), new_value.as_object(), depth, options, memo);
    case Value::Kind::List:
    case Value::Kind::Tuple:
      return list_diff_leaves(old_value.items(), new_value.items(), depth, options, memo);
    default:  // bool, str, date, time, timedelta: the value model's equality
      return old_value == new_value ? 0 : 1;
  }
}

// Family pairs use family_distance directly. Other pairs divide their differing leaves by the sum
// of both rough lengths: one differing leaf over rough lengths 3 and 3 gives 1/6, and an equal
// pair gives 0.
double item_distance(const Value& old_item, const Value& new_item, uint64_t depth,
                     const DiffOptions& options, IgnoreOrderMemo& memo) {
  if (const auto family = family_distance(old_item, new_item)) return *family;
  auto measure = [&] {
    const size_t differing = count_diff_leaves(old_item, new_item, depth + 1, options, memo);
    if (differing == 0) return 0.0;
    return static_cast<double>(differing) /
           static_cast<double>(rough_length(old_item) + rough_length(new_item));
  };
  // Only pairs where both items are lists, tuples or dicts are cached; all other pairs are
  // measured each time.
  auto cached = [](const Value& v) {
    return v.kind() == Value::Kind::List || v.kind() == Value::Kind::Tuple ||
           v.kind() == Value::Kind::Object;
  };
  if (!cached(old_item) || !cached(new_item)) return measure();
  const DistKeyPair pair{DistKey(old_item), DistKey(new_item)};
  {
    // The table handle is scoped to this block, so it is released before measure() runs.
    auto distances = memo.distances.open();
    if (const auto found = distances->find(pair); found != distances->end()) return found->second;
  }
  // Measuring may compare nested lists, which consult the cache themselves.
  const double distance = measure();
  // emplace keeps any entry already stored for the same pair, such as one added while measuring.
  memo.distances.open()->emplace(pair, distance);
  return distance;
}

}  // namespace tavrin
