// Failures of the columnar library as the table diff's Read error, so that a
// call into Arrow is checked in one line with the macros of core/result.h:
//   TAVRIN_ASSIGN_OR_RETURN(auto cast, from_arrow(arrow::compute::Cast(*array, type)));
#pragma once

#include <utility>

#include "arrow/result.h"
#include "arrow/status.h"
#include "core/result.h"
#include "tables/error.h"

namespace tavrin::tables {

// A columnar library failure as the error the diff reports.
inline TableDiffError read_error(const arrow::Status& status) { return Read{status.ToString()}; }

inline Status<TableDiffError> from_arrow(const arrow::Status& status) {
  if (!status.ok()) return make_err(read_error(status));
  return {};
}

template <typename T>
Result<T, TableDiffError> from_arrow(arrow::Result<T> result) {
  if (!result.ok()) return make_err(read_error(result.status()));
  return std::move(result).ValueUnsafe();
}

}  // namespace tavrin::tables
