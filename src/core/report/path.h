// Paths of findings: the steps from the root of a compared value to the place
// where two sides differ, and their Python-source rendering (root['a'][0]).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory_resource>
#include <vector>

#include "core/value/value.h"

namespace tavrin {

class PathSegment {
 public:
  // Declared in sort order: every Key before every KeyRepr, Index, Member.
  enum class Kind : uint8_t {
    Key,      // a str dict key, its text unquoted
    KeyRepr,  // a non-str dict key, already rendered
    Index,    // a list or tuple position
    Member,   // a set member, already rendered
  };

  static PathSegment key(std::string text) { return PathSegment(Kind::Key, std::move(text), 0); }
  static PathSegment key_repr(std::string text) {
    return PathSegment(Kind::KeyRepr, std::move(text), 0);
  }
  static PathSegment index(size_t i) { return PathSegment(Kind::Index, std::string(), i); }
  static PathSegment member(std::string text) {
    return PathSegment(Kind::Member, std::move(text), 0);
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  size_t position() const { return index_; }

  // Kind first, then Index by number and the text kinds by their UTF-8 bytes
  // (unsigned, a proper prefix first): negative, zero or positive.
  friend int compare(const PathSegment& a, const PathSegment& b);
  friend bool operator==(const PathSegment& a, const PathSegment& b) { return compare(a, b) == 0; }

 private:
  PathSegment(Kind kind, std::string text, size_t index)
      : kind_(kind), index_(index), text_(std::move(text)) {}
  Kind kind_;
  size_t index_;
  std::string text_;
};

// Polymorphic, so that a report keeps the paths of its entries in its own
// memory; the working paths of a walk use the default heap.
using Path = std::pmr::vector<PathSegment>;

// Lexicographic over segments, a proper prefix first (the root sorts first).
int compare_paths(const Path& a, const Path& b);
struct PathLess {
  bool operator()(const Path& a, const Path& b) const { return compare_paths(a, b) < 0; }
};

// "root" followed by one bracketed part per segment: a Key quoted (in double
// quotes when it holds a single quote) but never escaped, the other kinds as
// they are.
std::string render_path(const Path& path);
// The same text, written over `out` (whose capacity is reused).
void render_path_into(const Path& path, std::string& out);
// The same text, appended to `out`.
void append_rendered_path(const Path& path, std::string& out);

// The segment of the dict entry with this key: Key for a str key, KeyRepr
// otherwise (a tuple key renders its members joined by "][").
PathSegment object_key_path_segment(const ObjectKey& key);

// The text of the Member segment of a set member: a string in single quotes
// without escaping, calendar values as Python's str() gives them, everything
// else as python_repr.
std::string member_text(const Value& member);

}  // namespace tavrin
