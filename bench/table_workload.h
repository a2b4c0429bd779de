// The typical table of the table-diff benchmarks: an Int64 key and eight
// value columns (Int64, Float64, a Utf8 of 12 bytes, Timestamp(us, "UTC"),
// Boolean, Decimal128(18, 4), Date32 and a dictionary of Utf8), about 1% nulls
// in the value columns. Each row's cells are drawn from its id alone, so the
// two sides of a diff agree wherever they are meant to without being stored.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arrow/api.h"

namespace table_workload {

constexpr int64_t kBatchRows = 65'536;

#define WORKLOAD_CHECK_OK(expr)                                        \
  do {                                                                 \
    const arrow::Status checked_status = (expr);                       \
    if (!checked_status.ok()) {                                        \
      std::fprintf(stderr, "%s\n", checked_status.ToString().c_str()); \
      std::exit(1);                                                    \
    }                                                                  \
  } while (0)

template <typename T>
T unwrap(arrow::Result<T> result) {
  WORKLOAD_CHECK_OK(result.status());
  return std::move(result).ValueUnsafe();
}

inline uint64_t mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline std::shared_ptr<arrow::Schema> schema() {
  using arrow::field;
  return arrow::schema({
      field("id", arrow::int64(), false),
      field("count", arrow::int64()),
      field("score", arrow::float64()),
      field("label", arrow::utf8()),
      field("seen", arrow::timestamp(arrow::TimeUnit::MICRO, "UTC")),
      field("flag", arrow::boolean()),
      field("amount", arrow::decimal128(18, 4)),
      field("day", arrow::date32()),
      field("category", arrow::dictionary(arrow::int32(), arrow::utf8())),
  });
}

inline std::shared_ptr<arrow::Array> categories() {
  arrow::StringBuilder names;
  for (int i = 0; i < 200; ++i) WORKLOAD_CHECK_OK(names.Append("category-" + std::to_string(i)));
  return unwrap(names.Finish());
}

// Builds batches of rows given by id; `version` changes every value cell of a
// row, so that a row drawn with another version differs in every column.
class BatchBuilder {
 public:
  BatchBuilder() : schema_(table_workload::schema()), categories_(table_workload::categories()) {}

  void append(int64_t id, uint64_t version) {
    uint64_t state = mix(static_cast<uint64_t>(id) * 31 + version);
    auto next = [&state] { return state = mix(state); };
    auto null = [&next] { return next() % 100 == 0; };
    WORKLOAD_CHECK_OK(ids_.Append(id));
    WORKLOAD_CHECK_OK(null() ? counts_.AppendNull()
                             : counts_.Append(static_cast<int64_t>(next() % 1'000'000)));
    WORKLOAD_CHECK_OK(scores_.Append(static_cast<double>(next() % 10'000'000) / 7.0));
    if (null()) {
      WORKLOAD_CHECK_OK(labels_.AppendNull());
    } else {
      char label[12];
      static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      for (char& c : label) c = kLetters[next() % 36];
      WORKLOAD_CHECK_OK(labels_.Append(label, sizeof(label)));
    }
    WORKLOAD_CHECK_OK(seen_.Append(1'600'000'000'000'000LL +
                                   static_cast<int64_t>(next() % 100'000'000'000'000ULL)));
    WORKLOAD_CHECK_OK(flags_.Append(next() % 2 == 0));
    WORKLOAD_CHECK_OK(amounts_.Append(
        arrow::Decimal128(static_cast<int64_t>(next() % 1'000'000'000'000'000ULL))));
    WORKLOAD_CHECK_OK(days_.Append(static_cast<int32_t>(next() % 20'000)));
    WORKLOAD_CHECK_OK(category_indices_.Append(static_cast<int32_t>(next() % 200)));
    ++rows_;
  }

  int64_t rows() const { return rows_; }

  std::shared_ptr<arrow::RecordBatch> finish() {
    auto category = unwrap(arrow::DictionaryArray::FromArrays(
        schema_->field(8)->type(), unwrap(category_indices_.Finish()), categories_));
    auto batch = arrow::RecordBatch::Make(
        schema_, rows_,
        {unwrap(ids_.Finish()), unwrap(counts_.Finish()), unwrap(scores_.Finish()),
         unwrap(labels_.Finish()), unwrap(seen_.Finish()), unwrap(flags_.Finish()),
         unwrap(amounts_.Finish()), unwrap(days_.Finish()), category});
    rows_ = 0;
    return batch;
  }

 private:
  std::shared_ptr<arrow::Schema> schema_;
  std::shared_ptr<arrow::Array> categories_;
  int64_t rows_ = 0;
  arrow::Int64Builder ids_;
  arrow::Int64Builder counts_;
  arrow::DoubleBuilder scores_;
  arrow::StringBuilder labels_;
  arrow::TimestampBuilder seen_{arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"),
                                arrow::default_memory_pool()};
  arrow::BooleanBuilder flags_;
  arrow::Decimal128Builder amounts_{arrow::decimal128(18, 4)};
  arrow::Date32Builder days_;
  arrow::Int32Builder category_indices_;
};

// The two sides of the benchmark diff, `rows` ids each: on the right, one row
// in 100 changed, one in 200 removed, and as many new ids appended.
enum class RowFate { Same, Changed, Removed };
inline RowFate fate_of(int64_t id) {
  const uint64_t draw = mix(static_cast<uint64_t>(id) ^ 0x5eed) % 200;
  if (draw < 2) return RowFate::Changed;
  if (draw == 2) return RowFate::Removed;
  return RowFate::Same;
}

// Calls emit(batch) for each batch of one side, in order.
template <typename Emit>
void generate_side(int64_t rows, bool right, Emit&& emit) {
  BatchBuilder builder;
  auto flush = [&] {
    if (builder.rows() > 0) emit(builder.finish());
  };
  for (int64_t id = 0; id < rows; ++id) {
    const RowFate fate = fate_of(id);
    if (right && fate == RowFate::Removed) continue;
    builder.append(id, right && fate == RowFate::Changed ? 1 : 0);
    if (builder.rows() == kBatchRows) flush();
  }
  if (right) {
    for (int64_t id = rows; id < rows + rows / 200; ++id) {
      builder.append(id, 0);
      if (builder.rows() == kBatchRows) flush();
    }
  }
  flush();
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when unreadable.
inline int64_t status_bytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1) * 1024;
  }
  return 0;
}

// Starts the count of the peak resident size (VmHWM) afresh.
inline void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace table_workload
