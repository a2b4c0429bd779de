// The "diff" field of a changed multi-line string: the text of Python's
// difflib.unified_diff over both strings' splitlines(), with empty file names,
// three lines of context and no line terminators, joined by line feeds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value/value.h"

namespace tavrin {

// Absent unless both values are strings, one of them holds a line feed, and
// their line sequences differ.
std::optional<std::string> str_diff_field(const Value& old_value, const Value& new_value);

// Python's str.splitlines() without line ends.
std::vector<std::string_view> splitlines(std::string_view text);

// One range of a hunk header: "3" or "3,4" (start + 1, or start when empty).
std::string format_range_unified(size_t start, size_t stop);

}  // namespace tavrin
