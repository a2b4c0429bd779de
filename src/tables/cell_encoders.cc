/*
 * Feeds each cell of an Arrow column into one SipHasher128 per row, as a kind tag followed by a
 * canonical encoding. Equal values stored in different types then hash alike. CellEncoder::of
 * picks a feed function by type and captures the column's buffers, offset, and type parameters in
 * a Column. feed_run walks a run of rows, feeding the null tag for invalid cells. Numbers are
 * normalised: integral doubles as integers, decimals with their trailing zeros moved into the
 * scale, times, durations and timestamps scaled to nanoseconds, and Date64 midnights as days.
 */
#include "tables/cell_encoders.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "arrow/array.h"
#include "arrow/type.h"
#include "arrow/util/bit_util.h"
#include "arrow/util/decimal.h"
#include "arrow/util/float16.h"
#include "core/invariant.h"

namespace tavrin::tables {
namespace {

// Buffers are read in place as the machine's integers, which are then fed as
// the little-endian integers the encoding lays out.
static_assert(std::endian::native == std::endian::little);

using Column = CellEncoder::Column;

// The tags that start each kind of encoding.
constexpr uint8_t kNull = 0x00;
// Distinct tags keep the same bytes apart when they come from different kinds. For example, a text
// and a binary cell with equal bytes hash differently.
constexpr uint8_t kInteger = 0x01;
constexpr uint8_t kFloat = 0x02;
constexpr uint8_t kDecimal = 0x03;
constexpr uint8_t kText = 0x04;
constexpr uint8_t kBytes = 0x05;
constexpr uint8_t kTimestamp = 0x06;
constexpr uint8_t kDate = 0x07;
constexpr uint8_t kTimeOfDay = 0x08;
constexpr uint8_t kDuration = 0x09;
constexpr uint8_t kInterval = 0x0A;

// A tag and the byte after it, fed as one.
constexpr uint16_t tag_pair(uint8_t tag, uint8_t next) {
  // Fed as a little-endian u16, the tag is the first byte. Example: tag_pair(kDate, 0x01) is
  // 0x0107, fed as the bytes 07 01.
  return static_cast<uint16_t>(tag | next << 8);
}

template <typename T>
T value_at(const Column& column, int64_t at) {
  // The value is read in units of T at index at, through memcpy, so the buffer's alignment does
  // not matter.
  T value;
  std::memcpy(&value, column.values + at * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return value;
}

// An arithmetic shift: -5 gives all ones, and 7 gives 0. It serves as the high word of a
// sign-extended value.
uint64_t sign_word(int64_t value) { return static_cast<uint64_t>(value >> 63); }

// The low word is fed first, then the high word.
void feed_i128(SipHasher128& hasher, __int128 value) {
  hasher.update_u64(static_cast<uint64_t>(value));
  hasher.update_u64(static_cast<uint64_t>(value >> 64));
}

// Every integer is fed as a 128-bit two's complement pair of low word and sign word. This lets
// signed and unsigned columns share one encoding. Example: -1 feeds FF..FF, FF..FF, while the
// uint64 maximum feeds FF..FF, 0.
void feed_integer(SipHasher128& hasher, int64_t value) {
  hasher.update_byte(kInteger);
  hasher.update_u64(static_cast<uint64_t>(value));
  hasher.update_u64(sign_word(value));
}

void feed_double(SipHasher128& hasher, double x) {
  // An integral value within ±2^53 is fed as an integer, so 3.0 hashes like the integer 3. 2.5,
  // infinities and larger magnitudes take the float path.
  if (!std::isnan(x) && std::fabs(x) <= 0x1p53 && std::trunc(x) == x) {
    feed_integer(hasher, static_cast<int64_t>(x));  // -0.0 becomes 0
    return;
  }
  hasher.update_byte(kFloat);
  // Every NaN is fed as one bit pattern, so all NaNs hash alike.
  hasher.update_u64(std::isnan(x) ? 0x7FF8000000000000ULL : std::bit_cast<uint64_t>(x));
}

void feed_bytes(SipHasher128& hasher, uint8_t tag, std::string_view bytes) {
  hasher.update_byte(tag);
  // The length goes before the bytes, so the boundary between cells fed one after another into the
  // same hasher stays fixed.
  hasher.update_u64(bytes.size());
  hasher.update(bytes);
}

// Decimals are fed as their unscaled value with its trailing decimal zeros
// moved into the scale, so that 1.50 and 1.5 encode alike, and zero as
// (0, 0). The value is normalised in the narrowest native integer it fits,
// each width handing over to the next narrower once it fits there.

void feed_normal_decimal(SipHasher128& hasher, const uint64_t (&words)[4], int32_t scale) {
  // Always four words and a 32-bit scale, whatever width the value came from. Example: 1.50 is
  // (150, 2), normalised to (15, 1), the same as 1.5.
  hasher.update_byte(kDecimal);
  for (const uint64_t word : words) hasher.update_u64(word);
  hasher.update_u32(static_cast<uint32_t>(scale));
}

void feed_decimal(SipHasher128& hasher, int64_t value, int32_t scale) {
  // Zero is special-cased because 0 % 10 == 0 would never end the loop. Its scale becomes 0, so
  // 0.00 and 0 match.
  if (value == 0) {
    scale = 0;
  } else {
    while (value % 10 == 0) {
      value /= 10;
      --scale;
    }
  }
  // The four words are the value sign-extended to 256 bits.
  const uint64_t sign = sign_word(value);
  feed_normal_decimal(hasher, {static_cast<uint64_t>(value), sign, sign, sign}, scale);
}

bool fits_in_64_bits(__int128 value) { return value == static_cast<int64_t>(value); }

void feed_decimal(SipHasher128& hasher, __int128 value, int32_t scale) {
  // Beyond 64 bits the value is not zero; an odd value has no trailing zero,
  // which spares most values the slow 128-bit division.
  while (!fits_in_64_bits(value)) {
    // The odd check runs first, so most values skip the 128-bit modulo, since an odd value can't
    // end in a decimal zero.
    if ((value & 1) != 0 || value % 10 != 0) {
      const uint64_t sign = sign_word(static_cast<int64_t>(value >> 64));
      feed_normal_decimal(
          hasher, {static_cast<uint64_t>(value), static_cast<uint64_t>(value >> 64), sign, sign},
          scale);
      return;
    }
    value /= 10;
    --scale;
  }
  // Once the value fits in 64 bits, the faster 64-bit path finishes the normalisation.
  feed_decimal(hasher, static_cast<int64_t>(value), scale);
}

__int128 as_int128(uint64_t low, uint64_t high) {
  return static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low);
}

// A value fits in 128 bits when its two upper words are the sign extension of word 1.
bool fits_in_128_bits(const arrow::BasicDecimal256& value) {
  const auto words = value.little_endian_array();
  const uint64_t sign = sign_word(static_cast<int64_t>(words[1]));
  return words[2] == sign && words[3] == sign;
}

void feed_decimal(SipHasher128& hasher, arrow::BasicDecimal256 value, int32_t scale) {
  const arrow::BasicDecimal256 ten(10);
  while (!fits_in_128_bits(value)) {
    arrow::BasicDecimal256 quotient;
    arrow::BasicDecimal256 remainder;
    // A failed division or a nonzero remainder stops normalisation, and all four words are fed as
    // they stand.
    if (value.Divide(ten, &quotient, &remainder) != arrow::DecimalStatus::kSuccess ||
        remainder != arrow::BasicDecimal256()) {
      const auto words = value.little_endian_array();
      feed_normal_decimal(hasher, {words[0], words[1], words[2], words[3]}, scale);
      return;
    }
    value = quotient;
    --scale;
  }
  const auto words = value.little_endian_array();
  // Once the value fits, the 128-bit path continues the normalisation.
  feed_decimal(hasher, as_int128(words[0], words[1]), scale);
}

// One cell of each kind, at position `at` of its column's buffers.

void boolean_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // true hashes exactly like the integer 1, and false like 0.
  feed_integer(hasher, arrow::bit_util::GetBit(column.values, at) ? 1 : 0);
}

template <typename T>
void integer_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // uint64 values may exceed int64, so the value is fed with a zero high word. This matches
  // feed_integer for non-negative values.
  if constexpr (std::is_same_v<T, uint64_t>) {
    hasher.update_byte(kInteger);
    hasher.update_u64(value_at<uint64_t>(column, at));
    hasher.update_u64(0);
  } else {
    // All narrower widths and int64 fit int64 exactly.
    feed_integer(hasher, static_cast<int64_t>(value_at<T>(column, at)));
  }
}

void half_float_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Widened to double, a half float shares feed_double's integral and NaN rules.
  feed_double(hasher, arrow::util::Float16::FromBits(value_at<uint16_t>(column, at)).ToDouble());
}

template <typename T>
void float_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  feed_double(hasher, value_at<T>(column, at));
}

template <typename T>
void narrow_decimal_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // The scale comes from the column type and is set in CellEncoder::of.
  feed_decimal(hasher, static_cast<int64_t>(value_at<T>(column, at)), column.scale);
}

void decimal128_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Each Decimal128 cell is two uint64 words, so cell at is read from indices 2*at and 2*at+1.
  const uint64_t low = value_at<uint64_t>(column, 2 * at);
  const uint64_t high = value_at<uint64_t>(column, 2 * at + 1);
  // A high word equal to the sign of the low word means the value fits in int64, so the 128-bit
  // loop is skipped.
  if (high == sign_word(static_cast<int64_t>(low))) {
    feed_decimal(hasher, static_cast<int64_t>(low), column.scale);
  } else {
    feed_decimal(hasher, as_int128(low, high), column.scale);
  }
}

void decimal256_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  arrow::BasicDecimal256::WordArray words;
  // Each Decimal256 cell occupies 32 bytes.
  std::memcpy(words.data(), column.values + at * 32, 32);
  feed_decimal(hasher, arrow::BasicDecimal256(arrow::BasicDecimal256::LittleEndianArray, words),
               column.scale);
}

template <uint8_t Tag, typename Offset>
void variable_bytes_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Cell at spans offsets[at] to offsets[at+1] of the data buffer. Offsets read from buffer 1 are
  // applied to buffer 2.
  const Offset begin = value_at<Offset>(column, at);
  const Offset end = value_at<Offset>(column, at + 1);
  feed_bytes(hasher, Tag,
             std::string_view(reinterpret_cast<const char*>(column.data) + begin,
                              static_cast<size_t>(end - begin)));
}

template <uint8_t Tag>
void view_bytes_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // GetView takes an index relative to the array, so the offset that feed_run added is taken back
  // out.
  const auto& views = static_cast<const arrow::BinaryViewArray&>(*column.array);
  feed_bytes(hasher, Tag, views.GetView(at - column.offset));
}

void fixed_size_bytes_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Fixed-size cells share the kBytes tag with variable binary, so equal bytes of either layout
  // hash alike.
  feed_bytes(hasher, kBytes,
             std::string_view(reinterpret_cast<const char*>(column.values) + at * column.byte_width,
                              static_cast<size_t>(column.byte_width)));
}

template <typename T>
__int128 nanoseconds_at(const Column& column, int64_t at) {
  // Widened before multiplying, so seconds times 1e9 cannot overflow. Example: 1 at SECOND and
  // 1,000,000,000 at NANO both give 1e9.
  return static_cast<__int128>(value_at<T>(column, at)) * column.nanoseconds_per_unit;
}

void timestamp_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // The zone flag keeps zoned and unzoned timestamps apart even at the same instant.
  hasher.update_u16(tag_pair(kTimestamp, column.has_time_zone ? 0x01 : 0x00));
  feed_i128(hasher, nanoseconds_at<int64_t>(column, at));
}

void date32_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  hasher.update_u16(tag_pair(kDate, 0x00));
  // Days are widened to int64, sub-tag 0, the same form date64_cell uses for midnights.
  hasher.update_u64(static_cast<uint64_t>(int64_t{value_at<int32_t>(column, at)}));
}

void date64_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  constexpr int64_t kMillisPerDay = 86'400'000;
  const int64_t millis = value_at<int64_t>(column, at);
  // Midnight of a day is that day, as a Date32 says it.
  if (millis % kMillisPerDay == 0) {
    hasher.update_u16(tag_pair(kDate, 0x00));
    hasher.update_u64(static_cast<uint64_t>(millis / kMillisPerDay));
  } else {
    hasher.update_u16(tag_pair(kDate, 0x01));
    hasher.update_u64(static_cast<uint64_t>(millis));
  }
}

template <uint8_t Tag, typename T>
void nanoseconds_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Times of day and durations are scaled to nanoseconds, so 1 s equals 1000 ms within the same
  // tag.
  hasher.update_byte(Tag);
  feed_i128(hasher, nanoseconds_at<T>(column, at));
}

