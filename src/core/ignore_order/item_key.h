// Content keys of values, independent of order: two items with equal keys
// are the same content. Inside a key, nested lists, tuples and sets are
// order-free and free of repetitions, so [1, 2], [2, 1] and [1, 1, 2] share a
// key, while 1, 1.0 and True are three contents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/match/scalar_key.h"
#include "core/value/value.h"

namespace tavrin {

class IgnoreOrderMemo;

class ItemKey {
 public:
  // Declared in key order.
  enum class Kind : uint8_t {
    None, Bool, Int, Float, Str, DateTime, Date, Time, TimeDelta,
    List, Tuple, Set, FrozenSet, Dict,
  };
  using Members = std::vector<ItemKey>;  // sorted, unique; a Dict's as key, value, key, ...

  Kind kind() const { return kind_; }
  bool is_scalar() const { return kind_ < Kind::List; }

  // The key refers to the value's text (or `text`), which must outlive it: keys
  // live within one comparison, whose values stay put meanwhile.
  static ItemKey scalar(const Value& value);  // value must not be a container
  static ItemKey str(std::string_view text);
  static ItemKey container(Kind kind, std::shared_ptr<const Members> members);

  friend int compare(const ItemKey& a, const ItemKey& b);
  friend bool operator==(const ItemKey& a, const ItemKey& b) { return compare(a, b) == 0; }
  friend bool operator<(const ItemKey& a, const ItemKey& b) { return compare(a, b) < 0; }
  uint64_t hash() const;

 private:
  // Ordered for size: the keys of a large list's items are many.
  // Bool, Int, DateTime, Date, TimeDelta seconds; Time microseconds of the day
  // minus the offset.
  __int128 number_ = 0;
  std::shared_ptr<const Members> members_;  // List, Tuple, Set, FrozenSet, Dict
  std::string_view text_;                   // Str, borrowed
  // Float bits (after adding +0.0), TimeDelta microseconds, Time awareness.
  uint64_t bits_ = 0;
  Kind kind_ = Kind::None;
};

// The Python-equality key of a tuple element: its scalar key, or the id of
// the interned tuple it is.
using TupleId = uint64_t;
using ElementKey = std::variant<ScalarKey, TupleId>;

struct Keyed {
  ItemKey key;
  std::optional<ElementKey> element_key;  // only when asked for and available
};

// The content key of a value; with want_element_key, also its element key
// for tuple interning.
Keyed keyed(const Value& value, IgnoreOrderMemo& memo, bool want_element_key);

// The key of a dict entry's key: a str key keys as the string of its text.
ItemKey object_key_item_key(const ObjectKey& key, IgnoreOrderMemo& memo);

}  // namespace tavrin
