// Writes a Value as compact JSON text, the form users compare byte for byte.
//
// No whitespace; object members in the UTF-8 byte order of their key texts;
// shortest round-trip doubles; only '"', '\\' and control characters escaped;
// datetimes, dates, times and durations as strings; sequences and sets as
// arrays. The writer recurses once per nesting level: deep values are written
// on a thread with a large stack.
#pragma once

#include <string>

#include "core/value/value.h"

namespace tavrin {

std::string to_json_string(const Value& value);
void write_json(const Value& value, std::string& out);

// The JSON member name of a dict key: str keys as they are, other keys by
// their Python text (null, true, 12, 1.5, ...).
void append_key_text(std::string& out, const ObjectKey& key);

void append_json_string(std::string& out, std::string_view text);

}  // namespace tavrin
