#include "core/match/sequence_matcher.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>

#include "core/invariant.h"
#include "core/json/json_reader.h"
#include "core/match/scalar_key.h"

namespace tavrin {
namespace {

Value parse(std::string_view json) {
  auto parsed = parse_json(json);
  if (!parsed.ok()) ADD_FAILURE() << "bad JSON in test: " << json;
  return parsed.ok() ? std::move(parsed).value() : Value();
}

const char* tag_name(OpTag tag) {
  switch (tag) {
    case OpTag::Equal: return "equal";
    case OpTag::Replace: return "replace";
    case OpTag::Delete: return "delete";
    case OpTag::Insert: return "insert";
  }
  return "?";
}

// "equal 0 2 1 3, insert 2 2 3 4": readable in a failure message.
std::string render(const std::vector<Opcode>& codes) {
  std::string out;
  for (const Opcode& code : codes) {
    if (!out.empty()) out += ", ";
    out += std::string(tag_name(code.tag)) + " " + std::to_string(code.i1) + " " +
           std::to_string(code.i2) + " " + std::to_string(code.j1) + " " + std::to_string(code.j2);
  }
  return out;
}

// The opcodes of opcodes_with, after checking that both searches agree on them.
std::string matched(std::span<const Value> a, std::span<const Value> b, bool autojunk) {
  const std::string result = render(opcodes_with(a, b, autojunk));
  const SequenceIds ids = assign_ids(
      a, b, [](const Value& v) { return scalar_key_view(v); },
      [](const ScalarKeyView& key) { return key.hash(); });
  EXPECT_EQ(render(opcodes_of_ids(ids, autojunk, MatchSearch::Runs)), result) << "runs";
  EXPECT_EQ(render(opcodes_of_ids(ids, autojunk, MatchSearch::Scan)), result) << "scan";
  return result;
}

std::string opcodes_text(std::string_view a, std::string_view b, bool autojunk) {
  const Value va = parse(a);
  const Value vb = parse(b);
  return matched(va.items(), vb.items(), autojunk);
}

TEST(SequenceMatcherTest, MatchesAsPythonWould) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  };
  const Case cases[] = {
      {"[1, 2, 3]", "[1, 2, 3]", "equal 0 3 0 3"},
      {"[]", "[]", ""},
      {"[]", "[1]", "insert 0 0 0 1"},
      {"[1]", "[]", "delete 0 1 0 0"},
      {"[1, 2, 3]", "[1, 9, 3]", "equal 0 1 0 1, replace 1 2 1 2, equal 2 3 2 3"},
      // 1, 1.0 and true are one element, so the run 1, 2 meets true, 2.
      {"[1, 2]", "[1.0, true, 2]", "insert 0 0 0 1, equal 0 2 1 3"},
      {"[0, -0.0, false, null]", "[false, 0.0, 0, null]", "equal 0 4 0 4"},
      {R"(["1", 1])", R"([1, "1"])", "insert 0 0 0 1, equal 0 1 1 2, delete 1 2 2 2"},
      // Floats share the integer's element only up to 2^53.
      {"[9007199254740992.0]", "[9007199254740992]", "equal 0 1 0 1"},
      {"[1152921504606846976.0]", "[1152921504606846976]", "replace 0 1 0 1"},
      // Of equally long runs, the one ending at the smallest i wins...
      {R"(["a", "b"])", R"(["b", "a"])", "insert 0 0 0 1, equal 0 1 1 2, delete 1 2 2 2"},
      {"[1, 2, 9, 3, 4]", "[3, 4, 8, 1, 2]", "insert 0 0 0 3, equal 0 2 3 5, delete 2 5 5 5"},
      // ... and for that i, the one at the smallest j.
      {"[1, 2]", "[1, 2, 0, 1, 2]", "equal 0 2 0 2, insert 2 2 2 5"},
      // The window right of the first match starts where a run of the search
      // before it ended (9 then 5 in b); that run must not carry over.
      {"[1, 2, 3, 5, 9]", "[1, 2, 3, 9, 5]",
       "equal 0 3 0 3, insert 3 3 3 4, equal 3 4 4 5, delete 4 5 5 5"},
  };
  for (const Case& c : cases) {
    for (bool autojunk : {false, true}) {
      EXPECT_EQ(opcodes_text(c.a, c.b, autojunk), c.expected)
          << c.a << " against " << c.b << " autojunk " << autojunk;
    }
  }
}

