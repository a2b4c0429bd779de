// Times the hashing pass of the row diff (hash_side) on one side of the
// typical table: an Int64 key and eight value columns (Int64, Float64, short
// Utf8, Timestamp(us, UTC), Boolean, Decimal128(18, 4), Date32 and a
// dictionary of Utf8), random data from a fixed seed, in batches of 65,536.
//
// Usage: hash_pass_bench [rows] [repeats]. Prints the best time, rows per
// second, the bytes the result holds, the most the resident size grew during
// a pass, and a digest of every fingerprint so that two builds can be checked
// for identical results.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "arrow/api.h"
#include "tables/row_hash.h"

namespace {

using tavrin::tables::Fingerprint;

constexpr int64_t kBatchRows = 65'536;

#define CHECK_OK(expr)                                                  \
  do {                                                                  \
    const arrow::Status checked_status = (expr);                        \
    if (!checked_status.ok()) {                                         \
      std::fprintf(stderr, "%s\n", checked_status.ToString().c_str()); \
      std::exit(1);                                                     \
    }                                                                   \
  } while (0)

template <typename T>
T unwrap(arrow::Result<T> result) {
  CHECK_OK(result.status());
  return std::move(result).ValueUnsafe();
}

std::string random_text(std::mt19937_64& random, size_t length) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text(length, ' ');
  for (char& c : text) c = kLetters[random() % (sizeof(kLetters) - 1)];
  return text;
}

std::shared_ptr<arrow::Schema> workload_schema() {
  using arrow::field;
  return arrow::schema({
      field("id", arrow::int64(), false),
      field("amount", arrow::decimal128(18, 4)),
      field("category", arrow::dictionary(arrow::int32(), arrow::utf8())),
      field("count", arrow::int64()),
      field("day", arrow::date32()),
      field("flag", arrow::boolean()),
      field("label", arrow::utf8()),
      field("score", arrow::float64()),
      field("seen", arrow::timestamp(arrow::TimeUnit::MICRO, "UTC")),
  });
}

// One batch of the workload, ids first..first+rows, about 1% nulls in the
// value columns.
std::shared_ptr<arrow::RecordBatch> workload_batch(
    std::mt19937_64& random, int64_t first, int64_t rows,
    const std::shared_ptr<arrow::Array>& categories) {
  std::bernoulli_distribution is_null(0.01);
  arrow::Int64Builder ids;
  arrow::Decimal128Builder amounts(arrow::decimal128(18, 4));
  arrow::Int32Builder category_indices;
  arrow::Int64Builder counts;
  arrow::Date32Builder days;
  arrow::BooleanBuilder flags;
  arrow::StringBuilder labels;
  arrow::DoubleBuilder scores;
  arrow::TimestampBuilder seen(arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"),
                               arrow::default_memory_pool());
  for (int64_t row = 0; row < rows; ++row) {
    CHECK_OK(ids.Append(first + row));
    if (is_null(random)) {
      CHECK_OK(amounts.AppendNull());
    } else {
      const int64_t unscaled = static_cast<int64_t>(random() % 1'000'000'000'000'000'000ULL) -
                               500'000'000'000'000'000LL;
      CHECK_OK(amounts.Append(arrow::Decimal128(unscaled)));
    }
    CHECK_OK(category_indices.Append(static_cast<int32_t>(random() % categories->length())));
    CHECK_OK(is_null(random) ? counts.AppendNull()
                             : counts.Append(static_cast<int64_t>(random() % 1'000'000)));
    CHECK_OK(days.Append(static_cast<int32_t>(random() % 20'000)));
    CHECK_OK(flags.Append(random() % 2 == 0));
    CHECK_OK(is_null(random) ? labels.AppendNull() : labels.Append(random_text(random, 12)));
    CHECK_OK(scores.Append(random() % 4 == 0 ? static_cast<double>(random() % 1000)
                                             : static_cast<double>(random() % 1'000'000) / 7.0));
    CHECK_OK(seen.Append(1'600'000'000'000'000LL +
                         static_cast<int64_t>(random() % 100'000'000'000'000ULL)));
  }
  auto indices = unwrap(category_indices.Finish());
  auto category = unwrap(arrow::DictionaryArray::FromArrays(
      arrow::dictionary(arrow::int32(), arrow::utf8()), indices, categories));
  return arrow::RecordBatch::Make(
      workload_schema(), rows,
      {unwrap(ids.Finish()), unwrap(amounts.Finish()), category, unwrap(counts.Finish()),
       unwrap(days.Finish()), unwrap(flags.Finish()), unwrap(labels.Finish()),
       unwrap(scores.Finish()), unwrap(seen.Finish())});
}

std::vector<std::shared_ptr<arrow::RecordBatch>> workload(int64_t rows) {
  std::mt19937_64 random(20240611);
  arrow::StringBuilder category_names;
  for (int i = 0; i < 200; ++i) CHECK_OK(category_names.Append(random_text(random, 8)));
  const auto categories = unwrap(category_names.Finish());
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  for (int64_t first = 0; first < rows; first += kBatchRows) {
    batches.push_back(
        workload_batch(random, first, std::min(kBatchRows, rows - first), categories));
  }
  return batches;
}

// A line of /proc/self/status in kB, as bytes; 0 when unreadable.
size_t status_bytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  size_t kilobytes = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) {
      kilobytes = std::strtoull(line + length, nullptr, 10);
    }
  }
  std::fclose(status);
  return kilobytes * 1024;
}

// Starts the peak resident size afresh from the current size.
void reset_peak_memory() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// An order-dependent digest of every fingerprint, to compare builds by.
uint64_t digest_of(const tavrin::tables::HashedSide& side) {
  uint64_t digest = 0xcbf29ce484222325ULL;
  auto mix = [&digest](Fingerprint f) {
    for (int shift = 0; shift < 128; shift += 64) {
      digest ^= static_cast<uint64_t>(f >> shift);
      digest *= 0x100000001b3ULL;
    }
  };
  for (const auto& pair : side.pairs) {
    mix(pair.key);
    mix(pair.value);
  }
  for (const Fingerprint key : side.null_keys) mix(key);
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 2'000'000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto batches = workload(rows);
  const auto schema = workload_schema();
  const tavrin::tables::SideColumns columns{{0}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const tavrin::tables::RowHasher hasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);

  double best = 1e300;
  uint64_t digest = 0;
  size_t held_bytes = 0;
  size_t peak_growth = 0;
  for (int i = 0; i < repeats; ++i) {
    auto reader = unwrap(arrow::RecordBatchReader::Make(batches, schema));
    reset_peak_memory();
    const size_t resident_before = status_bytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto side = tavrin::tables::hash_side(*reader, columns, hasher);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    peak_growth = std::max(peak_growth, status_bytes("VmHWM:") - resident_before);
    if (!side.ok()) {
      std::fprintf(stderr, "hash_side failed\n");
      return 1;
    }
    best = std::min(best, elapsed.count());
    digest = digest_of(side.value());
    held_bytes = side.value().pairs.capacity() * sizeof(tavrin::tables::RowFingerprints);
  }
  const auto per_row = [rows](size_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(rows);
  };
  std::printf(
      "rows %lld  best %.3f s  %.2f M rows/s  pairs hold %.1f bytes/row  peak growth %.1f "
      "bytes/row  digest %016llx\n",
      static_cast<long long>(rows), best, static_cast<double>(rows) / best / 1e6,
      per_row(held_bytes), per_row(peak_growth), static_cast<unsigned long long>(digest));
  return 0;
}
