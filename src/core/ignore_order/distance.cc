#include "core/ignore_order/distance.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/dict_keys.h"
#include "core/scalar_key.h"

namespace tavrin {
namespace {

bool meet(DistanceFamily a, DistanceFamily b) {
  if (a == b) return true;
  const auto pair = [&](DistanceFamily x, DistanceFamily y) { return a == x && b == y; };
  return pair(DistanceFamily::DateTime, DistanceFamily::Date) ||
         pair(DistanceFamily::Date, DistanceFamily::DateTime);
}

// Keys of report entries that carry no content of the item measured.
bool skipped_in_length(const ObjectKey& key) {
  if (!key.is_str()) return false;
  const std::string_view text = key.str_view();
  return text.starts_with('_') || text == "new_path" || text == "old_type" ||
         text == "old_value" || text == "deep_distance";
}

// Every member of `a` equals some member of `b`, and the other way round.
bool mutually_contained(std::span<const Value> a, std::span<const Value> b) {
  auto all_found = [](std::span<const Value> from, std::span<const Value> in) {
    return std::all_of(from.begin(), from.end(), [&](const Value& x) {
      return std::any_of(in.begin(), in.end(), [&](const Value& y) { return python_eq(x, y); });
    });
  };
  return all_found(a, b) && all_found(b, a);
}

}  // namespace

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
  if (a == b) return 0.0;
  const double scale = (a + b) / kPairingCutoff;
  if (scale == 0) return kPairingCutoff;
  return std::min(std::fabs((a - b) / scale), kPairingCutoff);
}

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

size_t item_length_of_map(std::span<const ObjectEntry> entries) {
  size_t length = 0;
  for (const ObjectEntry& entry : entries) {
    if (!skipped_in_length(entry.key)) length += item_length(entry.value);
  }
  return length;
}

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

}  // namespace tavrin
