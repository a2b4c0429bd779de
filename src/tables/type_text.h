// The text by which a column type is shown to users: in the schema diff and
// in the message of a column whose type cannot be compared. Arrow's own
// ToString prints other texts, so the rendering is ours.
#pragma once

#include <string>

#include "arrow/type_fwd.h"

namespace tavrin::tables {

// Int64, Timestamp(µs, "UTC"), List(non-null Utf8, field: 'element'),
// Struct("a": Int64, "b": non-null Utf8), Map("entries": non-null
// Struct("key": non-null Utf8, "value": Int64), unsorted), ... Recurses once
// per level of nesting, which the schema checks bound first.
std::string type_text(const arrow::DataType& type);

// A field as a struct member shows it: the quoted name, "non-null " when it
// is not nullable, the type text and the metadata, if any.
std::string field_text(const arrow::Field& field);

}  // namespace tavrin::tables
