/*
 * Tests the value model: dicts built by Object::from_pairs, string interning, set
 * canonicalization, canonical ordering and equality, packed calendar fields, cloning, very deep
 * nesting and arena-backed children. Dict tests build entries with an Interner, pass them to
 * from_pairs and read the result back through entries, get_str or to_json_string. Key order is
 * checked against a reference built independently with std::sort. Ordering tests use
 * canonical_cmp, and equality tests use operator==; the two can disagree, as for naive and UTC
 * datetimes. The last tests rely on the sanitizers and on the stack to expose bad frees, leaks or
 * per-level recursion.
 */
#include "core/value/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/value/arena.h"
#include "core/value/interner.h"
#include "core/json/json_writer.h"

#include "value_builders.h"

namespace tavrin {
namespace {

// Builds a list that owns its items, moved in from an already filled vector.
Value list_of(std::vector<Value> items) { return Value::list(ValueArray::take(std::move(items))); }

using testing::items;

// Interns the key so that equal key texts share one allocation.
ObjectEntry str_entry(Interner& interner, std::string_view key, Value value) {
  return ObjectEntry{ObjectKey::str(interner.intern(key)), std::move(value)};
}

// Pairs b=1, a=2, b=3 come out as {"a":2,"b":3}: the keys are sorted, and the repeated "b" keeps
// 3, its last value, not 1.
TEST(ObjectTest, FromPairsSortsKeysAndKeepsTheLastValueOfARepeatedKey) {
  Interner interner;
  std::vector<ObjectEntry> pairs;
  pairs.push_back(str_entry(interner, "b", Value::integer(1)));
  pairs.push_back(str_entry(interner, "a", Value::integer(2)));
  pairs.push_back(str_entry(interner, "b", Value::integer(3)));
  const Value object = Value::object(Object::from_pairs(std::move(pairs)));
  EXPECT_EQ(to_json_string(object), R"({"a":2,"b":3})");
  ASSERT_NE(object.as_object().get_str("b"), nullptr);
  EXPECT_EQ(object.as_object().get_str("b")->as_pos_int(), 3u);
  EXPECT_EQ(object.as_object().get_str("c"), nullptr);
}

// Sorts the texts as keys of one dict and checks the order and the values
// against a plain sort of the texts (std::string orders by unsigned bytes).
void expect_dict_sorted_by_bytes(const std::vector<std::string>& texts) {
  Interner interner;
  std::vector<ObjectEntry> pairs;
  // Each text's value is its index, so the value read back tells which occurrence of a repeated
  // key survived.
  for (size_t i = 0; i < texts.size(); ++i) {
    pairs.push_back(str_entry(interner, texts[i], Value::integer(static_cast<int64_t>(i))));
  }
  const Value object = Value::object(Object::from_pairs(std::move(pairs)));

  // Linear search keeps one entry per text and overwrites its position, so a repeated text records
  // its last index.
  std::vector<std::pair<std::string, size_t>> expected;  // each text with its last position
  for (size_t i = 0; i < texts.size(); ++i) {
    auto same = std::find_if(expected.begin(), expected.end(),
                             [&](const auto& entry) { return entry.first == texts[i]; });
    if (same == expected.end()) {
      expected.emplace_back(texts[i], i);
    } else {
      same->second = i;
    }
  }
  // Pairs sort by text first; each text appears once here, so positions never decide the order.
  std::sort(expected.begin(), expected.end());
  const auto entries = object.as_object().entries();
  // An equal size shows that repeated keys were merged.
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].key.str_view(), expected[i].first) << i;
    EXPECT_EQ(entries[i].value.as_pos_int(), expected[i].second) << i;
  }
}

