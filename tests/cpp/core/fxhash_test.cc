#include "core/fxhash.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace tavrin {
namespace {

// Expected values from a direct transcription of the definition in Python.
TEST(FxHashTest, FollowsTheDefinition) {
  FxHasher words;
  EXPECT_EQ(words.finish(), 0u);
  words.add(1);
  EXPECT_EQ(words.finish(), 0x517cc1b727220a95u);
  words.add(2);
  EXPECT_EQ(words.finish(), 0x6a4be67ff98fabc8u);

  EXPECT_EQ(fx_hash_bytes(""), 0x2b44f56ffae88a6bu);
  // One little-endian word, then one word per trailing byte, then 0xff.
  EXPECT_EQ(fx_hash_bytes("abcdefghij"), 0xfeba26e3f3dbff8au);
  FxHasher mixed;
  mixed.add(7);
  mixed.add_bytes(std::string_view("\xe9\x00", 2));
  EXPECT_EQ(mixed.finish(), 0x2149a61abda8c78fu);
  EXPECT_NE(fx_hash_bytes(std::string_view("a\0", 2)), fx_hash_bytes("a"));
}

TEST(FxHashTest, ServesAsAHashMapFunctor) {
  std::unordered_map<std::string, int, FxHash, std::equal_to<>> by_text{{"one", 1}};
  EXPECT_EQ(by_text.find(std::string_view("one"))->second, 1);
  std::unordered_map<uint64_t, int, FxHash> by_word{{42, 1}};
  EXPECT_EQ(by_word.at(42), 1);
  EXPECT_EQ(FxHash{}(uint64_t{42}), fx_hash_word(42));
}

}  // namespace
}  // namespace tavrin
