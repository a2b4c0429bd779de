/*
 * Turns a table diff's error variant into a Python exception with a full message. map_table_error
 * visits the variant with one generic lambda whose branches are chosen by type at compile time.
 * Every branch shown raises ValueError except NestingTooDeep, which raises velmora.MaxDepthError
 * looked up when the error occurs. Messages are built by message_of and set through raise, which
 * decodes them as UTF-8 and replaces invalid bytes, so column names with any bytes still yield a
 * message.
 */
#include "py/tables_errors.h"

#include <string>
#include <type_traits>
#include <variant>

#include "py/pyref.h"
#include "tables/quoted_name.h"

namespace velmora {
namespace {

namespace tables = tavrin::tables;

const char* side_text(tables::Side side) { return side == tables::Side::Left ? "left" : "right"; }

// velmora.MaxDepthError, from the public module (imported before this one).
PyRef max_depth_error() {
  // The public module is already imported, so this returns the loaded module; any failure leaves
  // its exception set for the caller.
  PyRef module = PyRef::steal(PyImport_ImportModule("velmora"));
  if (!module) return PyRef();
  return PyRef::steal(PyObject_GetAttrString(module.get(), "MaxDepthError"));
}

void raise(PyObject* type, const std::string& message) {
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message.data(),
                                                 static_cast<Py_ssize_t>(message.size()), "replace"));
  // If decoding fails, its exception stays set in place of the intended one.
  if (text) PyErr_SetObject(type, text.get());
}

// Appends the pieces to one message; chains of std::string + trip a false
// -Wrestrict in GCC 12.
template <typename... Pieces>
std::string message_of(const Pieces&... pieces) {
  std::string out;
  (out += ... += pieces);
  return out;
}

}  // namespace

void raise_max_depth_error(const std::string& message) {
  PyRef type = max_depth_error();
  // When the lookup fails, its own exception stays set, so the call still ends with an exception.
  if (type) raise(type.get(), message);
}

void map_table_error(const tables::TableDiffError& error) {
  std::visit(
      [](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, tables::EmptyKey>) {
          raise(PyExc_ValueError,
                "the key column set is empty; a table diff requires at least one key column");
        } else if constexpr (std::is_same_v<Kind, tables::KeyColumnMissing>) {
          raise(PyExc_ValueError, message_of("key column ", tables::quoted_name(kind.column),
                                             " is missing from the ", side_text(kind.side),
                                             " table's schema"));
        } else if constexpr (std::is_same_v<Kind, tables::DuplicateColumn>) {
          raise(PyExc_ValueError,
                message_of("the ", side_text(kind.side), " table has more than one column named ",
                           tables::quoted_name(kind.column),
                           "; column names must be unique on each side"));
        } else if constexpr (std::is_same_v<Kind, tables::NestingTooDeep>) {
          // The limit is converted with std::to_string because message_of only appends text
          // pieces.
          raise_max_depth_error(message_of("column ", tables::quoted_name(kind.column),
                           " has an Arrow type nested deeper than the maximum of ",
                           std::to_string(kind.limit),
                           "; diffing it could overflow the native stack, so it is refused"));
        } else if constexpr (std::is_same_v<Kind, tables::UnsupportedType>) {
          raise(PyExc_ValueError,
                message_of("column ", tables::quoted_name(kind.column), " has Arrow type ",
                           kind.type_text,
                           ", which the row diff cannot compare by value; a key column and a "
                           "non-key scalar column must be a supported scalar type (nested non-key "
                           "columns are skipped instead)"));
        } else if constexpr (std::is_same_v<Kind, tables::KeyTypeMismatch>) {
          raise(PyExc_ValueError,
                message_of("key column ", tables::quoted_name(kind.column),
                           " has a different type on each side; a keyed row diff needs the key to "
                           "be the same type on both sides"));
        } else if constexpr (std::is_same_v<Kind, tables::Read>) {
          raise(PyExc_ValueError, message_of("failed to read table data: ", kind.message));
        } else if constexpr (std::is_same_v<Kind, tables::Render>) {
          raise(PyExc_ValueError,
                message_of("could not render a value of column ", tables::quoted_name(kind.column),
                           " to its canonical string: ", kind.message));
        } else if constexpr (std::is_same_v<Kind, tables::TooManyChangedRows>) {
          // The count is likewise converted to text; the branch reports a count of changed rows
          // beyond what the per-cell diff can index.
          raise(PyExc_ValueError,
                message_of("the per-cell diff has ", std::to_string(kind.count),
                           " changed rows on one side, more than the 4294967295 its row-index "
                           "arrays can address; bound the changed-row count"));
        } else if constexpr (std::is_same_v<Kind, tables::IdenticalRendering>) {
          raise(PyExc_ValueError,
                message_of("internal invariant: a value change in column ",
                           tables::quoted_name(kind.column),
                           " rendered identically on both sides, which the common-form rendering "
                           "is designed to prevent"));
        }
      },
      error);
}

}  // namespace velmora
