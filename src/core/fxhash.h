// FxHash: a fast, non-cryptographic hash for the engine's in-memory tables.
//
// One multiply and one rotate per 64-bit word, so hashing short keys costs
// next to nothing. The high bits mix well and the low bits poorly, so tables
// with power-of-two sizes should index by the high bits (`hash >> shift`).
// It resists no adversary; nothing the engine reports may depend on it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrin {

class FxHasher {
 public:
  static constexpr uint64_t kMultiplier = 0x517cc1b727220a95ULL;

  void add(uint64_t word) { state_ = (std::rotl(state_, 5) ^ word) * kMultiplier; }

  // Consecutive 8-byte little-endian words, then each remaining byte as one
  // word, then the word 0xff so that a text and its extension by zero bytes
  // hash apart.
  void add_bytes(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if constexpr (std::endian::native == std::endian::big) word = byteswap(word);
      add(word);
    }
    for (; left > 0; ++p, --left) add(static_cast<unsigned char>(*p));
    add(0xff);
  }

  uint64_t finish() const { return state_; }

 private:
  static uint64_t byteswap(uint64_t word) {
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) out = (out << 8) | (word & 0xff);
    return out;
  }

  uint64_t state_ = 0;
};

inline uint64_t fx_hash_word(uint64_t word) {
  FxHasher hasher;
  hasher.add(word);
  return hasher.finish();
}

inline uint64_t fx_hash_bytes(std::string_view bytes) {
  FxHasher hasher;
  hasher.add_bytes(bytes);
  return hasher.finish();
}

// Hash functor for std::unordered_map and friends. Transparent, so a map keyed
// by std::string can be probed with a std::string_view (with std::equal_to<>).
struct FxHash {
  using is_transparent = void;
  size_t operator()(uint64_t word) const { return fx_hash_word(word); }
  size_t operator()(std::string_view bytes) const { return fx_hash_bytes(bytes); }
};

}  // namespace tavrin
