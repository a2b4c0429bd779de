// Text of numbers: integers in decimal and doubles from their shortest
// round-trip digits, laid out either as the JSON writer does or as Python's
// repr() does.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

void append_decimal(std::string& out, uint64_t n);
void append_decimal(std::string& out, int64_t n);

// Plain notation with at least one digit after the point when
// 1e-5 <= |x| < 1e16 (0.00001, 123456.0), else d.ddde<sign><exponent> with no
// exponent padding (1e+16, 1.5e-7). -0.0 is "-0.0". Non-finite doubles are
// written as null.
void append_json_double(std::string& out, double x);

// Python's repr(float): plain notation when 1e-4 <= |x| < 1e16, else an
// exponent of at least two digits (1e-05, 1e+16); "nan", "inf", "-inf".
void append_python_float_repr(std::string& out, double x);

}  // namespace tavrin
