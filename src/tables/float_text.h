// The text of a floating-point cell: the shortest decimal digits that read
// back as the same value at the column's width, laid out in plain notation
// within a window of magnitudes and in exponent notation outside it.
#pragma once

#include <string>

namespace tavrin::tables {

// Plain notation for 1e-5 <= |x| < 1e16 ("100.0", "0.00001"), else an
// exponent ("1e16", "1.5e-7"); "0.0", "-0.0", "inf", "-inf", "NaN".
void append_float64(double x, std::string& out);

// As append_float64 with float digits and the window 1e-6 <= |x| < 1e13.
void append_float32(float x, std::string& out);

// A half-precision value, widened to float: the float's shortest digits,
// never with an exponent and without a decimal point when integral ("1",
// "0.5", "-0", "inf", "-inf", "NaN").
void append_float16(float x, std::string& out);

}  // namespace tavrin::tables
