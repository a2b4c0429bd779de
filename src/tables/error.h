// Errors of the table diff: the only ways a table diff can fail. Each kind
// carries what its message needs; the binding words the messages.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tavrin::tables {

enum class Side : uint8_t { Left, Right };

// The key list is empty.
struct EmptyKey {};
// A key column is missing from one side.
struct KeyColumnMissing {
  std::string column;
  Side side;
};
// A side has two columns of one name.
struct DuplicateColumn {
  Side side;
  std::string column;
};
// A column type nests deeper than the limit.
struct NestingTooDeep {
  uint64_t limit;
  std::string column;
};
// A column's type cannot be compared (a key, or a non-nested value column).
struct UnsupportedType {
  std::string column;
  std::string type_text;
};
// A key column has different types on the two sides.
struct KeyTypeMismatch {
  std::string column;
};
// Reading, decoding, casting or concatenating failed, or the random source.
struct Read {
  std::string message;
};
// A changed value could not be rendered as text.
struct Render {
  std::string column;
  std::string message;
};
// More changed rows than the per-cell diff can hold.
struct TooManyChangedRows {
  uint64_t count;
};
// Two different values of a column render to the same text.
struct IdenticalRendering {
  std::string column;
};

using TableDiffError =
    std::variant<EmptyKey, KeyColumnMissing, DuplicateColumn, NestingTooDeep, UnsupportedType,
                 KeyTypeMismatch, Read, Render, TooManyChangedRows, IdenticalRendering>;

}  // namespace tavrin::tables
