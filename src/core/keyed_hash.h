// The hash of every engine table keyed by input values: the matcher's id
// table, the line diff's table and the ignore_order tables.
//
// Keyed with secrets drawn once per process from the operating system's
// random source, so that inputs whose hashes collide cannot be chosen without
// them: with an unkeyed hash, a crafted list of integers that all land in one
// run of slots turns the matcher's id table quadratic. (A seed fed in front of
// an unkeyed multiply-rotate hash would not do: its collisions hold under
// every seed.) Tables are only probed, never walked for output, so results do
// not depend on the secrets.
//
// Each step is one folded 128-bit multiplication of two words, each masked by
// a secret, the running state entering one of them; the state after the last
// step is the hash. Both factors of every product are unknown to whoever
// chose the words, so no difference between inputs carries through it
// predictably, and folding brings the high half of the product, which every
// input bit reaches, onto the low half. A step costs a few cycles, which
// matters as the matcher hashes every element it meets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/text/byte_compare.h"

namespace tavrin {

class KeyedHasher {
 public:
  struct Secrets {
    uint64_t start;   // the state before the first step
    uint64_t first;   // masks the first word of each step
    uint64_t second;  // masks the second word of each step
  };

  // Keyed with this process's secrets.
  KeyedHasher() : KeyedHasher(kProcessSecrets) {}
  explicit KeyedHasher(const Secrets& secrets) : secrets_(&secrets), state_(secrets.start) {}

  // Two words in one step; a single word takes the step with a zero second.
  void add(uint64_t first, uint64_t second = 0) {
    state_ = fold_multiply(first ^ secrets_->first, second ^ state_ ^ secrets_->second);
  }

  // A text shorter than 8 bytes takes one step: its bytes, zero-padded,
  // beside its length. A longer one takes its length beside a zero, then its
  // bytes 16 at a time, the last 16 read as overlapping words. The first step
  // tells the two apart (an empty text's is two zeros), and given the length
  // the words determine the bytes: texts hash apart however they are fed.
  void add_bytes(std::string_view bytes) {
    const char* p = bytes.data();
    const size_t size = bytes.size();
    if (size < 8) {
      add(load_up_to_8(p, size), size);
      return;
    }
    add(size);
    if (size > 16) {
      for (size_t at = 0; at + 16 < size; at += 16) add(load(p + at), load(p + at + 8));
      add(load(p + size - 16), load(p + size - 8));
    } else {
      add(load(p), load(p + size - 8));
    }
  }

  uint64_t finish() const { return state_; }

  // Drawn from getrandom when the library loads.
  static const Secrets kProcessSecrets;

 private:
  // Both halves of the product, folded.
  static uint64_t fold_multiply(uint64_t x, uint64_t y) {
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }

  static uint64_t load(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }

  const Secrets* secrets_;
  uint64_t state_;
};

}  // namespace tavrin
