// Stable sorting of many texts by their bytes, for the keys of large dicts and
// the paths of a report, which mostly share a long prefix ("service-",
// "root['rows'][").
//
// The prefix that all the texts share is skipped, and the eight bytes after
// it, read once into a flat array, order almost every pair without touching
// the texts again; equal windows (which may hide a difference further on, or
// a NUL byte against the end of a text) compare the texts whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/text/byte_compare.h"

namespace tavrin {

// Writes to `order` the positions 0 .. order.size() - 1 sorted stably by the
// bytes of text_of(position) (unsigned, a proper prefix first).
template <typename TextOf>
void sort_by_text(std::span<uint32_t> order, TextOf text_of) {
  struct Sortable {
    uint64_t window;  // the bytes after the shared prefix, big-endian, zero-padded
    uint32_t position;
  };
  if (order.empty()) return;
  auto window_at = [](std::string_view text, size_t offset) {
    return ordered_prefix(text.substr(offset));
  };
  // One pass over the texts finds the shared prefix and reads each window at
  // the prefix known so far. The prefix mostly settles within the first few
  // texts; windows read before it shrinks are read again, at once while they
  // are few, else in a second pass.
  constexpr size_t kRereadAtOnce = 64;
  const std::string_view first = text_of(0);
  size_t shared = first.size();
  bool reread_all = false;
  std::vector<Sortable> items(order.size());
  for (uint32_t i = 0; i < items.size(); ++i) {
    const std::string_view text = text_of(i);
    const size_t limit = std::min(shared, text.size());
    size_t k = 0;
    while (k < limit && first[k] == text[k]) ++k;
    if (k < shared) {
      shared = k;
      if (i <= kRereadAtOnce) {
        for (uint32_t j = 0; j < i; ++j) items[j].window = window_at(text_of(j), shared);
      } else {
        reread_all = true;
      }
    }
    items[i] = Sortable{window_at(text, shared), i};
  }
  if (reread_all) {
    for (Sortable& item : items) item.window = window_at(text_of(item.position), shared);
  }
  std::stable_sort(items.begin(), items.end(), [&](const Sortable& a, const Sortable& b) {
    if (a.window != b.window) return a.window < b.window;
    return compare_bytes(text_of(a.position), text_of(b.position)) < 0;
  });
  for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].position;
}

}  // namespace tavrin
