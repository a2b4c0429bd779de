/*
 * Builds order-free content keys. Scalars key by kind and value; lists and sets key by their
 * members' keys, sorted with repetitions removed; dicts key by sorted key/value pairs. Tuples key
 * like lists but are interned through the memo's tuple table, so that Python-equal tuples share
 * one key. compare orders by kind first, then by value or member by member, and hash mixes the
 * same fields, so equal keys hash equally.
 */
#include "core/ignore_order/item_key.h"

#include <algorithm>
#include <bit>

#include "core/ignore_order/memo.h"
#include "core/invariant.h"
#include "core/arithmetic.h"
#include "core/keyed_hash.h"

namespace tavrin {
namespace {

// Sorting frees a container's key from order, and unique drops repetitions, so [2, 1, 1] keys as
// [1, 2].
void sort_unique(ItemKey::Members& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

ItemKey ItemKey::scalar(const Value& value) {
  ItemKey key;
  switch (value.kind()) {
    case Value::Kind::Null: key.kind_ = Kind::None; break;
    // number_ holds 0 or 1 but the kind stays Bool, so True and 1 remain distinct contents.
    case Value::Kind::Bool:
      key.kind_ = Kind::Bool;
      key.number_ = value.as_bool();
      break;
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt:
          key.kind_ = Kind::Int;
          key.number_ = value.as_pos_int();
          break;
        case Value::NumberKind::NegInt:
          key.kind_ = Kind::Int;
          key.number_ = value.as_neg_int();
          break;
        case Value::NumberKind::Float:
          key.kind_ = Kind::Float;
          // Adding +0.0 turns -0.0 into +0.0, so the two zeros get equal bits.
          key.bits_ = std::bit_cast<uint64_t>(value.as_f64() + 0.0);
          break;
      }
      break;
    case Value::Kind::String:
      key.kind_ = Kind::Str;
      key.text_ = value.as_string();
      break;
    case Value::Kind::DateTime:
      key.kind_ = Kind::DateTime;
      key.number_ = value.as_datetime().instant_us();
      break;
    case Value::Kind::Date:
      key.kind_ = Kind::Date;
      key.number_ = value.as_date().day_number();
      break;
    case Value::Kind::Time: {
      // What makes two times equal in a diff: naive or aware, and the time
      // of day minus the offset to the microsecond (11:00+01:00 is 10:00+00:00).
      const Time t = value.as_time();
      key.kind_ = Kind::Time;
      key.bits_ = t.offset.has_value();
      key.number_ = t.utc_time_of_day_us();
      break;
    }
    case Value::Kind::TimeDelta:
      key.kind_ = Kind::TimeDelta;
      key.number_ = value.as_timedelta().seconds;
      key.bits_ = value.as_timedelta().microseconds;
      break;
    default: invariant_failed("ItemKey::scalar called on a container");
  }
  return key;
}

ItemKey ItemKey::str(std::string_view text) {
  ItemKey key;
  key.kind_ = Kind::Str;
  key.text_ = text;
  return key;
}

ItemKey ItemKey::container(Kind kind, std::shared_ptr<const Members> members) {
  ItemKey key;
  key.kind_ = kind;
  key.members_ = std::move(members);
  return key;
}

int compare(const ItemKey& a, const ItemKey& b) {
  using Kind = ItemKey::Kind;
  // Kinds order as the enum declares them, so every scalar sorts before every container.
  if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? -1 : 1;
  switch (a.kind_) {
    case Kind::None: return 0;
    case Kind::Float: return three_way(a.bits_, b.bits_);
    case Kind::Str: {
      // Turns the sign of the string comparison into the same three-way result the other kinds
      // give.
      return three_way(a.text_.compare(b.text_), 0);
    }
    case Kind::TimeDelta:
      if (int order = three_way(a.number_, b.number_)) return order;
      return three_way(a.bits_, b.bits_);
    case Kind::Time:  // naive before aware, then the count
      if (int order = three_way(a.bits_, b.bits_)) return order;
      return three_way(a.number_, b.number_);
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
    case Kind::FrozenSet:
    case Kind::Dict: {
      // Keys that share one members vector, as interned tuples do, are equal without a walk.
      if (a.members_ == b.members_) return 0;
      const auto& x = *a.members_;
      const auto& y = *b.members_;
      const size_t common = std::min(x.size(), y.size());
      for (size_t i = 0; i < common; ++i) {
        if (int order = compare(x[i], y[i])) return order;
      }
      // On a common prefix the shorter container sorts first, so [1] precedes [1, 2].
      return three_way(x.size(), y.size());
    }
    // Bool, Int, DateTime and Date compare by number_ alone.
    default: return three_way(a.number_, b.number_);
  }
}

uint64_t ItemKey::hash() const {
  // Every kind's number fits 64 bits, so its high word is only a sign and
  // the kind fits beside it: the first step takes both.
  const auto wide = static_cast<unsigned __int128>(number_);
  KeyedHasher hasher;
  hasher.add(static_cast<uint64_t>(wide),
             static_cast<uint64_t>(wide >> 64) ^ (static_cast<uint64_t>(kind_) << 48));
  switch (kind_) {
    case Kind::Float:
    case Kind::Time:
    case Kind::TimeDelta: hasher.add(bits_); break;
    case Kind::Str: hasher.add_bytes(text_); break;
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
    case Kind::FrozenSet:
    case Kind::Dict: {
      const Members& members = *members_;
      hasher.add(members.size());
      size_t i = 0;
      // Member hashes are fed two per step; since members are sorted, equal containers feed the
      // same sequence.
      for (; i + 1 < members.size(); i += 2) hasher.add(members[i].hash(), members[i + 1].hash());
      if (i < members.size()) hasher.add(members[i].hash());
      break;
    }
    default: break;
  }
  return hasher.finish();
}

namespace {

ItemKey keyed_collection(ItemKey::Kind kind, std::span<const Value> items, IgnoreOrderMemo& memo) {
  auto members = std::make_shared<ItemKey::Members>();
  members->reserve(items.size());
  for (const Value& item : items) members->push_back(keyed(item, memo, false).key);
  sort_unique(*members);
  return ItemKey::container(kind, std::move(members));
}

ItemKey keyed_dict(const Object& object, IgnoreOrderMemo& memo) {
  std::vector<std::pair<ItemKey, ItemKey>> pairs;
  pairs.reserve(object.size());
  for (const ObjectEntry& entry : object.entries()) {
    pairs.emplace_back(object_key_item_key(entry.key, memo), keyed(entry.value, memo, false).key);
  }
  // A stable sort leaves entries with equal keys in their object order, which the loop below
  // relies on to keep the last of them.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto members = std::make_shared<ItemKey::Members>();
  members->reserve(pairs.size() * 2);
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Of equal keys the later pair is kept.
    if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
    members->push_back(std::move(pairs[i].first));
    members->push_back(std::move(pairs[i].second));
  }
  return ItemKey::container(ItemKey::Kind::Dict, std::move(members));
}

// A tuple whose every element has an element key is interned: Python-equal
// tuples, such as (1, 2) and (1.0, 2.0), share the key of the first one keyed.
Keyed keyed_tuple(std::span<const Value> elements, IgnoreOrderMemo& memo) {
  // Element keys are requested only while every earlier element has supplied one; after the first
  // element that lacks one, the elements are only keyed.
  auto members = std::make_shared<ItemKey::Members>();
  members->reserve(elements.size());
  std::vector<ElementKey> element_keys;
  bool all_have_element_keys = true;
  for (const Value& element : elements) {
    Keyed child = keyed(element, memo, all_have_element_keys);
    if (all_have_element_keys) {
      if (child.element_key) {
        element_keys.push_back(std::move(*child.element_key));
      } else {
        all_have_element_keys = false;
      }
    }
    members->push_back(std::move(child.key));
  }
  sort_unique(*members);
  // A tuple with an element lacking an element key is not interned and gets a fresh key from its
  // members.
  if (!all_have_element_keys) return Keyed{ItemKey::container(ItemKey::Kind::Tuple, members), {}};

  // The table is opened only after the elements are keyed, because keying a nested tuple opens it
  // too, and a second open while it is held fails the invariant.
  auto tuples = memo.tuples.open();
  auto found = tuples->ids.find(element_keys);
  if (found != tuples->ids.end()) {
    // A Python-equal tuple was keyed before, and its stored key is returned, so the two compare
    // equal through their shared members.
    return Keyed{tuples->keys[found->second], ElementKey(found->second)};
  }
  // Ids are indices into keys, assigned in the order tuples are first interned.
  const TupleId id = tuples->keys.size();
  ItemKey key = ItemKey::container(ItemKey::Kind::Tuple, std::move(members));
  tuples->keys.push_back(key);
  tuples->ids.emplace(std::move(element_keys), id);
  return Keyed{std::move(key), ElementKey(id)};
}

}  // namespace

Keyed keyed(const Value& value, IgnoreOrderMemo& memo, bool want_element_key) {
  switch (value.kind()) {
    case Value::Kind::List:
      return Keyed{keyed_collection(ItemKey::Kind::List, value.items(), memo), {}};
    case Value::Kind::Set:
      return Keyed{keyed_collection(ItemKey::Kind::Set, value.items(), memo), {}};
    case Value::Kind::FrozenSet:
      return Keyed{keyed_collection(ItemKey::Kind::FrozenSet, value.items(), memo), {}};
    case Value::Kind::Object: return Keyed{keyed_dict(value.as_object(), memo), {}};
    case Value::Kind::Tuple: {
      Keyed result = keyed_tuple(value.items(), memo);
      // The element key is dropped when not asked for; the tuple is still interned.
      if (!want_element_key) result.element_key.reset();
      return result;
    }
    default: {
      Keyed result{ItemKey::scalar(value), {}};
      // A scalar gives an element key whenever one is asked for, taken from scalar_key.
      if (want_element_key) result.element_key = ElementKey(scalar_key(value));
      return result;
    }
  }
}

ItemKey object_key_item_key(const ObjectKey& key, IgnoreOrderMemo& memo) {
  // A str key keys as a Str of its text, like a string value, while other keys key as the value
  // they hold.
  if (key.is_str()) return ItemKey::str(key.str_view());
  return keyed(key.other_value(), memo, false).key;
}

}  // namespace tavrin
