// Byte-order comparison of short texts without a library call: dict keys are
// mostly a few bytes long, and they are compared and interned millions of
// times per document.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/arithmetic.h"

namespace tavrin {

// The first n <= 8 bytes at p, zero-padded, as memcpy into a zeroed word would
// give them, but read with fixed-size loads (two overlapping ones) rather than
// a library call of variable length.
inline uint64_t load_up_to_8(const char* p, size_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return uint64_t{head} | (uint64_t{tail} << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

// The first (up to) eight bytes of a text as a number that orders texts as
// their bytes do: big-endian, zero-padded.
inline uint64_t ordered_prefix(std::string_view text) {
  uint64_t prefix = load_up_to_8(text.data(), text.size() < 8 ? text.size() : 8);
  if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
  return prefix;
}

// Orders two words read with load_up_to_8 by their bytes in memory order.
inline int compare_loaded_words(uint64_t x, uint64_t y) {
  if (x == y) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
  }
  return x < y ? -1 : 1;
}

// Negative, zero or positive as a compares to b bytewise (unsigned), a
// proper prefix first.
inline int compare_bytes(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common <= 16) {
    const size_t head = common < 8 ? common : 8;
    const uint64_t x = load_up_to_8(a.data(), head);
    const uint64_t y = load_up_to_8(b.data(), head);
    if (int order = compare_loaded_words(x, y)) return order;
    if (common > 8) {
      const uint64_t x_tail = load_up_to_8(a.data() + 8, common - 8);
      const uint64_t y_tail = load_up_to_8(b.data() + 8, common - 8);
      if (int order = compare_loaded_words(x_tail, y_tail)) return order;
    }
  } else if (int order = std::memcmp(a.data(), b.data(), common)) {
    return order;
  }
  return three_way(a.size(), b.size());
}

namespace detail {

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two overlapping
// words.
template <typename Word>
void copy_two_words(char* destination, const char* source, size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, source, sizeof(Word));
  std::memcpy(&tail, source + n - sizeof(Word), sizeof(Word));
  std::memcpy(destination, &head, sizeof(Word));
  std::memcpy(destination + n - sizeof(Word), &tail, sizeof(Word));
}

}  // namespace detail

// Copies n <= 16 bytes with fixed-size moves (two overlapping ones), which the
// compiler turns into plain loads and stores instead of a library call.
inline void copy_small(char* destination, const char* source, size_t n) {
  if (n >= 8) {
    detail::copy_two_words<uint64_t>(destination, source, n);
  } else if (n >= 4) {
    detail::copy_two_words<uint32_t>(destination, source, n);
  } else {
    for (size_t i = 0; i < n; ++i) destination[i] = source[i];
  }
}

inline bool equal_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 8) return load_up_to_8(a.data(), a.size()) == load_up_to_8(b.data(), b.size());
  if (a.size() <= 16) {
    // Two overlapping words cover the whole text.
    uint64_t a_head, a_tail, b_head, b_tail;
    std::memcpy(&a_head, a.data(), 8);
    std::memcpy(&b_head, b.data(), 8);
    std::memcpy(&a_tail, a.data() + a.size() - 8, 8);
    std::memcpy(&b_tail, b.data() + b.size() - 8, 8);
    return a_head == b_head && a_tail == b_tail;
  }
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrin
