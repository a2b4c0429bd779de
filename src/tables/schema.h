// The schema checks of a table diff and the form under which two column types
// count as the same: string, binary and list variants, dictionary encoding,
// nullability and metadata inside nested types, and a list of key/value
// structs against a true map never make a type change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/error.h"

namespace tavrin::tables {

// How deep a column type may nest below the column itself.
inline constexpr uint64_t kMaxTypeNesting = 128;

// NestingTooDeep for the first field whose type nests deeper than the limit.
// The walk keeps its own stack, so no type can overflow the native one.
Status<TableDiffError> check_depths(const arrow::Schema& schema);

using FieldsByName = std::unordered_map<std::string, std::shared_ptr<arrow::Field>>;
// The fields by name; DuplicateColumn for the first name met twice.
Result<FieldsByName, TableDiffError> index_by_name(const arrow::Schema& schema, Side side);

// The comparison form of a column type: equal forms, under Arrow's structural
// type equality, are the same type. Recurses once per level of nesting, which
// check_depths bounds before any caller.
std::shared_ptr<arrow::DataType> normalized_type(const std::shared_ptr<arrow::DataType>& type);
// The comparison form of a map from `key` to `value`.
std::shared_ptr<arrow::DataType> canonical_map(const std::shared_ptr<arrow::DataType>& key,
                                               const std::shared_ptr<arrow::DataType>& value);

}  // namespace tavrin::tables
