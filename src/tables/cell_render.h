// The canonical text of a changed cell, as reported in cells_changed. Each
// type has one fixed layout (see float_text.h, decimal_text.h,
// temporal_text.h); the texts are ours, not Arrow's formatter's.
//
// A column is first prepared, which may cast it and gives the suffix that
// follows each of its texts, then read through a SideRenderer built once
// per column and side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/cell_change.h"
#include "tables/error.h"

namespace tavrin::tables {

struct PreparedColumn {
  std::shared_ptr<arrow::Array> array;
  std::string suffix;  // appended to every rendering of a cell of `array`
};

// With a target: `array` cast to it, no suffix. Without: a Timestamp with a
// time zone becomes the same instants without zone (shown as UTC wall time)
// with the suffix "[zone]"; an Interval keeps its values and gets its unit as
// the suffix ("[YearMonth]", "[DayTime]", "[MonthDayNano]"); anything else is
// unchanged. Read with Arrow's text when a cast fails.
Result<PreparedColumn, TableDiffError> prepare_render(
    const std::shared_ptr<arrow::Array>& array, const std::shared_ptr<arrow::DataType>& target);

// Float64 when both types are float types of different widths, so that the
// two sides of a change show the digits of one width (a Float32 0.1 is not
// the Float64 0.1, and must not render like it); nullptr otherwise.
std::shared_ptr<arrow::DataType> render_target(const arrow::DataType& left,
                                               const arrow::DataType& right);

// Renders the cells of one prepared array.
class SideRenderer {
 public:
  // Read naming the type when it has no text layout (nested types, Null).
  static Result<SideRenderer, TableDiffError> make(std::shared_ptr<arrow::Array> array);

  // Appends the text of array[row], which is not null, to `out`, without the
  // suffix. Render{column, message} when the value has no text (a date or
  // instant outside the calendar, a time of day outside one day); `out` is
  // then left as it was.
  Status<TableDiffError> render(int64_t row, std::string_view column, std::string& out) const;

 private:
  // Appends the text of array[row]; false, appending nothing, when the value
  // has none. Chosen once by type in make().
  using Routine = bool (*)(const arrow::Array& array, int64_t row, std::string& out);

  SideRenderer(std::shared_ptr<arrow::Array> array, Routine routine)
      : array_(std::move(array)), routine_(routine) {}

  std::shared_ptr<arrow::Array> array_;
  Routine routine_;
};

// IdenticalRendering{column} for a value change whose two sides render alike
// (both missing, or equal texts): the fingerprints said the values differ, so
// the report would show a change that is not visible.
Status<TableDiffError> check_distinct_renderings(CellChange change,
                                                 const std::optional<std::string>& old_value,
                                                 const std::optional<std::string>& new_value,
                                                 std::string_view column);

}  // namespace tavrin::tables
