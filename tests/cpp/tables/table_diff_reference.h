// A plain reference for the table engine, written independently of its
// fingerprints: each side's rows grouped in a map from the key's canonical
// form to its rows, cells compared by their canonical forms. Shared by the
// differential test and the table fuzz target, so it uses no test framework.
//
// The tables have a fixed set of columns: the key candidates id (Int64) and
// name (Utf8), then the value columns i (Int64), f (Float64), s (a string
// type chosen per side), b (Boolean) and x (Int64 on the left, Float64 on the
// right). A layout says which value columns each side has.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arrow/api.h"
#include "tables/table_diff.h"

namespace tavrin::tables::reference {

// Joins the pieces; chains of std::string + trip a false -Wrestrict in GCC 12.
template <typename... Pieces>
std::string join(const Pieces&... pieces) {
  std::string out;
  (out += ... += pieces);
  return out;
}

// One row: key cells, then value cells, as optional scalars.
struct Row {
  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::optional<int64_t> i;
  std::optional<double> f;
  std::optional<std::string> s;
  std::optional<bool> b;
  std::optional<int64_t> x;  // Int64 on the left, Float64 on the right
};

enum class KeyShape { Id, Name, Both };

inline std::vector<std::string> key_names(KeyShape shape) {
  switch (shape) {
    case KeyShape::Id: return {"id"};
    case KeyShape::Name: return {"name"};
    case KeyShape::Both: return {"name", "id"};
  }
  return {};
}

// The value columns, as bits of a layout's column sets.
enum ValueColumnBit : uint8_t { kI = 1, kF = 2, kS = 4, kB = 8, kX = 16 };
inline constexpr uint8_t kAllValueColumns = kI | kF | kS | kB | kX;

enum class TextType { Utf8, LargeUtf8, Utf8View };

struct Layout {
  KeyShape shape = KeyShape::Id;
  uint8_t left_columns = kAllValueColumns;
  uint8_t right_columns = kAllValueColumns;
  TextType left_s = TextType::Utf8;
  TextType right_s = TextType::LargeUtf8;