void month_interval_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  // Each interval kind has its own sub-tag (0, 1 or 2), and no kind is converted into another.
  hasher.update_u16(tag_pair(kInterval, 0x00));
  hasher.update_u32(value_at<uint32_t>(column, at));
}

void day_time_interval_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  const auto value = value_at<arrow::DayTimeIntervalType::DayMilliseconds>(column, at);
  hasher.update_u16(tag_pair(kInterval, 0x01));
  hasher.update_u32(static_cast<uint32_t>(value.days));
  hasher.update_u32(static_cast<uint32_t>(value.milliseconds));
}

void month_day_nano_interval_cell(const Column& column, SipHasher128& hasher, int64_t at) {
  const auto value = value_at<arrow::MonthDayNanoIntervalType::MonthDayNanos>(column, at);
  hasher.update_u16(tag_pair(kInterval, 0x02));
  hasher.update_u32(static_cast<uint32_t>(value.months));
  hasher.update_u32(static_cast<uint32_t>(value.days));
  hasher.update_u64(static_cast<uint64_t>(value.nanoseconds));
}

// A run of cells, the cell function inlined into the loop over rows.
template <void (*Cell)(const Column&, SipHasher128&, int64_t)>
[[gnu::flatten]] void feed_run(const Column& column, SipHasher128* hashers, int64_t first,
                               int64_t count) {
  // start adds the array offset to the buffer position. The hashers, by contrast, are indexed from
  // the first row of the run.
  const int64_t start = column.offset + first;
  // With no bitmap captured, every cell in the run is fed as valid.
  if (column.validity == nullptr) {
    for (int64_t i = 0; i < count; ++i) Cell(column, hashers[i], start + i);
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    if (arrow::bit_util::GetBit(column.validity, start + i)) {
      Cell(column, hashers[i], start + i);
    } else {
      // A null cell is the single byte kNull.
      hashers[i].update_byte(kNull);
    }
  }
}

// Used for Arrow null-type columns and for columns that CellEncoder::of finds all null.
void feed_nulls(const Column&, SipHasher128* hashers, int64_t, int64_t count) {
  for (int64_t i = 0; i < count; ++i) hashers[i].update_byte(kNull);
}

int64_t nanoseconds_per(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return 1'000'000'000;
    case arrow::TimeUnit::MILLI: return 1'000'000;
    case arrow::TimeUnit::MICRO: return 1'000;
    case arrow::TimeUnit::NANO: return 1;
  }
  // An unlisted unit falls back to a factor of 1.
  return 1;
}

