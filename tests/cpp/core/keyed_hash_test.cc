#include "core/keyed_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

uint64_t hash_words(const KeyedHasher::Secrets& secrets, uint64_t first, uint64_t second) {
  KeyedHasher hasher(secrets);
  hasher.add(first, second);
  return hasher.finish();
}

uint64_t hash_texts(const KeyedHasher::Secrets& secrets, std::vector<std::string> texts) {
  KeyedHasher hasher(secrets);
  for (const std::string& text : texts) hasher.add_bytes(text);
  return hasher.finish();
}

TEST(KeyedHashTest, ProcessSecretsAreDrawn) {
  const KeyedHasher::Secrets& secrets = KeyedHasher::kProcessSecrets;
  EXPECT_NE(secrets.start | secrets.first | secrets.second, 0u);
  KeyedHasher by_default;
  KeyedHasher by_process(secrets);
  by_default.add_bytes("velmora");
  by_process.add_bytes("velmora");
  EXPECT_EQ(by_default.finish(), by_process.finish());
}

TEST(KeyedHashTest, EverySecretChangesTheHash) {
  const KeyedHasher::Secrets base{0x0123456789abcdefULL, 0xfedcba9876543210ULL,
                                  0x0f1e2d3c4b5a6978ULL};
  const uint64_t reference = hash_words(base, 42, 7);
  for (uint64_t KeyedHasher::Secrets::* field :
       {&KeyedHasher::Secrets::start, &KeyedHasher::Secrets::first,
        &KeyedHasher::Secrets::second}) {
    KeyedHasher::Secrets changed = base;
    changed.*field ^= 1;
    EXPECT_NE(hash_words(changed, 42, 7), reference);
  }
}

// Texts of every length up to three blocks, their extensions by zero bytes
// and the same bytes split between two texts: each encoding must differ.
TEST(KeyedHashTest, TextsHashApartHoweverTheyAreFed) {
  const KeyedHasher::Secrets secrets{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL,
                                     0xa4093822299f31d0ULL};
  std::set<uint64_t> seen;
  size_t fed = 0;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
  for (size_t size = 0; size <= 48; ++size) {
    const std::string text = letters.substr(0, size);
    seen.insert(hash_texts(secrets, {text}));
    seen.insert(hash_texts(secrets, {text + std::string(1, '\0')}));
    fed += 2;
    for (size_t split = 0; split <= size; ++split) {
      seen.insert(hash_texts(secrets, {text.substr(0, split), text.substr(split)}));
      ++fed;
    }
  }
  EXPECT_EQ(seen.size(), fed);
}

// Flipping any one input bit flips about half the output bits, on average
// over many inputs: no bit of either word passes through unmixed.
TEST(KeyedHashTest, EachInputBitReachesTheWholeHash) {
  std::mt19937_64 random(7);
  const KeyedHasher::Secrets secrets{random(), random(), random()};
  constexpr int kSamples = 200;
  for (int word = 0; word < 2; ++word) {
    for (int bit = 0; bit < 64; ++bit) {
      int flipped = 0;
      for (int sample = 0; sample < kSamples; ++sample) {
        const uint64_t x = random();
        const uint64_t y = random();
        const uint64_t flip = uint64_t{1} << bit;
        const uint64_t before = hash_words(secrets, x, y);
        const uint64_t after =
            word == 0 ? hash_words(secrets, x ^ flip, y) : hash_words(secrets, x, y ^ flip);
        flipped += std::popcount(before ^ after);
      }
      const double mean = static_cast<double>(flipped) / kSamples;
      EXPECT_GT(mean, 24) << "word " << word << " bit " << bit;
      EXPECT_LT(mean, 40) << "word " << word << " bit " << bit;
    }
  }
}

// Words that differ in a few bits only, the raw material of crafted
// collisions, spread over a table's slots by the high bits and by the low.
TEST(KeyedHashTest, StructuredWordsSpreadOverTheSlots) {
  const KeyedHasher::Secrets secrets{0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL,
                                     0x94d049bb133111ebULL};
  constexpr int kBits = 12;  // 4096 slots
  constexpr uint64_t kCount = 1 << 14;
  const std::vector<std::pair<const char*, uint64_t (*)(uint64_t)>> families = {
      {"counting", [](uint64_t k) { return k; }},
      {"high bits", [](uint64_t k) { return k << 50; }},
      {"spaced", [](uint64_t k) { return k << 24 | 0x5a5a; }},
  };
  for (const auto& [name, word_of] : families) {
    std::vector<int> by_high(1 << kBits);
    std::vector<int> by_low(1 << kBits);
    for (uint64_t k = 0; k < kCount; ++k) {
      const uint64_t h = hash_words(secrets, word_of(k), 2ULL << 48);
      ++by_high[h >> (64 - kBits)];
      ++by_low[h & ((1 << kBits) - 1)];
    }
    // Four per slot on average; a fair spread stays far below 32 anywhere.
    EXPECT_LT(*std::max_element(by_high.begin(), by_high.end()), 32) << name;
    EXPECT_LT(*std::max_element(by_low.begin(), by_low.end()), 32) << name;
  }
}

}  // namespace
}  // namespace tavrin
