#include "tables/siphash.h"

#include <bit>
#include <cstring>

namespace tavrin::tables {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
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
  uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

uint64_t load_le64(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

SipHasher128::SipHasher128(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL ^ 0xee),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher128::compress(uint64_t word) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= word;
  s.round();
  s.v0 ^= word;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher128::update(const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  total_length_ += length;
  // Complete a word begun by an earlier call.
  while (tail_length_ != 0 && length != 0) {
    tail_ |= uint64_t{*p++} << (8 * tail_length_);
    --length;
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
  for (; length >= 8; p += 8, length -= 8) compress(load_le64(p));
  for (; length != 0; --length) tail_ |= uint64_t{*p++} << (8 * tail_length_++);
}

Digest128 SipHasher128::finish() const {
  State s{v0_, v1_, v2_, v3_};
  const uint64_t last = (total_length_ << 56) | tail_;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) s.round();
  const uint64_t h1 = s.fold();
  s.v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) s.round();
  return Digest128{h1, s.fold()};
}

}  // namespace tavrin::tables
