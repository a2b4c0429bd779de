// Decoding one UTF-8 sequence, for the writers of escaped text.
#pragma once

#include <cstddef>

namespace tavrin {

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the multi-byte sequence starting at p (p[0] >= 0x80) into
// *code_point and returns its length, or 0 for a malformed sequence.
// Encoded surrogates (ED A0..BF xx) are decoded rather than refused, so that
// they come out as the \udxxx escapes repr() gives a surrogate.
inline size_t decode_utf8(const unsigned char* p, const unsigned char* end, char32_t* code_point) {
  const unsigned char lead = p[0];
  const size_t available = static_cast<size_t>(end - p);
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (available < 2 || !is_continuation(p[1])) return 0;
    *code_point = (char32_t{lead & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    *code_point = (char32_t{lead & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (available < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) ||
        !is_continuation(p[3])) {
      return 0;
    }
    if (lead == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (lead == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    *code_point = (char32_t{lead & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
                  (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

}  // namespace tavrin
