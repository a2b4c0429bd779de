// Which removed and added contents of a list compared without regard to order
// are one item that changed: every removed item is measured against every
// added one, and pairs below the cutoff are taken greedily, closest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/diff/diff.h"
#include "core/ignore_order/hashed_list.h"

namespace tavrin {

// For each added key, in order, the index into `removed` of the removed key it
// pairs with, if any.
std::vector<std::optional<size_t>> pair_items(std::span<const HashedList::Key* const> removed,
                                              std::span<const HashedList::Key* const> added,
                                              const HashedList& old_list,
                                              const HashedList& new_list, uint64_t depth,
                                              const DiffOptions& options, IgnoreOrderMemo& memo);

}  // namespace tavrin
