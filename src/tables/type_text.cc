/*
 * Builds the user-facing text of Arrow types and fields by recursion through append_type, which
 * appends to one growing string. append_field and append_list_element wrap it for child fields,
 * adding nullability, names and metadata; append_metadata writes the metadata sorted by key.
 * plain_name gives the names of simple types and also the prefixes of the parameterised families
 * that append_type completes. type_text and field_text each start from an empty string.
 */
#include "tables/type_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "arrow/type.h"
#include "arrow/util/key_value_metadata.h"
#include "tables/quoted_name.h"

namespace tavrin::tables {
namespace {

// The switch names every unit, so "?" only comes up for a value outside the enum.
const char* unit_text(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return "s";
    case arrow::TimeUnit::MILLI: return "ms";
    case arrow::TimeUnit::MICRO: return "µs";
    case arrow::TimeUnit::NANO: return "ns";
  }
  return "?";
}

// ", metadata: {"a": "x", ...}" with the entries sorted by key; nothing when
// the field has none.
void append_metadata(std::string& out, const arrow::Field& field) {
  // Null metadata and empty metadata both append nothing, so they render alike.
  const auto& metadata = field.metadata();
  if (metadata == nullptr || metadata->size() == 0) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int64_t i = 0; i < metadata->size(); ++i) {
    entries.emplace_back(metadata->key(i), metadata->value(i));
  }
  // Sorting by key makes fields with the same entries in a different order render the same.
  // stable_sort keeps duplicate keys in their stored order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out += ", metadata: {";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, entries[i].first);
    out += ": ";
    append_quoted(out, entries[i].second);
  }
  out += "}";
}

// Declared ahead because append_field and append_list_element recurse into it.
void append_type(std::string& out, const arrow::DataType& type);

void append_field(std::string& out, const arrow::Field& field) {
  append_quoted(out, field.name());
  out += ": ";
  if (!field.nullable()) out += "non-null ";
  append_type(out, *field.type());
  append_metadata(out, field);
}

// The inside of a list's parentheses: nullability, element type, the element
// field's name unless it is "item", metadata.
void append_list_element(std::string& out, const arrow::Field& element) {
  if (!element.nullable()) out += "non-null ";
  append_type(out, *element.type());
  // Arrow's default element name "item" is left out. Any other name is written between single
  // quotes as it stands, not through append_quoted.
  if (element.name() != "item") {
    out += ", field: '";
    out += element.name();
    out += "'";
  }
  append_metadata(out, element);
}

// Returns nullptr for ids that append_type renders in a case of its own, or through Arrow's
// ToString in its default case.
const char* plain_name(arrow::Type::type id) {
  switch (id) {
    case arrow::Type::NA: return "Null";
    case arrow::Type::BOOL: return "Boolean";
    case arrow::Type::INT8: return "Int8";
    case arrow::Type::INT16: return "Int16";
    case arrow::Type::INT32: return "Int32";
    case arrow::Type::INT64: return "Int64";
    case arrow::Type::UINT8: return "UInt8";
    case arrow::Type::UINT16: return "UInt16";
    case arrow::Type::UINT32: return "UInt32";
    case arrow::Type::UINT64: return "UInt64";
    case arrow::Type::HALF_FLOAT: return "Float16";
    case arrow::Type::FLOAT: return "Float32";
    case arrow::Type::DOUBLE: return "Float64";
    case arrow::Type::DATE32: return "Date32";
    case arrow::Type::DATE64: return "Date64";
    case arrow::Type::BINARY: return "Binary";
    case arrow::Type::LARGE_BINARY: return "LargeBinary";
    case arrow::Type::BINARY_VIEW: return "BinaryView";
    case arrow::Type::STRING: return "Utf8";
    case arrow::Type::LARGE_STRING: return "LargeUtf8";
    case arrow::Type::STRING_VIEW: return "Utf8View";
    case arrow::Type::LIST: return "List";
    case arrow::Type::LIST_VIEW: return "ListView";
    case arrow::Type::LARGE_LIST: return "LargeList";
    case arrow::Type::LARGE_LIST_VIEW: return "LargeListView";
    case arrow::Type::DECIMAL32: return "Decimal32";
    case arrow::Type::DECIMAL64: return "Decimal64";
    case arrow::Type::DECIMAL128: return "Decimal128";
    case arrow::Type::DECIMAL256: return "Decimal256";
    case arrow::Type::TIME32: return "Time32";
    case arrow::Type::TIME64: return "Time64";
    case arrow::Type::DURATION: return "Duration";
    default: return nullptr;
  }
}

