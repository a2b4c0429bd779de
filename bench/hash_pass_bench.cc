// Times the hashing pass of the row diff (hash_side) on one side of the
// typical table of table_workload.h, held in memory, in batches of 65,536.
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
#include "table_workload.h"
#include "tables/row_hash.h"

namespace {

using tavrin::tables::Fingerprint;

using table_workload::reset_peak_resident;
using table_workload::status_bytes;
using table_workload::unwrap;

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
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  table_workload::generate_side(
      rows, /*right=*/false,
      [&](std::shared_ptr<arrow::RecordBatch> batch) { batches.push_back(std::move(batch)); });
  const auto schema = table_workload::schema();
  const tavrin::tables::SideColumns columns{{0}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const tavrin::tables::RowHasher hasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);

  double best = 1e300;
  uint64_t digest = 0;
  size_t held_bytes = 0;
  int64_t peak_growth = 0;
  for (int i = 0; i < repeats; ++i) {
    auto reader = unwrap(arrow::RecordBatchReader::Make(batches, schema));
    reset_peak_resident();
    const int64_t resident_before = status_bytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto side = tavrin::tables::hash_side(*reader, columns, hasher);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    peak_growth = std::max(peak_growth, status_bytes("VmHWM") - resident_before);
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
