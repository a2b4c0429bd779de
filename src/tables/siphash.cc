/*
 * Implements the incremental hasher's byte feeding and finalisation. A buffer is cut into whole
 * 8-byte words, each passed to update_u64, and any 1 to 7 remaining bytes go to update_short as
 * one little-endian value, so feeding a buffer in pieces gives the same digest as feeding it
 * whole. finish works on copies of the state, so calling it leaves the hasher unchanged.
 */
#include "tables/siphash.h"

#include <cstring>

namespace tavrin::tables {
namespace {

// memcpy allows an unaligned p, and the swap on big-endian hosts makes every host read the same
// bytes as the same word.
uint64_t load_le64(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The 1 to 7 bytes at p as a little-endian integer, read in pieces of 4, 2
// and 1 rather than byte by byte.
uint64_t load_le_short(const unsigned char* p, size_t length) {
  // For length 7 (4+2+1), bytes 0 to 3 fill the low 32 bits, bytes 4 and 5 land at shift 32, and
  // byte 6 lands at shift 48.
  uint64_t value = 0;
  unsigned shift = 0;
  if (length & 4) {
    uint32_t piece;
    std::memcpy(&piece, p, 4);
    if constexpr (std::endian::native == std::endian::big) piece = __builtin_bswap32(piece);
    value = piece;
    p += 4;
    shift = 32;
  }
  if (length & 2) {
    // Built byte by byte, so this piece needs no byte swap.
    value |= (uint64_t{p[0]} | uint64_t{p[1]} << 8) << shift;
    p += 2;
    shift += 16;
  }
  if (length & 1) value |= uint64_t{p[0]} << shift;
  return value;
}

}  // namespace

SipHasher128::SipHasher128(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL ^ 0xee),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher128::update(const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (; length >= 8; p += 8, length -= 8) update_u64(load_le64(p));
  if (length != 0) update_short(load_le_short(p, length), static_cast<unsigned>(length));
}

Digest128 SipHasher128::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // tail_bits_ is at most 56, so the tail never reaches the top byte; for 11 bytes fed, last is
  // 0x0b<<56 with bytes 8 to 10 in the low 24 bits.
  const uint64_t last = (uint64_t{total_length_} << 56) | tail_;
  v3 ^= last;
  round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
  const uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
  v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
  return Digest128{h1, v0 ^ v1 ^ v2 ^ v3};
}

}  // namespace tavrin::tables
