// The table engine against a plain reference on random tables: the reference
// groups each side's rows in a map from the key's canonical form to its rows
// and compares cells by their canonical forms, written here independently of
// the engine's fingerprints. Seeds are fixed, so failures reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "arrow/api.h"
#include "batches_input.h"
#include "tables/table_diff.h"

namespace tavrin::tables {
namespace {

using testing::BatchesInput;

// Joins the pieces; chains of std::string + trip a false -Wrestrict in GCC 12.
template <typename... Pieces>
std::string join(const Pieces&... pieces) {
  std::string out;
  (out += ... += pieces);
  return out;
}

// One generated row: key cells, then value cells, as optional scalars.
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

std::vector<std::string> key_names(KeyShape shape) {
  switch (shape) {
    case KeyShape::Id: return {"id"};
    case KeyShape::Name: return {"name"};
    case KeyShape::Both: return {"name", "id"};
  }
  return {};
}

std::shared_ptr<arrow::Schema> schema_of(bool right) {
  return arrow::schema({
      arrow::field("id", arrow::int64()),
      arrow::field("name", arrow::utf8()),
      arrow::field("i", arrow::int64()),
      arrow::field("f", arrow::float64()),
      arrow::field("s", right ? arrow::large_utf8() : arrow::utf8()),
      arrow::field("b", arrow::boolean()),
      arrow::field("x", right ? arrow::float64() : arrow::int64()),
  });
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int64_t between(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random_);
  }

  std::optional<std::string> text(int64_t pool) {
    if (chance(0.05)) return std::nullopt;
    return join("t", std::to_string(between(0, pool)));
  }

  Row row(int64_t key_pool) {
    Row row;
    row.id = chance(0.04) ? std::nullopt : std::optional<int64_t>(between(0, key_pool));
    row.name =
        chance(0.04)
            ? std::nullopt
            : std::optional<std::string>(join("k", std::to_string(between(0, key_pool / 3))));
    edit(row, 0);
    edit(row, 1);
    edit(row, 2);
    edit(row, 3);
    edit(row, 4);
    return row;
  }

  // Sets value cell `which` to a fresh random value, sometimes null.
  void edit(Row& row, int64_t which) {
    const bool null = chance(0.1);
    switch (which) {
      case 0: row.i = null ? std::nullopt : std::optional<int64_t>(between(-5, 5)); break;
      case 1: {
        const int64_t pick = between(0, 20);
        double value = static_cast<double>(between(-40, 40)) / 4;
        if (pick == 0) value = std::nan("");
        if (pick == 1) value = -0.0;
        row.f = null ? std::nullopt : std::optional<double>(value);
        break;
      }
      case 2: row.s = null ? std::nullopt : text(6); break;
      case 3: row.b = null ? std::nullopt : std::optional<bool>(chance(0.5)); break;
      default: row.x = null ? std::nullopt : std::optional<int64_t>(between(-3, 3)); break;
    }
  }

  std::mt19937_64& engine() { return random_; }

