// Finds the next byte that ends a plain run of JSON string content: a double
// quote, a backslash or a control character below 0x20. Eight bytes are
// checked at a time; the word tests below are exact about whether a word holds
// such a byte and about where the first one is.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tavrin {

inline bool is_json_special_byte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

inline const char* find_json_special_byte(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t has_zero_quote = (quote - kOnes) & ~quote;
    const uint64_t has_zero_backslash = (backslash - kOnes) & ~backslash;
    const uint64_t has_control = (word - kOnes * 0x20) & ~word;
    const uint64_t found = (has_zero_quote | has_zero_backslash | has_control) & kHighs;
    if (found != 0) {
      // A borrow can only mark bytes above a true match, so on a
      // little-endian machine the lowest mark is the first special byte.
      if constexpr (std::endian::native == std::endian::little) {
        return p + (std::countr_zero(found) >> 3);
      }
      break;
    }
    p += 8;
  }
  while (p < end && !is_json_special_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace tavrin
