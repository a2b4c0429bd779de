// The entry of the object diff and the recursive step that walks both trees
// in parallel, with the comparison of dicts.
#include "core/diff/diff.h"

#include <algorithm>

#include "core/value/dict_keys.h"
#include "core/invariant.h"

namespace tavrin {
namespace {

// Records a dict entry present on one side only, if its nesting fits.
DiffStatus record_entry(DiffContext& cx, const ObjectKey& key, const Value& value, uint64_t depth,
                        ValueMap& category) {
  PathScope scope(cx, object_key_path_segment(key));
  if (deeper_than(value, cx.allowance_below(depth))) return cx.max_depth_exceeded();
  Report::insert(category, cx.path, value.clone());
  return {};
}

// Dicts that share too few keys are recorded whole, as one changed value.
DiffStatus record_dicts_whole(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                              Report& out) {
  const uint64_t max_depth = cx.options.max_depth;
  if (depth < max_depth) {
    for (const Value* dict : {&t1, &t2}) {
      for (const ObjectEntry& entry : dict->as_object().entries()) {
        if (deeper_than(entry.value, max_depth - depth - 1)) return cx.max_depth_exceeded();
      }
    }
  } else if (!t1.as_object().empty() || !t2.as_object().empty()) {
    return cx.max_depth_exceeded();
  }
  ValuesChangedEntry entry;
  entry.old_value = t1.clone();
  entry.new_value = t2.clone();
  out.insert_values_changed(cx.path, std::move(entry));
  return {};
}

// Keys matched by Python equality: needed as soon as either dict has a key
// that is not a str.
DiffStatus dict_diff_by_identity(DiffContext& cx, const Object& t1, const Object& t2,
                                 uint64_t depth, Report& out) {
  const DictKeyMatch match = match_dict_keys(t1.entries(), t2.entries());
  for (const auto& pair : match.matched) {
    if (settled_pair(cx, *pair.old_value, *pair.new_value, depth + 1)) continue;
    PathScope scope(cx, object_key_path_segment(*pair.key));
    TAVRIN_RETURN_IF_ERROR(diff_at(cx, *pair.old_value, *pair.new_value, depth + 1, out));
  }
  for (const auto& entry : match.only_in_old) {
    TAVRIN_RETURN_IF_ERROR(
        record_entry(cx, *entry.key, *entry.value, depth, out.dictionary_item_removed));
  }
  for (const auto& entry : match.only_in_new) {
    TAVRIN_RETURN_IF_ERROR(
        record_entry(cx, *entry.key, *entry.value, depth, out.dictionary_item_added));
  }
  return {};
}

// The outcome of a merge walk over str keys, in its two phases: the keys of
// t1 (compared or removed), then the keys only t2 has (added).
struct DictWalk {
  DiffStatus common;
  DiffStatus added;
};

// All keys are str keys, which both dicts store sorted by text: one merge walk
// pairs them. Keys of t1 are visited in order (common ones compared, the
// others recorded as removed), then the keys only t2 has, in order.
DictWalk walk_str_keys(DiffContext& cx, std::span<const ObjectEntry> old_entries,
                       std::span<const ObjectEntry> new_entries, uint64_t depth, Report& out) {
  // Which keys of t2 t1 also has; small dicts keep the marks on the stack.
  constexpr size_t kSmall = 64;
  bool small_marks[kSmall] = {};
  std::vector<bool> large_marks(new_entries.size() > kSmall ? new_entries.size() : 0, false);
  auto mark = [&](size_t k) {
    if (new_entries.size() > kSmall) {
      large_marks[k] = true;
    } else {
      small_marks[k] = true;
    }
  };
  auto marked = [&](size_t k) {
    return new_entries.size() > kSmall ? bool(large_marks[k]) : small_marks[k];
  };
  size_t j = 0;
  for (const ObjectEntry& entry : old_entries) {
    while (j < new_entries.size() && compare_str_keys(new_entries[j].key, entry.key) < 0) ++j;
    if (j == new_entries.size() || compare_str_keys(new_entries[j].key, entry.key) != 0) {
      if (auto status = record_entry(cx, entry.key, entry.value, depth, out.dictionary_item_removed);
          !status) {
        return {std::move(status), {}};
      }
      continue;
    }
    mark(j);
    const Value& counterpart = new_entries[j].value;
    if (settled_pair(cx, entry.value, counterpart, depth + 1)) continue;
    PathScope scope(cx, PathSegment::key(std::string(entry.key.str_view())));
    if (auto status = diff_at(cx, entry.value, counterpart, depth + 1, out); !status) {
      return {std::move(status), {}};
    }
  }
  for (size_t k = 0; k < new_entries.size(); ++k) {
    if (marked(k)) continue;
    const ObjectEntry& entry = new_entries[k];
    if (auto status = record_entry(cx, entry.key, entry.value, depth, out.dictionary_item_added);
        !status) {
      return {{}, std::move(status)};
    }
  }
  return {};
}

// The same walk in two halves at once, split at the middle key of t1: the
// keys below it on both sides, and the rest. Paths of the second half all sort
// after the first's, so its report is appended. The error reported is the one
// the single walk would meet first: common phases before added ones, the
// first half before the second.
DiffStatus walk_str_keys_split(DiffContext& cx, std::span<const ObjectEntry> old_entries,
                               std::span<const ObjectEntry> new_entries, uint64_t depth,
                               Report& out) {
  const size_t old_middle = old_entries.size() / 2;
  const ObjectKey& pivot = old_entries[old_middle].key;
  const size_t new_middle = static_cast<size_t>(
      std::partition_point(new_entries.begin(), new_entries.end(),
                           [&](const ObjectEntry& e) { return compare_str_keys(e.key, pivot) < 0; }) -
      new_entries.begin());
  DictWalk first;
  DictWalk second;
  Report second_report = compare_side_by_side(
      cx,
      [&](DiffContext& here) {
        first = walk_str_keys(here, old_entries.first(old_middle), new_entries.first(new_middle),
                              depth, out);
      },
      [&](DiffContext& beside, Report& report) {
        second = walk_str_keys(beside, old_entries.subspan(old_middle),
                               new_entries.subspan(new_middle), depth, report);
      });
  for (DiffStatus* status : {&first.common, &second.common, &first.added, &second.added}) {
    if (!*status) return std::move(*status);
  }
  out.merge(std::move(second_report));
  return {};
}

DiffStatus dict_diff_by_text(DiffContext& cx, const Object& t1, const Object& t2, uint64_t depth,
                             Report& out) {
  const auto old_entries = t1.entries();
  const auto new_entries = t2.entries();
  if (cx.may_split && old_entries.size() >= kSplitFrom && new_entries.size() >= kSplitFrom) {
    return walk_str_keys_split(cx, old_entries, new_entries, depth, out);
  }
  DictWalk walk = walk_str_keys(cx, old_entries, new_entries, depth, out);
  return walk.common ? std::move(walk.added) : std::move(walk.common);
}

}  // namespace

DiffStatus dict_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                     Report& out) {
  const Object& old_dict = t1.as_object();
  const Object& new_dict = t2.as_object();
  if (is_below_threshold_to_diff_deeper(old_dict.entries(), new_dict.entries())) {
    return record_dicts_whole(cx, t1, t2, depth, out);
  }
  if (has_other_key(old_dict.entries()) || has_other_key(new_dict.entries())) {
    return dict_diff_by_identity(cx, old_dict, new_dict, depth, out);
  }
  return dict_diff_by_text(cx, old_dict, new_dict, depth, out);
}