  uint8_t columns(bool right) const { return right ? right_columns : left_columns; }
};

inline std::shared_ptr<arrow::DataType> text_type(TextType type) {
  switch (type) {
    case TextType::Utf8: return arrow::utf8();
    case TextType::LargeUtf8: return arrow::large_utf8();
    case TextType::Utf8View: return arrow::utf8_view();
  }
  return nullptr;
}

inline std::shared_ptr<arrow::Schema> schema_of(bool right, const Layout& layout) {
  const uint8_t columns = layout.columns(right);
  arrow::FieldVector fields = {arrow::field("id", arrow::int64()),
                               arrow::field("name", arrow::utf8())};
  if (columns & kI) fields.push_back(arrow::field("i", arrow::int64()));
  if (columns & kF) fields.push_back(arrow::field("f", arrow::float64()));
  if (columns & kS) {
    fields.push_back(arrow::field("s", text_type(right ? layout.right_s : layout.left_s)));
  }
  if (columns & kB) fields.push_back(arrow::field("b", arrow::boolean()));
  if (columns & kX) fields.push_back(arrow::field("x", right ? arrow::float64() : arrow::int64()));
  return arrow::schema(std::move(fields));
}

// Building a batch in memory fails only when memory runs out; the reference
// stops there.
inline void must(const arrow::Status& status) {
  if (status.ok()) return;
  std::fprintf(stderr, "building a reference batch failed: %s\n", status.ToString().c_str());
  std::abort();
}

template <typename Builder, typename T>
void append(Builder& builder, const std::optional<T>& value) {
  must(value ? builder.Append(*value) : builder.AppendNull());
}

inline std::shared_ptr<arrow::Array> finish(arrow::ArrayBuilder& builder) {
  std::shared_ptr<arrow::Array> array;
  must(builder.Finish(&array));
  return array;
}

// Rows [first, first + count) as a batch of the side's schema.
inline std::shared_ptr<arrow::RecordBatch> batch_of(const std::vector<Row>& rows, size_t first,
                                                    size_t count, bool right,
                                                    const Layout& layout) {
  arrow::Int64Builder id, i, x_int;
  arrow::StringBuilder name, s;
  arrow::LargeStringBuilder s_large;
  arrow::StringViewBuilder s_view;
  arrow::DoubleBuilder f, x_double;
  arrow::BooleanBuilder b;
  const TextType s_type = right ? layout.right_s : layout.left_s;
  for (size_t r = first; r < first + count; ++r) {
    const Row& row = rows[r];
    append(id, row.id);
    append(name, row.name);
    append(i, row.i);
    append(f, row.f);
    switch (s_type) {
      case TextType::Utf8: append(s, row.s); break;
      case TextType::LargeUtf8: append(s_large, row.s); break;
      case TextType::Utf8View: append(s_view, row.s); break;
    }
    if (right) {
      append(x_double, row.x ? std::optional<double>(static_cast<double>(*row.x)) : std::nullopt);
    } else {
      append(x_int, row.x);
    }
    append(b, row.b);
  }
  const uint8_t columns = layout.columns(right);
  std::vector<std::shared_ptr<arrow::Array>> arrays = {finish(id), finish(name)};
  if (columns & kI) arrays.push_back(finish(i));
  if (columns & kF) arrays.push_back(finish(f));
  if (columns & kS) {
    arrays.push_back(s_type == TextType::Utf8        ? finish(s)
                     : s_type == TextType::LargeUtf8 ? finish(s_large)
                                                     : finish(s_view));
  }
  if (columns & kB) arrays.push_back(finish(b));
  if (columns & kX) arrays.push_back(right ? finish(x_double) : finish(x_int));
  return arrow::RecordBatch::Make(schema_of(right, layout), static_cast<int64_t>(count),
                                  std::move(arrays));
}

// Canonical forms: integers, booleans and integral floats up to 2^53 share one
// space; every NaN is one value; -0.0 is 0.
inline std::string canon_integer(int64_t value) { return join("i", std::to_string(value)); }
inline std::string canon_double(double value) {
  if (std::isnan(value)) return "fnan";
  if (std::fabs(value) <= 0x1p53 && std::trunc(value) == value) {
    return canon_integer(static_cast<int64_t>(value));
  }
  return join("f", std::to_string(std::bit_cast<uint64_t>(value)));
}
inline std::string canon_text(const std::string& text) {
  return join("s", std::to_string(text.size()), ":", text);
}

template <typename T, typename Canon>
std::string canon_of(const std::optional<T>& value, Canon canon) {
  return value ? canon(*value) : std::string("n");
}

inline std::string key_canon(const Row& row, KeyShape shape) {
  const std::string id = canon_of(row.id, canon_integer);
  const std::string name = canon_of(row.name, canon_text);
  switch (shape) {
    case KeyShape::Id: return id;
    case KeyShape::Name: return name;
    case KeyShape::Both: return join(name, "|", id);
  }
  return {};
}

// The text of a double whose integral values fit 64 bits: integral values
// with ".0", the others in their shortest round-trip digits.
inline std::string render_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::trunc(value) == value) {
    return join(std::signbit(value) ? "-" : "",
                std::to_string(static_cast<int64_t>(std::fabs(value))), ".0");
  }
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

// A value column as the reference sees it: canonical form and text per side.
struct ValueColumn {
  std::string name;
  std::optional<std::string> (*text)(const Row&, bool right);
  std::string (*canon)(const Row&);
};

// The compared columns in left-schema order: the key column that is not a key
// under the layout's shape, then the value columns both sides have.
inline std::vector<ValueColumn> value_columns(const Layout& layout) {
  const ValueColumn id{
      "id",
      [](const Row& r, bool) { return r.id ? std::optional(std::to_string(*r.id)) : std::nullopt; },
      [](const Row& r) { return canon_of(r.id, canon_integer); }};
  const ValueColumn name{"name", [](const Row& r, bool) { return r.name; },
                         [](const Row& r) { return canon_of(r.name, canon_text); }};
  const std::pair<uint8_t, ValueColumn> all[] = {
      {kI,
       {"i",
        [](const Row& r, bool) { return r.i ? std::optional(std::to_string(*r.i)) : std::nullopt; },
        [](const Row& r) { return canon_of(r.i, canon_integer); }}},
      {kF,
       {"f",
        [](const Row& r, bool) { return r.f ? std::optional(render_double(*r.f)) : std::nullopt; },
        [](const Row& r) { return canon_of(r.f, canon_double); }}},
      {kS,
       {"s", [](const Row& r, bool) { return r.s; },
        [](const Row& r) { return canon_of(r.s, canon_text); }}},
      {kB,
       {"b",
        [](const Row& r, bool) {
          return r.b ? std::optional<std::string>(*r.b ? "true" : "false") : std::nullopt;
        },
        [](const Row& r) { return canon_of(r.b, [](bool v) { return canon_integer(v); }); }}},
      {kX,
       {"x",
        [](const Row& r, bool right) {
          if (!r.x) return std::optional<std::string>();
          return std::optional(right ? render_double(static_cast<double>(*r.x))
                                     : std::to_string(*r.x));
        },
        [](const Row& r) { return canon_of(r.x, canon_integer); }}},
  };
  std::vector<ValueColumn> columns;
  if (layout.shape == KeyShape::Id) columns.push_back(name);
  if (layout.shape == KeyShape::Name) columns.push_back(id);
  for (const auto& [bit, column] : all) {
    if (layout.left_columns & layout.right_columns & bit) columns.push_back(column);
  }
  return columns;
}

