/*
 * Chooses the columns a diff compares and finds where each side keeps them. common_value_columns
 * names the non-key columns that both sides hold and that are flat on both sides, sorted by name.
 * side_columns turns the key names and those value names into one schema's field indices. Because
 * both sides are given the same name lists, their index lists name the same columns in the same
 * order.
 */
#include "tables/side_columns.h"

#include <algorithm>

#include "arrow/type.h"

namespace tavrin::tables {
// Dictionary and run-end-encoded types count as flat here, although schema.cc walks into their
// value types.
bool is_nested_column(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::FIXED_SIZE_LIST:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LARGE_LIST_VIEW:
    case arrow::Type::STRUCT:
    case arrow::Type::SPARSE_UNION:
    case arrow::Type::DENSE_UNION:
    case arrow::Type::MAP: return true;
    default: return false;
  }
}

namespace {

// The index of the first field named `name`, or -1.
int first_index_of(const arrow::Schema& schema, const std::string& name) {
  // A name held by several fields resolves to the first of them.
  for (int i = 0; i < schema.num_fields(); ++i) {
    if (schema.field(i)->name() == name) return i;
  }
  return -1;
}

}  // namespace

std::vector<std::string> common_value_columns(const arrow::Schema& left, const arrow::Schema& right,
                                              const std::vector<std::string>& key_names) {
  std::vector<std::string> names;
  for (const auto& field : left.fields()) {
    if (std::find(key_names.begin(), key_names.end(), field->name()) != key_names.end()) continue;
    // A column that is nested on either side is left out. A column that is a list on the left and
    // utf8 on the right is never compared, although compare_schemas still reports its type change.
    if (is_nested_column(*field->type())) continue;
    const int counterpart = first_index_of(right, field->name());
    if (counterpart < 0 || is_nested_column(*right.field(counterpart)->type())) continue;
    names.push_back(field->name());
  }
  // std::string compares by unsigned bytes, a proper prefix first.
  std::sort(names.begin(), names.end());
  return names;
}

SideColumns side_columns(const arrow::Schema& schema, const std::vector<std::string>& key_names,
                         const std::vector<std::string>& value_names) {
  SideColumns columns;
  for (const auto& name : key_names) {
    // A name this schema lacks is skipped rather than failing. In run_table_diff every key and
    // value name has already been found on both sides, so both lists come out full and aligned.
    if (const int index = first_index_of(schema, name); index >= 0) columns.keys.push_back(index);
  }
  for (const auto& name : value_names) {
    if (const int index = first_index_of(schema, name); index >= 0) columns.values.push_back(index);
  }
  return columns;
}

}  // namespace tavrin::tables
