// The quoted form in which messages and type texts show a name: in double
// quotes, with the characters that would be invisible or would merge with
// their neighbours written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::tables {

// `"` and `\` get a backslash; tab, carriage return, line feed and NUL are
// \t, \r, \n and \0; other non-printable characters (categories Cc, Cf, Cs,
// Co, Cn, Zs but the space, Zl, Zp) and grapheme-extending ones (Mn, Me,
// Other_Grapheme_Extend) are \u{hex}. A byte that is not UTF-8 is shown as
// \u{fffd}.
std::string quoted_name(std::string_view name);
void append_quoted(std::string& out, std::string_view name);

}  // namespace tavrin::tables