TEST(ObjectTest, KeysWithASharedPrefixSortByTheirBytes) {
  // Keys that differ only after a long shared prefix, inside and past the
  // first eight bytes after it, proper prefixes of one another, a NUL byte
  // against the end of a key, and repeats; in a small dict and a large one.
  const std::string tails[] = {"",         std::string("\0", 1), std::string("\0\x01", 2),
                               "12345678", "123456789",          "12345678\xff",
                               "service-1", "7"};
  // The "" tail gives "service-" and the "7" tail gives "service-7"; both are added again below,
  // so each occurs twice.
  std::vector<std::string> small;
  for (const std::string& tail : tails) small.push_back("service-" + tail);
  small.push_back("service-7");  // a repeat: the last value wins
  small.push_back("service-");
  expect_dict_sorted_by_bytes(small);

  std::vector<std::string> large;
  // 7919 is coprime to 1000, so the 40 products mod 1000 are distinct suffixes in scrambled order,
  // e.g. i=1 gives "service-919" and i=2 gives "service-838".
  for (int i = 0; i < 40; ++i) large.push_back("service-" + std::to_string((i * 7919) % 1000));
  large.insert(large.end(), small.begin(), small.end());
  expect_dict_sorted_by_bytes(large);

  // The shared prefix shrinks only after many keys.
  for (int i = 40; i < 100; ++i) large.push_back("service-" + std::to_string(i));
  // "serv" is a proper prefix of every "service-" key, and "sa" sorts before all of them because
  // 'a' < 'e'.
  large.push_back("serv");
  large.push_back("sa");
  expect_dict_sorted_by_bytes(large);
}

// The integer key is added first, yet after sorting the str key "z" is entry 0.
TEST(ObjectTest, StrKeysSortBeforeOtherKeys) {
  Interner interner;
  std::vector<ObjectEntry> pairs;
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::integer(1)), Value::string("one")});
  pairs.push_back(str_entry(interner, "z", Value::null()));
  const Object object = Object::from_pairs(std::move(pairs));
  ASSERT_EQ(object.size(), 2u);
  EXPECT_TRUE(object.entries()[0].key.is_str());
  EXPECT_FALSE(object.entries()[1].key.is_str());
  EXPECT_NE(object.get_str("z"), nullptr);
}

// The int key 1 and the str key "1" both render as the JSON name "1", and only the int's value
// "int" is written. Other non-str keys become "0.5", "true" and "null" and appear ordered by those
// names.
TEST(ObjectTest, IntegerKeyWinsAJsonNameCollisionWithTheStrKeyOfTheSameText) {
  Interner interner;
  std::vector<ObjectEntry> pairs;
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::integer(1)), Value::string("int")});
  pairs.push_back(str_entry(interner, "1", Value::string("str")));
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::from_f64(0.5)), Value::null()});
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::boolean(true)), Value::null()});
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::null()), Value::integer(-3)});
  EXPECT_EQ(to_json_string(Value::object(Object::from_pairs(std::move(pairs)))),
            R"({"0.5":null,"1":"int","null":-3,"true":null})");
}

// "key", "other" and the 1000 texts "0k" to "999k" make 1002 entries; "key" still maps to its
// first allocation after those inserts.
TEST(InternerTest, EqualTextsShareOneAllocation) {
  Interner interner;
  const SharedString a = interner.intern("key");
  const SharedString b = interner.intern(std::string("key"));
  EXPECT_TRUE(a.same_allocation(b));
  EXPECT_FALSE(a.same_allocation(interner.intern("other")));
  for (int i = 0; i < 1000; ++i) interner.intern(std::to_string(i) + "k");
  EXPECT_TRUE(interner.intern("key").same_allocation(a));
  EXPECT_EQ(interner.size(), 1002u);
  EXPECT_TRUE(interner.intern("").view().empty());
}

// The repeated 1 is dropped, leaving 3 members. 0.0 and -0.0 count as equal, and the one member
// left is positive zero.
TEST(SetItemsTest, SortsCanonicallyAndDropsEqualMembers) {
  const SetItems set = SetItems::make(items(Value::integer(3), Value::integer(1),
                                             Value::integer(2), Value::integer(1)));
  EXPECT_EQ(to_json_string(Value::set(SetItems::make(
                items(Value::integer(3), Value::integer(1), Value::integer(2))))),
            "[1,2,3]");
  EXPECT_EQ(set.size(), 3u);
  const SetItems zeros = SetItems::make(items(Value::from_f64(0.0), Value::from_f64(-0.0)));
  ASSERT_EQ(zeros.size(), 1u);
  EXPECT_FALSE(std::signbit(zeros.members()[0].as_f64()));
}

