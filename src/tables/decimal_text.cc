#include "tables/decimal_text.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace tavrin::tables {
namespace {

// A 256-bit unsigned integer as four 64-bit words, least significant first.
using Words = std::array<uint64_t, 4>;

// The stored value sign-extended to 256 bits and split into its sign and
// magnitude; the magnitude of the most negative value still fits.
bool read_magnitude(std::span<const uint8_t> unscaled, Words& magnitude) {
  uint8_t bytes[32];
  const bool negative = !unscaled.empty() && (unscaled.back() & 0x80) != 0;
  std::memset(bytes, negative ? 0xff : 0x00, sizeof(bytes));
  std::memcpy(bytes, unscaled.data(), unscaled.size());
  for (size_t w = 0; w < magnitude.size(); ++w) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[w * 8 + static_cast<size_t>(b)];
    magnitude[w] = word;
  }
  if (negative) {  // two's complement: invert and add one
    unsigned carry = 1;
    for (uint64_t& word : magnitude) {
      word = ~word + carry;
      carry = (carry != 0 && word == 0) ? 1 : 0;
    }
  }
  return negative;
}

// The magnitude in decimal, without leading zeros ("0" for zero): written
// from the end of `buffer` in chunks of 19 digits, the most 10^k that fits a
// word.
std::string_view decimal_digits(Words magnitude, char (&buffer)[80]) {
  constexpr uint64_t kChunk = 10'000'000'000'000'000'000ULL;
  char* start = buffer + sizeof(buffer);
  for (;;) {
    unsigned __int128 remainder = 0;
    bool more = false;
    for (size_t w = magnitude.size(); w-- > 0;) {
      const unsigned __int128 current = (remainder << 64) | magnitude[w];
      magnitude[w] = static_cast<uint64_t>(current / kChunk);
      remainder = current % kChunk;
      more = more || magnitude[w] != 0;
    }
    auto chunk = static_cast<uint64_t>(remainder);
    for (int i = 0; i < 19 && (more || chunk != 0 || start == buffer + sizeof(buffer)); ++i) {
      *--start = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
    if (!more) break;
  }
  return {start, static_cast<size_t>(buffer + sizeof(buffer) - start)};
}

}  // namespace

void append_decimal(std::span<const uint8_t> unscaled, int32_t precision, int32_t scale,
                    std::string& out) {
  Words magnitude{};
  const bool negative = read_magnitude(unscaled, magnitude);
  char buffer[80];
  std::string_view digits = decimal_digits(magnitude, buffer);
  if (precision > 0 && digits.size() > static_cast<size_t>(precision)) {
    digits = digits.substr(0, static_cast<size_t>(precision));
  }
  if (negative) out += '-';
  if (scale <= 0) {
    out += digits;
    out.append(static_cast<size_t>(-static_cast<int64_t>(scale)), '0');
  } else if (static_cast<size_t>(scale) < digits.size()) {
    const size_t point = digits.size() - static_cast<size_t>(scale);
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(scale) - digits.size(), '0');
    out += digits;
  }
}

}  // namespace tavrin::tables
