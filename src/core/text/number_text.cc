/*
 * Formats integers in decimal and finite doubles from their shortest round-trip digits.
 * shortest_digits takes those digits from std::to_chars, and append_layout writes them in plain or
 * exponent notation under bounds that the JSON and Python callers choose.
 */
#include "core/text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tavrin {
namespace {

// The shortest decimal digits that read back as x, and the power of ten of
// the first digit: x = 0.d1d2d3... * 10^(exponent + 1).
struct ShortestDigits {
  bool negative;
  char digits[20];
  int count;
  int exponent;
};

// One byte of the buffer is held back for the terminating zero; 1.5e-07 yields digits "15", count
// 2 and exponent -7.
ShortestDigits shortest_digits(double x) {
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::scientific);
  *result.ptr = '\0';
  ShortestDigits d{};
  const char* p = buffer;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // std::atoi takes the exponent's sign and skips its leading zeros, so "e-06" gives -6 and "e+16"
  // gives 16.
  d.exponent = std::atoi(p + 1);  // "e+16", "e-06"
  return d;
}

void append_layout(std::string& out, const ShortestDigits& d, int min_plain_exponent,
                   int min_exponent_digits) {
  if (d.negative) out.push_back('-');
  // Plain notation runs from the caller's lower bound up to exponent 15. Digits "15" give 150.0
  // with exponent 2, 1.5 with exponent 0, and 0.0015 with exponent -3.
  if (d.exponent >= min_plain_exponent && d.exponent < 16) {
    if (d.exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-d.exponent - 1), '0');
      out.append(d.digits, static_cast<size_t>(d.count));
    } else {
      const int integer_digits = d.exponent + 1;
      if (d.count <= integer_digits) {
        out.append(d.digits, static_cast<size_t>(d.count));
        out.append(static_cast<size_t>(integer_digits - d.count), '0');
        out += ".0";
      } else {
        out.append(d.digits, static_cast<size_t>(integer_digits));
        out.push_back('.');
        out.append(d.digits + integer_digits, static_cast<size_t>(d.count - integer_digits));
      }
    }
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  const int magnitude = std::abs(d.exponent);
  // Only the Python layout pads a one-digit exponent, so 1.5e-7 is written 1.5e-07 there and
  // 1.5e-7 in JSON.
  if (magnitude < 10 && min_exponent_digits == 2) out.push_back('0');
  append_decimal(out, static_cast<uint64_t>(magnitude));
}

}  // namespace

void append_decimal(std::string& out, uint64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

void append_decimal(std::string& out, int64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

void append_json_double(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (x == 0.0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  // With -5 as the lower bound, 1e-5 is written 0.00001, while the Python layout at -4 writes it
  // 1e-05.
  append_layout(out, shortest_digits(x), -5, 1);
}

void append_python_float_repr(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  if (x == 0.0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  append_layout(out, shortest_digits(x), -4, 2);
}

}  // namespace tavrin
