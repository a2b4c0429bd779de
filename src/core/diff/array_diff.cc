// Ordered lists and tuples: item by item, or, when every item is a scalar,
// through the sequence matcher so that an insertion in the middle reads as one
// added item instead of a run of shifted changes; the smaller report wins.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "core/diff/diff.h"
#include "core/match/scalar_key.h"
#include "core/match/sequence_matcher.h"

namespace tavrin {
namespace {

Path path_with_index(const Path& path, size_t index) {
  Path extended = path;
  extended.push_back(PathSegment::index(index));
  return extended;
}

// A replaced pair of scalars at old index i and new index j, which the matcher
// left unmatched. Only datetimes are compared again: the diff compares them as
// UTC instants, under which a naive and an aware one may still be equal.
DiffStatus record_replaced_pair(DiffContext& cx, const Value& old_item, const Value& new_item,
                                size_t i, size_t j, uint64_t depth, Report& out) {
  std::optional<Path> new_path;
  if (i != j) new_path = path_with_index(cx.path, j);
  PathScope scope(cx, PathSegment::index(i));
  if (depth + 1 > cx.options.max_depth) return cx.max_depth_exceeded();
  if (old_item.kind() == Value::Kind::DateTime && new_item.kind() == Value::Kind::DateTime) {
    return datetime_diff(cx, old_item, new_item, depth + 1, out, std::move(new_path));
  }
  if (std::string_view(type_name(old_item)) != type_name(new_item)) {
    return type_change_report(cx, old_item, new_item, depth + 1, out, std::move(new_path));
  }
  return scalar_diff(cx, /*equal=*/false, old_item, new_item, depth + 1, out, std::move(new_path));
}

DiffStatus matcher_array_diff(DiffContext& cx, std::span<const Value> old_items,
                              std::span<const Value> new_items, uint64_t depth, Report& out) {
  for (const Opcode& op : opcodes_with(old_items, new_items, /*autojunk=*/false)) {
    switch (op.tag) {
      case OpTag::Equal: break;
      case OpTag::Delete:
        for (size_t i = op.i1; i < op.i2; ++i) {
          Report::insert(out.iterable_item_removed, path_with_index(cx.path, i),
                         old_items[i].clone());
        }
        break;
      case OpTag::Insert:
        for (size_t j = op.j1; j < op.j2; ++j) {
          Report::insert(out.iterable_item_added, path_with_index(cx.path, j),
                         new_items[j].clone());
        }
        break;
      case OpTag::Replace: {
        const size_t old_count = op.i2 - op.i1;
        const size_t new_count = op.j2 - op.j1;
        for (size_t k = 0; k < std::max(old_count, new_count); ++k) {
          if (k >= new_count) {
            Report::insert(out.iterable_item_removed, path_with_index(cx.path, op.i1 + k),
                           old_items[op.i1 + k].clone());
          } else if (k >= old_count) {
            Report::insert(out.iterable_item_added, path_with_index(cx.path, op.j1 + k),
                           new_items[op.j1 + k].clone());
          } else {
            TAVRIN_RETURN_IF_ERROR(record_replaced_pair(cx, old_items[op.i1 + k],
                                                        new_items[op.j1 + k], op.i1 + k,
                                                        op.j1 + k, depth, out));
          }
        }
        break;
      }
    }
  }
  return {};
}

// The number of findings positional_array_diff would report for two lists of
// scalars, and the error it would fail with, without building its report:
// every unequal pair and every surplus item is one finding.
Result<size_t, Error> positional_scalar_finding_count(DiffContext& cx,
                                                      std::span<const Value> old_items,
                                                      std::span<const Value> new_items,
                                                      uint64_t depth) {
  const size_t common = std::min(old_items.size(), new_items.size());
  if (common > 0 && depth + 1 > cx.options.max_depth) {
    PathScope scope(cx, PathSegment::index(0));
    return cx.max_depth_exceeded();
  }
  size_t count = std::max(old_items.size(), new_items.size()) - common;
  for (size_t i = 0; i < common; ++i) {
    const Value& old_item = old_items[i];
    const Value& new_item = new_items[i];
    if (old_item.kind() == Value::Kind::DateTime && new_item.kind() == Value::Kind::DateTime) {
      PathScope scope(cx, PathSegment::index(i));
      TAVRIN_ASSIGN_OR_RETURN(const auto utc,
                              normalized_pair(cx, old_item.as_datetime(), new_item.as_datetime()));
      count += utc.first.instant_us() != utc.second.instant_us();
    } else {
      count += !(old_item == new_item);
    }
  }
  return count;
}

bool is_json_scalar(const Value& item) {
  switch (item.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Number:
    case Value::Kind::String: return true;
    default: return false;
  }
}

// Equality of two scalars, most pairs of a long list settled by their bytes.
bool scalars_equal(const Value& a, const Value& b) { return identical_scalars(a, b) || a == b; }

enum class ScalarListComparison { NotAllScalars, Equal, PositionalWins, Undecided };

struct ScalarListScan {
  static constexpr size_t kMaxUnequal = 16;