// The schema changes the layout makes, as (column, change): the value columns
// only the left has, x when both have it (Int64 against Float64), then those
// only the right has. Text types never differ: every string type is one.
inline std::vector<std::pair<std::string, SchemaChange::Kind>> schema_changes(
    const Layout& layout) {
  constexpr std::pair<uint8_t, const char*> kColumns[] = {
      {kI, "i"}, {kF, "f"}, {kS, "s"}, {kB, "b"}, {kX, "x"}};
  std::vector<std::pair<std::string, SchemaChange::Kind>> changes;
  for (const auto& [bit, name] : kColumns) {
    if ((layout.left_columns & bit) && !(layout.right_columns & bit)) {
      changes.emplace_back(name, SchemaChange::Kind::Removed);
    } else if ((layout.left_columns & layout.right_columns & bit) && bit == kX) {
      changes.emplace_back(name, SchemaChange::Kind::TypeChanged);
    }
  }
  for (const auto& [bit, name] : kColumns) {
    if (!(layout.left_columns & bit) && (layout.right_columns & bit)) {
      changes.emplace_back(name, SchemaChange::Kind::Added);
    }
  }
  return changes;
}

using KeyText = std::vector<std::optional<std::string>>;

inline KeyText key_text(const Row& row, KeyShape shape) {
  const std::optional<std::string> id =
      row.id ? std::optional(std::to_string(*row.id)) : std::nullopt;
  switch (shape) {
    case KeyShape::Id: return {id};
    case KeyShape::Name: return {row.name};
    case KeyShape::Both: return {row.name, id};
  }
  return {};
}

// A cells_changed row: key text, column, old, new, change.
using CellRow = std::tuple<KeyText, std::string, std::optional<std::string>,
                           std::optional<std::string>, std::string>;
using DupRow = std::tuple<KeyText, int64_t, int64_t>;

struct Expected {
  std::vector<size_t> added;    // right row indices
  std::vector<size_t> removed;  // left row indices
  std::vector<DupRow> duplicates;
  std::vector<CellRow> cells;
  uint64_t changed_rows = 0;
  uint64_t null_keys = 0;
};

