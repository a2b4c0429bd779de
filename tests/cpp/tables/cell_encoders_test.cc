// The bytes each kind of cell is fed as, pinned against the canonical encoding
// written out by hand; the native-width shortcuts for decimals against the
// 256-bit rule; and cells read at an offset into their buffers.
#include "tables/cell_encoders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arrow/api.h"
#include "arrow/util/decimal.h"
#include "arrow/util/float16.h"
#include "batches_input.h"
#include "tables/row_hash.h"

namespace tavrin::tables {
namespace {

// A fixed key makes fingerprints reproducible; expected bytes and cells are hashed with this same
// hasher, so only the encodings are compared.
const RowHasher kHasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);

using testing::array_of;

// `value` as a two's-complement little-endian integer of `width` bytes.
std::string le(__int128 value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) {
    // Bytes beyond the 16 that __int128 holds are filled with the sign, so le(-1, 32) is 32 bytes
    // of 0xFF; for width 4, le(-2, 4) is FE FF FF FF.
    bytes.push_back(static_cast<char>(i < 16 ? static_cast<uint8_t>(value >> (8 * i))
                                             : (value < 0 ? 0xFF : 0x00)));
  }
  return bytes;
}

std::string tag(uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

// A tag, then the byte length, then the bytes.
std::string sized(uint8_t kind, const std::string& bytes) {
  // The length is always 8 bytes: sized(0x05, "ab") is 05, then 02 and seven zero bytes, then the
  // two letters.
  return tag(kind) + le(static_cast<__int128>(bytes.size()), 8) + bytes;
}

// The cell fingerprint of exactly these encoded bytes.
Fingerprint fingerprint_of_bytes(const std::string& encoded) {
  // The expected bytes are hashed in the Cell domain, so equality with cell_hash shows the encoder
  // fed exactly these bytes.
  SipHasher128 hasher = kHasher.start(FingerprintDomain::Cell);
  hasher.update(encoded);
  return fingerprint_of(hasher.finish());
}

struct EncodingCase {
  std::shared_ptr<arrow::DataType> type;
  std::string json;  // one cell
  std::string encoded;
};

TEST(CellEncoderTest, FeedsEachKindOfCellAsItsCanonicalBytes) {
  using arrow::TimeUnit;
  // Nanoseconds per second: second-unit timestamps and durations are expected scaled by it, and
  // int64 max times it exceeds 64 bits, hence the __int128 expected value.
  const int64_t second = 1'000'000'000;
  // A multi-byte UTF-8 sequence, so the length prefix must count bytes rather than characters.
  const std::string text = "h\xC3\xA9llo";
  // The expected bytes show the rules: integers, booleans and integral floats share tag 0x01 with
  // a 16-byte integer (3.0 gives 3, -0.0 gives 0); other floats and NaN take tag 0x02 and their 8
  // double bytes; decimals drop trailing zeros into the scale ("1.50" gives 15, scale 1; "-100"
  // gives -1, scale -2; zero gives scale 0); timestamps and times become nanoseconds; date64 whole
  // days become days under sub-tag 0x00, others stay milliseconds under 0x01.
  const std::vector<EncodingCase> cases{
      {arrow::null(), "[null]", tag(0x00)},
      {arrow::int64(), "[null]", tag(0x00)},
      {arrow::boolean(), "[true]", tag(0x01) + le(1, 16)},
      {arrow::int8(), "[-2]", tag(0x01) + le(-2, 16)},
      {arrow::int32(), "[-2147483648]", tag(0x01) + le(-2147483648LL, 16)},
      {arrow::uint32(), "[4294967295]", tag(0x01) + le(4294967295LL, 16)},
      {arrow::uint64(), "[18446744073709551615]",
       tag(0x01) + le(std::numeric_limits<uint64_t>::max(), 16)},
      {arrow::int64(), "[-9223372036854775808]",
       tag(0x01) + le(std::numeric_limits<int64_t>::min(), 16)},
      {arrow::float32(), "[3.0]", tag(0x01) + le(3, 16)},
      {arrow::float64(), "[-0.0]", tag(0x01) + le(0, 16)},
      {arrow::float64(), "[-9007199254740992.0]", tag(0x01) + le(-9007199254740992LL, 16)},
      {arrow::float64(), "[2.5]", tag(0x02) + le(std::bit_cast<int64_t>(2.5), 8)},
      {arrow::float64(), "[1e300]", tag(0x02) + le(std::bit_cast<int64_t>(1e300), 8)},
      {arrow::float64(), "[NaN]", tag(0x02) + le(0x7FF8000000000000LL, 8)},
      {arrow::decimal128(10, 2), R"(["1.50"])", tag(0x03) + le(15, 32) + le(1, 4)},
      {arrow::decimal64(10, 0), R"(["-100"])", tag(0x03) + le(-1, 32) + le(-2, 4)},
      {arrow::decimal32(5, 3), R"(["0.000"])", tag(0x03) + le(0, 32) + le(0, 4)},
      {arrow::utf8(), "[\"" + text + "\"]", sized(0x04, text)},
      {arrow::large_utf8(), R"([""])", sized(0x04, "")},
      {arrow::utf8_view(), R"(["a string past the inline twelve"])",
       sized(0x04, "a string past the inline twelve")},
      {arrow::binary(), R"(["ab"])", sized(0x05, "ab")},
      {arrow::large_binary(), R"(["abcdefghi"])", sized(0x05, "abcdefghi")},
      {arrow::binary_view(), R"(["ab"])", sized(0x05, "ab")},
      {arrow::fixed_size_binary(3), R"(["abc"])", sized(0x05, "abc")},
      {arrow::timestamp(TimeUnit::MILLI, "UTC"), "[1]", tag(0x06) + tag(0x01) + le(1'000'000, 16)},
      {arrow::timestamp(TimeUnit::SECOND), "[-1]", tag(0x06) + tag(0x00) + le(-second, 16)},
      {arrow::timestamp(TimeUnit::SECOND), "[9223372036854775807]",
       tag(0x06) + tag(0x00) + le(__int128{std::numeric_limits<int64_t>::max()} * second, 16)},
      {arrow::date32(), "[-1]", tag(0x07) + tag(0x00) + le(-1, 8)},
      {arrow::date64(), "[-86400000]", tag(0x07) + tag(0x00) + le(-1, 8)},
      {arrow::date64(), "[5]", tag(0x07) + tag(0x01) + le(5, 8)},
      {arrow::time32(TimeUnit::MILLI), "[5]", tag(0x08) + le(5'000'000, 16)},
      {arrow::time64(TimeUnit::MICRO), "[7]", tag(0x08) + le(7'000, 16)},
      {arrow::duration(TimeUnit::SECOND), "[-3]", tag(0x09) + le(-3 * second, 16)},
      {arrow::duration(TimeUnit::NANO), "[-3]", tag(0x09) + le(-3, 16)},
      {arrow::month_interval(), "[-14]", tag(0x0A) + tag(0x00) + le(-14, 4)},
      {arrow::day_time_interval(), "[[2, -5]]", tag(0x0A) + tag(0x01) + le(2, 4) + le(-5, 4)},
      {arrow::month_day_nano_interval(), "[[1, 2, -3]]",
       tag(0x0A) + tag(0x02) + le(1, 4) + le(2, 4) + le(-3, 8)},
  };
  // Each case is a one-cell array, so row 0 is its cell.
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(cell_hash(kHasher, *array_of(c.type, c.json), 0), fingerprint_of_bytes(c.encoded))
        << c.type->ToString() << " " << c.json;
  }

  // Half floats follow the wider floats' split: 1.5 is not integral and is fed as the double bits
  // of 1.5 under tag 0x02, while -4.0 is integral and fed as the integer -4 under tag 0x01.
  arrow::HalfFloatBuilder half_floats;
  ASSERT_TRUE(half_floats.Append(arrow::util::Float16(1.5).bits()).ok());
  ASSERT_TRUE(half_floats.Append(arrow::util::Float16(-4.0).bits()).ok());
  const auto halves = *half_floats.Finish();
  EXPECT_EQ(cell_hash(kHasher, *halves, 0),
            fingerprint_of_bytes(tag(0x02) + le(std::bit_cast<int64_t>(1.5), 8)));
  EXPECT_EQ(cell_hash(kHasher, *halves, 1), fingerprint_of_bytes(tag(0x01) + le(-4, 16)));
}

// The decimal rule worked in 256-bit arithmetic throughout: the encoding the
// native-width shortcuts must reproduce.
std::string decimal_by_the_rule(arrow::BasicDecimal256 value, int32_t scale) {
  const arrow::BasicDecimal256 zero;
  // Zero always encodes with scale 0, whatever scale it was declared with.
  if (value == zero) scale = 0;
  // Strips one factor of ten per pass while the division is exact, lowering the scale each time:
  // 1500 at scale 2 becomes 15 at scale 0, and -100 at scale 0 becomes -1 at scale -2.
  while (value != zero) {
    arrow::BasicDecimal256 quotient;
    arrow::BasicDecimal256 remainder;
    if (value.Divide(arrow::BasicDecimal256(10), &quotient, &remainder) !=
            arrow::DecimalStatus::kSuccess ||
        remainder != zero) {
      // A failed division also ends the loop, leaving the value and scale as they stand.
      break;
    }
    value = quotient;
    --scale;
  }
  std::string encoded = tag(0x03);
  // The value goes out as four 8-byte words, low word first, the same 32 bytes as le(value, 32) in
  // the first test.
  for (const uint64_t word : value.little_endian_array()) {
    encoded += le(static_cast<__int128>(word), 8);
  }
  return encoded + le(scale, 4);
}

using Words = std::array<uint64_t, 4>;

// Whether the 256-bit value is the sign extension of its low `bits` bits.
bool fits_in(const Words& words, int bits) {
  const int low_words = bits / 64;
  if (bits == 32) {
    const auto low = static_cast<int64_t>(words[0]);
    if (low != static_cast<int32_t>(low)) return false;
  }
  // For 32 and 64 bits the upper three words must repeat word 0's sign, and for 128 bits words 2
  // and 3 must repeat word 1's; 256 bits always fits. {top, max, max, max} (-2^63) fits 64 bits
  // but fails the int32 check for 32.
  const uint64_t sign = static_cast<int64_t>(words[std::max(low_words, 1) - 1]) < 0 ? ~0ULL : 0;
  for (int i = std::max(low_words, 1); i < 4; ++i) {
    if (words[static_cast<size_t>(i)] != sign) return false;
  }
  return true;
}

// A one-cell decimal array of the given width holding `words`, which must fit.
std::shared_ptr<arrow::Array> decimal_cell(int bits, const Words& words, int32_t scale) {
  // Each width uses its largest precision (9, 18, 38, 76) so any value that fits is accepted at
  // any of the test's scales.
  const auto low = static_cast<int64_t>(words[0]);
  std::shared_ptr<arrow::Array> array;
  switch (bits) {
    case 32: {
      arrow::Decimal32Builder builder(arrow::decimal32(9, scale));
      EXPECT_TRUE(builder.Append(arrow::Decimal32(static_cast<int32_t>(low))).ok());
      array = *builder.Finish();
      break;
    }
    case 64: {
      arrow::Decimal64Builder builder(arrow::decimal64(18, scale));
      EXPECT_TRUE(builder.Append(arrow::Decimal64(low)).ok());
      array = *builder.Finish();
      break;
    }
    case 128: {
      arrow::Decimal128Builder builder(arrow::decimal128(38, scale));
      // Decimal128 takes the high word as signed and the low word as unsigned.
      EXPECT_TRUE(builder.Append(arrow::Decimal128(static_cast<int64_t>(words[1]), words[0])).ok());
      array = *builder.Finish();
      break;
    }
    default: {
      arrow::Decimal256Builder builder(arrow::decimal256(76, scale));
      EXPECT_TRUE(
          builder.Append(arrow::Decimal256(arrow::BasicDecimal256::LittleEndianArray, words)).ok());
      array = *builder.Finish();
      break;
    }
  }
  return array;
}

TEST(CellEncoderTest, DecimalsOfEveryWidthNormaliseAsThe256BitRuleDoes) {
  // Values of every size class, many with long runs of trailing zeros, and
  // the extremes of each width.
  std::vector<Words> values;
  for (const std::string digits :
       {"0",
        "1",
        "7",
        "10",
        "150",
        "1000000",
        "123456789",
        "2147483647",
        "2147483648",
        "999999999999999999",
        "1000000000000000000",
        "9223372036854775807",
        "9223372036854775808",
        "9223372036854775810",
        "18446744073709551616",
        "184467440737095516160",
        "100000000000000000000000000000000000000",
        "170141183460469231731687303715884105727",
        "170141183460469231731687303715884105728",
        "1701411834604692317316873037158841057280",
        "123450000000000000000000000000000000000000",
        "10000000000000000000000000000000000000000000000000000000000000000000000000000",
        "9999999999999999999999999999999999999999999999999999999999999999999999999999"}) {
    // Every magnitude is tried with both signs.
    for (const std::string sign : {"", "-"}) {
      const auto parsed = arrow::Decimal256::FromString(sign + digits);
      ASSERT_TRUE(parsed.ok()) << digits;
      values.push_back(parsed->little_endian_array());
    }
  }
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t top = uint64_t{1} << 63;
  // Extremes beyond what the decimal strings reach are written as raw little-endian words.
  values.push_back({max, max, max, max >> 1});  // 2^255 - 1
  values.push_back({0, 0, 0, top});             // -2^255
  values.push_back({0, 0, 0, top >> 3});        // a power of two, no factor of five
  values.push_back({max, max >> 1, 0, 0});      // 2^127 - 1
  values.push_back({0, top, max, max});         // -2^127
  values.push_back({0, 0, 1, 0});               // 2^128
  values.push_back({top, max, max, max});       // -2^63
  // The int32 minimum sign-extended to 256 bits, the most negative value a decimal32 cell can
  // hold.
  values.push_back({static_cast<uint64_t>(-2147483648LL), max, max, max});

  for (const Words& words : values) {
    for (const int bits : {32, 64, 128, 256}) {
      // A value runs only at widths that can hold it, so small values cover all four shortcuts and
      // the 256-bit extremes only the widest.
      if (!fits_in(words, bits)) continue;
      // Negative and large scales are included because stripping zeros lowers the scale by one
      // each time and may take it below zero.
      for (const int32_t scale : {0, 4, 38, -3}) {
        const auto array = decimal_cell(bits, words, scale);
        // The reference value is rebuilt from the same words, so the rule sees the value
        // independent of the array's width.
        const arrow::BasicDecimal256 value(arrow::BasicDecimal256::LittleEndianArray, words);
        EXPECT_EQ(cell_hash(kHasher, *array, 0),
                  fingerprint_of_bytes(decimal_by_the_rule(value, scale)))
            << array->type()->ToString() << " " << arrow::Decimal256(value).ToIntegerString();
      }
    }
  }
}

TEST(CellEncoderTest, ReadsCellsAtTheirOffsetInSlicedArrays) {
  using arrow::TimeUnit;
  struct SliceCase {
    std::shared_ptr<arrow::DataType> type;
    std::string json;
  };
  // Each column has nulls at rows 1 and 6, and the view types include a string over twelve bytes,
  // which Arrow stores out of line rather than inline.
  const std::vector<SliceCase> cases{
      {arrow::boolean(), "[true, null, false, true, true, false, null, true, false, true]"},
      {arrow::int16(), "[1, null, -3, 4, 5, -6, null, 8, 9, 10]"},
      {arrow::uint64(), "[1, null, 18446744073709551615, 4, 5, 6, null, 8, 9, 10]"},
      {arrow::float64(), "[1.5, null, -3, 4e300, NaN, -0.0, null, 8, 9.25, 10]"},
      {arrow::decimal128(38, 2),
       R"(["1.00", null, "-3.10", "4.00", "5.55", "-6.00", null, "8.00", "9.00", "0.00"])"},
      {arrow::decimal256(76, 1),
       R"(["1.0", null, "-3.1", "4.0", "5.5", "-6.0", null, "8.0", "9.0", "0.0"])"},
      {arrow::utf8(), R"(["a", null, "", "dddd", "eeeee", "f", null, "hhhhhhhhhhhhh", "i", "j"])"},
      {arrow::large_binary(), R"(["a", null, "", "dddd", "e", "f", null, "h", "i", "j"])"},
      {arrow::utf8_view(),
       R"(["a", null, "", "a string longer than twelve", "e", "f", null, "h", "i", "j"])"},
      {arrow::fixed_size_binary(2),
       R"(["aa", null, "cc", "dd", "ee", "ff", null, "hh", "ii", "jj"])"},
      {arrow::timestamp(TimeUnit::MICRO, "UTC"), "[1, null, -3, 4, 5, -6, null, 8, 9, 10]"},
      {arrow::date64(), "[86400000, null, 3, 4, 5, 6, null, 8, 9, 10]"},
      {arrow::month_day_nano_interval(),
       "[[1, 1, 1], null, [3, 3, 3], [4, 4, 4], [5, 5, 5], [6, 6, 6], null, [8, 8, 8], [9, 9, 9], "
       "[10, 10, 10]]"},
  };
  for (const SliceCase& c : cases) {
    const auto whole = array_of(c.type, c.json);
    // None of these offsets is a multiple of eight, so validity and boolean bits of the slice
    // start inside a byte.
    for (const int64_t offset : {1, 3, 7}) {
      const auto slice = whole->Slice(offset);
      for (int64_t row = 0; row < slice->length(); ++row) {
        // Row r of a slice must hash as row offset + r of the whole array, null cells included.
        EXPECT_EQ(cell_hash(kHasher, *slice, row), cell_hash(kHasher, *whole, offset + row))
            << c.type->ToString() << " offset " << offset << " row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::tables