DiffStatus diff_at(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                   Report& out) {
  if (cx.options.max_depth < depth) return cx.max_depth_exceeded();
  throw_if_cancelled(cx.cancellation);
  if (t1.kind() != t2.kind()) return type_change_report(cx, t1, t2, depth, out);
  switch (t1.kind()) {
    case Value::Kind::Null: return {};
    case Value::Kind::Number:
      if (t1.is_float() != t2.is_float()) return type_change_report(cx, t1, t2, depth, out);
      return scalar_diff(cx, numbers_equal(t1, t2), t1, t2, depth, out);
    case Value::Kind::Bool:
    case Value::Kind::String:
    case Value::Kind::Date:
    case Value::Kind::Time:
    case Value::Kind::TimeDelta:
      // For these kinds the value model's equality is the comparison's.
      return scalar_diff(cx, t1 == t2, t1, t2, depth, out);
    case Value::Kind::DateTime: return datetime_diff(cx, t1, t2, depth, out);
    case Value::Kind::List:
    case Value::Kind::Tuple: return array_diff(cx, t1.items(), t2.items(), depth, out);
    case Value::Kind::Set:
    case Value::Kind::FrozenSet: return set_diff(cx, t1, t2, depth, out);
    case Value::Kind::Object: return dict_diff(cx, t1, t2, depth, out);
  }
  invariant_failed("diff_at met a value of no known kind");
}

Result<Report, Error> diff_with_options(const Value& t1, const Value& t2,
                                        const DiffOptions& options) {
  IgnoreOrderMemo memo;
  Report report;
  if (t1 == t2) return report;
  DiffContext cx{options, memo, Path(), options.split_large_containers && !options.ignore_order};
  TAVRIN_RETURN_IF_ERROR(diff_at(cx, t1, t2, 0, report));
  report.merge_mutual_add_removes();
  return report;
}

Result<Value, Error> diff_to_value(const Value& t1, const Value& t2, const DiffOptions& options) {
  TAVRIN_ASSIGN_OR_RETURN(Report report, diff_with_options(t1, t2, options));
  return std::move(report).to_value();
}

}  // namespace tavrin
