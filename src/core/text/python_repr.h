// The text of CPython's repr() for every kind of value, byte for byte (an aware
// datetime or time standing for one whose tzinfo is a fixed-offset timezone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value/value.h"

namespace tavrin {

// repr() of the Python object the value stands for. Iterative: any depth.
std::string python_repr(const Value& value);
void append_python_repr(std::string& out, const Value& value);

// repr() of a str: quote choice, escapes, and hex escapes for the characters
// whose Unicode 16.0 general category is Cc, Cf, Cs, Co, Cn, Zs, Zl or Zp.
// The text is the UTF-8 of a Value string.
std::string python_repr_str(std::string_view text);
void append_python_repr_str(std::string& out, std::string_view text);

// repr() of a finite float; a non-finite one is an invariant failure, since
// the value model never stores one.
std::string python_float_repr(double x);

// The ", tzinfo=..." tail of a datetime or time repr; empty when naive.
std::string tzinfo_repr_suffix(std::optional<int32_t> offset_seconds);
void append_tzinfo_repr_suffix(std::string& out, std::optional<int32_t> offset_seconds);

}  // namespace tavrin