TEST(SequenceMatcherTest, CalendarValuesMatchByTheirKeys) {
  DateTime naive{2024, 1, 2, 12, 0, 0, 0, std::nullopt};
  DateTime aware = naive;
  aware.offset = 0;
  std::vector<Value> a;
  a.push_back(Value::datetime(naive));
  a.push_back(Value::time(Time{12, 0, 0, 0, 3600}));
  std::vector<Value> b;
  b.push_back(Value::datetime(aware));
  b.push_back(Value::time(Time{11, 0, 0, 0, 0}));
  EXPECT_EQ(matched(a, b, false), "replace 0 1 0 1, equal 1 2 1 2");
}

// b holds 1, 0, 2, 0, ..., 100, 0: 200 elements in which 0 occurs far more
// than 200 / 100 + 1 times, so autojunk hides it from the run search and only
// the extension of a neighbouring match can take it in.
TEST(SequenceMatcherTest, AutojunkHidesPopularElementsFromTheSearchOnly) {
  std::string b = "[";
  for (int k = 1; k <= 100; ++k) b += std::to_string(k) + ", 0" + (k < 100 ? ", " : "]");
  struct Case {
    const char* a;
    bool autojunk;
    const char* expected;
  };
  const Case cases[] = {
      {"[0, 0, 0]", true, "replace 0 3 0 200"},
      {"[0, 0, 0]", false,
       "insert 0 0 0 1, equal 0 1 1 2, insert 1 1 2 3, equal 1 2 3 4, insert 2 2 4 5, "
       "equal 2 3 5 6, insert 3 3 6 200"},
      {"[7, 0]", true, "insert 0 0 0 12, equal 0 2 12 14, insert 2 2 14 200"},
      {"[5, 0, 0, 6]", true,
       "insert 0 0 0 8, equal 0 2 8 10, delete 2 3 10 10, equal 3 4 10 11, insert 4 4 11 200"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opcodes_text(c.a, b, c.autojunk), c.expected) << c.a << " autojunk " << c.autojunk;
  }
}

TEST(SequenceMatcherTest, AContainerElementIsAnInvariantFailure) {
  const Value a = parse("[1, [2]]");
  const Value b = parse("[1]");
  EXPECT_THROW((void)opcodes_with(a.items(), b.items(), false), InvariantFailure);
  EXPECT_THROW((void)opcodes_with(b.items(), a.items(), false), InvariantFailure);
}

// The id table is only probed, never walked: the ids are the same under any
// hash, be it one that sends every element to one slot or one that orders
// the slots otherwise.
TEST(SequenceMatcherTest, IdsDoNotDependOnTheHash) {
  std::mt19937 rng(20261214);
  auto element = [&]() -> std::string {
    switch (rng() % 4) {
      case 0: return std::to_string(rng() % 50);
      case 1: return std::to_string(rng() % 50) + ".5";
      case 2: return "\"t" + std::to_string(rng() % 50) + "\"";
      default: return rng() % 2 ? "null" : "true";
    }
  };
  auto list = [&](size_t size) {
    std::string json = "[";
    for (size_t k = 0; k < size; ++k) json += (k ? "," : "") + element();
    return parse(json + "]");
  };
  for (int round = 0; round < 6; ++round) {
    const Value a = list(rng() % 400);
    const Value b = list(rng() % 400);
    auto ids_under = [&](auto hash) {
      return assign_ids(
          a.items(), b.items(), [](const Value& v) { return scalar_key_view(v); }, hash);
    };
    const SequenceIds keyed = ids_under([](const ScalarKeyView& key) { return key.hash(); });
    const SequenceIds colliding = ids_under([](const ScalarKeyView&) { return uint64_t{0}; });
    const SequenceIds rotated =
        ids_under([](const ScalarKeyView& key) { return std::rotl(key.hash(), 29); });
    for (const SequenceIds* other : {&colliding, &rotated}) {
      EXPECT_EQ(other->a, keyed.a) << "round " << round;
      EXPECT_EQ(other->b, keyed.b) << "round " << round;
      EXPECT_EQ(other->count, keyed.count) << "round " << round;
    }
  }
}

