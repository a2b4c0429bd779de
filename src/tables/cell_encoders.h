// The canonical encoding of cells, resolved once per column: an encoder reads
// the column's buffers in place and feeds a run of its cells to a run of
// hashers, one cell each, without looking at the column's type again.
#pragma once

#include <cstdint>
#include <optional>

#include "arrow/type_fwd.h"
#include "tables/siphash.h"

namespace tavrin::tables {

class CellEncoder {
 public:
  // What the encoder reads of its column; cells are addressed by their
  // position in the buffers, that is the row plus `offset`.
  struct Column {
    const arrow::Array* array;  // for the cells read through Arrow's accessors
    const uint8_t* validity;    // null when no cell is null
    int64_t offset;             // of row 0 in the buffers
    const uint8_t* values;      // fixed-width values, bits, or offsets
    const uint8_t* data;        // the bytes that offsets point into
    int64_t nanoseconds_per_unit;
    int32_t scale;       // of decimals
    int32_t byte_width;  // of fixed-size binaries
    bool has_time_zone;
  };

  // The encoder of `column`'s cells, or nothing for a type the encoding does
  // not cover (dictionaries are decoded before they reach here; nested types
  // are not compared). The column must outlive the encoder.
  static std::optional<CellEncoder> of(const arrow::Array& column);

  // Feeds the cell of row `first + i` to hashers[i], for i in [0, count).
  void feed(SipHasher128* hashers, int64_t first, int64_t count) const {
    feed_(column_, hashers, first, count);
  }

  // Feeds a run of a column's cells, one kind of cell per function.
  using Feed = void (*)(const Column&, SipHasher128* hashers, int64_t first, int64_t count);

 private:
  CellEncoder(Feed feed, const Column& column) : feed_(feed), column_(column) {}

  Feed feed_;
  Column column_;
};

}  // namespace tavrin::tables
