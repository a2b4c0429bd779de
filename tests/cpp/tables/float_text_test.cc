// Float texts: shortest round-trip digits and where plain notation gives way
// to an exponent, at each width.
#include "tables/float_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "arrow/util/float16.h"

namespace tavrin::tables {
namespace {

// The Float16 cases also use float values, since the half is converted back to float before
// rendering.
template <typename Float>
struct FloatCase {
  Float value;
  const char* text;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Float64 stays plain up to sixteen integral digits: 1e15 prints as 1000000000000000.0, but 1e16
// prints as 1e16. Below 1, it stays plain down to four zeros after the point, 0.00001, and
// switches at 1e-6. NaN loses its sign, while infinities keep theirs.
TEST(FloatRenderTest, Float64LayoutAroundItsBounds) {
  const FloatCase<double> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {12.34, "12.34"},
      {-2.5, "-2.5"},
      {0.001234, "0.001234"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      // Plain up to sixteen integral digits, then an exponent.
      {1e15, "1000000000000000.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-12345678901234567890.0, "-1.2345678901234567e19"},
      // Plain down to four zeros after the point.
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : cases) {
    // The leading "|" checks that append_float64 appends and does not overwrite the string.
    std::string out = "|";
    append_float64(value, out);
    EXPECT_EQ(out, std::string("|") + text) << "for " << value;
  }
}

// Float32 switches to an exponent sooner. Thirteen integral digits (1e12) stay plain and fourteen
// (1e13) do not. Below 1, 0.000001 stays plain and 1e-7 does not. Digits are Float32's shortest,
// so 123456.789f gives 123456.79.
TEST(FloatRenderTest, Float32ShowsItsOwnDigitsWithNarrowerBounds) {
  const FloatCase<float> cases[] = {
      {0.1f, "0.1"},
      {-0.0f, "-0.0"},
      {123456.789f, "123456.79"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    append_float32(value, out);
    EXPECT_EQ(out, text) << "for " << value;
  }
}

TEST(FloatRenderTest, Float16NeverHasAnExponentNorAPointWhenIntegral) {
  const FloatCase<float> cases[] = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {-0.0f, "-0"},
      {65504.0f, "65504"},  // the largest half
      {0.1f, "0.099975586"},
      {0x1p-24f, "0.000000059604645"},  // the smallest half
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& [value, text] : cases) {
    // Through a half, as the column stores it.
    const float half = arrow::util::Float16(value).ToFloat();
    std::string out;
    append_float16(half, out);
    EXPECT_EQ(out, text) << "for " << value;
  }
}

}  // namespace
}  // namespace tavrin::tables