// less demands that both argument orders agree, so a comparison that is not antisymmetric fails.
// Kind ranks first: integer 10 comes before float 1.5, negative integer before pos_int 0, and
// tuple before list. Lists compare element by element, so [1, 9] < [2]. Strings compare by bytes,
// so "abc" < "\xc3\xa9", since 0xC3 > 'a'.
TEST(CanonicalOrderTest, RanksKindsBeforeComparingWithinAKind) {
  auto less = [](const Value& a, const Value& b) {
    return canonical_cmp(a, b) < 0 && canonical_cmp(b, a) > 0;
  };
  EXPECT_TRUE(less(Value::integer(10), Value::from_f64(1.5)));
  EXPECT_TRUE(less(Value::null(), Value::boolean(false)));
  EXPECT_TRUE(less(Value::boolean(false), Value::boolean(true)));
  EXPECT_TRUE(less(Value::integer(-5), Value::pos_int(0)));
  EXPECT_TRUE(less(Value::pos_int(1), Value::pos_int(UINT64_MAX)));
  EXPECT_TRUE(less(Value::tuple(ValueArray()), list_of({})));
  EXPECT_TRUE(less(list_of({}), list_of(items(Value::null()))));
  EXPECT_TRUE(less(list_of(items(Value::integer(1), Value::integer(9))),
                   list_of(items(Value::integer(2)))));
  EXPECT_TRUE(less(Value::string("ab"), Value::string("abc")));
  EXPECT_TRUE(less(Value::string("abc"), Value::string("\xc3\xa9")));
  EXPECT_EQ(canonical_cmp(Value::from_f64(0.0), Value::from_f64(-0.0)), 0);
}

// Unlike canonical_cmp's zero for 0.0 and -0.0, equality also separates kinds: 1 is not 1.0, a
// list is not a tuple, and a set is not a frozenset.
TEST(EqualityTest, NumbersAreEqualOnlyInTheSameRepresentation) {
  EXPECT_FALSE(Value::integer(1) == Value::from_f64(1.0));
  EXPECT_TRUE(Value::from_f64(0.0) == Value::from_f64(-0.0));
  EXPECT_FALSE(Value::list(ValueArray()) == Value::tuple(ValueArray()));
  EXPECT_FALSE(Value::set(SetItems()) == Value::frozenset(SetItems()));
  EXPECT_TRUE(Value::string(std::string(100, 'x')) == Value::string(std::string(100, 'x')));
}

// Datetime equality compares instants, so 01:00 at +3600 equals 00:00 UTC and naive equals UTC.
// canonical_cmp still orders naive first and the larger offset later. A naive time never equals an
// aware one, but 13:00 at +3600 equals UTC noon.
TEST(EqualityTest, NaiveAndUtcDatetimesAreEqualButOrderedNaiveFirst) {
  DateTime naive;
  naive.year = 2020;
  DateTime aware = naive;
  aware.offset = 0;
  EXPECT_TRUE(Value::datetime(naive) == Value::datetime(aware));
  EXPECT_LT(canonical_cmp(Value::datetime(naive), Value::datetime(aware)), 0);

  DateTime plus_one = aware;
  plus_one.hour = 1;
  plus_one.offset = 3600;
  EXPECT_TRUE(Value::datetime(plus_one) == Value::datetime(aware));
  EXPECT_GT(canonical_cmp(Value::datetime(plus_one), Value::datetime(aware)), 0);

  const Time naive_noon{12, 0, 0, 0, std::nullopt};
  const Time utc_noon{12, 0, 0, 0, 0};
  EXPECT_FALSE(Value::time(naive_noon) == Value::time(utc_noon));
  EXPECT_TRUE(Value::time(Time{13, 0, 0, 0, 3600}) == Value::time(utc_noon));
}

// Extreme field values, including year 9999, microsecond 999999, offset -86399 and a large
// negative timedelta, must round-trip unchanged.
TEST(ValueTest, CalendarFieldsSurviveThePackedLayout) {
  DateTime dt;
  dt.year = 9999;
  dt.month = 12;
  dt.day = 31;
  dt.hour = 23;
  dt.minute = 59;
  dt.second = 58;
  dt.microsecond = 999999;
  dt.offset = -86399;
  EXPECT_EQ(Value::datetime(dt).as_datetime().rendered('T'), dt.rendered('T'));
  EXPECT_EQ(Value::date(Date{1, 2, 3}).as_date(), (Date{1, 2, 3}));
  const TimeDelta delta{-999999999LL * 86400, 1};
  EXPECT_EQ(Value::timedelta(delta).as_timedelta(), delta);
  EXPECT_EQ(to_json_string(Value::time(Time{1, 2, 3, 4, std::nullopt})), R"("01:02:03.000004")");
}