  ScalarListComparison outcome;
  // For PositionalWins: the positions of the unequal pairs, ascending.
  uint32_t unequal[kMaxUnequal];
  size_t unequal_count = 0;
};

// Looks at two lists item by item: whether every item is a scalar, and for
// lists of scalars, where it can tell without running the matcher, which
// report array_diff would return.
//
// The matcher's findings number at least max(n, m) minus the items it
// matches, and it matches a common subsequence under Python equality: at most
// as many items as the two sides share as multisets. Items equal at their
// position are shared; when no other item of one side (the unequal positions
// and the surplus tail) equals one of the other side's, nothing else is, the
// matcher finds at least as many as the positional count, and ties go to the
// positional report. For None, bools, numbers and strings, equal items are
// equal under Python equality too, which the argument needs. Lists with many
// unequal positions, or a deep position where either report could fail, are
// left undecided.
ScalarListScan compare_scalar_lists(const DiffContext& cx, std::span<const Value> old_items,
                                    std::span<const Value> new_items, uint64_t depth) {
  constexpr size_t kMaxKeyComparisons = 256;
  ScalarListScan scan;
  auto outcome = [&scan](ScalarListComparison comparison) {
    scan.outcome = comparison;
    return scan;
  };
  const size_t common = std::min(old_items.size(), new_items.size());
  const auto old_tail = old_items.subspan(common);
  const auto new_tail = new_items.subspan(common);
  auto has_container = [](std::span<const Value> items) {
    return std::any_of(items.begin(), items.end(), [](const Value& v) { return v.is_container(); });
  };
  if (has_container(old_tail) || has_container(new_tail)) {
    return outcome(ScalarListComparison::NotAllScalars);
  }
  uint32_t* unequal = scan.unequal;
  size_t& unequal_count = scan.unequal_count;
  bool decidable = depth + 1 <= cx.options.max_depth;
  for (size_t i = 0; i < common; ++i) {
    const Value& old_item = old_items[i];
    const Value& new_item = new_items[i];
    if (old_item.is_container() || new_item.is_container()) {
      return outcome(ScalarListComparison::NotAllScalars);
    }
    if (scalars_equal(old_item, new_item)) {
      decidable = decidable && is_json_scalar(old_item);
      continue;
    }
    // Past the bound, the rest is only looked at for containers.
    if (unequal_count == ScalarListScan::kMaxUnequal) {
      decidable = false;
      continue;
    }
    decidable = decidable && is_json_scalar(old_item) && is_json_scalar(new_item);
    unequal[unequal_count++] = static_cast<uint32_t>(i);
  }
  if (unequal_count == 0 && old_items.size() == new_items.size()) {
    return outcome(ScalarListComparison::Equal);
  }
  if (!decidable || (unequal_count + old_tail.size()) * (unequal_count + new_tail.size()) >
                        kMaxKeyComparisons) {
    return outcome(ScalarListComparison::Undecided);
  }
  auto is_plain = [](std::span<const Value> items) {
    return std::all_of(items.begin(), items.end(), is_json_scalar);
  };
  if (!is_plain(old_tail) || !is_plain(new_tail)) return outcome(ScalarListComparison::Undecided);

  auto shares_a_key_with_new_side = [&](const Value& old_item) {
    const ScalarKeyView key = scalar_key_view(old_item);
    for (size_t k = 0; k < unequal_count; ++k) {
      if (scalar_key_view(new_items[unequal[k]]) == key) return true;
    }
    return std::any_of(new_tail.begin(), new_tail.end(),
                       [&](const Value& item) { return scalar_key_view(item) == key; });
  };
  for (size_t k = 0; k < unequal_count; ++k) {
    if (shares_a_key_with_new_side(old_items[unequal[k]])) {
      return outcome(ScalarListComparison::Undecided);
    }
  }
  for (const Value& item : old_tail) {
    if (shares_a_key_with_new_side(item)) return outcome(ScalarListComparison::Undecided);
  }
  return outcome(ScalarListComparison::PositionalWins);
}

// The surplus items of the longer list, recorded as removed or added.
DiffStatus record_surplus_items(DiffContext& cx, std::span<const Value> old_items,
                                std::span<const Value> new_items, uint64_t depth, Report& out) {
  const size_t common = std::min(old_items.size(), new_items.size());
  const uint64_t remaining = cx.allowance_below(depth);
  for (auto [items, category] : {std::pair{old_items, &out.iterable_item_removed},
                                 std::pair{new_items, &out.iterable_item_added}}) {
    for (size_t i = common; i < items.size(); ++i) {
      PathScope scope(cx, PathSegment::index(i));
      if (deeper_than(items[i], remaining)) return cx.max_depth_exceeded();
      Report::insert(*category, cx.path, items[i].clone());
    }
  }
  return {};
}

// The positional report of two scalar lists whose unequal pairs are known.
DiffStatus positional_scalar_diff(DiffContext& cx, std::span<const Value> old_items,
                                  std::span<const Value> new_items, const ScalarListScan& scan,
                                  uint64_t depth, Report& out) {
  for (size_t k = 0; k < scan.unequal_count; ++k) {
    const size_t i = scan.unequal[k];
    PathScope scope(cx, PathSegment::index(i));
    TAVRIN_RETURN_IF_ERROR(diff_at(cx, old_items[i], new_items[i], depth + 1, out));
  }
  return record_surplus_items(cx, old_items, new_items, depth, out);
}

// Compares the pairs at positions [begin, end) of both lists.
DiffStatus compare_positions(DiffContext& cx, std::span<const Value> old_items,
                             std::span<const Value> new_items, size_t begin, size_t end,
                             uint64_t depth, Report& out) {
  for (size_t i = begin; i < end; ++i) {
    if (settled_pair(cx, old_items[i], new_items[i], depth + 1)) continue;
    PathScope scope(cx, PathSegment::index(i));
    TAVRIN_RETURN_IF_ERROR(diff_at(cx, old_items[i], new_items[i], depth + 1, out));
  }
  return {};
}

// The same in two halves at once, the second on a helper thread into a report
// of its own, appended after: its paths all sort later. The first half's
// error is the one the single walk would meet first.
DiffStatus compare_positions_split(DiffContext& cx, std::span<const Value> old_items,
                                   std::span<const Value> new_items, size_t end, uint64_t depth,
                                   Report& out) {
  const size_t middle = end / 2;
  DiffStatus first;
  DiffStatus second;
  Report second_report = compare_side_by_side(
      cx,
      [&](DiffContext& here) {
        first = compare_positions(here, old_items, new_items, 0, middle, depth, out);
      },
      [&](DiffContext& beside, Report& report) {
        second = compare_positions(beside, old_items, new_items, middle, end, depth, report);
      });
  if (!first) return first;
  if (!second) return second;
  out.merge(std::move(second_report));
  return {};
}

}  // namespace

DiffStatus positional_array_diff(DiffContext& cx, std::span<const Value> old_items,
                                 std::span<const Value> new_items, uint64_t depth, Report& out) {
  const size_t common = std::min(old_items.size(), new_items.size());
  DiffStatus compared =
      cx.may_split && common >= kSplitFrom
          ? compare_positions_split(cx, old_items, new_items, common, depth, out)
          : compare_positions(cx, old_items, new_items, 0, common, depth, out);
  if (!compared) return compared;
  return record_surplus_items(cx, old_items, new_items, depth, out);
}

DiffStatus array_diff(DiffContext& cx, std::span<const Value> old_items,
                      std::span<const Value> new_items, uint64_t depth, Report& out) {
  if (cx.options.ignore_order) return ignore_order_array_diff(cx, old_items, new_items, depth, out);
  const ScalarListScan scan = compare_scalar_lists(cx, old_items, new_items, depth);
  switch (scan.outcome) {
    case ScalarListComparison::NotAllScalars:
      return positional_array_diff(cx, old_items, new_items, depth, out);
    // Equal scalar sequences match as one Equal run: nothing to find, nothing
    // to check.
    case ScalarListComparison::Equal: return {};
    case ScalarListComparison::PositionalWins:
      return positional_scalar_diff(cx, old_items, new_items, scan, depth, out);
    case ScalarListComparison::Undecided: break;
  }
  Report matched;
  TAVRIN_RETURN_IF_ERROR(matcher_array_diff(cx, old_items, new_items, depth, matched));
  const size_t matched_findings = matched.finding_count();
  if (matched_findings < 2) {
    out.merge(std::move(matched));
    return {};
  }
  // The positional report is only built when it wins (or ties).
  TAVRIN_ASSIGN_OR_RETURN(const size_t positional_findings,
                          positional_scalar_finding_count(cx, old_items, new_items, depth));
  if (matched_findings < positional_findings) {
    out.merge(std::move(matched));
    return {};
  }
  return positional_array_diff(cx, old_items, new_items, depth, out);
}

}  // namespace tavrin
