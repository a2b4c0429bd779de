// Test inputs for the table engine: record batches held in memory, readable
// as often as the engine asks, counting how often it opens them and able to
// fail a read on purpose.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrow/api.h"
#include "arrow/json/from_string.h"
#include "tables/table_input.h"

namespace tavrin::tables::testing {

inline std::shared_ptr<arrow::Array> array_of(const std::shared_ptr<arrow::DataType>& type,
                                              const std::string& json) {
  auto array = arrow::json::ArrayFromJSONString(type, json);
  EXPECT_TRUE(array.ok()) << array.status().ToString();
  return array.ok() ? *array : nullptr;
}

// A batch of `schema` whose columns are given as JSON arrays, one per field.
inline std::shared_ptr<arrow::RecordBatch> batch_of(const std::shared_ptr<arrow::Schema>& schema,
                                                    const std::vector<std::string>& columns) {
  std::vector<std::shared_ptr<arrow::Array>> arrays;
  for (int i = 0; i < schema->num_fields(); ++i) {
    arrays.push_back(array_of(schema->field(i)->type(), columns.at(static_cast<size_t>(i))));
  }
  const int64_t rows = arrays.empty() ? 0 : arrays.front()->length();
  return arrow::RecordBatch::Make(schema, rows, std::move(arrays));
}

class BatchesInput final : public TableInput {
 public:
  BatchesInput(std::shared_ptr<arrow::Schema> schema,
               std::vector<std::shared_ptr<arrow::RecordBatch>> batches)
      : schema_(std::move(schema)), batches_(std::move(batches)) {}

  const std::shared_ptr<arrow::Schema>& schema() const override { return schema_; }

  Result<std::shared_ptr<arrow::RecordBatchReader>, TableDiffError> open() override {
    ++opens_;
    if (fail_open_at_ && *fail_open_at_ == opens_) return make_err(Read{"cannot reopen"});
    std::vector<std::shared_ptr<arrow::RecordBatch>> batches = batches_;
    if (fail_read_ && fail_read_->first == opens_) {
      return std::shared_ptr<arrow::RecordBatchReader>(
          std::make_shared<FailingReader>(schema_, std::move(batches), fail_read_->second));
    }
    return from_arrow(arrow::RecordBatchReader::Make(std::move(batches), schema_));
  }

  int opens() const { return opens_; }
  // The n-th open (from 1) fails.
  void fail_open(int n) { fail_open_at_ = n; }
  // The reader of the n-th open fails after its first `after` batches.
  void fail_read(int n, size_t after) { fail_read_ = std::make_pair(n, after); }

 private:
  class FailingReader final : public arrow::RecordBatchReader {
   public:
    FailingReader(std::shared_ptr<arrow::Schema> schema,
                  std::vector<std::shared_ptr<arrow::RecordBatch>> batches, size_t after)
        : schema_(std::move(schema)), batches_(std::move(batches)), after_(after) {}
    std::shared_ptr<arrow::Schema> schema() const override { return schema_; }
    arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>* batch) override {
      if (next_ == after_) return arrow::Status::IOError("disk went away");
      *batch = next_ < batches_.size() ? batches_[next_] : nullptr;
      ++next_;
      return arrow::Status::OK();
    }

   private:
    std::shared_ptr<arrow::Schema> schema_;
    std::vector<std::shared_ptr<arrow::RecordBatch>> batches_;
    size_t after_;
    size_t next_ = 0;
  };

  std::shared_ptr<arrow::Schema> schema_;
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches_;
  int opens_ = 0;
  std::optional<int> fail_open_at_;
  std::optional<std::pair<int, size_t>> fail_read_;
};

}  // namespace tavrin::tables::testing
