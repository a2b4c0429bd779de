// SipHash-1-3 with 128-bit output against the published vectors, whole and
// fed in pieces of every size.
#include "tables/siphash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::tables {
namespace {

// The value of "name":"hex" in one line of the vector file.
uint64_t hex_field(const std::string& line, const std::string& name) {
  const size_t at = line.find("\"" + name + "\":\"");
  EXPECT_NE(at, std::string::npos) << name;
  return std::strtoull(line.c_str() + at + name.size() + 4, nullptr, 16);
}

size_t len_field(const std::string& line) {
  const size_t at = line.find("\"len\":");
  return std::strtoull(line.c_str() + at + 6, nullptr, 10);
}

TEST(SipHashTest, MatchesThePublishedVectors) {
  std::ifstream file(VELMORA_TEST_DATA_DIR "/siphash13-128.jsonl");
  ASSERT_TRUE(file) << "missing vector file";
  std::string line;
  size_t checked = 0;
  while (std::getline(file, line)) {
    const uint64_t k0 = hex_field(line, "k0");
    const uint64_t k1 = hex_field(line, "k1");
    const size_t length = len_field(line);
    const Digest128 expected{hex_field(line, "h1"), hex_field(line, "h2")};
    std::vector<unsigned char> message(length);
    for (size_t i = 0; i < length; ++i) message[i] = static_cast<unsigned char>(i);

    SipHasher128 whole(k0, k1);
    whole.update(message.data(), message.size());
    EXPECT_EQ(whole.finish(), expected) << "length " << length;

    // The same bytes in pieces of every size give the same digest.
    for (size_t piece = 1; piece <= 9; ++piece) {
      SipHasher128 pieces(k0, k1);
      for (size_t at = 0; at < length; at += piece) {
        pieces.update(message.data() + at, std::min(piece, length - at));
      }
      EXPECT_EQ(pieces.finish(), expected) << "length " << length << " in pieces of " << piece;
    }
    ++checked;
  }
  EXPECT_GE(checked, 64u);
}

TEST(SipHashTest, TheKeyAndEveryByteCount) {
  SipHasher128 a(1, 2);
  SipHasher128 b(1, 3);
  a.update_byte(0);
  b.update_byte(0);
  EXPECT_NE(a.finish(), b.finish());
  SipHasher128 empty(1, 2);
  SipHasher128 zero(1, 2);
  zero.update_byte(0);
  EXPECT_NE(empty.finish(), zero.finish());  // the length is part of the digest
}

}  // namespace
}  // namespace tavrin::tables
