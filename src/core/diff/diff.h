// The object diff: compares two values and files every difference in a
// Report under its path.
//
// The walk recurses once per level of the compared trees. The depth bound
// (max_depth, at most MAX_DEPTH_CEILING) keeps every visited pair, and the
// nesting of every value recorded, within reach of a thread whose stack is
// sized for the ceiling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/cancellation.h"
#include "core/value/datetime.h"
#include "core/error.h"
#include "core/ignore_order/memo.h"
#include "core/report/path.h"
#include "core/report/report.h"
#include "core/result.h"
#include "core/side_by_side.h"
#include "core/value/value.h"

namespace tavrin {

struct DiffOptions {
  bool ignore_order = false;
  uint64_t max_depth = DEFAULT_MAX_DEPTH;
  // Whether the first str-keyed dict or positionally compared list of
  // kSplitFrom entries or more on both sides (without ignore_order) may be
  // compared in two halves, one on a helper thread with a default-sized
  // stack. The report is the same. Only for values nested shallowly enough
  // for such a stack, as JSON documents are.
  bool split_large_containers = false;
};

inline constexpr size_t kSplitFrom = 8192;

// The whole comparison: equal inputs short-cut to an empty report; the
// finished report has its mutual removals and additions merged.
Result<Report, Error> diff_with_options(const Value& t1, const Value& t2,
                                        const DiffOptions& options);

// The same, rendered as the report value.
Result<Value, Error> diff_to_value(const Value& t1, const Value& t2, const DiffOptions& options);

// True when some node of `value` lies more than `limit` levels below it.
bool deeper_than(const Value& value, uint64_t limit);
// Whether the report's value (Report::to_value) may nest deeper than `limit`,
// without building it: true whenever it does. It can also be true when the
// deep finding is one the value drops because its path renders like
// another's; the report is then only written on the worker needlessly.
bool report_deeper_than(const Report& report, uint64_t limit);

// --- the steps of the walk, shared by the dict, set and list diffs ----------

using DiffStatus = Status<Error>;

// What every step of one comparison shares: the options, the memo and the
// working path, extended before each descent and shortened after it.
struct DiffContext {
  const DiffOptions& options;
  IgnoreOrderMemo& memo;
  Path path;
  // Still free to split a large container (see DiffOptions).
  bool may_split = false;
  // Polled once per compared pair; see Cancellation.
  const Cancellation* cancellation = current_cancellation();

  Err<Error> max_depth_exceeded() const;
  // Nesting allowed for a value recorded at the current path (R0) and one
  // level below it (R1).
  uint64_t allowance_here(uint64_t depth) const;
  uint64_t allowance_below(uint64_t depth) const;
};

// Keeps a segment on the working path for the life of the scope.
class PathScope {
 public:
  PathScope(DiffContext& cx, PathSegment segment) : cx_(cx) {
    cx_.path.push_back(std::move(segment));
  }
  ~PathScope() { cx_.path.pop_back(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  DiffContext& cx_;
};

// Runs two parts of one comparison at once: `here(cx)` on this thread, and
// `beside(helper_cx, report)` on a helper thread with a copy of the context
// (a memo of its own: memos are caches, not shared between threads) and a
// report of its own, which is returned for the caller to append once it has
// checked both parts' outcomes. Neither part splits again.
template <typename Here, typename Beside>
Report compare_side_by_side(DiffContext& cx, Here here, Beside beside) {
  cx.may_split = false;
  IgnoreOrderMemo helper_memo;
  DiffContext helper{cx.options, helper_memo, cx.path, false};
  Report beside_report;
  run_side_by_side([&] { beside(helper, beside_report); }, [&] { here(cx); });
  return beside_report;
}

// Compares one pair at `depth`, adding its findings to `out`.
DiffStatus diff_at(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth, Report& out);

// The entry of an unequal pair of scalars at the working path: a changed value
// (nothing when `equal`), a type change, or for two datetimes a changed value
// between their UTC instants. `new_path` is where the new value sits when that
// is not the working path (a list item that moved).
DiffStatus scalar_diff(DiffContext& cx, bool equal, const Value& old_value,
                       const Value& new_value, uint64_t depth, Report& out,
                       std::optional<Path> new_path = std::nullopt);
DiffStatus type_change_report(DiffContext& cx, const Value& old_value, const Value& new_value,
                              uint64_t depth, Report& out,
                              std::optional<Path> new_path = std::nullopt);
DiffStatus datetime_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                         Report& out, std::optional<Path> new_path = std::nullopt);
Result<std::pair<DateTime, DateTime>, Error> normalized_pair(const DiffContext& cx,
                                                             const DateTime& old_dt,
                                                             const DateTime& new_dt);
bool numbers_equal(const Value& a, const Value& b);
// True when comparing the pair at `depth` is certain to find nothing and to
// fail nowhere: two equal values, small enough to check in a few steps, with no
// datetime inside (their conversion to UTC can fail), no node past the depth
// bound, and no list or tuple when ignore_order is set. Equal pairs are the
// bulk of most documents; this spares them the full descent.
bool settled_pair_walk(const DiffContext& cx, const Value& a, const Value& b, uint64_t depth);
inline bool settled_pair(const DiffContext& cx, const Value& a, const Value& b, uint64_t depth) {
  // Most pairs are two identical scalars; they are settled here, inline.
  if (depth <= cx.options.max_depth && a.kind() != Value::Kind::DateTime &&
      identical_scalars(a, b)) {
    return true;
  }
  return settled_pair_walk(cx, a, b, depth);
}
// The Python type name of a value: "int", "dict", "NoneType", ...
const char* type_name(const Value& value);

// t1 and t2 are dicts, t1 and t2 sets (or frozensets) of the same kind.
DiffStatus dict_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth,
                     Report& out);
DiffStatus set_diff(DiffContext& cx, const Value& t1, const Value& t2, uint64_t depth, Report& out);
DiffStatus insert_set_finding(DiffContext& cx, const Value& member, uint64_t depth, bool added,
                              Report& out);

// Lists and tuples: item by item or through the sequence matcher, whichever
// reports fewer findings; with ignore_order, without regard to order.
DiffStatus array_diff(DiffContext& cx, std::span<const Value> old_items,
                      std::span<const Value> new_items, uint64_t depth, Report& out);
DiffStatus positional_array_diff(DiffContext& cx, std::span<const Value> old_items,
                                 std::span<const Value> new_items, uint64_t depth, Report& out);
// With ignore_order: the two lists as collections of contents.
DiffStatus ignore_order_array_diff(DiffContext& cx, std::span<const Value> old_items,
                                   std::span<const Value> new_items, uint64_t depth, Report& out);

}  // namespace tavrin