void append_type(std::string& out, const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::TIMESTAMP: {
      // The timezone appears only when it is set: "Timestamp(ms)" versus "Timestamp(ms, "UTC")".
      const auto& timestamp = static_cast<const arrow::TimestampType&>(type);
      out += "Timestamp(";
      out += unit_text(timestamp.unit());
      if (!timestamp.timezone().empty()) {
        out += ", ";
        append_quoted(out, timestamp.timezone());
      }
      out += ")";
      return;
    }
    case arrow::Type::TIME32:
    case arrow::Type::TIME64:
    case arrow::Type::DURATION: {
      // Durations are not TimeType, so the cast is chosen by id before the unit is read; the
      // output is, for example, "Time32(ms)".
      const arrow::TimeUnit::type unit =
          type.id() == arrow::Type::DURATION
              ? static_cast<const arrow::DurationType&>(type).unit()
              : static_cast<const arrow::TimeType&>(type).unit();
      out += plain_name(type.id());
      out += "(";
      out += unit_text(unit);
      out += ")";
      return;
    }
    case arrow::Type::INTERVAL_MONTHS: out += "Interval(YearMonth)"; return;
    case arrow::Type::INTERVAL_DAY_TIME: out += "Interval(DayTime)"; return;
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: out += "Interval(MonthDayNano)"; return;
    case arrow::Type::FIXED_SIZE_BINARY:
      out += "FixedSizeBinary(";
      // For example "FixedSizeBinary(16)".
      out += std::to_string(static_cast<const arrow::FixedSizeBinaryType&>(type).byte_width());
      out += ")";
      return;
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: {
      // Precision and then scale: "Decimal128(10, 2)".
      const auto& decimal = static_cast<const arrow::DecimalType&>(type);
      out += plain_name(type.id());
      out += "(";
      out += std::to_string(decimal.precision());
      out += ", ";
      out += std::to_string(decimal.scale());
      out += ")";
      return;
    }
    case arrow::Type::DICTIONARY: {
      const auto& dictionary = static_cast<const arrow::DictionaryType&>(type);
      out += "Dictionary(";
      // Index type and then value type: "Dictionary(Int32, Utf8)".
      append_type(out, *dictionary.index_type());
      out += ", ";
      append_type(out, *dictionary.value_type());
      out += ")";
      return;
    }
    case arrow::Type::LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LARGE_LIST_VIEW:
      out += plain_name(type.id());
      out += "(";
      // Every list family has exactly one child, the element field, at index 0.
      append_list_element(out, *type.field(0));
      out += ")";
      return;
    case arrow::Type::FIXED_SIZE_LIST:
      out += "FixedSizeList(";
      // Length, then " x " and the element: "FixedSizeList(3 x Int64)".
      out += std::to_string(static_cast<const arrow::FixedSizeListType&>(type).list_size());
      out += " x ";
      append_list_element(out, *type.field(0));
      out += ")";
      return;
    case arrow::Type::STRUCT:
      out += "Struct(";
      // An empty struct gives "Struct()".
      for (int i = 0; i < type.num_fields(); ++i) {
        if (i > 0) out += ", ";
        append_field(out, *type.field(i));
      }
      out += ")";
      return;
    case arrow::Type::SPARSE_UNION:
    case arrow::Type::DENSE_UNION: {
      const auto& uni = static_cast<const arrow::UnionType&>(type);
      // Each child is labelled by its entry in type_codes, which need not equal its position:
      // "Union(Dense, 5: ("a": Int64))".
      out += uni.mode() == arrow::UnionMode::SPARSE ? "Union(Sparse" : "Union(Dense";
      for (int i = 0; i < uni.num_fields(); ++i) {
        out += ", ";
        out += std::to_string(uni.type_codes()[static_cast<size_t>(i)]);
        out += ": (";
        append_field(out, *uni.field(i));
        out += ")";
      }
      out += ")";
      return;
    }
    case arrow::Type::MAP:
      out += "Map(";
      append_field(out, *type.field(0));
      // The map's only child is its entries field, rendered as a field, followed by the
      // keys_sorted flag.
      out += static_cast<const arrow::MapType&>(type).keys_sorted() ? ", sorted)" : ", unsorted)";
      return;
    case arrow::Type::RUN_END_ENCODED:
      out += "RunEndEncoded(";
      // Run ends first, then values, each as a full field with its name and nullability.
      append_field(out, *type.field(0));
      out += ", ";
      append_field(out, *type.field(1));
      out += ")";
      return;
    default:
      // Simple types with a table name; everything else falls through to ToString.
      if (const char* name = plain_name(type.id())) {
        out += name;
      } else {
        // Types the table leaves out (extension types): Arrow's own text.
        out += type.ToString();
      }
      return;
  }
}

}  // namespace

// A fresh string on each call; the same recursion also serves nested children.
std::string type_text(const arrow::DataType& type) {
  std::string out;
  append_type(out, type);
  return out;
}

std::string field_text(const arrow::Field& field) {
  std::string out;
  append_field(out, field);
  return out;
}

}  // namespace tavrin::tables