inline Expected reference_diff(const std::vector<Row>& left, const std::vector<Row>& right,
                               const Layout& layout) {
  const KeyShape shape = layout.shape;
  std::map<std::string, std::vector<size_t>> left_rows, right_rows;
  std::vector<std::string> left_order, right_order;  // keys by first row
  for (size_t r = 0; r < left.size(); ++r) {
    auto& rows = left_rows[key_canon(left[r], shape)];
    if (rows.empty()) left_order.push_back(key_canon(left[r], shape));
    rows.push_back(r);
  }
  for (size_t r = 0; r < right.size(); ++r) {
    auto& rows = right_rows[key_canon(right[r], shape)];
    if (rows.empty()) right_order.push_back(key_canon(right[r], shape));
    rows.push_back(r);
  }
  const auto count = [](const auto& map, const std::string& key) -> size_t {
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second.size();
  };
  Expected expected;
  std::map<std::string, bool> null_keys;
  const auto has_null_key = [&](const Row& row) {
    switch (shape) {
      case KeyShape::Id: return !row.id;
      case KeyShape::Name: return !row.name;
      case KeyShape::Both: return !row.id || !row.name;
    }
    return false;
  };
  for (const Row& row : left)
    if (has_null_key(row)) null_keys[key_canon(row, shape)] = true;
  for (const Row& row : right)
    if (has_null_key(row)) null_keys[key_canon(row, shape)] = true;
  expected.null_keys = null_keys.size();

  for (const std::string& key : left_order) {
    const size_t l = count(left_rows, key), r = count(right_rows, key);
    if (l > 1 || r > 1) {
      expected.duplicates.emplace_back(key_text(left[left_rows[key][0]], shape), l, r);
    }
  }
  for (const std::string& key : right_order) {
    const size_t l = count(left_rows, key), r = count(right_rows, key);
    if (l == 0 && r > 1) {
      expected.duplicates.emplace_back(key_text(right[right_rows[key][0]], shape), 0, r);
    }
  }
  for (size_t r = 0; r < left.size(); ++r) {
    const std::string key = key_canon(left[r], shape);
    if (count(left_rows, key) == 1 && count(right_rows, key) == 0) expected.removed.push_back(r);
  }
  for (size_t r = 0; r < right.size(); ++r) {
    const std::string key = key_canon(right[r], shape);
    if (count(right_rows, key) == 1 && count(left_rows, key) == 0) expected.added.push_back(r);
  }

  // Changed cells: records in left row order, column by column, then sorted
  // stably by key text and column.
  struct Record {
    size_t column;
    CellRow cell;
  };
  std::vector<Record> records;
  const std::vector<ValueColumn> compared = value_columns(layout);
  for (size_t c = 0; c < compared.size(); ++c) {
    const ValueColumn& column = compared[c];
    for (size_t r = 0; r < left.size(); ++r) {
      const std::string key = key_canon(left[r], shape);
      if (count(left_rows, key) != 1 || count(right_rows, key) != 1) continue;
      const Row& old_row = left[r];
      const Row& new_row = right[right_rows[key][0]];
      if (column.canon(old_row) == column.canon(new_row)) continue;
      const auto old_text = column.text(old_row, false);
      const auto new_text = column.text(new_row, true);
      const std::string change = !old_text   ? "became_non_null"
                                 : !new_text ? "became_null"
                                             : "value_changed";
      records.push_back(
          Record{c, CellRow(key_text(old_row, shape), column.name, old_text, new_text, change)});
    }
  }
  std::map<std::string, bool> changed_keys;
  for (size_t r = 0; r < left.size(); ++r) {
    const std::string key = key_canon(left[r], shape);
    if (count(left_rows, key) != 1 || count(right_rows, key) != 1) continue;
    const Row& new_row = right[right_rows[key][0]];
    for (const ValueColumn& column : compared) {
      if (column.canon(left[r]) != column.canon(new_row)) changed_keys[key] = true;
    }
  }
  expected.changed_rows = changed_keys.size();
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (std::get<0>(a.cell) != std::get<0>(b.cell))
      return std::get<0>(a.cell) < std::get<0>(b.cell);
    return a.column < b.column;
  });
  for (Record& record : records) expected.cells.push_back(std::move(record.cell));
  return expected;
}

// --- Reading the engine's results back ---------------------------------------

inline std::optional<std::string> text_at(const arrow::Array& array, int64_t row) {
  if (array.IsNull(row)) return std::nullopt;
  if (array.type_id() == arrow::Type::INT64) {
    return std::to_string(static_cast<const arrow::Int64Array&>(array).Value(row));
  }
  return std::string(static_cast<const arrow::StringArray&>(array).GetView(row));
}

inline KeyText key_text_at(const arrow::RecordBatch& batch, size_t keys, int64_t row) {
  KeyText text;
  for (size_t k = 0; k < keys; ++k)
    text.push_back(text_at(*batch.column(static_cast<int>(k)), row));
  return text;
}

inline std::vector<DupRow> duplicate_rows(const RowDiff& result, size_t keys) {
  std::vector<DupRow> duplicates;
  const arrow::RecordBatch& dup = *result.duplicate_keys;
  const int base = static_cast<int>(keys);
  for (int64_t r = 0; r < dup.num_rows(); ++r) {
    duplicates.emplace_back(key_text_at(dup, keys, r),
                            static_cast<const arrow::Int64Array&>(*dup.column(base)).Value(r),
                            static_cast<const arrow::Int64Array&>(*dup.column(base + 1)).Value(r));
  }
  return duplicates;
}

inline std::vector<CellRow> cell_rows(const RowDiff& result, size_t keys) {
  std::vector<CellRow> cells;
  const arrow::RecordBatch& changed = *result.cells_changed;
  const int base = static_cast<int>(keys);
  for (int64_t r = 0; r < changed.num_rows(); ++r) {
    cells.emplace_back(key_text_at(changed, keys, r), *text_at(*changed.column(base), r),
                       text_at(*changed.column(base + 1), r), text_at(*changed.column(base + 2), r),
                       *text_at(*changed.column(base + 3), r));
  }
  return cells;
}

// The rows at `indices` as the batch the engine should return for them.
inline std::shared_ptr<arrow::RecordBatch> picked_rows(const std::vector<Row>& rows,
                                                       const std::vector<size_t>& indices,
                                                       bool right, const Layout& layout) {
  std::vector<Row> picked;
  for (const size_t index : indices) picked.push_back(rows[index]);
  return batch_of(picked, 0, picked.size(), right, layout);
}

}  // namespace tavrin::tables::reference
