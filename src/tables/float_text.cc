#include "tables/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "core/invariant.h"

namespace tavrin::tables {
namespace {

// The shortest round-trip digits of a finite, positive value: value =
// digits * 10^(exponent + 1 - length).
struct ShortestDigits {
  char digits[24];
  int length = 0;
  int exponent = 0;  // of the first digit
};

template <typename Float>
ShortestDigits shortest_digits(Float x) {
  // Scientific notation without a precision is the shortest form that reads
  // back as x: "d.ddde+XX", or "de-XX" for a single digit.
  char buffer[48];
  const auto written =
      std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::scientific);
  if (written.ec != std::errc()) invariant_failed("a float's digits fit the buffer");
  const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t e = text.find('e');
  ShortestDigits shortest;
  for (const char c : text.substr(0, e)) {
    if (c != '.') shortest.digits[shortest.length++] = c;
  }
  const char* exponent_start = text.data() + e + 1;
  if (*exponent_start == '+') ++exponent_start;
  std::from_chars(exponent_start, text.data() + text.size(), shortest.exponent);
  return shortest;
}

// Plain notation while the first digit's place kk = exponent + 1 is within
// (lower_bound, upper_bound], exponent notation outside.
template <typename Float>
void append_float(Float x, int upper_bound, int lower_bound, std::string& out) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::signbit(x)) {
    out += '-';
    x = -x;
  }
  if (std::isinf(x)) {
    out += "inf";
    return;
  }
  if (x == 0) {
    out += "0.0";
    return;
  }
  const ShortestDigits shortest = shortest_digits(x);
  const std::string_view digits(shortest.digits, static_cast<size_t>(shortest.length));
  const int length = shortest.length;
  const int kk = shortest.exponent + 1;
  if (kk >= length && kk <= upper_bound) {
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= upper_bound) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > lower_bound && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    char exponent[8];
    const auto written = std::to_chars(exponent, exponent + sizeof(exponent), kk - 1);
    out.append(exponent, written.ptr);
  }
}

}  // namespace

void append_float64(double x, std::string& out) { append_float(x, 16, -5, out); }

void append_float32(float x, std::string& out) { append_float(x, 13, -6, out); }

void append_float16(float x, std::string& out) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  // Fixed notation without a precision: the shortest digits that read back
  // as x, with no exponent and no fraction for integral values.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::fixed);
  if (written.ec != std::errc()) invariant_failed("a float's fixed notation fits the buffer");
  out.append(buffer, written.ptr);
}

}  // namespace tavrin::tables
