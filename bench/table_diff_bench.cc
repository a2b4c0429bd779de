// Times a whole table diff read from spool files, pass by pass, and the memory
// it holds: the typical table of table_workload.h, `rows` ids per side, 1% of
// rows changed, 0.5% added and 0.5% removed, in batches of 65,536.
//
// Usage: table_diff_bench [rows] [repeats]
//
// Passes are told apart by the engine opening the left input again. The
// hashing pass is timed on the left side alone (from its open to the right's
// open), so that the figure excludes sorting the fingerprints. Memory is the
// growth of resident memory at its peak over the resident memory before the
// diff, per row of both sides: the fingerprints held between passes, the
// batch in flight and the results.
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arrow/api.h"
#include "arrow/util/byte_size.h"
#include "table_workload.h"
#include "tables/spool_file.h"
#include "tables/table_diff.h"

namespace {

using Clock = std::chrono::steady_clock;
using table_workload::reset_peak_resident;
using table_workload::status_bytes;
using tavrin::tables::TableDiffError;
using tavrin::tables::TableInput;

// Passes an input through, noting when each open happens.
class TimedInput final : public TableInput {
 public:
  explicit TimedInput(TableInput& input) : input_(input) {}
  const std::shared_ptr<arrow::Schema>& schema() const override { return input_.schema(); }
  tavrin::Result<std::shared_ptr<arrow::RecordBatchReader>, TableDiffError> open() override {
    opens.push_back(Clock::now());
    return input_.open();
  }
  std::vector<Clock::time_point> opens;

 private:
  TableInput& input_;
};

tavrin::tables::SpooledInput spool_side(int64_t rows, bool right, int64_t& spooled_rows) {
  auto writer = tavrin::tables::SpoolWriter::start(table_workload::schema());
  if (!writer) {
    std::fprintf(stderr, "spool: %s\n", writer.error().message.c_str());
    std::exit(1);
  }
  spooled_rows = 0;
  table_workload::generate_side(rows, right, [&](const std::shared_ptr<arrow::RecordBatch>& batch) {
    spooled_rows += batch->num_rows();
    if (auto written = writer.value().write(*batch); !written) {
      std::fprintf(stderr, "spool: %s\n", written.error().message.c_str());
      std::exit(1);
    }
  });
  auto input = std::move(writer).value().finish();
  if (!input) {
    std::fprintf(stderr, "spool: %s\n", input.error().message.c_str());
    std::exit(1);
  }
  return std::move(input).value();
}

double file_megabytes(int fd) {
  struct stat info{};
  return ::fstat(fd, &info) == 0 ? static_cast<double>(info.st_size) / 1e6 : 0;
}

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 2'000'000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;

  int64_t left_rows = 0;
  int64_t right_rows = 0;
  auto left = spool_side(rows, false, left_rows);
  auto right = spool_side(rows, true, right_rows);
  const double total_rows = static_cast<double>(left_rows + right_rows);
  std::printf("rows: left %lld, right %lld; spool files %.0f MB\n",
              static_cast<long long>(left_rows), static_cast<long long>(right_rows),
              file_megabytes(left.fd()) + file_megabytes(right.fd()));

  for (int run = 0; run < repeats; ++run) {
    malloc_trim(0);
    reset_peak_resident();
    const int64_t resident_before = status_bytes("VmRSS");
    TimedInput timed_left(left);
    TimedInput timed_right(right);
    const auto start = Clock::now();
    auto diff = tavrin::tables::run_table_diff(timed_left, timed_right, {{"id"}});
    const auto end = Clock::now();
    const int64_t peak_growth = status_bytes("VmHWM") - resident_before;
    if (!diff) {
      std::fprintf(stderr, "diff failed with error kind %zu\n", diff.error().index());
      return 1;
    }
    const auto& opens = timed_left.opens;
    const double hash_left = seconds(opens.at(0), timed_right.opens.at(0));
    const double pass1 = seconds(opens.at(0), opens.at(1));
    const double pass2 = seconds(opens.at(1), opens.size() > 2 ? opens.at(2) : end);
    const double pass3 = opens.size() > 2 ? seconds(opens.at(2), end) : 0;
    const double whole = seconds(start, end);
    const auto& result = diff.value().rows;
    int64_t result_bytes = 0;
    for (const auto& batch :
         {result.rows_added, result.rows_removed, result.cells_changed, result.duplicate_keys}) {
      result_bytes += arrow::util::TotalBufferSize(*batch);
    }
    std::printf(
        "run %d: whole %.3f s = %.2f M rows/s | hashing %.2f M rows/s per side | "
        "pass 1 (hash + classify) %.3f s, pass 2 %.3f s, pass 3 %.3f s | "
        "peak growth %.1f bytes/row (results %.1f) | added %llu removed %llu changed %llu cells "
        "%llu\n",
        run, whole, total_rows / whole / 1e6, static_cast<double>(left_rows) / hash_left / 1e6,
        pass1, pass2, pass3, static_cast<double>(peak_growth) / total_rows,
        static_cast<double>(result_bytes) / total_rows,
        static_cast<unsigned long long>(result.rows_added_count),
        static_cast<unsigned long long>(result.rows_removed_count),
        static_cast<unsigned long long>(result.rows_changed_count),
        static_cast<unsigned long long>(result.cells_changed_count));
  }
  return 0;
}
