// Set members by content: every member gets a RepId such that members equal
// as Python set members share it. Scalars are told apart by kind (1, 1.0 and
// True are three members), while tuples and frozensets that Python treats as
// equal share the id of the first one digested in the comparison.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/ignore_order/memo.h"
#include "core/value/value.h"

namespace tavrin {

RepId set_member_digest(const Value& member, IgnoreOrderMemo& memo);

struct SetDifference {
  std::vector<const Value*> only_in_old;  // in old order
  std::vector<const Value*> only_in_new;  // in new order
};

SetDifference set_difference(std::span<const Value> old_members,
                             std::span<const Value> new_members, IgnoreOrderMemo& memo);

}  // namespace tavrin
