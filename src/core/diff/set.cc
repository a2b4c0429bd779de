// Sets and frozensets: the members each side lacks, by content.
#include "core/diff/diff.h"
#include "core/ignore_order/set_digest.h"

namespace tavrin {

// Records one set member present on one side only, under a path segment built from member_text.
// The segment is in scope during the depth check, so an error names the member. The member counts
// one level below the set.
DiffStatus insert_set_finding(DiffContext& cx, const Value& member, uint64_t depth, bool added,
                              Report& out) {
  PathScope scope(cx, PathSegment::member(member_text(member)));
  if (deeper_than(member, cx.allowance_below(depth))) return cx.max_depth_exceeded();
  SetCategories& sets = out.sets();
  Report::insert(added ? sets.set_item_added : sets.set_item_removed, cx.path, member.clone());
  return {};
}

// Compares members by content through set_difference and the shared memo. Removed members are
// recorded before added ones, and the first depth error stops the walk.
DiffStatus set_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                    Report& out) {
  const SetDifference difference = set_difference(t1.items(), t2.items(), cx.memo);
  for (const Value* member : difference.only_in_old) {
    TAVRIN_RETURN_IF_ERROR(insert_set_finding(cx, *member, depth, false, out));
  }
  for (const Value* member : difference.only_in_new) {
    TAVRIN_RETURN_IF_ERROR(insert_set_finding(cx, *member, depth, true, out));
  }
  return {};
}

}  // namespace tavrin
