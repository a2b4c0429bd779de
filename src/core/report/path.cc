#include "core/report/path.h"

#include <cstring>

#include "core/text/number_text.h"
#include "core/text/python_repr.h"

namespace tavrin {

int compare(const PathSegment& a, const PathSegment& b) {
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
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string render_path(const Path& path) {
  std::string out;
  render_path_into(path, out);
  return out;
}

void render_path_into(const Path& path, std::string& out) {
  out.clear();
  append_rendered_path(path, out);
}

namespace {

size_t decimal_length(uint64_t n) {
  size_t length = 1;
  while (n >= 10) {
    n /= 10;
    ++length;
  }
  return length;
}

}  // namespace

void append_rendered_path(const Path& path, std::string& out) {
  // Reports render tens of thousands of paths: the length is added up first
  // and the text written through a pointer, not piece by piece.
  size_t length = 4;  // "root"
  for (const PathSegment& segment : path) {
    length += 2 + (segment.kind() == PathSegment::Kind::Index ? decimal_length(segment.position())
                                                               : segment.text().size());
    if (segment.kind() == PathSegment::Kind::Key) length += 2;
  }
  const size_t start = out.size();
  out.resize(start + length);
  char* p = out.data() + start;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  put("root");
  for (const PathSegment& segment : path) {
    *p++ = '[';
    switch (segment.kind()) {
      case PathSegment::Kind::Key: {
        // The key text is copied raw; only the quote changes, so that a key
        // holding a single quote still reads as one subscript.
        const char quote = segment.text().find('\'') == std::string::npos ? '\'' : '"';
        *p++ = quote;
        put(segment.text());
        *p++ = quote;
        break;
      }
      case PathSegment::Kind::KeyRepr:
      case PathSegment::Kind::Member:
        put(segment.text());
        break;
      case PathSegment::Kind::Index: {
        uint64_t n = segment.position();
        const size_t digits = decimal_length(n);
        for (size_t k = digits; k-- > 0; n /= 10) p[k] = static_cast<char>('0' + n % 10);
        p += digits;
        break;
      }
    }
    *p++ = ']';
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
