// Lists and tuples compared without regard to order: as collections of
// contents, repetitions not counted. Contents on both sides are not reported;
// of the rest, close removed and added items are paired and compared in
// depth, and the others are reported as removed or added at their first
// position.
#include <vector>

#include "core/diff/diff.h"
#include "core/ignore_order/hashed_list.h"
#include "core/ignore_order/pairing.h"

namespace tavrin {
namespace {

// More unmatched contents than this share of all contents are reported as
// plain removals and additions: measuring every pair would cost the square of
// their number, and most would not pair anyway.
constexpr double kPairingSwitch = 0.7;

// A paired item's findings sit under its old index; where the new index
// differs, its changed values and type changes also say where the new value
// sits.
void point_to_new_index(Report& report, size_t list_level, size_t new_index) {
  auto rewrite = [&](const Path& path, std::optional<Path>& new_path) {
    if (!new_path) new_path = path;
    (*new_path)[list_level] = PathSegment::index(new_index);
  };
  for (auto& [path, entry] : report.values_changed) rewrite(path, entry.new_path);
  for (auto& [path, entry] : report.type_changes) rewrite(path, entry.new_path);
}

}  // namespace

DiffStatus ignore_order_array_diff(DiffContext& cx, std::span<const Value> old_items,
                                   std::span<const Value> new_items, uint64_t depth, Report& out) {
  // Nothing is keyed or compared before every item is known to fit.
  const uint64_t remaining = cx.allowance_below(depth);
  for (std::span<const Value> items : {old_items, new_items}) {
    for (size_t i = 0; i < items.size(); ++i) {
      PathScope scope(cx, PathSegment::index(i));
      if (deeper_than(items[i], remaining)) return cx.max_depth_exceeded();
    }
  }

  // Old first: tuples are interned in the order they are keyed. The new list
  // keeps only the contents the old one lacks: the added ones.
  HashedList old_list = HashedList::build(old_items, cx.memo);
  const HashedList new_list = old_list.build_unshared(new_items, cx.memo);
  const std::vector<const HashedList::Key*>& added = new_list.keys();
  const auto removed = old_list.unshared_keys();

  const size_t new_contents = added.size() + old_list.shared_count();
  const double unmatched = static_cast<double>(added.size() + removed.size()) /
                           static_cast<double>(old_list.keys().size() + new_contents + 1);
  const std::vector<std::optional<size_t>> pairs =
      unmatched > kPairingSwitch
          ? std::vector<std::optional<size_t>>(added.size())
          : pair_items(removed, added, old_list, new_list, depth, cx.options, cx.memo);

  std::vector<bool> taken(removed.size(), false);
  const size_t list_level = cx.path.size();
  for (size_t a = 0; a < added.size(); ++a) {
    const HashedList::Item& new_item = new_list.get(*added[a]);
    if (!pairs[a]) {
      PathScope scope(cx, PathSegment::index(new_item.position));
      Report::insert(out.iterable_item_added, cx.path, new_item.value->clone());
      continue;
    }
    taken[*pairs[a]] = true;
    const HashedList::Item& old_item = old_list.get(*removed[*pairs[a]]);
    Report paired;
    {
      PathScope scope(cx, PathSegment::index(old_item.position));
      TAVRIN_RETURN_IF_ERROR(diff_at(cx, *old_item.value, *new_item.value, depth + 1, paired));
    }
    paired.merge_mutual_add_removes();
    if (old_item.position != new_item.position) {
      point_to_new_index(paired, list_level, new_item.position);
    }
    out.merge(std::move(paired));
  }
  for (size_t r = 0; r < removed.size(); ++r) {
    if (taken[r]) continue;
    const HashedList::Item& old_item = old_list.get(*removed[r]);
    PathScope scope(cx, PathSegment::index(old_item.position));
    Report::insert(out.iterable_item_removed, cx.path, old_item.value->clone());
  }
  return {};
}

}  // namespace tavrin
