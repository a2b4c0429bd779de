/*
 * Turns one non-null cell of an Arrow column into the text reported for a changed cell.
 * prepare_render may first cast the column and picks the suffix its texts carry.
 * SideRenderer::make then looks up one routine by the column's type, and each render call runs
 * that routine on one row. Only the calendar routines can fail; the error message is then built
 * from the raw stored integer. check_distinct_renderings afterwards tests the two texts of a value
 * change.
 */
#include "tables/cell_render.h"

#include <charconv>
#include <span>

#include "arrow/api.h"
#include "arrow/util/float16.h"
#include "tables/decimal_text.h"
#include "tables/float_text.h"
#include "tables/result_batches.h"
#include "tables/temporal_text.h"
#include "tables/type_text.h"

namespace tavrin::tables {
namespace {

// Only a pair of floats of different widths gets a shared target in render_target, so both sides
// must pass this test.
bool is_float(const arrow::DataType& type) {
  const auto id = type.id();
  return id == arrow::Type::HALF_FLOAT || id == arrow::Type::FLOAT || id == arrow::Type::DOUBLE;
}

// The downcast is unchecked; it is correct only because routine_for picks each routine by the
// array's own type id.
template <typename ArrayType>
const ArrayType& as(const arrow::Array& array) {
  return static_cast<const ArrayType&>(array);
}

// The per-type routines: each appends the text of array[row], and only the
// calendar ones can meet a value without text.

bool render_boolean(const arrow::Array& array, int64_t row, std::string& out) {
  out += as<arrow::BooleanArray>(array).Value(row) ? "true" : "false";
  return true;
}

template <typename ArrayType>
bool render_integer(const arrow::Array& array, int64_t row, std::string& out) {
  // 24 bytes hold the longest 64-bit integer, a sign and 19 digits or 20 digits, so to_chars
  // always has room.
  char buffer[24];
  const auto written =
      std::to_chars(buffer, buffer + sizeof(buffer), as<ArrayType>(array).Value(row));
  out.append(buffer, written.ptr);
  return true;
}

bool render_float16(const arrow::Array& array, int64_t row, std::string& out) {
  // A half float is stored as its raw 16-bit pattern and widened to float before formatting, which
  // is exact for every half value.
  const uint16_t bits = as<arrow::HalfFloatArray>(array).Value(row);
  append_float16(arrow::util::Float16::FromBits(bits).ToFloat(), out);
  return true;
}

bool render_float32(const arrow::Array& array, int64_t row, std::string& out) {
  append_float32(as<arrow::FloatArray>(array).Value(row), out);
  return true;
}

bool render_float64(const arrow::Array& array, int64_t row, std::string& out) {
  append_float64(as<arrow::DoubleArray>(array).Value(row), out);
  return true;
}

// Decimals of every width are fixed-size little-endian integers.
bool render_decimal(const arrow::Array& array, int64_t row, std::string& out) {
  // Decimals of all four widths are read as fixed-size binary. GetValue points at the first of
  // byte_width bytes (16 for Decimal128), which append_decimal sign-extends.
  const auto& decimals = as<arrow::FixedSizeBinaryArray>(array);
  const auto& type = static_cast<const arrow::DecimalType&>(*array.type());
  const std::span<const uint8_t> unscaled(decimals.GetValue(row),
                                          static_cast<size_t>(decimals.byte_width()));
  append_decimal(unscaled, type.precision(), type.scale(), out);
  return true;
}

bool render_date32(const arrow::Array& array, int64_t row, std::string& out) {
  return append_date(as<arrow::Date32Array>(array).Value(row), out);
}

// A Date64 counts milliseconds, which need not be whole days: it shows the
// time of day too.
bool render_date64(const arrow::Array& array, int64_t row, std::string& out) {
  return append_date_time(as<arrow::Date64Array>(array).Value(row), 1'000, out);
}

template <typename ArrayType, int64_t kUnitsPerSecond>
bool render_time_of_day(const arrow::Array& array, int64_t row, std::string& out) {
  // kUnitsPerSecond is fixed per instantiation, so the unit is resolved once in routine_for and
  // not per cell.
  return append_time_of_day(as<ArrayType>(array).Value(row), kUnitsPerSecond, out);
}

template <int64_t kUnitsPerSecond>
bool render_timestamp(const arrow::Array& array, int64_t row, std::string& out) {
  return append_date_time(as<arrow::TimestampArray>(array).Value(row), kUnitsPerSecond, out);
}

template <int64_t kUnitsPerSecond>
bool render_duration(const arrow::Array& array, int64_t row, std::string& out) {
  // append_duration takes nanoseconds per unit: 10^9 divided by units per second. That is
  // 1'000'000 for milliseconds and 1 for nanoseconds, and the division is exact for all four
  // units.
  append_duration(as<arrow::DurationArray>(array).Value(row), 1'000'000'000 / kUnitsPerSecond, out);
  return true;
}

bool render_year_month(const arrow::Array& array, int64_t row, std::string& out) {
  append_year_month_interval(as<arrow::MonthIntervalArray>(array).Value(row), out);
  return true;
}

bool render_day_time(const arrow::Array& array, int64_t row, std::string& out) {
  const auto value = as<arrow::DayTimeIntervalArray>(array).GetValue(row);
  append_day_time_interval(value.days, value.milliseconds, out);
  return true;
}

bool render_month_day_nano(const arrow::Array& array, int64_t row, std::string& out) {
  const auto value = as<arrow::MonthDayNanoIntervalArray>(array).GetValue(row);
  append_month_day_nano_interval(value.months, value.days, value.nanoseconds, out);
  return true;
}

template <typename ArrayType>
bool render_text(const arrow::Array& array, int64_t row, std::string& out) {
  // The bytes are appended as they are, with no quoting or escaping.
  out += as<ArrayType>(array).GetView(row);
  return true;
}

template <typename ArrayType>
bool render_hex(const arrow::Array& array, int64_t row, std::string& out) {
  // Each byte becomes two lowercase hex digits, high nibble first: byte 0xA7 gives "a7", and an
  // empty value appends nothing.
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : std::string_view(as<ArrayType>(array).GetView(row))) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return true;
}

using Routine = bool (*)(const arrow::Array& array, int64_t row, std::string& out);

// One of four routines, for seconds, milliseconds, microseconds and
// nanoseconds.
template <Routine kSeconds, Routine kMillis, Routine kMicros, Routine kNanos>
Routine by_unit(arrow::TimeUnit::type unit) {
  // The unit is a runtime value, but each routine takes it as a template argument, so this switch
  // maps it to one of four instantiations. A unit outside the four reaches the nullptr return,
  // which make() reports like a type without text.
  switch (unit) {
    case arrow::TimeUnit::SECOND: return kSeconds;
    case arrow::TimeUnit::MILLI: return kMillis;
    case arrow::TimeUnit::MICRO: return kMicros;
    case arrow::TimeUnit::NANO: return kNanos;
  }
  return nullptr;
}

template <typename Type>
arrow::TimeUnit::type unit_of(const arrow::DataType& type) {
  return static_cast<const Type&>(type).unit();
}

// The routine for a type; nullptr when the type has no text layout.
Routine routine_for(const arrow::DataType& type) {
  using arrow::Time32Array;
  using arrow::Time64Array;
  // Any type id not listed here falls to default and gets no routine.
  switch (type.id()) {
    case arrow::Type::BOOL: return render_boolean;
    case arrow::Type::INT8: return render_integer<arrow::Int8Array>;
    case arrow::Type::INT16: return render_integer<arrow::Int16Array>;
    case arrow::Type::INT32: return render_integer<arrow::Int32Array>;
    case arrow::Type::INT64: return render_integer<arrow::Int64Array>;
    case arrow::Type::UINT8: return render_integer<arrow::UInt8Array>;
    case arrow::Type::UINT16: return render_integer<arrow::UInt16Array>;
    case arrow::Type::UINT32: return render_integer<arrow::UInt32Array>;
    case arrow::Type::UINT64: return render_integer<arrow::UInt64Array>;
    case arrow::Type::HALF_FLOAT: return render_float16;
    case arrow::Type::FLOAT: return render_float32;
    case arrow::Type::DOUBLE: return render_float64;
    // One routine serves every decimal width because render_decimal takes the byte width from the
    // array itself.
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: return render_decimal;
    case arrow::Type::DATE32: return render_date32;
    case arrow::Type::DATE64: return render_date64;
    case arrow::Type::TIME32:
      return by_unit<render_time_of_day<Time32Array, 1>, render_time_of_day<Time32Array, 1'000>,
                     render_time_of_day<Time32Array, 1'000'000>,
                     render_time_of_day<Time32Array, 1'000'000'000>>(
          unit_of<arrow::Time32Type>(type));
    case arrow::Type::TIME64:
      return by_unit<render_time_of_day<Time64Array, 1>, render_time_of_day<Time64Array, 1'000>,
                     render_time_of_day<Time64Array, 1'000'000>,
                     render_time_of_day<Time64Array, 1'000'000'000>>(
          unit_of<arrow::Time64Type>(type));
    case arrow::Type::TIMESTAMP:
      return by_unit<render_timestamp<1>, render_timestamp<1'000>, render_timestamp<1'000'000>,
                     render_timestamp<1'000'000'000>>(unit_of<arrow::TimestampType>(type));
    case arrow::Type::DURATION:
      return by_unit<render_duration<1>, render_duration<1'000>, render_duration<1'000'000>,
                     render_duration<1'000'000'000>>(unit_of<arrow::DurationType>(type));
    case arrow::Type::INTERVAL_MONTHS: return render_year_month;
    case arrow::Type::INTERVAL_DAY_TIME: return render_day_time;
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: return render_month_day_nano;
    case arrow::Type::STRING: return render_text<arrow::StringArray>;
    case arrow::Type::LARGE_STRING: return render_text<arrow::LargeStringArray>;
    case arrow::Type::STRING_VIEW: return render_text<arrow::StringViewArray>;
    case arrow::Type::BINARY: return render_hex<arrow::BinaryArray>;
    case arrow::Type::LARGE_BINARY: return render_hex<arrow::LargeBinaryArray>;
    case arrow::Type::BINARY_VIEW: return render_hex<arrow::BinaryViewArray>;
    case arrow::Type::FIXED_SIZE_BINARY: return render_hex<arrow::FixedSizeBinaryArray>;
    default: return nullptr;
  }
}

// Why a calendar value has no text, naming its stored integer and its type.
std::string unrenderable_message(const arrow::Array& array, int64_t row) {
  // The stored integer is read straight from the values buffer (buffer 1), because the typed
  // routine could not turn it into text. GetValues applies the array's offset, so `row` stays
  // relative.
  const arrow::ArrayData& data = *array.data();
  int64_t stored = 0;
  // Only a Timestamp is called "datetime"; dates and times share "temporal". A Timestamp storing 5
  // gives "Cast error: Failed to convert 5 to datetime for " followed by type_text of its type.
  const char* target = "temporal";
  switch (array.type_id()) {
    case arrow::Type::DATE32:
    case arrow::Type::TIME32: stored = data.GetValues<int32_t>(1)[row]; break;
    case arrow::Type::DATE64:
    case arrow::Type::TIME64: stored = data.GetValues<int64_t>(1)[row]; break;
    case arrow::Type::TIMESTAMP:
      stored = data.GetValues<int64_t>(1)[row];
      target = "datetime";
      break;
    // These five types are the only ones whose routines can fail, so any other type gets the fixed
    // generic message.
    default: return "Cast error: Format error";
  }
  std::string message = "Cast error: Failed to convert ";
  message += std::to_string(stored);
  message += " to ";
  message += target;
  message += " for ";
  message += type_text(*array.type());
  return message;
}

}  // namespace

// A given target wins: the column is cast to it and gets no suffix, whatever its type, a zoned
// Timestamp included. A failed cast returns its error at once.
Result<PreparedColumn, TableDiffError> prepare_render(
    const std::shared_ptr<arrow::Array>& array, const std::shared_ptr<arrow::DataType>& target) {
  if (target != nullptr) {
    TAVRIN_ASSIGN_OR_RETURN(auto cast, cast_to(array, target));
    return PreparedColumn{std::move(cast), ""};
  }
  switch (array->type_id()) {
    case arrow::Type::TIMESTAMP: {
      const auto& type = static_cast<const arrow::TimestampType&>(*array->type());
      // A Timestamp without a zone needs neither a cast nor a suffix.
      if (type.timezone().empty()) break;
      // Same unit, so the cast keeps the stored instants: the text shows the
      // UTC wall time, and the suffix says which zone the column is in.
      TAVRIN_ASSIGN_OR_RETURN(auto cast, cast_to(array, arrow::timestamp(type.unit())));
      // For the zone "+02:00" the suffix is "[+02:00]".
      std::string suffix = "[";
      suffix += type.timezone();
      suffix += "]";
      return PreparedColumn{std::move(cast), std::move(suffix)};
    }
    // Intervals keep their array unchanged; only the suffix says which of the three layouts the
    // text follows.
    case arrow::Type::INTERVAL_MONTHS: return PreparedColumn{array, "[YearMonth]"};
    case arrow::Type::INTERVAL_DAY_TIME: return PreparedColumn{array, "[DayTime]"};
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: return PreparedColumn{array, "[MonthDayNano]"};
    default: break;
  }
  return PreparedColumn{array, ""};
}

std::shared_ptr<arrow::DataType> render_target(const arrow::DataType& left,
                                               const arrow::DataType& right) {
  // Float32 against Float64 yields Float64 for both sides. Float64 against Float64, or Float32
  // against Int32, yields nullptr, and each side keeps its own type.
  if (is_float(left) && is_float(right) && left.id() != right.id()) return arrow::float64();
  return nullptr;
}

Result<SideRenderer, TableDiffError> SideRenderer::make(std::shared_ptr<arrow::Array> array) {
  // The routine is chosen once here, so render() does no per-cell type dispatch.
  const Routine routine = routine_for(*array->type());
  if (routine == nullptr) {
    std::string message = "cannot render values of type ";
    message += type_text(*array->type());
    return make_err(TableDiffError(Read{std::move(message)}));
  }
  return SideRenderer(std::move(array), routine);
}

Status<TableDiffError> SideRenderer::render(int64_t row, std::string_view column,
                                            std::string& out) const {
  // Only the calendar routines return false. The error carries the column name and a message built
  // from the stored integer.
  if (routine_(*array_, row, out)) return {};
  return make_err(TableDiffError(Render{std::string(column), unrenderable_message(*array_, row)}));
}

Status<TableDiffError> check_distinct_renderings(CellChange change,
                                                 const std::optional<std::string>& old_value,
                                                 const std::optional<std::string>& new_value,
                                                 std::string_view column) {
  // Only ValueChanged is checked, and two nullopt sides count as equal, so a value change with
  // both sides missing also fails. Other change kinds pass even when their texts are equal.
  if (change == CellChange::ValueChanged && old_value == new_value) {
    return make_err(TableDiffError(IdenticalRendering{std::string(column)}));
  }
  return {};
}

}  // namespace tavrin::tables
