// SipHash-1-3 with 128-bit output against the published vectors, whole, fed
// in pieces of every size, and fed as fixed-width integers.
#include "tables/siphash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// The bytes of `message` from `at`, `width` of them, as a little-endian integer.
uint64_t le_at(const std::vector<unsigned char>& message, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{message[at + i]} << (8 * i);
  return value;
}

TEST(SipHashTest, FixedWidthWritesFeedTheSameBytesWhereverTheWordStands) {
  std::ifstream file(VELMORA_TEST_DATA_DIR "/siphash13-128.jsonl");
  ASSERT_TRUE(file) << "missing vector file";
  // Widths taken in turn; after a lead of 0 to 7 single bytes, each width
  // meets every position within the 8-byte word.
  const size_t widths[] = {8, 4, 1, 8, 2, 8, 1, 4, 4, 2, 2, 1};
  std::string line;
  while (std::getline(file, line)) {
    const size_t length = len_field(line);
    const Digest128 expected{hex_field(line, "h1"), hex_field(line, "h2")};
    std::vector<unsigned char> message(length);
    for (size_t i = 0; i < length; ++i) message[i] = static_cast<unsigned char>(i);
    for (size_t lead = 0; lead < 8 && lead <= length; ++lead) {
      SipHasher128 hasher(hex_field(line, "k0"), hex_field(line, "k1"));
      size_t at = 0;
      for (; at < lead; ++at) hasher.update_byte(message[at]);
      for (size_t turn = 0; at < length; ++turn) {
        size_t width = widths[turn % std::size(widths)];
        while (width > length - at) width /= 2;
        const uint64_t value = le_at(message, at, width);
        switch (width) {
          case 8: hasher.update_u64(value); break;
          case 4: hasher.update_u32(static_cast<uint32_t>(value)); break;
          case 2: hasher.update_u16(static_cast<uint16_t>(value)); break;
          default: hasher.update_byte(static_cast<uint8_t>(value)); break;
        }
        at += width;
      }
      EXPECT_EQ(hasher.finish(), expected) << "length " << length << " after a lead of " << lead;
    }
  }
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
