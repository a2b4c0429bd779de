#include "tables/row_hash.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "arrow/array.h"
#include "arrow/record_batch.h"
#include "arrow/type.h"
#include "arrow/util/decimal.h"
#include "arrow/util/float16.h"
#include "core/invariant.h"
#include "tables/decoded_columns.h"
#include "tables/type_text.h"

namespace tavrin::tables {
namespace {

// The tags that start each kind of encoding.
constexpr uint8_t kNull = 0x00;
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

template <typename T>
void feed_le(SipHasher128& hasher, T value) {
  unsigned char bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<unsigned char>(static_cast<unsigned __int128>(value) >> (8 * i));
  }
  hasher.update(bytes, sizeof(T));
}

void feed_i128(SipHasher128& hasher, __int128 value) { feed_le<__int128>(hasher, value); }

void feed_integer(SipHasher128& hasher, __int128 value) {
  hasher.update_byte(kInteger);
  feed_i128(hasher, value);
}

void feed_double(SipHasher128& hasher, double x) {
  if (!std::isnan(x) && std::fabs(x) <= 0x1p53 && std::trunc(x) == x) {
    feed_integer(hasher, static_cast<__int128>(x));  // -0.0 becomes 0
    return;
  }
  const uint64_t bits = std::isnan(x) ? 0x7FF8000000000000ULL : std::bit_cast<uint64_t>(x);
  hasher.update_byte(kFloat);
  feed_le<uint64_t>(hasher, bits);
}

void feed_bytes(SipHasher128& hasher, uint8_t tag, std::string_view bytes) {
  hasher.update_byte(tag);
  feed_le<uint64_t>(hasher, bytes.size());
  hasher.update(bytes);
}

// The unscaled value with its trailing decimal zeros moved into the scale, so
// that 1.50 and 1.5 encode alike; zero is (0, 0).
void feed_decimal(SipHasher128& hasher, arrow::BasicDecimal256 value, int32_t scale) {
  const arrow::BasicDecimal256 zero;
  if (value == zero) {
    scale = 0;
  } else {
    const arrow::BasicDecimal256 ten(10);
    for (;;) {
      arrow::BasicDecimal256 quotient;
      arrow::BasicDecimal256 remainder;
      if (value.Divide(ten, &quotient, &remainder) != arrow::DecimalStatus::kSuccess ||
          remainder != zero) {
        break;
      }
      value = quotient;
      --scale;
    }
  }
  hasher.update_byte(kDecimal);
  for (const uint64_t word : value.little_endian_array()) feed_le<uint64_t>(hasher, word);
  feed_le<int32_t>(hasher, scale);
}

int64_t nanoseconds_per(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return 1'000'000'000;
    case arrow::TimeUnit::MILLI: return 1'000'000;
    case arrow::TimeUnit::MICRO: return 1'000;
    case arrow::TimeUnit::NANO: return 1;
  }
  return 1;
}

template <typename ArrayType>
const ArrayType& as(const arrow::Array& array) {
  return static_cast<const ArrayType&>(array);
}

template <typename ArrayType>
__int128 integer_at(const arrow::Array& array, int64_t row) {
  return static_cast<__int128>(as<ArrayType>(array).Value(row));
}

// A decimal of any width, widened to 256 bits, with its type's scale.
template <typename ArrayType, typename DecimalType>
void feed_decimal_at(SipHasher128& hasher, const arrow::Array& array, int64_t row) {
  const arrow::BasicDecimal256 value(DecimalType(as<ArrayType>(array).GetValue(row)));
  feed_decimal(hasher, value, static_cast<const arrow::DecimalType&>(*array.type()).scale());
}

// Feeds array[row] of each column; they must all be of types the encoding
// covers.
void feed_cells(SipHasher128& hasher, const std::vector<std::shared_ptr<arrow::Array>>& columns,
                int64_t row) {
  for (const auto& column : columns) {
    if (!hash_cell(hasher, *column, row)) {
      invariant_failed("hash_side reads only columns reject_unhashable_columns passed");
    }
  }
}

