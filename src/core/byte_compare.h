// Byte-order comparison of short texts without a library call: dict keys are
// mostly a few bytes long, and they are compared and interned millions of
// times per document.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrin {

// Negative, zero or positive as a compares to b bytewise (unsigned), a
// proper prefix first.
inline int compare_bytes(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common <= 8) {
    uint64_t x = 0;
    uint64_t y = 0;
    if (common != 0) {
      std::memcpy(&x, a.data(), common);
      std::memcpy(&y, b.data(), common);
    }
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  } else if (int order = std::memcmp(a.data(), b.data(), common)) {
    return order;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

// Copies n <= 16 bytes with fixed-size moves (two overlapping ones), which the
// compiler turns into plain loads and stores instead of a library call.
inline void copy_small(char* destination, const char* source, size_t n) {
  if (n >= 8) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, source, 8);
    std::memcpy(&tail, source + n - 8, 8);
    std::memcpy(destination, &head, 8);
    std::memcpy(destination + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, source, 4);
    std::memcpy(&tail, source + n - 4, 4);
    std::memcpy(destination, &head, 4);
    std::memcpy(destination + n - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < n; ++i) destination[i] = source[i];
  }
}

inline bool equal_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 8) {
    if (a.empty()) return true;
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a.data(), a.size());
    std::memcpy(&y, b.data(), b.size());
    return x == y;
  }
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrin
