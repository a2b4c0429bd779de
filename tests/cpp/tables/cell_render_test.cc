// Cells of Arrow arrays rendered as the text of a changed cell: the layout of
// each type after preparation, the suffixes, the shared float width, and the
// failures a renderer reports.
#include "tables/cell_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "arrow/api.h"
#include "arrow/json/from_string.h"
#include "tables/type_text.h"

namespace tavrin::tables {
namespace {

using arrow::TimeUnit;

// Parses Arrow's JSON notation into an array of the given type; a parse failure is recorded as a
// test failure carrying Arrow's status text.
std::shared_ptr<arrow::Array> array_of(const std::shared_ptr<arrow::DataType>& type,
                                       const std::string& json) {
  auto array = arrow::json::ArrayFromJSONString(type, json);
  EXPECT_TRUE(array.ok()) << array.status().ToString();
  return *array;
}

// Throws instead of returning an error, so a missing renderer stops the calling test with the
// array's type in the exception text.
SideRenderer renderer_of(const std::shared_ptr<arrow::Array>& array) {
  auto renderer = SideRenderer::make(array);
  if (!renderer) throw std::runtime_error("no renderer for " + array->type()->ToString());
  return std::move(renderer).value();
}

// What the report shows for array[row]: the rendering of the prepared cell,
// then the prepared column's suffix.
std::string cell_text(const std::shared_ptr<arrow::Array>& array, int64_t row = 0,
                      const std::shared_ptr<arrow::DataType>& target = nullptr) {
  // A null target renders each cell in its own type. A non-null target is set only where both
  // sides need a shared type, as the Float64 case further down does.
  auto prepared = prepare_render(array, target);
  // Failures come back as marker strings, so an unexpected failure shows up in the EXPECT_EQ
  // message beside the expected text, and later cases in the loop still run.
  if (!prepared) return "<prepare failed>";
  std::string out;
  // "c" is only the column name a render error would carry; the suffix from preparation is
  // appended after the rendered cell, e.g. "[YearMonth]" after an interval.
  if (!renderer_of(prepared.value().array).render(row, "c", out)) return "<render failed>";
  return out + prepared.value().suffix;
}

// One cell given as a one-element JSON array, with the full text expected for it, suffix included.
struct JsonCase {
  std::shared_ptr<arrow::DataType> type;
  const char* json;
  const char* text;
};

// The cases pin each layout. Fractions of a second come in groups of three digits, with zero
// groups dropped: 1500 µs gives .001500, 1000 µs gives .001, and 0 ms gives none. A month interval
// of -1 reads -1 years 11 mons. Float16 1 shows as 1, but Float64 1.0 shows as 1.0. Date32 19782
// is the day count giving 2024-02-29. Date64 shows a time part, so -1 ms is
// 1969-12-31T23:59:59.999.
TEST(CellRenderTest, EachTypeHasItsLayout) {
  const JsonCase cases[] = {
      {arrow::boolean(), "[true]", "true"},
      {arrow::boolean(), "[false]", "false"},
      {arrow::int8(), "[-128]", "-128"},
      {arrow::int16(), "[32767]", "32767"},
      {arrow::int32(), "[0]", "0"},
      {arrow::int64(), "[-9223372036854775808]", "-9223372036854775808"},
      {arrow::uint8(), "[255]", "255"},
      {arrow::uint16(), "[7]", "7"},
      {arrow::uint32(), "[4294967295]", "4294967295"},
      {arrow::uint64(), "[18446744073709551615]", "18446744073709551615"},
      {arrow::float16(), "[1.0]", "1"},
      {arrow::float32(), "[0.1]", "0.1"},
      {arrow::float64(), "[1.0]", "1.0"},
      {arrow::float64(), "[1e16]", "1e16"},
      {arrow::decimal32(7, 2), R"(["-123.45"])", "-123.45"},
      {arrow::decimal64(4, 2), R"(["0.05"])", "0.05"},
      {arrow::decimal128(5, 2), R"(["-0.05"])", "-0.05"},
      {arrow::decimal128(10, 0), R"(["42"])", "42"},
      {arrow::decimal256(40, 4), R"(["-12.3400"])", "-12.3400"},
      {arrow::date32(), "[19782]", "2024-02-29"},
      {arrow::date64(), "[-1]", "1969-12-31T23:59:59.999"},
      {arrow::date64(), "[86400000]", "1970-01-02T00:00:00"},
      {arrow::time32(TimeUnit::SECOND), "[86399]", "23:59:59"},
      {arrow::time32(TimeUnit::MILLI), "[45296789]", "12:34:56.789"},
      {arrow::time64(TimeUnit::MICRO), "[1500]", "00:00:00.001500"},
      {arrow::time64(TimeUnit::MICRO), "[1000]", "00:00:00.001"},
      {arrow::time64(TimeUnit::NANO), "[1]", "00:00:00.000000001"},
      {arrow::timestamp(TimeUnit::SECOND), "[-1]", "1969-12-31T23:59:59"},
      {arrow::timestamp(TimeUnit::MILLI), "[0]", "1970-01-01T00:00:00"},
      {arrow::timestamp(TimeUnit::MICRO), "[1]", "1970-01-01T00:00:00.000001"},
      {arrow::timestamp(TimeUnit::NANO), "[-1]", "1969-12-31T23:59:59.999999999"},
      // A zone keeps the stored instant, shown in UTC, and names itself after.
      {arrow::timestamp(TimeUnit::MILLI, "Europe/Paris"), "[0]",
       "1970-01-01T00:00:00[Europe/Paris]"},
      {arrow::timestamp(TimeUnit::NANO, "+01:00"), "[-1]", "1969-12-31T23:59:59.999999999[+01:00]"},
      {arrow::duration(TimeUnit::SECOND), "[90]", "PT90S"},
      {arrow::duration(TimeUnit::MILLI), "[-1500]", "-PT1.5S"},
      {arrow::duration(TimeUnit::MICRO), "[1]", "PT0.000001S"},
      {arrow::duration(TimeUnit::NANO), "[0]", "PT0S"},
      {arrow::month_interval(), "[14]", "1 years 2 mons[YearMonth]"},
      {arrow::month_interval(), "[-1]", "-1 years 11 mons[YearMonth]"},
      {arrow::day_time_interval(), "[[0, 0]]", "0 secs[DayTime]"},
      {arrow::day_time_interval(), "[[0, 90061001]]", "25 hours 1 mins 1.001 secs[DayTime]"},
      {arrow::month_day_nano_interval(), "[[1, 2, 500000000]]",
       "1 mons 2 days 0.500000000 secs[MonthDayNano]"},
      // Text is written as it is: no quotes, no escapes.
      {arrow::utf8(), R"(["a \"b\"\n\u00e9"])", "a \"b\"\n\u00e9"},
      {arrow::utf8(), R"([""])", ""},
      {arrow::large_utf8(), R"(["x y"])", "x y"},
      {arrow::utf8_view(), R"(["a string longer than twelve bytes"])",
       "a string longer than twelve bytes"},
      {arrow::binary(), R"(["ab"])", "6162"},
  };
  // The failure message names the type and the JSON, because several cases share a type.
  for (const auto& [type, json, text] : cases) {
    EXPECT_EQ(cell_text(array_of(type, json)), text) << "for " << type->ToString() << " " << json;
  }
}

// Every binary layout, fixed-size included, renders the same two bytes as "00ff". An empty value
// renders as empty text.
TEST(CellRenderTest, BytesAreLowerCaseHexWithoutSeparators) {
  // The length argument keeps the leading zero byte; building from the C string alone would stop
  // at it and give an empty string.
  const std::string bytes("\x00\xff", 2);
  const std::shared_ptr<arrow::DataType> types[] = {
      arrow::binary(), arrow::large_binary(), arrow::binary_view(), arrow::fixed_size_binary(2)};
  for (const auto& type : types) {
    // One builder per type, fed a scalar made from the raw buffer, so each layout holds exactly
    // these two bytes.
    std::unique_ptr<arrow::ArrayBuilder> builder;
    ASSERT_TRUE(arrow::MakeBuilder(arrow::default_memory_pool(), type, &builder).ok());
    ASSERT_TRUE(
        builder
            ->AppendScalar(*arrow::MakeScalar(type, arrow::Buffer::FromString(bytes)).ValueOrDie())
            .ok());
    EXPECT_EQ(cell_text(builder->Finish().ValueOrDie()), "00ff") << "for " << type->ToString();
  }
  // An empty byte string renders as nothing, not as a placeholder.
  EXPECT_EQ(cell_text(array_of(arrow::large_binary(), R"([""])")), "");
}

// A one-cell decimal array holding `unscaled`, a little-endian 256-bit
// two's-complement integer cut to the type's width.
std::shared_ptr<arrow::Array> decimal_of(const std::shared_ptr<arrow::DataType>& type,
                                         const std::array<uint64_t, 4>& unscaled) {
  // The byte width is 4, 8, 16 or 32 for Decimal32 to Decimal256. Copying only that many
  // little-endian bytes keeps the low words. For a Decimal32, words_of(-12) therefore leaves the
  // four bytes of -12 in two's complement.
  const int width = static_cast<const arrow::FixedWidthType&>(*type).byte_width();
  auto buffer = arrow::AllocateBuffer(width).ValueOrDie();
  std::memcpy(buffer->mutable_data(), unscaled.data(), static_cast<size_t>(width));
  // The validity buffer is null, so the one cell is non-null; length 1, offset 0.
  return arrow::MakeArray(arrow::ArrayData::Make(type, 1, {nullptr, std::move(buffer)}));
}

// Splits a signed 128-bit value into four 64-bit words, low first, and fills the top two words
// with copies of the sign. For example, -1 gives four all-ones words and 5 gives {5, 0, 0, 0].
std::array<uint64_t, 4> words_of(__int128 value) {
  const auto low = static_cast<uint64_t>(value);
  // The shift is done on the unsigned value so that a negative input shifts the same defined way;
  // the high word of -12345 is then all ones.
  const auto high = static_cast<uint64_t>(static_cast<unsigned __int128>(value) >> 64);
  const uint64_t sign = value < 0 ? ~uint64_t{0} : 0;
  return {low, high, sign, sign};
}

// The unscaled integer goes straight into the buffer, so precision and scale are read only by
// rendering. A negative scale appends zeros: 123 at scale -2 gives 12300, and 0 gives 000. A scale
// equal to the precision gives a leading "0.", as 999 at (3, 3) gives 0.999.
TEST(CellRenderTest, DecimalsPlaceThePointByScale) {
  // The 128-bit extremes have 39 digits, one more than precision 38, so they exercise the cut. The
  // minimum, -170141183460469231731687303715884105728, keeps its first 38 digits and its sign.
  constexpr __int128 kInt128Max = std::numeric_limits<__int128>::max();
  constexpr __int128 kInt128Min = std::numeric_limits<__int128>::min();
  const struct {
    std::shared_ptr<arrow::DataType> type;
    std::array<uint64_t, 4> unscaled;
    const char* text;
  } cases[] = {
      {arrow::decimal128(7, 2), words_of(-12345), "-123.45"},
      {arrow::decimal128(5, 2), words_of(-5), "-0.05"},
      {arrow::decimal32(3, 2), words_of(-12), "-0.12"},
      {arrow::decimal64(3, 3), words_of(999), "0.999"},
      {arrow::decimal128(4, 2), words_of(0), "0.00"},
      {arrow::decimal128(5, -2), words_of(123), "12300"},
      {arrow::decimal128(3, -2), words_of(0), "000"},
      {arrow::decimal256(76, 2), words_of(-1), "-0.01"},
      // Whole chunks of 19 digits, and a chunk of zeros inside the number.
      {arrow::decimal256(76, 0), words_of(10'000'000'000'000'000'000ULL), "10000000000000000000"},
      {arrow::decimal256(76, 0),
       {0xb9f5610000000000, 0x6329f1c35ca4bfab, 0x1d, 0},
       "10000000000000000000000000000000000000000"},
      // Digits beyond the precision are cut, the sign kept.
      {arrow::decimal32(9, 0), words_of(std::numeric_limits<int32_t>::min()), "-214748364"},
      {arrow::decimal64(18, 0), words_of(std::numeric_limits<int64_t>::min()),
       "-922337203685477580"},
      {arrow::decimal128(38, 0), words_of(kInt128Min), "-17014118346046923173168730371588410572"},
      {arrow::decimal128(38, 38), words_of(kInt128Max), "0.17014118346046923173168730371588410572"},
      {arrow::decimal256(76, 0),
       {0, 0, 0, uint64_t{1} << 63},
       "-5789604461865809771178549250434395392663499233282028201972879200395656481996"},
  };
  // Each case goes through decimal_of and cell_text with no target, so only the stored bytes and
  // the type's scale decide the text.
  for (const auto& [type, unscaled, text] : cases) {
    EXPECT_EQ(cell_text(decimal_of(type, unscaled)), text) << "for " << type->ToString();
  }
}

// render_target gives Float64 only when the two sides are floats of different widths. The same
// width, or a side that is not a float (Int64, a decimal), gives null, meaning no cast.
TEST(CellRenderTest, FloatsOfTwoWidthsMeetAtFloat64) {
  const auto f16 = arrow::float16();
  const auto f32 = arrow::float32();
  const auto f64 = arrow::float64();
  EXPECT_EQ(render_target(*f32, *f64), f64);
  EXPECT_EQ(render_target(*f64, *f16), f64);
  EXPECT_EQ(render_target(*f16, *f32), f64);
  EXPECT_EQ(render_target(*f32, *f32), nullptr);
  EXPECT_EQ(render_target(*f64, *arrow::int64()), nullptr);
  EXPECT_EQ(render_target(*arrow::decimal128(5, 2), *f64), nullptr);

  // Float32 0.1 is not the Float64 0.1, and a Float16 1 shows as a double.
  const auto target = render_target(*f32, *f64);
  // Widened to Float64, the Float32 nearest to 0.1 shows its exact double digits, not the shortest
  // Float32 text "0.1".
  EXPECT_EQ(cell_text(array_of(f32, "[0.1]"), 0, target), "0.10000000149011612");
  EXPECT_EQ(cell_text(array_of(f64, "[0.1]"), 0, target), "0.1");
  // Through the target, a Float16 1 takes the Float64 layout, with the ".0" that its own layout
  // omits.
  EXPECT_EQ(cell_text(array_of(f16, "[1.0]"), 0, target), "1.0");
}

// The slice of [1, null, 3, 4] from 1 is [null, 3, 4], so rows 1 and 2 must read 3 and 4.
// Rendering has to add the array's offset to the row.
TEST(CellRenderTest, RendersTheRequestedRowOfASlicedArray) {
  const auto values = array_of(arrow::int32(), "[1, null, 3, 4]")->Slice(1);
  EXPECT_EQ(cell_text(values, 1), "3");
  EXPECT_EQ(cell_text(values, 2), "4");
  // Slicing from 1 for 2 leaves ["bc", null]; row 0 must use the string offsets of the sliced
  // position.
  const auto strings = array_of(arrow::utf8(), R"(["a", "bc", null, "d"])")->Slice(1, 2);
  EXPECT_EQ(cell_text(strings, 0), "bc");
}

// Each stored value lies outside what the type can show as text: a day count beyond the calendar,
// a time of day of 86400 s or below zero, or a timestamp too large. Each message names the value
// and the type.
TEST(CellRenderTest, CalendarValuesWithoutTextFailNamingValueAndType) {
  const JsonCase cases[] = {
      {arrow::date32(), "[-2147483648]",
       "Cast error: Failed to convert -2147483648 to temporal for Date32"},
      {arrow::date32(), "[2147483647]",
       "Cast error: Failed to convert 2147483647 to temporal for Date32"},
      {arrow::date64(), "[9223372036854775807]",
       "Cast error: Failed to convert 9223372036854775807 to temporal for Date64"},
      {arrow::time32(TimeUnit::SECOND), "[86400]",
       "Cast error: Failed to convert 86400 to temporal for Time32(s)"},
      {arrow::time32(TimeUnit::MILLI), "[-1]",
       "Cast error: Failed to convert -1 to temporal for Time32(ms)"},
      {arrow::time64(TimeUnit::MICRO), "[86400000000]",
       "Cast error: Failed to convert 86400000000 to temporal for Time64(µs)"},
      {arrow::time64(TimeUnit::NANO), "[-9223372036854775808]",
       "Cast error: Failed to convert -9223372036854775808 to temporal for Time64(ns)"},
      {arrow::timestamp(TimeUnit::SECOND), "[4611686018427387904]",
       "Cast error: Failed to convert 4611686018427387904 to datetime for Timestamp(s)"},
      {arrow::timestamp(TimeUnit::MICRO), "[-9223372036854775808]",
       "Cast error: Failed to convert -9223372036854775808 to datetime for Timestamp(µs)"},
      // The zone was dropped by the preparation, and the type named is the
      // prepared one.
      {arrow::timestamp(TimeUnit::MILLI, "UTC"), "[9223372036854775807]",
       "Cast error: Failed to convert 9223372036854775807 to datetime for Timestamp(ms)"},
  };
  for (const auto& [type, json, message] : cases) {
    // The bad value sits behind a good one in a slice, so the stored value is
    // read at the slice's offset.
    const auto array = array_of(type, std::string("[0, ") + (json + 1))->Slice(1);
    auto prepared = prepare_render(array, nullptr);
    ASSERT_TRUE(prepared.ok());
    const SideRenderer renderer = renderer_of(prepared.value().array);
    // Preset to check that a failed render leaves the output untouched, not partly written.
    std::string out = "kept";
    const auto status = renderer.render(0, "when", out);
    ASSERT_FALSE(status.ok()) << "for " << type->ToString() << " " << json;
    // The error must be the Render alternative and carry the column name given to render, here
    // "when".
    const auto* error = std::get_if<Render>(&status.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->column, "when");
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(out, "kept");
  }
}

// List, struct and null arrays have no cell layout. Making a renderer for them fails as a Read
// error whose message contains type_text of the declared type.
TEST(CellRenderTest, TypesWithoutLayoutAreReadErrorsNamingTheType) {
  const std::shared_ptr<arrow::Array> arrays[] = {
      array_of(arrow::list(arrow::int64()), "[[1]]"),
      array_of(arrow::struct_({arrow::field("a", arrow::int64())}), R"([{"a": 1}])"),
      array_of(arrow::null(), "[null]"),
  };
  for (const auto& array : arrays) {
    auto renderer = SideRenderer::make(array);
    ASSERT_FALSE(renderer.ok()) << "for " << array->type()->ToString();
    const auto* error = std::get_if<Read>(&renderer.error());
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find(type_text(*array->type())), std::string::npos) << error->message;
  }
}

TEST(CellRenderTest, AFailedCastIsAReadErrorWithArrowsText) {
  // Casting Float64 1.5 to Int32 is expected to fail in preparation. The error is a Read
  // alternative that keeps Arrow's message, which contains the value.
  auto prepared = prepare_render(array_of(arrow::float64(), "[1.5]"), arrow::int32());
  ASSERT_FALSE(prepared.ok());
  const auto* error = std::get_if<Read>(&prepared.error());
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->message.find("1.5"), std::string::npos) << error->message;
}

// Only a ValueChanged cell is refused when both renderings are equal. Two absent values count as
// equal. An empty string and an absent value do not. TypeChanged with equal texts passes, as do
// the two null transitions.
TEST(CellRenderTest, OnlyValueChangesMustRenderDifferently) {
  const std::optional<std::string> none;
  const std::optional<std::string> a = "a";
  const std::optional<std::string> b = "b";
  const std::optional<std::string> empty = "";
  const struct {
    CellChange change;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    bool refused;
  } cases[] = {
      {CellChange::ValueChanged, a, a, true},      {CellChange::ValueChanged, none, none, true},
      {CellChange::ValueChanged, a, b, false},     {CellChange::ValueChanged, empty, none, false},
      {CellChange::TypeChanged, a, a, false},      {CellChange::BecameNull, a, none, false},
      {CellChange::BecameNonNull, none, a, false},
  };
  for (const auto& [change, old_value, new_value, refused] : cases) {
    const auto status = check_distinct_renderings(change, old_value, new_value, "v");
    EXPECT_EQ(status.ok(), !refused)
        << "for " << change_text(change) << " " << old_value.value_or("<none>") << " / "
        << new_value.value_or("<none>");
    if (refused) {
      // std::get throws if the error holds another alternative, which fails the test; the refused
      // column must be the "v" passed in.
      EXPECT_EQ(std::get<IdenticalRendering>(status.error()).column, "v");
    }
  }
}

}  // namespace
}  // namespace tavrin::tables