// Different items().data() pointers show that the nested list got its own buffer rather than
// sharing the original's.
TEST(ValueTest, CloneIsDeepAndEqual) {
  Interner interner;
  std::vector<ObjectEntry> pairs;
  pairs.push_back(str_entry(interner, "k", list_of(items(Value::string(std::string(40, 'y'))))));
  pairs.push_back(ObjectEntry{ObjectKey::other(Value::integer(-7)), Value::boolean(true)});
  const Value original = Value::object(Object::from_pairs(std::move(pairs)));
  const Value copy = original.clone();
  EXPECT_TRUE(copy == original);
  EXPECT_NE(copy.as_object().entries()[0].value.items().data(),
            original.as_object().entries()[0].value.items().data());
}

// take_children moves both children out and leaves the list empty; the moved inner list keeps its
// one item.
TEST(ValueTest, TakeChildrenEmptiesTheContainer) {
  Value list = list_of(items(Value::integer(1), list_of(items(Value::null()))));
  std::vector<Value> out;
  list.take_children(out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(list.items().empty());
  EXPECT_EQ(out[1].items().size(), 1u);
}

// Nests a list (or, alternately, a one-key object) `depth` levels deep.
Value deeply_nested(size_t depth, Interner& interner) {
  Value value = Value::string("leaf that is long enough for the heap");
  // Even levels wrap the value as [value, 1] and odd levels as {"k": value}, so depth 3 gives
  // [{"k": ["leaf", 1]}, 1].
  for (size_t level = 0; level < depth; ++level) {
    if (level % 2 == 0) {
      value = list_of(items(std::move(value), Value::integer(1)));
    } else {
      std::vector<ObjectEntry> pairs;
      pairs.push_back(str_entry(interner, "k", std::move(value)));
      value = Value::object(Object::from_pairs(std::move(pairs)));
    }
  }
  return value;
}

// Each comparison and destruction spans a million levels, which would need a million stack frames
// if it recursed once per level. c is one level shallower, so both == and canonical_cmp must find
// the difference at the very bottom.
TEST(DeepValueTest, AMillionLevelsCompareAndDestroyWithoutDeepRecursion) {
  Interner interner;
  constexpr size_t kDepth = 1000000;
  {
    Value a = deeply_nested(kDepth, interner);
    Value b = deeply_nested(kDepth, interner);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(canonical_cmp(a, b), 0);
    Value c = deeply_nested(kDepth - 1, interner);
    EXPECT_FALSE(a == c);
    EXPECT_NE(canonical_cmp(a, c), 0);
  }  // all three are destroyed here
  Value plain_lists = Value::null();
  for (size_t level = 0; level < kDepth; ++level) {
    plain_lists = list_of(items(std::move(plain_lists)));
  }
  // Assigning null destroys the million-deep chain of single-item lists.
  plain_lists = Value::null();
  SUCCEED();
}

// An owned container may hold containers kept in an arena (and long strings
// there); destroying it frees its own storage and leaves theirs to the arena.
// Run under the sanitizers, a free of arena memory or a leak shows up here.
TEST(ArenaValueTest, OwnedContainersOfArenaChildrenDestroyCleanly) {
  using namespace tavrin::testing;
  Arena arena;
  std::vector<Value> leaves = items(i(1), Value::string_in(arena, "a string too long to inline"));
  Value arena_list = Value::list_in(arena, leaves.data(), leaves.size());
  std::vector<Value> more = items(i(2));
  Value arena_tuple = Value::tuple_in(arena, more.data(), more.size());
  // A list built with list_in lives in the arena and reports no owned storage; wrapping it in
  // list() below gives an owner whose storage is its own.
  EXPECT_FALSE(arena_list.owns_storage());
  Value owned = list(std::move(arena_list), tuple(std::move(arena_tuple), s("x")),
                     set(Value::string_in(arena, "another string kept in the arena")));
  EXPECT_TRUE(owned.owns_storage());
  const Value copy = owned.clone();
  EXPECT_TRUE(copy == owned);
  // The owner is destroyed while the arena lives; the copy still reads the long string afterwards.
  owned = Value();  // destroyed while the arena lives
  EXPECT_EQ(copy.items()[0].items()[1].as_string(), "a string too long to inline");
}

}  // namespace
}  // namespace tavrin