// How to feed runs of a column of `type`; null for a type the encoding does
// not cover.
CellEncoder::Feed feed_run_of(const arrow::DataType& type) {
  // nullptr makes CellEncoder::of return nullopt.
  switch (type.id()) {
    case arrow::Type::NA: return feed_nulls;
    case arrow::Type::BOOL: return feed_run<boolean_cell>;
    case arrow::Type::INT8: return feed_run<integer_cell<int8_t>>;
    case arrow::Type::INT16: return feed_run<integer_cell<int16_t>>;
    case arrow::Type::INT32: return feed_run<integer_cell<int32_t>>;
    case arrow::Type::INT64: return feed_run<integer_cell<int64_t>>;
    case arrow::Type::UINT8: return feed_run<integer_cell<uint8_t>>;
    case arrow::Type::UINT16: return feed_run<integer_cell<uint16_t>>;
    case arrow::Type::UINT32: return feed_run<integer_cell<uint32_t>>;
    case arrow::Type::UINT64: return feed_run<integer_cell<uint64_t>>;
    case arrow::Type::HALF_FLOAT: return feed_run<half_float_cell>;
    case arrow::Type::FLOAT: return feed_run<float_cell<float>>;
    case arrow::Type::DOUBLE: return feed_run<float_cell<double>>;
    case arrow::Type::DECIMAL32: return feed_run<narrow_decimal_cell<int32_t>>;
    case arrow::Type::DECIMAL64: return feed_run<narrow_decimal_cell<int64_t>>;
    case arrow::Type::DECIMAL128: return feed_run<decimal128_cell>;
    case arrow::Type::DECIMAL256: return feed_run<decimal256_cell>;
    case arrow::Type::STRING: return feed_run<variable_bytes_cell<kText, int32_t>>;
    case arrow::Type::LARGE_STRING: return feed_run<variable_bytes_cell<kText, int64_t>>;
    case arrow::Type::STRING_VIEW: return feed_run<view_bytes_cell<kText>>;
    case arrow::Type::BINARY: return feed_run<variable_bytes_cell<kBytes, int32_t>>;
    case arrow::Type::LARGE_BINARY: return feed_run<variable_bytes_cell<kBytes, int64_t>>;
    case arrow::Type::BINARY_VIEW: return feed_run<view_bytes_cell<kBytes>>;
    case arrow::Type::FIXED_SIZE_BINARY: return feed_run<fixed_size_bytes_cell>;
    case arrow::Type::TIMESTAMP: return feed_run<timestamp_cell>;
    case arrow::Type::DATE32: return feed_run<date32_cell>;
    case arrow::Type::DATE64: return feed_run<date64_cell>;
    // Only second and millisecond Time32 units get here; any other unit ends in invariant_failed.
    case arrow::Type::TIME32:
      if (const auto unit = static_cast<const arrow::Time32Type&>(type).unit();
          unit != arrow::TimeUnit::SECOND && unit != arrow::TimeUnit::MILLI) {
        invariant_failed(
            "internal error: entered unreachable code: is_hashable refuses this Time32 unit before "
            "any row is read");
      }
      return feed_run<nanoseconds_cell<kTimeOfDay, int32_t>>;
    case arrow::Type::TIME64:
      if (const auto unit = static_cast<const arrow::Time64Type&>(type).unit();
          unit != arrow::TimeUnit::MICRO && unit != arrow::TimeUnit::NANO) {
        invariant_failed(
            "internal error: entered unreachable code: is_hashable refuses this Time64 unit before "
            "any row is read");
      }
      return feed_run<nanoseconds_cell<kTimeOfDay, int64_t>>;
    case arrow::Type::DURATION: return feed_run<nanoseconds_cell<kDuration, int64_t>>;
    case arrow::Type::INTERVAL_MONTHS: return feed_run<month_interval_cell>;
    case arrow::Type::INTERVAL_DAY_TIME: return feed_run<day_time_interval_cell>;
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: return feed_run<month_day_nano_interval_cell>;
    default: return nullptr;  // dictionaries among them: they are decoded first
  }
}

}  // namespace

std::optional<CellEncoder> CellEncoder::of(const arrow::Array& array) {
  const arrow::ArrayData& data = *array.data();
  const arrow::DataType& type = *array.type();
  // A type with no feed makes the encoder absent rather than an error.
  const CellEncoder::Feed cells = feed_run_of(type);
  if (cells == nullptr) return std::nullopt;

  // A missing or null buffer reads as nullptr.
  auto buffer = [&data](size_t i) -> const uint8_t* {
    return data.buffers.size() > i && data.buffers[i] != nullptr ? data.buffers[i]->data()
                                                                 : nullptr;
  };
  // A bitmap with no nulls known is not read.
  const uint8_t* validity = data.MayHaveNulls() ? buffer(0) : nullptr;
  // Buffers 1 and 2 are captured for every type. The trailing defaults are replaced below only for
  // the types whose cells read them.
  Column column{&array, validity, data.offset, buffer(1), buffer(2), 1, 0, 0, false};
  switch (type.id()) {
    case arrow::Type::TIMESTAMP: {
      const auto& timestamp = static_cast<const arrow::TimestampType&>(type);
      column.nanoseconds_per_unit = nanoseconds_per(timestamp.unit());
      column.has_time_zone = !timestamp.timezone().empty();
      break;
    }
    case arrow::Type::TIME32:
    case arrow::Type::TIME64:
      column.nanoseconds_per_unit =
          nanoseconds_per(static_cast<const arrow::TimeType&>(type).unit());
      break;
    case arrow::Type::DURATION:
      column.nanoseconds_per_unit =
          nanoseconds_per(static_cast<const arrow::DurationType&>(type).unit());
      break;
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256:
      column.scale = static_cast<const arrow::DecimalType&>(type).scale();
      break;
    case arrow::Type::FIXED_SIZE_BINARY:
      column.byte_width = static_cast<const arrow::FixedSizeBinaryType&>(type).byte_width();
      break;
    default: break;
  }
  // Without a validity bitmap a column is all null exactly when its null
  // count says so, as Arrow's own IsNull reads it.
  const bool all_null = buffer(0) == nullptr && data.null_count == data.length && data.length != 0;
  return CellEncoder(all_null ? feed_nulls : cells, column);
}

}  // namespace tavrin::tables
