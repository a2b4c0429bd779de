// The table engine against a plain reference on random tables (see
// table_diff_reference.h). Seeds are fixed, so failures reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arrow/api.h"
#include "batches_input.h"
#include "table_diff_reference.h"
#include "tables/table_diff.h"

namespace tavrin::tables {
namespace {

using testing::BatchesInput;
using namespace reference;

// Wraps a seeded 64-bit Mersenne Twister. std::shuffle draws from the same engine through
// engine(), so the order of calls fixes every value a seed produces.
class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  // True with probability p.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  // Both bounds are inclusive.
  int64_t between(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random_);
  }

  // Null 5% of the time; otherwise "t" plus a number from 0 to pool, so a small pool gives many
  // repeats.
  std::optional<std::string> text(int64_t pool) {
    if (chance(0.05)) return std::nullopt;
    return join("t", std::to_string(between(0, pool)));
  }

  // Ids come from 0..key_pool, but names come only from 0..key_pool/3. With a pool of 300, names
  // range over k0..k100, so name keys repeat more often than id keys and produce duplicates.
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
        // Picks 0 and 1 give NaN and -0.0, about 1 in 21 each. Other picks give a quarter step in
        // -10..10, so both integral and fractional doubles occur.
        const int64_t pick = between(0, 20);
        double value = static_cast<double>(between(-40, 40)) / 4;
        if (pick == 0) value = std::nan("");
        if (pick == 1) value = -0.0;
        row.f = null ? std::nullopt : std::optional<double>(value);
        break;
      }
      case 2: row.s = null ? std::nullopt : text(6); break;
      case 3: row.b = null ? std::nullopt : std::optional<bool>(chance(0.5)); break;
      // x stays integral in -3..3, so the right side's Float64 form has the same canonical value
      // as the left side's Int64.
      default: row.x = null ? std::nullopt : std::optional<int64_t>(between(-3, 3)); break;
    }
  }

  std::mt19937_64& engine() { return random_; }

 private:
  std::mt19937_64 random_;
};

// The rows cut into batches of random sizes, some of them empty.
BatchesInput input_of(const std::vector<Row>& rows, bool right, const Layout& layout,
                      Generator& generator) {
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  size_t first = 0;
  while (first < rows.size()) {
    // Batch sizes range from 0 to 80, so empty batches occur, and the last batch is clipped to the
    // rows that remain.
    const auto count = std::min(rows.size() - first, static_cast<size_t>(generator.between(0, 80)));
    batches.push_back(batch_of(rows, first, count, right, layout));
    first += count;
  }
  return BatchesInput(schema_of(right, layout), std::move(batches));
}

void expect_rows(const std::shared_ptr<arrow::RecordBatch>& actual, const std::vector<Row>& rows,
                 const std::vector<size_t>& indices, bool right, const Layout& layout) {
  const auto expected = picked_rows(rows, indices, right, layout);
  // Rows are the same rows when their NaNs are too.
  const auto same_nans = arrow::EqualOptions::Defaults().nans_equal(true);
  // Compares whole batches, so row order matters as well as content.
  EXPECT_TRUE(actual->Equals(*expected, same_nans)) << "actual:\n"
                                                    << actual->ToString() << "expected:\n"
                                                    << expected->ToString();
}

void check_seed(uint64_t seed, KeyShape shape) {
  SCOPED_TRACE(join("seed ", std::to_string(seed)));
  Generator generator(seed);
  // The row count also sets the key pool, so ids are drawn from a range about as large as the
  // table and repeated keys are common.
  const int64_t rows = generator.between(150, 400);
  std::vector<Row> left;
  for (int64_t r = 0; r < rows; ++r) left.push_back(generator.row(rows));
  std::vector<Row> right;
  for (const Row& row : left) {
    // Each left row is dropped with chance 0.06, edited in one cell with chance 0.15, and followed
    // by a new row with chance 0.06. New rows draw from twice the pool, so some of their keys
    // exist nowhere on the left.
    if (generator.chance(0.06)) continue;  // deleted
    Row copy = row;
    if (generator.chance(0.15)) generator.edit(copy, generator.between(0, 4));
    right.push_back(copy);
    if (generator.chance(0.06)) right.push_back(generator.row(rows * 2));  // inserted
  }
  // Shuffling means the engine cannot rely on the two sides sharing a row order.
  std::shuffle(right.begin(), right.end(), generator.engine());

  const Layout layout{shape};
  BatchesInput left_input = input_of(left, false, layout, generator);
  BatchesInput right_input = input_of(right, true, layout, generator);
  auto diff = run_table_diff(left_input, right_input, TableDiffOptions{key_names(shape)});
  // index() is the position of the error alternative that was held.
  ASSERT_TRUE(diff.ok()) << "error kind " << diff.error().index();
  const RowDiff& result = diff.value().rows;
  const Expected expected = reference_diff(left, right, layout);
  const size_t keys = key_names(shape).size();

  expect_rows(result.rows_added, right, expected.added, true, layout);
  expect_rows(result.rows_removed, left, expected.removed, false, layout);
  EXPECT_EQ(result.rows_added_count, expected.added.size());
  EXPECT_EQ(result.rows_removed_count, expected.removed.size());
  EXPECT_EQ(result.rows_changed_count, expected.changed_rows);
  EXPECT_EQ(result.null_keys_count, expected.null_keys);

  EXPECT_EQ(duplicate_rows(result, keys), expected.duplicates);
  EXPECT_EQ(result.duplicate_keys_count, expected.duplicates.size());

  EXPECT_EQ(cell_rows(result, keys), expected.cells);
  // Rejects a seed so quiet it would test little: every seed must yield at least one changed cell
  // or duplicate key.
  EXPECT_GT(expected.cells.size() + expected.duplicates.size(), 0u);
}

TEST(TableDiffDifferentialTest, MatchesAMapBasedReference) {
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    // seed % 3 cycles through Id, Name and Both, so each key shape gets eight of the 24 seeds.
    check_seed(seed, static_cast<KeyShape>(seed % 3));
  }
}

}  // namespace
}  // namespace tavrin::tables
