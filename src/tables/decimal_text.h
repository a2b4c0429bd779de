// The text of a decimal cell: its unscaled integer with the decimal point
// placed by the type's scale.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrin::tables {

// `unscaled` is the stored value, a little-endian two's-complement integer of
// 4, 8, 16 or 32 bytes. Keeps at most `precision` digits, then: scale 0 the
// integer ("42"), a negative scale appends zeros (123 at -2: "12300"), a
// positive one inserts the point ("-123.45") or pads with zeros after "0."
// ("0.05", "-0.12").
void append_decimal(std::span<const uint8_t> unscaled, int32_t precision, int32_t scale,
                    std::string& out);

}  // namespace tavrin::tables