// Whether the encoding covers a type, after following dictionaries.
bool is_hashable(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::NA:
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT16:
    case arrow::Type::INT32:
    case arrow::Type::INT64:
    case arrow::Type::UINT8:
    case arrow::Type::UINT16:
    case arrow::Type::UINT32:
    case arrow::Type::UINT64:
    case arrow::Type::HALF_FLOAT:
    case arrow::Type::FLOAT:
    case arrow::Type::DOUBLE:
    case arrow::Type::TIMESTAMP:
    case arrow::Type::DATE32:
    case arrow::Type::DATE64:
    case arrow::Type::DURATION:
    case arrow::Type::INTERVAL_MONTHS:
    case arrow::Type::INTERVAL_DAY_TIME:
    case arrow::Type::INTERVAL_MONTH_DAY_NANO:
    case arrow::Type::BINARY:
    case arrow::Type::FIXED_SIZE_BINARY:
    case arrow::Type::LARGE_BINARY:
    case arrow::Type::BINARY_VIEW:
    case arrow::Type::STRING:
    case arrow::Type::LARGE_STRING:
    case arrow::Type::STRING_VIEW:
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: return true;
    case arrow::Type::TIME32: {
      const auto unit = static_cast<const arrow::Time32Type&>(type).unit();
      return unit == arrow::TimeUnit::SECOND || unit == arrow::TimeUnit::MILLI;
    }
    case arrow::Type::TIME64: {
      const auto unit = static_cast<const arrow::Time64Type&>(type).unit();
      return unit == arrow::TimeUnit::MICRO || unit == arrow::TimeUnit::NANO;
    }
    default: return false;
  }
}

}  // namespace

Result<RowHasher, TableDiffError> RowHasher::make() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof(bytes)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_err(TableDiffError(
          Read{std::string("could not obtain a random hash key from the OS: ") +
               std::strerror(errno)}));
    }
    filled += static_cast<size_t>(got);
  }
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  for (int i = 7; i >= 0; --i) {
    k0 = (k0 << 8) | bytes[i];
    k1 = (k1 << 8) | bytes[8 + i];
  }
  return RowHasher(k0, k1);
}

Fingerprint fingerprint_of(const Digest128& digest) {
  return (Fingerprint{digest.h1} << 64) | digest.h2;
}

bool hash_cell(SipHasher128& hasher, const arrow::Array& array, int64_t row) {
  const arrow::DataType& type = *array.type();
  if (type.id() == arrow::Type::DICTIONARY) return false;
  if (type.id() == arrow::Type::NA || array.IsNull(row)) {
    hasher.update_byte(kNull);
    return true;
  }
  switch (type.id()) {
    case arrow::Type::BOOL: feed_integer(hasher, as<arrow::BooleanArray>(array).Value(row)); return true;
    case arrow::Type::INT8: feed_integer(hasher, integer_at<arrow::Int8Array>(array, row)); return true;
    case arrow::Type::INT16: feed_integer(hasher, integer_at<arrow::Int16Array>(array, row)); return true;
    case arrow::Type::INT32: feed_integer(hasher, integer_at<arrow::Int32Array>(array, row)); return true;
    case arrow::Type::INT64: feed_integer(hasher, integer_at<arrow::Int64Array>(array, row)); return true;
    case arrow::Type::UINT8: feed_integer(hasher, integer_at<arrow::UInt8Array>(array, row)); return true;
    case arrow::Type::UINT16: feed_integer(hasher, integer_at<arrow::UInt16Array>(array, row)); return true;
    case arrow::Type::UINT32: feed_integer(hasher, integer_at<arrow::UInt32Array>(array, row)); return true;
    case arrow::Type::UINT64: feed_integer(hasher, integer_at<arrow::UInt64Array>(array, row)); return true;
    case arrow::Type::HALF_FLOAT:
      feed_double(hasher,
                  arrow::util::Float16::FromBits(as<arrow::HalfFloatArray>(array).Value(row)).ToDouble());
      return true;
    case arrow::Type::FLOAT: feed_double(hasher, as<arrow::FloatArray>(array).Value(row)); return true;
    case arrow::Type::DOUBLE: feed_double(hasher, as<arrow::DoubleArray>(array).Value(row)); return true;
    case arrow::Type::DECIMAL32:
      feed_decimal_at<arrow::Decimal32Array, arrow::Decimal32>(hasher, array, row);
      return true;
    case arrow::Type::DECIMAL64:
      feed_decimal_at<arrow::Decimal64Array, arrow::Decimal64>(hasher, array, row);
      return true;
    case arrow::Type::DECIMAL128:
      feed_decimal_at<arrow::Decimal128Array, arrow::Decimal128>(hasher, array, row);
      return true;
    case arrow::Type::DECIMAL256:
      feed_decimal_at<arrow::Decimal256Array, arrow::Decimal256>(hasher, array, row);
      return true;
    case arrow::Type::STRING: feed_bytes(hasher, kText, as<arrow::StringArray>(array).GetView(row)); return true;
    case arrow::Type::LARGE_STRING:
      feed_bytes(hasher, kText, as<arrow::LargeStringArray>(array).GetView(row));
      return true;
    case arrow::Type::STRING_VIEW:
      feed_bytes(hasher, kText, as<arrow::StringViewArray>(array).GetView(row));
      return true;
    case arrow::Type::BINARY: feed_bytes(hasher, kBytes, as<arrow::BinaryArray>(array).GetView(row)); return true;
    case arrow::Type::LARGE_BINARY:
      feed_bytes(hasher, kBytes, as<arrow::LargeBinaryArray>(array).GetView(row));
      return true;
    case arrow::Type::BINARY_VIEW:
      feed_bytes(hasher, kBytes, as<arrow::BinaryViewArray>(array).GetView(row));
      return true;
    case arrow::Type::FIXED_SIZE_BINARY:
      feed_bytes(hasher, kBytes, as<arrow::FixedSizeBinaryArray>(array).GetView(row));
      return true;
    case arrow::Type::TIMESTAMP: {
      const auto& timestamp = static_cast<const arrow::TimestampType&>(type);
      hasher.update_byte(kTimestamp);
      hasher.update_byte(timestamp.timezone().empty() ? 0x00 : 0x01);
      feed_i128(hasher, integer_at<arrow::TimestampArray>(array, row) *
                            nanoseconds_per(timestamp.unit()));
      return true;
    }
    case arrow::Type::DATE32:
      hasher.update_byte(kDate);
      hasher.update_byte(0x00);
      feed_le<int64_t>(hasher, as<arrow::Date32Array>(array).Value(row));
      return true;
    case arrow::Type::DATE64: {
      constexpr int64_t kMillisPerDay = 86'400'000;
      const int64_t millis = as<arrow::Date64Array>(array).Value(row);
      hasher.update_byte(kDate);
      // Midnight of a day is that day, as a Date32 says it.
      if (millis % kMillisPerDay == 0) {
        hasher.update_byte(0x00);
        feed_le<int64_t>(hasher, millis / kMillisPerDay);
      } else {
        hasher.update_byte(0x01);
        feed_le<int64_t>(hasher, millis);
      }
      return true;
    }
    case arrow::Type::TIME32:
      if (!is_hashable(type)) {
        invariant_failed("internal error: entered unreachable code: is_hashable refuses this Time32 "
                         "unit before any row is read");
      }
      hasher.update_byte(kTimeOfDay);
      feed_i128(hasher, integer_at<arrow::Time32Array>(array, row) *
                            nanoseconds_per(static_cast<const arrow::TimeType&>(type).unit()));
      return true;
    case arrow::Type::TIME64:
      if (!is_hashable(type)) {
        invariant_failed("internal error: entered unreachable code: is_hashable refuses this Time64 "
                         "unit before any row is read");
      }
      hasher.update_byte(kTimeOfDay);
      feed_i128(hasher, integer_at<arrow::Time64Array>(array, row) *
                            nanoseconds_per(static_cast<const arrow::TimeType&>(type).unit()));
      return true;
    case arrow::Type::DURATION:
      hasher.update_byte(kDuration);
      feed_i128(hasher, integer_at<arrow::DurationArray>(array, row) *
                            nanoseconds_per(static_cast<const arrow::DurationType&>(type).unit()));
      return true;
    case arrow::Type::INTERVAL_MONTHS:
      hasher.update_byte(kInterval);
      hasher.update_byte(0x00);
      feed_le<int32_t>(hasher, as<arrow::MonthIntervalArray>(array).Value(row));
      return true;
    case arrow::Type::INTERVAL_DAY_TIME: {
      const auto value = as<arrow::DayTimeIntervalArray>(array).GetValue(row);
      hasher.update_byte(kInterval);
      hasher.update_byte(0x01);
      feed_le<int32_t>(hasher, value.days);
      feed_le<int32_t>(hasher, value.milliseconds);
      return true;
    }
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: {
      const auto value = as<arrow::MonthDayNanoIntervalArray>(array).GetValue(row);
      hasher.update_byte(kInterval);
      hasher.update_byte(0x02);
      feed_le<int32_t>(hasher, value.months);
      feed_le<int32_t>(hasher, value.days);
      feed_le<int64_t>(hasher, value.nanoseconds);
      return true;
    }
    default: return false;
  }
}

