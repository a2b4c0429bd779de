/*
 * Tests the text layouts of numbers. It covers a JSON layout of doubles, Python's float repr
 * layout, and decimal integers at the 64-bit extremes. Two helpers wrap the appending functions,
 * so each case compares one fresh string.
 */
#include "core/text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin {
namespace {

std::string json(double x) {
  std::string out;
  append_json_double(out, x);
  return out;
}

std::string python(double x) {
  std::string out;
  append_python_float_repr(out, x);
  return out;
}

// JSON keeps the shortest round-trip digits and a ".0" on whole numbers. It uses plain notation up
// to 9999000000000000.0, exponent form from 1e16 up and from 1e-6 down, and no zero padding in the
// exponent. Infinity becomes null.
TEST(NumberTextTest, JsonLayoutOfDoubles) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {1234.5678, "1234.5678"},
      {9999000000000000.0, "9999000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {123456.0, "123456.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(json(x), text) << text;
}

// Python's repr pads the exponent to two digits, so 1e-5 is 1e-05 where JSON writes 0.00001. It
// spells out nan and -inf instead of null.
TEST(NumberTextTest, PythonReprLayoutOfDoubles) {
  const std::pair<double, const char*> cases[] = {
      {1e-5, "1e-05"},     {1e-4, "0.0001"},        {1e16, "1e+16"},
      {1e15, "1000000000000000.0"}, {-0.0, "-0.0"}, {1e100, "1e+100"},
      {std::nan(""), "nan"}, {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(python(x), text) << text;
}

// UINT64_MAX and INT64_MIN go into one buffer with a space between. The magnitude of INT64_MIN
// does not fit in int64_t.
TEST(NumberTextTest, Integers) {
  std::string out;
  append_decimal(out, uint64_t{18446744073709551615ULL});
  out += ' ';
  append_decimal(out, int64_t{INT64_MIN});
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808");
}

}  // namespace
}  // namespace tavrin