// Longer than the generated vectors go: the two searches must agree on
// sequences of a few thousand ids, with few or many repeats, with and without
// autojunk.
// Dense ids for two sequences of arbitrary ones, as assign_ids hands them out.
SequenceIds dense_ids(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::unordered_map<uint32_t, uint32_t> dense;
  SequenceIds ids;
  for (uint32_t id : b) ids.b.push_back(dense.try_emplace(id, dense.size()).first->second);
  for (uint32_t id : a) ids.a.push_back(dense.try_emplace(id, dense.size()).first->second);
  ids.count = static_cast<uint32_t>(dense.size());
  return ids;
}

// Both searches, with and without autojunk.
void expect_searches_agree(const SequenceIds& ids, const std::string& label) {
  for (bool autojunk : {false, true}) {
    EXPECT_EQ(render(opcodes_of_ids(ids, autojunk, MatchSearch::Runs)),
              render(opcodes_of_ids(ids, autojunk, MatchSearch::Scan)))
        << label << " autojunk " << autojunk;
  }
}

TEST(SequenceMatcherTest, SearchesAgreeOnLongRandomSequences) {
  std::mt19937 rng(20261213);
  for (uint32_t distinct : {30u, 300u, 100000u}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<uint32_t> a(1000 + rng() % 3000);
      for (uint32_t& id : a) id = rng() % distinct;
      std::vector<uint32_t> b;
      for (uint32_t id : a) {
        const uint32_t roll = rng() % 100;
        if (roll < 3) continue;                       // deleted
        if (roll < 6) b.push_back(rng() % distinct);  // inserted
        b.push_back(roll < 9 ? rng() % distinct : id);
      }
      expect_searches_agree(dense_ids(a, b), "distinct " + std::to_string(distinct) + " round " +
                                                 std::to_string(round));
    }
  }
}

// Text-like sequences: unique lines among a few popular ones (blank lines,
// closing braces) that autojunk hides, so the runs pair elements one to one
// and matches grow over the hidden ones onto neighbouring runs.
TEST(SequenceMatcherTest, SearchesAgreeOnUniqueElementsAmongPopularOnes) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 12; ++round) {
    uint32_t next_unique = 4;
    auto element = [&] { return rng() % 100 < 40 ? rng() % 4 : next_unique++; };
    std::vector<uint32_t> a(300 + rng() % 3000);
    for (uint32_t& id : a) id = element();
    std::vector<uint32_t> b;
    const uint32_t edit_percent = 1 + round % 6;
    for (uint32_t id : a) {
      const uint32_t roll = rng() % 300;
      if (roll < edit_percent) continue;                      // deleted
      if (roll < 2 * edit_percent) b.push_back(element());    // inserted
      b.push_back(roll < 3 * edit_percent ? element() : id);  // replaced or kept
    }
    expect_searches_agree(dense_ids(a, b), "round " + std::to_string(round));
  }
}

// Cases produced by tools/gen_sequence_vectors.py with difflib as the oracle.
TEST(SequenceMatcherTest, MatchesDifflibOnGeneratedVectors) {
  std::ifstream file(VELMORA_TEST_DATA_DIR "/sequence_vectors.jsonl");
  ASSERT_TRUE(file) << "missing sequence_vectors.jsonl";
  std::string line;
  size_t long_cases = 0;
  while (std::getline(file, line)) {
    auto parsed = parse_json(line);
    ASSERT_TRUE(parsed.ok()) << line;
    const Object& object = parsed.value().as_object();
    const Value* a = object.get_str("a");
    if (a == nullptr) continue;  // a line diff case
    const Value& b = *object.get_str("b");
    const bool autojunk = object.get_str("autojunk")->as_bool();
    std::vector<Opcode> expected;
    for (const Value& code : object.get_str("opcodes")->items()) {
      const auto items = code.items();
      const std::string_view tag = items[0].as_string();
      const OpTag op = tag == "equal"     ? OpTag::Equal
                       : tag == "replace" ? OpTag::Replace
                       : tag == "delete"  ? OpTag::Delete
                                          : OpTag::Insert;
      expected.push_back({op, items[1].as_pos_int(), items[2].as_pos_int(), items[3].as_pos_int(),
                          items[4].as_pos_int()});
    }
    EXPECT_EQ(matched(a->items(), b.items(), autojunk), render(expected)) << line.substr(0, 300);
    if (b.items().size() >= 200) ++long_cases;
  }
  EXPECT_GT(long_cases, 40u) << "the vectors lost their autojunk-sized cases";
}

}  // namespace
}  // namespace tavrin
