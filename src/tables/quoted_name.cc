/*
 * Quotes a name byte by byte: ASCII bytes are handled alone, with named escapes for the quote,
 * backslash, tab, carriage return, line feed and NUL, and any other byte goes through
 * needs_escape. Longer sequences are decoded as UTF-8 and either copied as their bytes or written
 * as a code point escape.
 */
#include "tables/quoted_name.h"

#include <cstdio>

#include "core/text/unicode_category.h"
#include "core/text/utf8_decode.h"
#include "tables/grapheme_extend.h"

namespace tavrin::tables {
namespace {

bool needs_escape(char32_t code_point) {
  // The space is exempted before the category check, so it stays literal while other separators
  // are escaped.
  if (code_point == U' ') return false;
  const GeneralCategory category = general_category(code_point);
  return is_nonprintable_category(category) || category == GeneralCategory::Mn ||
         category == GeneralCategory::Me || is_other_grapheme_extend(code_point);
}

void append_code_point_escape(std::string& out, char32_t code_point) {
  char buffer[16];
  const int length = std::snprintf(buffer, sizeof(buffer), "\\u{%x}", static_cast<unsigned>(code_point));
  out.append(buffer, static_cast<size_t>(length));
}

}  // namespace

void append_quoted(std::string& out, std::string_view name) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* end = p + name.size();
  while (p < end) {
    const unsigned char byte = *p;
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (needs_escape(byte)) {
            append_code_point_escape(out, byte);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++p;
      continue;
    }
    char32_t code_point = 0;
    const size_t length = decode_utf8(p, end, &code_point);
    // A length of 0 is taken as undecodable: only one byte is replaced, and decoding restarts at
    // the next byte.
    if (length == 0) {
      append_code_point_escape(out, 0xFFFD);
      ++p;
      continue;
    }
    if (needs_escape(code_point)) {
      append_code_point_escape(out, code_point);
    } else {
      // A printable code point is copied as its original bytes, not re-encoded.
      out.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
  out.push_back('"');
}

std::string quoted_name(std::string_view name) {
  std::string out;
  append_quoted(out, name);
  return out;
}

}  // namespace tavrin::tables
