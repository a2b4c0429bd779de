// SipHash-1-3 with 128-bit output, fed incrementally: the keyed hash behind
// every row and cell fingerprint of a table diff. One compression round per
// 8-byte word and three finalisation rounds; the 128-bit variant tweaks the
// second state word at the start and finishes with two digests.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::tables {

struct Digest128 {
  uint64_t h1;  // the first finalisation
  uint64_t h2;  // the second
  friend bool operator==(const Digest128&, const Digest128&) = default;
};

// Fed values are taken as little-endian integers, which is how the canonical
// encodings of cells lay them out.
class SipHasher128 {
 public:
  SipHasher128(uint64_t k0, uint64_t k1);

  void update(const void* bytes, size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  void update_byte(uint8_t byte) { update_short(byte, 1); }
  void update_u16(uint16_t value) { update_short(value, 2); }
  void update_u32(uint32_t value) { update_short(value, 4); }
  // Eight bytes always complete exactly one word, wherever the tail stands.
  void update_u64(uint64_t value) {
    compress(tail_ | (value << tail_bits_));
    tail_ = spill(value, 64);
    total_length_ += 8;
  }
  // The digest of everything fed so far; the hasher is not to be fed after.
  Digest128 finish() const;

 private:
  // 1 to 7 bytes, the low ones of `value`; its higher bytes are zero.
  void update_short(uint64_t value, unsigned bytes) {
    tail_ |= value << tail_bits_;
    tail_bits_ += 8 * bytes;
    total_length_ += bytes;
    if (tail_bits_ >= 64) {
      compress(tail_);
      tail_bits_ -= 64;
      tail_ = spill(value, 8 * bytes);
    }
  }
  // The high bits of a `value_bits`-bit value that went past the word just
  // completed, given the tail's new length (which may be 0: no bits).
  uint64_t spill(uint64_t value, unsigned value_bits) const {
    return (value >> 1) >> (value_bits - 1 - tail_bits_);
  }

  void compress(uint64_t word) {
    v3_ ^= word;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
  }
  static void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;         // the bytes of an unfinished word, little-endian
  uint32_t tail_bits_ = 0;    // 0 to 56, a multiple of 8
  uint32_t total_length_ = 0; // in bytes; only its low byte enters the digest
};

}  // namespace tavrin::tables
