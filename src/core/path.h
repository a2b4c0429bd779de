// Paths of findings: the steps from the root of a compared value to the place
// where two sides differ, and their Python-source rendering (root['a'][0]).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/value.h"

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

// The segments of a path, from the root. Up to four are kept inline, as deep
// as most findings are, so that recording a finding copies its path without
// an allocation.
class Path {
 public:
  Path() noexcept = default;
  Path(std::initializer_list<PathSegment> segments);
  Path(const Path& other);
  Path(Path&& other) noexcept;
  Path& operator=(const Path& other);
  Path& operator=(Path&& other) noexcept;
  ~Path();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const PathSegment& operator[](size_t i) const { return data()[i]; }
  const PathSegment* begin() const { return data(); }
  const PathSegment* end() const { return data() + size_; }
  const PathSegment& back() const { return data()[size_ - 1]; }
  PathSegment& back() { return data()[size_ - 1]; }

  void push_back(PathSegment segment);
  void pop_back() { std::destroy_at(data() + --size_); }

 private:
  static constexpr size_t kInline = 4;

  PathSegment* inline_data() { return std::launder(reinterpret_cast<PathSegment*>(inline_)); }
  const PathSegment* inline_data() const {
    return std::launder(reinterpret_cast<const PathSegment*>(inline_));
  }
  PathSegment* data() { return heap_ ? heap_ : inline_data(); }
  const PathSegment* data() const { return heap_ ? heap_ : inline_data(); }
  // Destroys the segments and frees a heap array; leaves an empty inline path.
  void reset() noexcept;
  // Takes the segments of `other` (moved, or its heap array), leaving it empty.
  void take(Path& other) noexcept;

  PathSegment* heap_ = nullptr;  // the segments, when more than fit inline
  size_t size_ = 0;
  size_t capacity_ = kInline;
  alignas(PathSegment) unsigned char inline_[kInline * sizeof(PathSegment)];
};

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

// The segment of the dict entry with this key: Key for a str key, KeyRepr
// otherwise (a tuple key renders its members joined by "][").
PathSegment object_key_path_segment(const ObjectKey& key);

// The text of the Member segment of a set member: a string in single quotes
// without escaping, calendar values as Python's str() gives them, everything
// else as python_repr.
std::string member_text(const Value& member);

}  // namespace tavrin