 private:
  std::mt19937_64 random_;
};

template <typename Builder, typename T>
void append(Builder& builder, const std::optional<T>& value) {
  arrow::Status status = value ? builder.Append(*value) : builder.AppendNull();
  ASSERT_TRUE(status.ok());
}

std::shared_ptr<arrow::Array> finish(arrow::ArrayBuilder& builder) {
  std::shared_ptr<arrow::Array> array;
  EXPECT_TRUE(builder.Finish(&array).ok());
  return array;
}

std::shared_ptr<arrow::RecordBatch> batch_of(const std::vector<Row>& rows, size_t first,
                                             size_t count, bool right) {
  arrow::Int64Builder id, i, x_int;
  arrow::StringBuilder name, s;
  arrow::LargeStringBuilder s_large;
  arrow::DoubleBuilder f, x_double;
  arrow::BooleanBuilder b;
  for (size_t r = first; r < first + count; ++r) {
    const Row& row = rows[r];
    append(id, row.id);
    append(name, row.name);
    append(i, row.i);
    append(f, row.f);
    if (right) {
      append(s_large, row.s);
      append(x_double, row.x ? std::optional<double>(static_cast<double>(*row.x)) : std::nullopt);
    } else {
      append(s, row.s);
      append(x_int, row.x);
    }
    append(b, row.b);
  }
  return arrow::RecordBatch::Make(
      schema_of(right), static_cast<int64_t>(count),
      {finish(id), finish(name), finish(i), finish(f), right ? finish(s_large) : finish(s),
       finish(b), right ? finish(x_double) : finish(x_int)});
}

// The rows cut into batches of random sizes, some of them empty.
BatchesInput input_of(const std::vector<Row>& rows, bool right, Generator& generator) {
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  size_t first = 0;
  while (first < rows.size()) {
    const auto count = std::min(rows.size() - first, static_cast<size_t>(generator.between(0, 80)));
    batches.push_back(batch_of(rows, first, count, right));
    first += count;
  }
  return BatchesInput(schema_of(right), std::move(batches));
}

// --- The reference ------------------------------------------------------------

// Canonical forms: integers, booleans and integral floats up to 2^53 share one
// space; every NaN is one value; -0.0 is 0.
std::string canon_integer(int64_t value) { return join("i", std::to_string(value)); }
std::string canon_double(double value) {
  if (std::isnan(value)) return "fnan";
  if (std::fabs(value) <= 0x1p53 && std::trunc(value) == value) {
    return canon_integer(static_cast<int64_t>(value));
  }
  return join("f", std::to_string(std::bit_cast<uint64_t>(value)));
}
std::string canon_text(const std::string& text) {
  return join("s", std::to_string(text.size()), ":", text);
}

template <typename T, typename Canon>
std::string canon_of(const std::optional<T>& value, Canon canon) {
  return value ? canon(*value) : std::string("n");
}

std::string key_canon(const Row& row, KeyShape shape) {
  const std::string id = canon_of(row.id, canon_integer);
  const std::string name = canon_of(row.name, canon_text);
  switch (shape) {
    case KeyShape::Id: return id;
    case KeyShape::Name: return name;
    case KeyShape::Both: return join(name, "|", id);
  }
  return {};
}

std::string render_double(double value) {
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
// under `shape`, then the rest.
std::vector<ValueColumn> value_columns(KeyShape shape) {
  const ValueColumn id{
      "id",
      [](const Row& r, bool) { return r.id ? std::optional(std::to_string(*r.id)) : std::nullopt; },
      [](const Row& r) { return canon_of(r.id, canon_integer); }};
  const ValueColumn name{"name", [](const Row& r, bool) { return r.name; },
                         [](const Row& r) { return canon_of(r.name, canon_text); }};
  std::vector<ValueColumn> columns = {
      {"i",
       [](const Row& r, bool) { return r.i ? std::optional(std::to_string(*r.i)) : std::nullopt; },
       [](const Row& r) { return canon_of(r.i, canon_integer); }},
      {"f",
       [](const Row& r, bool) { return r.f ? std::optional(render_double(*r.f)) : std::nullopt; },
       [](const Row& r) { return canon_of(r.f, canon_double); }},
      {"s", [](const Row& r, bool) { return r.s; },
       [](const Row& r) { return canon_of(r.s, canon_text); }},
      {"b",
       [](const Row& r, bool) {
         return r.b ? std::optional<std::string>(*r.b ? "true" : "false") : std::nullopt;
       },
       [](const Row& r) { return canon_of(r.b, [](bool v) { return canon_integer(v); }); }},
      {"x",
       [](const Row& r, bool right) {
         if (!r.x) return std::optional<std::string>();
         return std::optional(right ? render_double(static_cast<double>(*r.x))
                                    : std::to_string(*r.x));
       },
       [](const Row& r) { return canon_of(r.x, canon_integer); }},
  };
  if (shape == KeyShape::Id) columns.insert(columns.begin(), name);
  if (shape == KeyShape::Name) columns.insert(columns.begin(), id);
  return columns;
}

using KeyText = std::vector<std::optional<std::string>>;

KeyText key_text(const Row& row, KeyShape shape) {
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

Expected reference_diff(const std::vector<Row>& left, const std::vector<Row>& right,
                        KeyShape shape) {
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
  const std::vector<ValueColumn> compared = value_columns(shape);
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

std::optional<std::string> text_at(const arrow::Array& array, int64_t row) {
  if (array.IsNull(row)) return std::nullopt;
  if (array.type_id() == arrow::Type::INT64) {
    return std::to_string(static_cast<const arrow::Int64Array&>(array).Value(row));
  }
  return std::string(static_cast<const arrow::StringArray&>(array).GetView(row));
}

KeyText key_text_at(const arrow::RecordBatch& batch, size_t keys, int64_t row) {
  KeyText text;
  for (size_t k = 0; k < keys; ++k)
    text.push_back(text_at(*batch.column(static_cast<int>(k)), row));
  return text;
}

void expect_rows(const std::shared_ptr<arrow::RecordBatch>& actual, const std::vector<Row>& rows,
                 const std::vector<size_t>& indices, bool right) {
  std::vector<Row> picked;
  for (const size_t index : indices) picked.push_back(rows[index]);
  const auto expected = batch_of(picked, 0, picked.size(), right);
  // Rows are the same rows when their NaNs are too.
  const auto same_nans = arrow::EqualOptions::Defaults().nans_equal(true);
  EXPECT_TRUE(actual->Equals(*expected, same_nans)) << "actual:\n"
                                                    << actual->ToString() << "expected:\n"
                                                    << expected->ToString();
}

void check_seed(uint64_t seed, KeyShape shape) {
  SCOPED_TRACE(join("seed ", std::to_string(seed)));
  Generator generator(seed);
  const int64_t rows = generator.between(150, 400);
  std::vector<Row> left;
  for (int64_t r = 0; r < rows; ++r) left.push_back(generator.row(rows));
  std::vector<Row> right;
  for (const Row& row : left) {
    if (generator.chance(0.06)) continue;  // deleted
    Row copy = row;
    if (generator.chance(0.15)) generator.edit(copy, generator.between(0, 4));
    right.push_back(copy);
    if (generator.chance(0.06)) right.push_back(generator.row(rows * 2));  // inserted
  }
  std::shuffle(right.begin(), right.end(), generator.engine());

  BatchesInput left_input = input_of(left, false, generator);
  BatchesInput right_input = input_of(right, true, generator);
  auto diff = run_table_diff(left_input, right_input, TableDiffOptions{key_names(shape)});
  ASSERT_TRUE(diff.ok()) << "error kind " << diff.error().index();
  const RowDiff& result = diff.value().rows;
  const Expected expected = reference_diff(left, right, shape);
  const size_t keys = key_names(shape).size();

  expect_rows(result.rows_added, right, expected.added, true);
  expect_rows(result.rows_removed, left, expected.removed, false);
  EXPECT_EQ(result.rows_added_count, expected.added.size());
  EXPECT_EQ(result.rows_removed_count, expected.removed.size());
  EXPECT_EQ(result.rows_changed_count, expected.changed_rows);
  EXPECT_EQ(result.null_keys_count, expected.null_keys);

  std::vector<DupRow> duplicates;
  const arrow::RecordBatch& dup = *result.duplicate_keys;
  for (int64_t r = 0; r < dup.num_rows(); ++r) {
    duplicates.emplace_back(
        key_text_at(dup, keys, r),
        static_cast<const arrow::Int64Array&>(*dup.column(static_cast<int>(keys))).Value(r),
        static_cast<const arrow::Int64Array&>(*dup.column(static_cast<int>(keys) + 1)).Value(r));
  }
  EXPECT_EQ(duplicates, expected.duplicates);
  EXPECT_EQ(result.duplicate_keys_count, expected.duplicates.size());

  std::vector<CellRow> cells;
  const arrow::RecordBatch& changed = *result.cells_changed;
  const int base = static_cast<int>(keys);
  for (int64_t r = 0; r < changed.num_rows(); ++r) {
    cells.emplace_back(key_text_at(changed, keys, r), *text_at(*changed.column(base), r),
                       text_at(*changed.column(base + 1), r), text_at(*changed.column(base + 2), r),
                       *text_at(*changed.column(base + 3), r));
  }
  EXPECT_EQ(cells, expected.cells);
  EXPECT_GT(expected.cells.size() + expected.duplicates.size(), 0u);
}

TEST(TableDiffDifferentialTest, MatchesAMapBasedReference) {
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    check_seed(seed, static_cast<KeyShape>(seed % 3));
  }
}

}  // namespace
}  // namespace tavrin::tables
