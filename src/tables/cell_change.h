// How one cell of a matched row changed between the two sides.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::tables {

enum class CellChange : uint8_t { ValueChanged, TypeChanged, BecameNull, BecameNonNull };

// The text written into a cells_changed row.
constexpr std::string_view change_text(CellChange change) {
  switch (change) {
    case CellChange::ValueChanged: return "value_changed";
    case CellChange::TypeChanged: return "type_changed";
    case CellChange::BecameNull: return "became_null";
    case CellChange::BecameNonNull: return "became_non_null";
  }
  return "value_changed";
}

}  // namespace tavrin::tables
