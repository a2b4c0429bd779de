// SipHash-1-3 with 128-bit output, fed incrementally: the keyed hash behind
// every row and cell fingerprint of a table diff. One compression round per
// 8-byte word and three finalisation rounds; the 128-bit variant tweaks the
// second state word at the start and finishes with two digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::tables {

struct Digest128 {
  uint64_t h1;  // the first finalisation
  uint64_t h2;  // the second
  friend bool operator==(const Digest128&, const Digest128&) = default;
};

class SipHasher128 {
 public:
  SipHasher128(uint64_t k0, uint64_t k1);

  void update(const void* bytes, size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  void update_byte(uint8_t byte) { update(&byte, 1); }
  // The digest of everything fed so far; the hasher is not to be fed after.
  Digest128 finish() const;

 private:
  void compress(uint64_t word);

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;        // the bytes of an unfinished word, little-endian
  size_t tail_length_ = 0;   // 0 to 7
  uint64_t total_length_ = 0;
};

}  // namespace tavrin::tables
