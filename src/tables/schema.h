// The schema checks of a table diff and the form under which two column types
// count as the same: string, binary and list variants, dictionary encoding,
// nullability and metadata inside nested types, and a list of key/value
// structs against a true map never make a type change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// One changed column. The types are shown as declared, not normalised.
struct SchemaChange {
  enum class Kind : uint8_t { Added, Removed, TypeChanged };
  std::string column;
  std::optional<std::string> left_type;   // absent when the left lacks the column
  std::optional<std::string> right_type;  // absent when the right lacks it
  Kind change;
  std::optional<bool> left_nullable;
  std::optional<bool> right_nullable;
  friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

// The text of a change kind in results: "added", "removed", "type_changed".
std::string_view kind_text(SchemaChange::Kind kind);

// The removed and type-changed columns in left order, then the added ones in
// right order. Nullability alone is no change. For schemas that have passed
// check_depths and index_by_name.
std::vector<SchemaChange> compare_schemas(const arrow::Schema& left, const arrow::Schema& right);

}  // namespace tavrin::tables
