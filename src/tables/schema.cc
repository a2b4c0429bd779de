/*
 * Checks column types and names, and brings each column type to a comparison form. check_depths
 * walks every field's type tree on an explicit stack and must run before normalized_type, which
 * recurses once per nesting level. index_by_name rejects a schema that names a column twice.
 * compare_schemas then pairs the columns by name, and a pair is a type change only when the two
 * normalised forms differ.
 */
#include "tables/schema.h"

#include <utility>
#include <vector>

#include "arrow/type.h"
#include "tables/type_text.h"

namespace tavrin::tables {
namespace {

// The types a type nests: list elements, map entries, struct and union
// members, the values of a run-end encoding or a dictionary.
std::vector<const arrow::DataType*> children_of(const arrow::DataType& type) {
  // Only the type's own children are given, never deeper ones. A map gives its entries struct, a
  // run-end encoding its value type but not its run-end type, and a dictionary its value type but
  // not its index type.
  std::vector<const arrow::DataType*> children;
  switch (type.id()) {
    case arrow::Type::LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LARGE_LIST_VIEW:
    case arrow::Type::FIXED_SIZE_LIST:
    case arrow::Type::MAP: children.push_back(type.field(0)->type().get()); break;
    case arrow::Type::STRUCT:
    case arrow::Type::SPARSE_UNION:
    case arrow::Type::DENSE_UNION:
      for (const auto& field : type.fields()) children.push_back(field->type().get());
      break;
    case arrow::Type::RUN_END_ENCODED:
      children.push_back(static_cast<const arrow::RunEndEncodedType&>(type).value_type().get());
      break;
    case arrow::Type::DICTIONARY:
      children.push_back(static_cast<const arrow::DictionaryType&>(type).value_type().get());
      break;
    default: break;
  }
  return children;
}

// A struct of two fields, as the entries of a map are laid out.
bool is_entries_struct(const arrow::DataType& type) {
  // Only the field count is checked here; the field names are checked by the caller where they
  // matter.
  return type.id() == arrow::Type::STRUCT && type.num_fields() == 2;
}

}  // namespace

// The column's own type sits at depth 0, so in a column of list<list<int32>> the int32 is at depth
// 2. A type at depth 128 passes and one at depth 129 fails. The error names the top-level field,
// whichever nested type went too deep.
Status<TableDiffError> check_depths(const arrow::Schema& schema) {
  for (const auto& field : schema.fields()) {
    std::vector<std::pair<const arrow::DataType*, uint64_t>> stack{{field->type().get(), 0}};
    while (!stack.empty()) {
      const auto [type, depth] = stack.back();
      stack.pop_back();
      if (depth > kMaxTypeNesting) {
        return make_err(TableDiffError(NestingTooDeep{kMaxTypeNesting, field->name()}));
      }
      for (const arrow::DataType* child : children_of(*type)) stack.emplace_back(child, depth + 1);
    }
  }
  return {};
}

Result<FieldsByName, TableDiffError> index_by_name(const arrow::Schema& schema, Side side) {
  FieldsByName fields;
  for (const auto& field : schema.fields()) {
    // emplace leaves an existing entry in place and reports false, so the error names the second
    // field to carry a name, in schema order.
    if (!fields.emplace(field->name(), field).second) {
      return make_err(TableDiffError(DuplicateColumn{side, field->name()}));
    }
  }
  return fields;
}

std::shared_ptr<arrow::DataType> canonical_map(const std::shared_ptr<arrow::DataType>& key,
                                               const std::shared_ptr<arrow::DataType>& value) {
  // The key is declared non-null, the value nullable and the keys unsorted, so maps that differ
  // only in these flags or in their field names give the same form.
  return std::make_shared<arrow::MapType>(arrow::field("key", normalized_type(key), false),
                                          arrow::field("value", normalized_type(value), true),
                                          /*keys_sorted=*/false);
}

// Two examples: dictionary<large_string> becomes utf8 by unwrapping the dictionary and then the
// string, and large_list<int32> becomes list<item: int32, nullable>. Numeric, temporal and other
// flat types are returned as they are, so int32 against int64 is still a change.
std::shared_ptr<arrow::DataType> normalized_type(const std::shared_ptr<arrow::DataType>& type) {
  switch (type->id()) {
    case arrow::Type::DICTIONARY:
      return normalized_type(static_cast<const arrow::DictionaryType&>(*type).value_type());
    case arrow::Type::STRING:
    case arrow::Type::LARGE_STRING:
    case arrow::Type::STRING_VIEW: return arrow::utf8();
    case arrow::Type::BINARY:
    case arrow::Type::LARGE_BINARY:
    case arrow::Type::BINARY_VIEW: return arrow::binary();
    case arrow::Type::LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LARGE_LIST_VIEW: {
      const auto& element = type->field(0);
      const auto& element_type = element->type();
      // A list of key/value structs with a nullable key is a map by another name.
      if (is_entries_struct(*element_type) && element_type->field(0)->name() == "key" &&
          element_type->field(0)->nullable() && element_type->field(1)->name() == "value") {
        return canonical_map(element_type->field(0)->type(), element_type->field(1)->type());
      }
      return arrow::list(arrow::field("item", normalized_type(element_type), true));
    }
    case arrow::Type::FIXED_SIZE_LIST: {
      const auto& list = static_cast<const arrow::FixedSizeListType&>(*type);
      // The list size is kept, so fixed-size lists of different lengths differ.
      return arrow::fixed_size_list(arrow::field("item", normalized_type(list.value_type()), true),
                                    list.list_size());
    }
    case arrow::Type::STRUCT: {
      arrow::FieldVector fields;
      for (const auto& field : type->fields()) {
        // Names and field order are kept. Nullability is always set to true and the metadata is
        // not copied, so only these differences are removed.
        fields.push_back(arrow::field(field->name(), normalized_type(field->type()), true));
      }
      return arrow::struct_(fields);
    }
    case arrow::Type::MAP: {
      const auto& entries = type->field(0)->type();
      if (is_entries_struct(*entries)) {
        return canonical_map(entries->field(0)->type(), entries->field(1)->type());
      }
      // A map whose entries are not a two-field struct keeps its declared type.
      return type;
    }
    default: return type;
  }
}

std::vector<SchemaChange> compare_schemas(const arrow::Schema& left, const arrow::Schema& right) {
  std::vector<SchemaChange> changes;
  for (const auto& field : left.fields()) {
    // A left column with no right counterpart is reported as removed; the missing right side's
    // type and nullability stay unset.
    const auto counterpart = right.GetFieldByName(field->name());
    if (counterpart == nullptr) {
      changes.push_back(SchemaChange{field->name(), type_text(*field->type()), std::nullopt,
                                     SchemaChange::Kind::Removed, field->nullable(), std::nullopt});
    } else if (!normalized_type(field->type())->Equals(*normalized_type(counterpart->type()))) {
      changes.push_back(SchemaChange{field->name(), type_text(*field->type()),
                                     type_text(*counterpart->type()),
                                     SchemaChange::Kind::TypeChanged, field->nullable(),
                                     counterpart->nullable()});
    }
  }
  for (const auto& field : right.fields()) {
    // Right columns already reported from the left loop are skipped, so each column appears at
    // most once.
    if (left.GetFieldByName(field->name()) != nullptr) continue;
    changes.push_back(SchemaChange{field->name(), std::nullopt, type_text(*field->type()),
                                   SchemaChange::Kind::Added, std::nullopt, field->nullable()});
  }
  return changes;
}

std::string_view kind_text(SchemaChange::Kind kind) {
  switch (kind) {
    case SchemaChange::Kind::Added: return "added";
    case SchemaChange::Kind::Removed: return "removed";
    case SchemaChange::Kind::TypeChanged: return "type_changed";
  }
  // Reached only by a value outside the three enumerators.
  return "added";
}

}  // namespace tavrin::tables
