#include "core/text/byte_compare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tavrin {
namespace {

int sign(int x) { return (x > 0) - (x < 0); }

// Every length up to past the word-wise paths, over bytes that test the
// unsigned order (NUL, 0x7f, 0x80, 0xff), against std::string's comparison,
// which orders bytes as unsigned.
TEST(ByteCompareTest, AgreesWithStringComparisonAtEveryLength) {
  const char alphabet[] = {'\0', 'a', 'b', '\x7f', '\x80', '\xff'};
  std::mt19937 random(12345);
  auto random_text = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % sizeof alphabet]);
    return text;
  };
  for (size_t length = 0; length <= 20; ++length) {
    for (int trial = 0; trial < 200; ++trial) {
      const std::string a = random_text(length);
      // The other text: a copy with one byte changed, cut or extended, or a
      // fresh text, so that long shared runs are common.
      std::string b = a;
      switch (trial % 4) {
        case 0:
          if (!b.empty()) b[random() % b.size()] = alphabet[random() % sizeof alphabet];
          break;
        case 1: b.resize(random() % (length + 1)); break;
        case 2: b += random_text(1 + random() % 9); break;
        default: b = random_text(random() % 21); break;
      }
      EXPECT_EQ(sign(compare_bytes(a, b)), sign(a.compare(b))) << length << " " << trial;
      EXPECT_EQ(sign(compare_bytes(b, a)), sign(b.compare(a))) << length << " " << trial;
      EXPECT_EQ(equal_bytes(a, b), a == b) << length << " " << trial;
    }
  }
}

}  // namespace
}  // namespace tavrin
