// The tree of values that the object diff compares.
//
// A Value owns its whole subtree, except in a document parsed into an arena,
// whose arrays and long strings belong to the arena and whose dict keys are
// borrowed from the document's key storage (both marked, so that such a value
// frees nothing and a copy of it owns its storage again). Containers are
// exact-size heap arrays; dicts (Object) are kept sorted by key and sets
// (SetItems) sorted by the canonical order without duplicates. Equality, the
// canonical order and destruction walk explicit stacks, so a value nested to
// any depth can be compared and destroyed on a thread with an ordinary stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/byte_compare.h"
#include "core/arithmetic.h"
#include "core/value/datetime.h"
#include "core/value/shared_string.h"

namespace tavrin {

class Arena;
class Value;
struct ObjectEntry;

namespace detail {

// An exact-size array: a length header followed by the elements.
template <typename T>
struct Block {
  size_t length;
  T* items() { return reinterpret_cast<T*>(this + 1); }
  const T* items() const { return reinterpret_cast<const T*>(this + 1); }
};

void* allocate_block(size_t header_and_items_bytes);
void free_block(void* block) noexcept;

}  // namespace detail

// An owned, exact-size array of T (Value or ObjectEntry). Empty arrays
// allocate nothing.
template <typename T>
class OwnedArray {
 public:
  OwnedArray() noexcept = default;
  // Moves the elements of [first, first + count) into a new array, taken
  // from the arena when one is given (the array must then never be reset).
  static OwnedArray take(T* first, size_t count, Arena* arena = nullptr);
  // Moves base[order[0]], base[order[1]], ... into a new array.
  static OwnedArray take_in_order(T* base, std::span<const uint32_t> order,
                                  Arena* arena = nullptr);
  static OwnedArray take(std::vector<T>&& items) {
    OwnedArray array = take(items.data(), items.size());
    items.clear();
    return array;
  }
  OwnedArray(OwnedArray&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  OwnedArray& operator=(OwnedArray&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~OwnedArray() { reset(); }

  size_t size() const { return block_ ? block_->length : 0; }
  bool empty() const { return size() == 0; }
  std::span<const T> view() const { return {block_ ? block_->items() : nullptr, size()}; }
  std::span<T> view_mut() { return {block_ ? block_->items() : nullptr, size()}; }
  const T& operator[](size_t i) const { return block_->items()[i]; }

  // Destroys the elements and frees the array.
  void reset() noexcept;
  // Frees the array after the caller has moved every element out.
  void release_moved_out() noexcept {
    detail::free_block(block_);
    block_ = nullptr;
  }

 private:
  detail::Block<T>* block_ = nullptr;
};

using ValueArray = OwnedArray<Value>;

// A dict key: a shared string (str keys), a string of an arena that the key
// borrows, or an owned value of another kind (None, bool, numbers, datetimes,
// dates and tuples of those).
class ObjectKey {
 public:
  static ObjectKey str(SharedString text) {
    return ObjectKey(reinterpret_cast<uintptr_t>(std::move(text).into_data()));
  }
  // A key that refers to an arena's string: the arena must outlive the key.
  // Copies of it own their text.
  static ObjectKey borrowed(ArenaString text) {
    return ObjectKey(reinterpret_cast<uintptr_t>(text.data()) | kBorrowedTag);
  }
  static ObjectKey other(Value value);

  // The null key, as a key is once moved from: it holds nothing and may only
  // be assigned to or destroyed.
  ObjectKey() noexcept = default;
  ObjectKey(ObjectKey&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  ObjectKey& operator=(ObjectKey&& other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~ObjectKey() {
    if (bits_ != 0) reset();
  }

  bool is_str() const { return (bits_ & kOtherTag) == 0; }
  std::string_view str_view() const { return str_data()->view(); }
  uint64_t str_prefix() const { return str_data()->prefix; }
  const Value& other_value() const { return *static_cast<const Value*>(raw()); }
  // Two Str keys from one interner with equal text share an allocation.
  bool same_str_allocation(const ObjectKey& k) const { return raw() == k.raw(); }
  // The address of a str key's string: keys interned by one interner have
  // equal identities exactly when their texts are equal.
  const void* str_identity() const { return raw(); }

  ObjectKey clone() const;
  void reset() noexcept;

 private:
  static constexpr uintptr_t kOtherTag = 1;
  static constexpr uintptr_t kBorrowedTag = 2;
  explicit ObjectKey(uintptr_t bits) : bits_(bits) {}
  const void* raw() const {
    return reinterpret_cast<const void*>(bits_ & ~(kOtherTag | kBorrowedTag));
  }
  const detail::StringData* str_data() const {
    return static_cast<const detail::StringData*>(raw());
  }
  uintptr_t bits_ = 0;
};

// Strict key order: every Str before every Other, Str by UTF-8 bytes (a proper
// prefix first), Other by the canonical order of their values.
int compare_keys(const ObjectKey& a, const ObjectKey& b);
bool other_keys_equal(const ObjectKey& a, const ObjectKey& b);  // two Other keys
// The same for two Str keys, inline: the hot case of parsing and dict diffs.
inline int compare_str_keys(const ObjectKey& a, const ObjectKey& b) {
  if (a.same_str_allocation(b)) return 0;
  const uint64_t x = a.str_prefix();
  const uint64_t y = b.str_prefix();
  if (x != y) return x < y ? -1 : 1;
  const std::string_view u = a.str_view();
  const std::string_view v = b.str_view();
  if (u.size() <= 8 && v.size() <= 8) return three_way(u.size(), v.size());
  // Equal prefixes: keys that both have eight bytes share them.
  if (u.size() >= 8 && v.size() >= 8) return compare_bytes(u.substr(8), v.substr(8));
  return compare_bytes(u, v);
}
inline bool str_keys_equal(const ObjectKey& a, const ObjectKey& b) {
  if (a.same_str_allocation(b)) return true;
  return a.str_prefix() == b.str_prefix() && equal_bytes(a.str_view(), b.str_view());
}
inline bool keys_equal(const ObjectKey& a, const ObjectKey& b) {
  if (a.is_str() != b.is_str()) return false;
  return a.is_str() ? str_keys_equal(a, b) : other_keys_equal(a, b);
}

// A dict: entries sorted by key order, each key once.
class Object {
 public:
  Object() = default;
  // Sorts the pairs by key (stably) and keeps, for a repeated key, the first
  // key object with the value of its last occurrence.
  static Object from_pairs(std::vector<ObjectEntry>&& pairs);
  // The same for pairs that the caller gives up (they are left moved-from),
  // with the entries taken from the arena when one is given.
  static Object from_pairs(std::span<ObjectEntry> pairs, Arena* arena = nullptr);
  // For at most kFewKeys Str keys: writes the positions that sort them to
  // `order` and returns true, or returns false when a key repeats.
  static constexpr size_t kFewKeys = 16;
  static bool order_of_distinct_str_keys(std::span<const ObjectEntry> pairs, uint32_t* order);
  // Takes the pairs in `order`, which must sort their keys strictly.
  static Object from_pairs_in_order(std::span<ObjectEntry> pairs, std::span<const uint32_t> order,
                                    Arena* arena = nullptr);
  // Takes entries already sorted by key order without duplicates.
  static Object from_sorted(std::vector<ObjectEntry>&& entries);
  // The same for entries that the caller gives up (they are left moved-from).
  static Object from_sorted(std::span<ObjectEntry> entries);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::span<const ObjectEntry> entries() const { return entries_.view(); }
  std::span<ObjectEntry> entries_mut() { return entries_.view_mut(); }
  // Binary search for the Str key with this text.
  const Value* get_str(std::string_view key) const;

 private:
  friend class Value;
  OwnedArray<ObjectEntry> entries_;
};

// The members of a set or frozenset, sorted by the canonical order, unique.
class SetItems {
 public:
  SetItems() = default;
  static SetItems make(std::vector<Value>&& members);

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  std::span<const Value> members() const { return members_.view(); }

 private:
  friend class Value;
  ValueArray members_;
};

class Value {
 public:
  enum class Kind : uint8_t {
    Null,
    Bool,
    Number,
    String,
    DateTime,
    Date,
    Time,
    TimeDelta,
    List,
    Tuple,
    Set,
    FrozenSet,
    Object,
  };
  enum class NumberKind : uint8_t { PosInt, NegInt, Float };

  Value() noexcept { clear_bits(); }
  Value(Value&& other) noexcept { steal(other); }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Value doomed(std::move(*this));
      steal(other);
    }
    return *this;
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() {
    if (owns_heap()) destroy();
  }

  static Value null() { return Value(); }
  static Value boolean(bool b) {
    Value v(Kind::Bool);
    v.b1_ = b ? 1 : 0;
    return v;
  }
  static Value pos_int(uint64_t n) {
    Value v(Kind::Number);
    v.b1_ = static_cast<uint8_t>(NumberKind::PosInt);
    v.p_.u = n;
    return v;
  }
  static Value neg_int(int64_t n);  // n < 0
  static Value integer(int64_t n);
  // The double must be finite; construction paths refuse or map the others.
  static Value from_f64(double d);
  static Value string(std::string_view text);
  static Value datetime(const DateTime& dt);
  static Value date(const Date& d);
  static Value time(const Time& t);
  static Value timedelta(const TimeDelta& td);
  static Value list(ValueArray items);
  static Value tuple(ValueArray items);
  static Value set(SetItems members);
  static Value frozenset(SetItems members);
  static Value object(Object object);
  // The same, with the storage taken from `arena`: the value and its
  // subtree must not outlive it. Their items come from the same arena, and
  // must own no storage of their own (the arena's values are never walked
  // when destroyed): scalars, arena strings and arena containers.
  static Value string_in(Arena& arena, std::string_view text);
  static Value list_in(Arena& arena, Value* first, size_t count);
  static Value tuple_in(Arena& arena, Value* first, size_t count);
  static Value object_in(Arena& arena, std::span<ObjectEntry> pairs);
  static Value object_in(Arena& arena, std::span<ObjectEntry> pairs,
                         std::span<const uint32_t> order);  // see Object::from_pairs_in_order

  Kind kind() const { return kind_; }
  bool is_container() const { return kind_ >= Kind::List; }
  bool is_sequence() const { return kind_ == Kind::List || kind_ == Kind::Tuple; }
  bool is_set() const { return kind_ == Kind::Set || kind_ == Kind::FrozenSet; }
  // False for scalars, empty containers and values kept in an arena: nothing
  // to free when the value goes.
  bool owns_storage() const { return owns_heap(); }

  bool as_bool() const { return b1_ != 0; }
  NumberKind number_kind() const { return static_cast<NumberKind>(b1_); }
  bool is_float() const { return kind_ == Kind::Number && number_kind() == NumberKind::Float; }
  uint64_t as_pos_int() const { return p_.u; }
  int64_t as_neg_int() const { return p_.i; }
  double as_f64() const { return p_.f; }
  std::string_view as_string() const;
  DateTime as_datetime() const;
  Date as_date() const;
  Time as_time() const;
  TimeDelta as_timedelta() const;
  // Elements of a List or Tuple, members of a Set or FrozenSet.
  std::span<const Value> items() const { return p_.array.view(); }
  std::span<Value> items_mut() { return p_.array.view_mut(); }
  const Object& as_object() const { return p_.object; }
  Object& as_object_mut() { return p_.object; }

  // Structural equality (iterative).
  friend bool operator==(const Value& a, const Value& b);
  Value clone() const;

  // Moves the direct children of a container into `out` (for an Object its
  // values; the keys are released) and leaves the container empty.
  void take_children(std::vector<Value>& out);

 private:
  static constexpr uint8_t kHeapString = 0xff;
  // In b2_ of a heap string or a container: the storage is an arena's.
  static constexpr uint8_t kArenaStorage = 1;
  static constexpr size_t kInlineStringCapacity = 14;
  static constexpr uint32_t kHasOffset = 1u << 31;

  union Payload {
    Payload() : u(0) {}
    ~Payload() {}
    uint64_t u;
    int64_t i;
    double f;
    detail::Block<char>* heap_string;
    ValueArray array;  // List, Tuple, Set and FrozenSet
    tavrin::Object object;
  };

  explicit Value(Kind kind) noexcept {
    clear_bits();
    kind_ = kind;
  }
  void clear_bits() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(Value)); }
  // Every member is plain bytes or a single owning pointer, so a move is a
  // bitwise copy that leaves the source as Null.
  void steal(Value& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.clear_bits();
  }
  char* inline_bytes() { return reinterpret_cast<char*>(this) + 2; }
  const char* inline_bytes() const { return reinterpret_cast<const char*>(this) + 2; }
  bool owns_heap() const {
    if (b2_ == kArenaStorage && (kind_ >= Kind::List || kind_ == Kind::String)) return false;
    return kind_ >= Kind::List ? p_.u != 0 : (kind_ == Kind::String && b1_ == kHeapString);
  }
  void destroy() noexcept;
  // Frees the array of an emptied container and leaves this value Null.
  void free_container_storage() noexcept;
  void set_time_extra(uint32_t microsecond, std::optional<int32_t> offset);
  uint32_t microsecond_field() const { return static_cast<uint32_t>(p_.u) & ~kHasOffset; }
  std::optional<int32_t> offset_field() const;

  Kind kind_;
  uint8_t b1_;
  uint8_t b2_;
  uint8_t b3_;
  uint32_t w_;
  Payload p_;
};

static_assert(sizeof(Value) == 16, "Value is kept at two words");

struct ObjectEntry {
  ObjectKey key;
  Value value;
};

// True when a and b are scalars with identical bytes, which makes them equal:
// every scalar but a float (NaN is unequal to itself) equals an identical copy.
inline bool identical_scalars(const Value& a, const Value& b) {
  return !a.is_container() && !a.is_float() && std::memcmp(&a, &b, sizeof(Value)) == 0;
}

// The canonical total order of values: negative, zero or positive.
int canonical_cmp(const Value& a, const Value& b);

}  // namespace tavrin
