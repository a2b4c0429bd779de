// What the JSON reader remembers of the objects of a document, by nesting
// level, so that objects of one shape are read cheaply: records repeat their
// keys in one order.
//
// - Keys: the last two keys met at each member position of each level. When
//   the input holds exactly a remembered key's text and its closing quote,
//   the key is taken with one comparison, past the scan of the string and
//   the interner's lookup; the interned string of a text is unique, so it is
//   the key the lookup would give. Only keys free of bytes that need escaping
//   are remembered, so that the raw input bytes are the key's text. Two are
//   kept so that two shapes taking turns at one level (as {"cpu":..} and
//   {"VAR_0":..} under each of many records) are both remembered.
// - Orders: the last two shapes of object at each level, their keys compared
//   by interned address, with the order that sorts them, so that an object of
//   a known shape is built without sorting its keys.
//
// Keys are the strings of one arena interner, which must outlive this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/text/byte_compare.h"
#include "core/json/byte_scan.h"
#include "core/value/shared_string.h"
#include "core/value/value.h"

namespace tavrin {

class ObjectShapes {
 public:
  // The remembered key whose text and closing quote start at `p` (input ends
  // at `end`), or a null string.
  ArenaString key_at(size_t level, size_t member, const char* p, const char* end) const {
    if (level >= kLevels || member >= kMembers) return {};
    for (const ArenaString key : keys_[level][member]) {
      if (key.is_null()) return {};
      const std::string_view text = key.view();
      if (static_cast<size_t>(end - p) > text.size() && p[text.size()] == '"' &&
          equal_bytes(std::string_view(p, text.size()), text)) {
        return key;
      }
    }
    return {};
  }

  void remember_key(size_t level, size_t member, ArenaString text) {
    if (level >= kLevels || member >= kMembers) return;
    const std::string_view view = text.view();
    const char* end = view.data() + view.size();
    if (find_json_special_byte(view.data(), end) != end) return;
    ArenaString* kept = keys_[level][member];
    if (kept[0] == text) return;
    kept[1] = kept[0];
    kept[0] = text;
  }

  // The positions that sort the keys of `entries` (all Str keys of this
  // document), from a remembered shape or found now and remembered; empty
  // when a key repeats or the object is too large to remember.
  std::span<const uint32_t> key_order(size_t level, std::span<const ObjectEntry> entries) {
    if (level >= kLevels || entries.empty() || entries.size() > Object::kFewKeys) return {};
    Shape* shapes = shapes_[level];
    for (size_t way = 0; way < 2; ++way) {
      if (shapes[way].matches(entries)) return {shapes[way].order, entries.size()};
    }
    Shape shape;
    if (!Object::order_of_distinct_str_keys(entries, shape.order)) return {};
    shape.count = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) shape.keys[i] = entries[i].key.str_identity();
    shapes[1] = shapes[0];
    shapes[0] = shape;
    return {shapes[0].order, entries.size()};
  }

 private:
  static constexpr size_t kLevels = 16;
  static constexpr size_t kMembers = 32;

  struct Shape {
    size_t count = 0;
    const void* keys[Object::kFewKeys];
    uint32_t order[Object::kFewKeys];

    bool matches(std::span<const ObjectEntry> entries) const {
      if (count != entries.size()) return false;
      for (size_t i = 0; i < count; ++i) {
        if (entries[i].key.str_identity() != keys[i]) return false;
      }
      return true;
    }
  };

  ArenaString keys_[kLevels][kMembers][2] = {};
  Shape shapes_[kLevels][2] = {};
};

}  // namespace tavrin