void fingerprint_rows(const RowHasher& hasher, FingerprintDomain domain,
                      const std::vector<std::shared_ptr<arrow::Array>>& columns, int64_t rows,
                      Fingerprint* out) {
  for (int64_t row = 0; row < rows; ++row) {
    SipHasher128 cells = hasher.start(domain);
    feed_cells(cells, columns, row);
    out[row] = fingerprint_of(cells.finish());
  }
}

Fingerprint cell_hash(const RowHasher& hasher, const arrow::Array& array, int64_t row) {
  SipHasher128 cell = hasher.start(FingerprintDomain::Cell);
  if (!hash_cell(cell, array, row)) {
    invariant_failed("cell_hash is asked only of columns whose type the encoding covers");
  }
  return fingerprint_of(cell.finish());
}

namespace {

// Nested types, whose value columns the comparison leaves out.
bool is_left_out_when_a_value(arrow::Type::type id) {
  switch (id) {
    case arrow::Type::LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::FIXED_SIZE_LIST:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LARGE_LIST_VIEW:
    case arrow::Type::STRUCT:
    case arrow::Type::SPARSE_UNION:
    case arrow::Type::DENSE_UNION:
    case arrow::Type::MAP: return true;
    default: return false;
  }
}

}  // namespace

Status<TableDiffError> reject_unhashable_columns(const arrow::Schema& schema,
                                                 const std::vector<std::string>& key_names) {
  for (const auto& field : schema.fields()) {
    const arrow::DataType* value_type = field->type().get();
    while (value_type->id() == arrow::Type::DICTIONARY) {
      value_type = static_cast<const arrow::DictionaryType&>(*value_type).value_type().get();
    }
    if (is_hashable(*value_type)) continue;
    const bool is_key =
        std::find(key_names.begin(), key_names.end(), field->name()) != key_names.end();
    if (!is_key && is_left_out_when_a_value(field->type()->id())) continue;
    return make_err(TableDiffError(UnsupportedType{field->name(), type_text(*field->type())}));
  }
  return {};
}

int value_domain(const arrow::DataType& type) {
  const arrow::DataType* value_type = &type;
  while (value_type->id() == arrow::Type::DICTIONARY) {
    value_type = static_cast<const arrow::DictionaryType&>(*value_type).value_type().get();
  }
  switch (value_type->id()) {
    case arrow::Type::NA: return 0;
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT16:
    case arrow::Type::INT32:
    case arrow::Type::INT64:
    case arrow::Type::UINT8:
    case arrow::Type::UINT16:
    case arrow::Type::UINT32:
    case arrow::Type::UINT64:
    case arrow::Type::HALF_FLOAT:
    case arrow::Type::FLOAT:
    case arrow::Type::DOUBLE: return 1;
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: return 2;
    case arrow::Type::STRING:
    case arrow::Type::LARGE_STRING:
    case arrow::Type::STRING_VIEW: return 3;
    case arrow::Type::BINARY:
    case arrow::Type::FIXED_SIZE_BINARY:
    case arrow::Type::LARGE_BINARY:
    case arrow::Type::BINARY_VIEW: return 4;
    case arrow::Type::TIMESTAMP: return 5;
    case arrow::Type::DATE32:
    case arrow::Type::DATE64: return 6;
    case arrow::Type::TIME32:
    case arrow::Type::TIME64: return 7;
    case arrow::Type::DURATION: return 8;
    case arrow::Type::INTERVAL_MONTHS:
    case arrow::Type::INTERVAL_DAY_TIME:
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: return 9;
    default:
      invariant_failed(("internal error: entered unreachable code: value_domain reached " +
                        value_type->ToString() +
                        ", which is not hashable; reject_unhashable_columns must reject it before "
                        "any caller")
                           .c_str());
  }
}

Result<HashedSide, TableDiffError> hash_side(arrow::RecordBatchReader& reader,
                                             const SideColumns& columns, const RowHasher& hasher) {
  HashedSide side;
  for (;;) {
    std::shared_ptr<arrow::RecordBatch> batch;
    if (const arrow::Status read = reader.ReadNext(&batch); !read.ok()) {
      return make_err(TableDiffError(Read{read.ToString()}));
    }
    if (batch == nullptr) break;
    auto keys = prepared_columns(*batch, columns.keys);
    if (!keys) return make_err(std::move(keys).error());
    auto values = prepared_columns(*batch, columns.values);
    if (!values) return make_err(std::move(values).error());
    const int64_t rows = batch->num_rows();
    std::vector<Fingerprint> key_fingerprints(static_cast<size_t>(rows));
    std::vector<Fingerprint> value_fingerprints(static_cast<size_t>(rows));
    fingerprint_rows(hasher, FingerprintDomain::Key, keys.value(), rows, key_fingerprints.data());
    fingerprint_rows(hasher, FingerprintDomain::Value, values.value(), rows,
                     value_fingerprints.data());
    side.pairs.reserve(side.pairs.size() + static_cast<size_t>(rows));
    for (int64_t row = 0; row < rows; ++row) {
      const Fingerprint key = key_fingerprints[static_cast<size_t>(row)];
      // A column of type Null has no validity bitmap: it encodes as null
      // without making the key one with a null.
      const bool null_key =
          std::any_of(keys.value().begin(), keys.value().end(), [row](const auto& column) {
            return column->type_id() != arrow::Type::NA && column->IsNull(row);
          });
      if (null_key) side.null_keys.insert(key);
      side.pairs.push_back(RowFingerprints{key, value_fingerprints[static_cast<size_t>(row)]});
    }
    side.rows += static_cast<uint64_t>(rows);
  }
  return side;
}

Classified classify(std::vector<RowFingerprints> left, std::vector<RowFingerprints> right) {
  auto by_key = [](const RowFingerprints& a, const RowFingerprints& b) { return a.key < b.key; };
  std::sort(left.begin(), left.end(), by_key);
  std::sort(right.begin(), right.end(), by_key);
  Classified classified;
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() || j < right.size()) {
    const Fingerprint key = j == right.size() || (i < left.size() && left[i].key < right[j].key)
                                ? left[i].key
                                : right[j].key;
    const size_t left_first = i;
    const size_t right_first = j;
    while (i < left.size() && left[i].key == key) ++i;
    while (j < right.size() && right[j].key == key) ++j;
    const uint64_t left_count = i - left_first;
    const uint64_t right_count = j - right_first;
    if (left_count > 1 || right_count > 1) {
      classified.duplicates.emplace(key, std::make_pair(left_count, right_count));
    } else if (right_count == 0) {
      classified.removed.insert(key);
    } else if (left_count == 0) {
      classified.added.insert(key);
    } else if (left[left_first].value != right[right_first].value) {
      classified.changed.push_back(key);
    }
  }
  return classified;
}

}  // namespace tavrin::tables
