/*
 * Allocates value storage blocks from the heap or an arena, and moves elements into them for
 * OwnedArray. It packs each scalar kind (numbers, strings, dates, times, durations) into the
 * Value's small fields and payload, and wraps containers. It also deep-copies values and empties
 * containers into a flat list. It destroys nested containers without recursion, and falls back to
 * a memory-free walk when even the work list cannot be allocated.
 */
#include "core/value/value.h"

#include <cstdlib>
#include <new>

#include "core/value/arena.h"
#include "core/invariant.h"

namespace tavrin {

namespace detail {

// Throws instead of returning null, so callers can placement-new into the result at once.
void* allocate_block(size_t bytes) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void free_block(void* block) noexcept { std::free(block); }

}  // namespace detail

namespace {

void* allocate_block_from(Arena* arena, size_t bytes) {
  // With an arena the block belongs to the arena; without one it comes from malloc.
  return arena ? arena->allocate(bytes) : detail::allocate_block(bytes);
}

}  // namespace

template <typename T>
OwnedArray<T> OwnedArray<T>::take(T* first, size_t count, Arena* arena) {
  OwnedArray array;
  // Empty input gets no block at all, so an empty array stays a null pointer.
  if (count == 0) return array;
  void* memory = allocate_block_from(arena, sizeof(detail::Block<T>) + count * sizeof(T));
  auto* block = new (memory) detail::Block<T>{count};
  // Each element is move-constructed into the raw storage; the sources are left moved-from in the
  // caller's storage.
  for (size_t i = 0; i < count; ++i) new (block->items() + i) T(std::move(first[i]));
  array.block_ = block;
  return array;
}

template <typename T>
OwnedArray<T> OwnedArray<T>::take_in_order(T* base, std::span<const uint32_t> order,
                                           Arena* arena) {
  OwnedArray array;
  if (order.empty()) return array;
  void* memory =
      allocate_block_from(arena, sizeof(detail::Block<T>) + order.size() * sizeof(T));
  auto* block = new (memory) detail::Block<T>{order.size()};
  // order chooses which elements are taken and in what sequence: order {2, 0} takes base[2], then
  // base[0]. Unlisted elements stay behind.
  for (size_t i = 0; i < order.size(); ++i) new (block->items() + i) T(std::move(base[order[i]]));
  array.block_ = block;
  return array;
}

template <typename T>
void OwnedArray<T>::reset() noexcept {
  if (block_ == nullptr) return;
  T* items = block_->items();
  // Each element is destroyed before the block itself is released.
  for (size_t i = 0; i < block_->length; ++i) items[i].~T();
  release_moved_out();
}

template class OwnedArray<Value>;
template class OwnedArray<ObjectEntry>;

// --- Value construction -------------------------------------------------------

Value Value::neg_int(int64_t n) {
  // Non-negative integers must go through pos_int, so each integer has exactly one representation;
  // neg_int(0) fails.
  if (n >= 0) invariant_failed("a non-float Number always has an i64 or u64 representation");
  Value v(Kind::Number);
  v.b1_ = static_cast<uint8_t>(NumberKind::NegInt);
  v.p_.i = n;
  return v;
}

Value Value::integer(int64_t n) {
  // integer(-5) becomes a NegInt, while integer(5) goes to pos_int(5).
  return n < 0 ? neg_int(n) : pos_int(static_cast<uint64_t>(n));
}

Value Value::from_f64(double d) {
  // d - d is NaN for infinities and NaN, so only finite values pass; 1.5 - 1.5 == 0.
  if (!(d - d == 0.0)) {
    invariant_failed("stored floats are finite by construction, so from_f64 succeeds");
  }
  Value v(Kind::Number);
  v.b1_ = static_cast<uint8_t>(NumberKind::Float);
  v.p_.f = d;
  return v;
}

Value Value::string(std::string_view text) {
  Value v(Kind::String);
  // Short texts are stored inline with their length in b1_. Longer ones put kHeapString in b1_,
  // which is how as_string tells the two apart.
  if (text.size() <= kInlineStringCapacity) {
    v.b1_ = static_cast<uint8_t>(text.size());
    copy_small(v.inline_bytes(), text.data(), text.size());
    return v;
  }
  void* memory = detail::allocate_block(sizeof(detail::Block<char>) + text.size());
  auto* block = new (memory) detail::Block<char>{text.size()};
  std::memcpy(block->items(), text.data(), text.size());
  v.b1_ = kHeapString;
  v.p_.heap_string = block;
  return v;
}

Value Value::string_in(Arena& arena, std::string_view text) {
  // Short texts stay inline even here, so they carry no arena marker.
  if (text.size() <= kInlineStringCapacity) return string(text);
  void* memory = arena.allocate(sizeof(detail::Block<char>) + text.size());
  auto* block = new (memory) detail::Block<char>{text.size()};
  std::memcpy(block->items(), text.data(), text.size());
  Value v(Kind::String);
  v.b1_ = kHeapString;
  // kArenaStorage in b2_ marks the block as the arena's, not this value's.
  v.b2_ = kArenaStorage;
  v.p_.heap_string = block;
  return v;
}

std::string_view Value::as_string() const {
  if (b1_ == kHeapString) return {p_.heap_string->items(), p_.heap_string->length};
  return {inline_bytes(), b1_};
}

void Value::set_time_extra(uint32_t microsecond, std::optional<int32_t> offset) {
  uint64_t low = microsecond;
  uint64_t high = 0;
  if (offset) {
    low |= kHasOffset;
    high = static_cast<uint32_t>(*offset);
  }
  // The microsecond and kHasOffset sit in the low half, and the offset sits in the high 32 bits as
  // two's complement. An offset of -3600 is stored as 0xFFFFF1F0.
  p_.u = low | (high << 32);
}

std::optional<int32_t> Value::offset_field() const {
  if ((p_.u & kHasOffset) == 0) return std::nullopt;
  // The offset is cast back through uint32_t so that a negative offset recovers its sign.
  return static_cast<int32_t>(static_cast<uint32_t>(p_.u >> 32));
}

Value Value::datetime(const DateTime& dt) {
  Value v(Kind::DateTime);
  v.b1_ = dt.month;
  v.b2_ = dt.day;
  v.b3_ = dt.hour;
  // w_ packs the minute in bits 0-7, the second in bits 8-15 and the year from bit 16 up.
  v.w_ = uint32_t{dt.minute} | (uint32_t{dt.second} << 8) | (static_cast<uint32_t>(dt.year) << 16);
  v.set_time_extra(dt.microsecond, dt.offset);
  return v;
}

DateTime Value::as_datetime() const {
  DateTime dt;
  dt.year = static_cast<int32_t>(w_ >> 16);
  dt.month = b1_;
  dt.day = b2_;
  dt.hour = b3_;
  dt.minute = static_cast<uint8_t>(w_);
  dt.second = static_cast<uint8_t>(w_ >> 8);
  dt.microsecond = microsecond_field();
  dt.offset = offset_field();
  return dt;
}

Value Value::date(const Date& d) {
  Value v(Kind::Date);
  v.b1_ = d.month;
  v.b2_ = d.day;
  // A Date keeps its year in all 32 bits of w_.
  v.w_ = static_cast<uint32_t>(d.year);
  return v;
}

Date Value::as_date() const { return Date{static_cast<int32_t>(w_), b1_, b2_}; }

Value Value::time(const Time& t) {
  Value v(Kind::Time);
  v.b1_ = t.hour;
  v.b2_ = t.minute;
  v.b3_ = t.second;
  v.set_time_extra(t.microsecond, t.offset);
  return v;
}

Time Value::as_time() const { return Time{b1_, b2_, b3_, microsecond_field(), offset_field()}; }

Value Value::timedelta(const TimeDelta& td) {
  Value v(Kind::TimeDelta);
  // The seconds use the 64-bit payload and the microseconds use w_.
  v.w_ = td.microseconds;
  v.p_.i = td.seconds;
  return v;
}

TimeDelta Value::as_timedelta() const { return TimeDelta{p_.i, w_}; }

Value Value::list(ValueArray items) {
  Value v(Kind::List);
  new (&v.p_.array) ValueArray(std::move(items));
  return v;
}

Value Value::list_in(Arena& arena, Value* first, size_t count) {
  Value v(Kind::List);
  new (&v.p_.array) ValueArray(ValueArray::take(first, count, &arena));
  // take_children checks this marker and leaves the storage to the arena.
  v.b2_ = kArenaStorage;
  return v;
}

Value Value::tuple_in(Arena& arena, Value* first, size_t count) {
  Value v(Kind::Tuple);
  new (&v.p_.array) ValueArray(ValueArray::take(first, count, &arena));
  v.b2_ = kArenaStorage;
  return v;
}

Value Value::object_in(Arena& arena, std::span<ObjectEntry> pairs) {
  Value v(Kind::Object);
  new (&v.p_.object) tavrin::Object(tavrin::Object::from_pairs(pairs, &arena));
  v.b2_ = kArenaStorage;
  return v;
}

Value Value::object_in(Arena& arena, std::span<ObjectEntry> pairs,
                       std::span<const uint32_t> order) {
  Value v(Kind::Object);
  new (&v.p_.object) tavrin::Object(tavrin::Object::from_pairs_in_order(pairs, order, &arena));
  v.b2_ = kArenaStorage;
  return v;
}

Value Value::tuple(ValueArray items) {
  Value v(Kind::Tuple);
  new (&v.p_.array) ValueArray(std::move(items));
  return v;
}

Value Value::set(SetItems members) {
  Value v(Kind::Set);
  new (&v.p_.array) ValueArray(std::move(members.members_));
  return v;
}

Value Value::frozenset(SetItems members) {
  Value v(Kind::FrozenSet);
  new (&v.p_.array) ValueArray(std::move(members.members_));
  return v;
}

Value Value::object(tavrin::Object object) {
  Value v(Kind::Object);
  new (&v.p_.object) tavrin::Object(std::move(object));
  return v;
}

// --- copying and destruction --------------------------------------------------

Value Value::clone() const {
  switch (kind_) {
    case Kind::String:
      // Copying through string() puts the copy inline or on the heap, so a clone of an arena
      // string does not depend on the arena.
      return string(as_string());
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
    case Kind::FrozenSet: {
      std::vector<Value> copies;
      copies.reserve(items().size());
      for (const Value& item : items()) copies.push_back(item.clone());
      // Copies keep their order, so a cloned set stays sorted and free of duplicates without
      // sorting again.
      Value v(kind_);
      new (&v.p_.array) ValueArray(ValueArray::take(std::move(copies)));
      return v;
    }
    case Kind::Object: {
      std::vector<ObjectEntry> copies;
      copies.reserve(as_object().size());
      for (const ObjectEntry& entry : as_object().entries()) {
        copies.push_back(ObjectEntry{entry.key.clone(), entry.value.clone()});
      }
      // The source entries are already sorted and distinct, so from_sorted can skip sorting.
      return object(tavrin::Object::from_sorted(std::move(copies)));
    }
    default: {
      Value v;
      // The remaining kinds keep everything inside the Value's bits, so a byte copy is made.
      std::memcpy(static_cast<void*>(&v), static_cast<const void*>(this), sizeof(Value));
      return v;
    }
  }
}

void Value::take_children(std::vector<Value>& out) {
  if (!is_container()) return;
  // For arena containers, the children are moved out but the storage is left to the arena.
  const bool arena_storage = b2_ == kArenaStorage;
  if (kind_ == Kind::Object) {
    for (ObjectEntry& entry : p_.object.entries_mut()) {
      // Only values go to out, so keys are released here.
      entry.key.reset();
      out.push_back(std::move(entry.value));
    }
    // The entries are already moved-from, so freeing the heap storage destroys only empty shells.
    if (!arena_storage) p_.object.entries_.reset();
  } else {
    for (Value& item : p_.array.view_mut()) out.push_back(std::move(item));
    if (!arena_storage) p_.array.release_moved_out();
  }
  if (arena_storage) {
    // Left empty, as a heap container would be; the arena keeps the storage.
    p_.u = 0;
    b2_ = 0;
  }
}

namespace {

// Releases the keys of a container and hands each child container that owns
// its storage to `sink`, which moves it out (or just looks at it); leaves and
// containers kept in an arena stay in place.
template <typename Sink>
void empty_container(Value& container, Sink&& sink) {
  if (container.kind() == Value::Kind::Object) {
    for (ObjectEntry& entry : container.as_object_mut().entries_mut()) {
      entry.key.reset();
      if (entry.value.is_container() && entry.value.owns_storage()) sink(entry.value);
    }
  } else {
    for (Value& item : container.items_mut()) {
      if (item.is_container() && item.owns_storage()) sink(item);
    }
  }
}

}  // namespace

// Destroys whatever remains in the elements, frees the block and clears the bits; the children
// must already be leaves or moved out.
void Value::free_container_storage() noexcept {
  if (kind_ == Kind::Object) {
    p_.object.entries_.reset();
  } else {
    p_.array.reset();
  }
  clear_bits();
}

void Value::destroy() noexcept {
  if (kind_ == Kind::String) {
    // A String reaching here has its character block freed directly.
    detail::free_block(p_.heap_string);
    clear_bits();
    return;
  }
  try {
    // An explicit work list replaces recursion, so deep nesting does not grow the call stack.
    std::vector<Value> work;
    auto move_to_work = [&work](Value& child) { work.push_back(std::move(child)); };
    empty_container(*this, move_to_work);
    free_container_storage();  // the remaining children are leaves or moved-out Nulls
    while (!work.empty()) {
      Value node = std::move(work.back());
      work.pop_back();
      // Each popped node is emptied the same way, pushing its own owning children before its
      // storage goes.
      empty_container(node, move_to_work);
      node.free_container_storage();
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the work list: find a container whose children are all
    // leaves by walking down from the top, free it, and start over. Slow, but
    // it needs no memory at all.
    while (owns_heap()) {
      // Each pass starts again from the root, because freeing a node changes the tree.
      Value* node = this;
      for (;;) {
        Value* deeper = nullptr;
        empty_container(*node, [&deeper](Value& child) {
          // The walk descends into the first child that still owns heap storage.
          if (deeper == nullptr && child.owns_heap()) deeper = &child;
        });
        if (deeper == nullptr) break;
        node = deeper;
      }
      // This node has no child left that owns heap storage, so freeing it shrinks the tree. For
      // list[list[list[1]]], the passes free the innermost list, then the middle one, then the
      // root.
      node->free_container_storage();
    }
  }
}

}  // namespace tavrin
