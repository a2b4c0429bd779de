/*
 * Orders path segments and whole paths, and renders a path as Python subscript text starting at
 * "root". compare ranks segments by kind, then by index or text bytes, and compare_paths builds a
 * lexicographic order from it. render_path_into writes the whole text over its output buffer, and
 * render_path wraps it. object_key_path_segment and member_text turn dict keys and set members
 * into the text that a segment stores.
 */
#include "core/path.h"

#include "core/number_text.h"
#include "core/python_repr.h"

namespace tavrin {

int compare(const PathSegment& a, const PathSegment& b) {
  // Kinds rank in their enum order, so every Key segment sorts before any KeyRepr, Index or Member
  // segment.
  if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? -1 : 1;
  if (a.kind_ == PathSegment::Kind::Index) {
    return a.index_ == b.index_ ? 0 : (a.index_ < b.index_ ? -1 : 1);
  }
  // char_traits<char> compares as unsigned char, which is UTF-8 byte order.
  const int c = a.text_.compare(b.text_);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

int compare_paths(const Path& a, const Path& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    if (const int c = compare(a[i], b[i]); c != 0) return c;
  }
  // When the shared segments all match, the shorter path comes first, e.g. root['a'] before
  // root['a'][0].
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string render_path(const Path& path) {
  std::string out;
  render_path_into(path, out);
  return out;
}

void render_path_into(const Path& path, std::string& out) {
  // Assigning replaces any earlier contents but keeps the buffer's capacity.
  out.assign("root");
  for (const PathSegment& segment : path) {
    out.push_back('[');
    switch (segment.kind()) {
      case PathSegment::Kind::Key: {
        // The key text is copied raw; only the quote changes, so that a key
        // holding a single quote still reads as one subscript.
        const char quote = segment.text().find('\'') == std::string::npos ? '\'' : '"';
        out.push_back(quote);
        out += segment.text();
        out.push_back(quote);
        break;
      }
      case PathSegment::Kind::KeyRepr:
      case PathSegment::Kind::Member:
        out += segment.text();
        break;
      case PathSegment::Kind::Index:
        // Indices are written as bare decimals, e.g. position 0 gives root[0].
        append_decimal(out, uint64_t{segment.position()});
        break;
    }
    out.push_back(']');
  }
}

PathSegment object_key_path_segment(const ObjectKey& key) {
  if (key.is_str()) return PathSegment::key(std::string(key.str_view()));
  const Value& value = key.other_value();
  if (value.kind() != Value::Kind::Tuple) return PathSegment::key_repr(python_repr(value));
  // A tuple key reads as one subscript per member, so d[1, 'a'] shows as
  // root[1]['a'].
  std::string text;
  bool first = true;
  for (const Value& member : value.items()) {
    // The separator goes only between members, so an empty tuple gives empty text, which renders
    // as root[].
    if (!first) text += "][";
    first = false;
    append_python_repr(text, member);
  }
  return PathSegment::key_repr(std::move(text));
}

std::string member_text(const Value& member) {
  std::string text;
  switch (member.kind()) {
    case Value::Kind::String:
      // Two extra bytes are reserved for the quotes.
      text.reserve(member.as_string().size() + 2);
      text.push_back('\'');
      text += member.as_string();
      text.push_back('\'');
      break;
    case Value::Kind::DateTime:
      member.as_datetime().render(text, ' ');
      break;
    case Value::Kind::Date:
      member.as_date().render(text);
      break;
    case Value::Kind::Time:
      member.as_time().render(text);
      break;
    case Value::Kind::TimeDelta:
      member.as_timedelta().render_python_str(text);
      break;
    default:
      append_python_repr(text, member);
      break;
  }
  return text;
}

}  // namespace tavrin
