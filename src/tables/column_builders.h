// Filling the columns of a result batch with Arrow's builders.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "arrow/array/builder_base.h"
#include "arrow/status.h"

namespace tavrin::tables {

// Appends `value`, or a null where there is none.
template <typename Builder, typename T>
arrow::Status append_or_null(Builder& builder, const std::optional<T>& value) {
  return value ? builder.Append(*value) : builder.AppendNull();
}

// Finishes the builders in order, appending each one's array to `columns`;
// stops at the first failure.
inline arrow::Status finish_columns(std::initializer_list<arrow::ArrayBuilder*> builders,
                                    std::vector<std::shared_ptr<arrow::Array>>& columns) {
  for (arrow::ArrayBuilder* builder : builders) {
    std::shared_ptr<arrow::Array> finished;
    if (arrow::Status status = builder->Finish(&finished); !status.ok()) return status;
    columns.push_back(std::move(finished));
  }
  return arrow::Status::OK();
}

}  // namespace tavrin::tables
