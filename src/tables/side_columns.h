// Which columns a table diff compares, and where each side holds them.
#pragma once

#include <string>
#include <vector>

#include "arrow/type_fwd.h"
#include "tables/row_hash.h"

namespace tavrin::tables {

// Whether a column of this declared type is nested (lists, structs, unions,
// maps), which a diff never compares as a value.
bool is_nested_column(const arrow::DataType& type);

// The names of the value columns compared between the sides, sorted by their
// bytes: the left's non-key columns that the right has too, neither side's
// being nested (nested columns are never compared). A column whose type
// differs between the sides is compared all the same.
std::vector<std::string> common_value_columns(const arrow::Schema& left, const arrow::Schema& right,
                                              const std::vector<std::string>& key_names);

// Where `schema` holds the key columns and the common value columns; a name
// it lacks is skipped (the caller has checked that every key is present).
SideColumns side_columns(const arrow::Schema& schema, const std::vector<std::string>& key_names,
                         const std::vector<std::string>& value_names);

}  // namespace tavrin::tables
