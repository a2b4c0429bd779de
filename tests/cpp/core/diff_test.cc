// The object diff on values JSON cannot express: sets, tuples, non-str dict
// keys and calendar values. Reports are compared as whole JSON texts.
#include "core/diff/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <functional>
#include <optional>
#include <string>

#include "core/json/json_writer.h"
#include "core/report/report_writer.h"
#include "value_builders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// The report's text, written both through its value and straight from the
// report, which must agree byte for byte.
std::string report_of(const Value& a, const Value& b, uint64_t max_depth = DEFAULT_MAX_DEPTH) {
  auto result = diff_with_options(a, b, DiffOptions{false, max_depth});
  if (!result.ok()) {
    return std::visit([](const auto& e) { return "error at " + e.path; }, result.error());
  }
  const std::string direct = report_json_text(result.value());
  std::string text = to_json_string(std::move(result).value().to_value());
  EXPECT_EQ(direct, text);
  return text;
}

TEST(DiffTest, SetsReportMembersByTheirText) {
  EXPECT_EQ(report_of(set(i(1), i(2)), set(i(2), i(3))),
            R"({"set_item_added":["root[3]"],"set_item_removed":["root[1]"]})");
  EXPECT_EQ(report_of(set(i(1), i(2)), set(f(2.0), i(3))),
            R"({"set_item_added":["root[2.0]","root[3]"],"set_item_removed":["root[1]","root[2]"]})");
  EXPECT_EQ(report_of(set(tuple(i(1), i(2))), set(tuple(f(1.0), i(2)))), "{}");
  EXPECT_EQ(report_of(set(frozenset(i(1))), set(frozenset(Value::boolean(true)))), "{}");
  EXPECT_EQ(report_of(dict().str("s", set(s("it's"), datetime(2020, 1, 2, 3, 4, std::nullopt))).build(),
                      dict().str("s", set()).build()),
            R"({"set_item_removed":["root['s']['it's']","root['s'][2020-01-02 03:04:00]"]})");
  EXPECT_EQ(report_of(set(), frozenset()),
            R"({"type_changes":{"root":{"new_type":"frozenset","new_value":[],"old_type":"set","old_value":[]}}})");
}

TEST(DiffTest, TupleAgainstListIsATypeChangeOfTheWhole) {
  EXPECT_EQ(report_of(tuple(i(1), i(2)), list(i(1), i(2))),
            R"({"type_changes":{"root":{"new_type":"list","new_value":[1,2],"old_type":"tuple","old_value":[1,2]}}})");
  EXPECT_EQ(report_of(tuple(i(1), i(2)), tuple(i(1), i(3))),
            R"({"values_changed":{"root[1]":{"new_value":3,"old_value":2}}})");
}

TEST(DiffTest, NonStrKeysMatchByPythonEquality) {
  // 1 and 1.0 are one dict key; the pair is filed under the new dict's key.
  EXPECT_EQ(report_of(dict().other(i(1), s("x")).str("k", i(0)).build(),
                      dict().other(f(1.0), s("y")).str("k", i(0)).build()),
            R"({"values_changed":{"root[1.0]":{"new_value":"y","old_value":"x"}}})");
  EXPECT_EQ(report_of(dict().other(tuple(i(1), s("a")), i(1)).other(Value::null(), i(0)).build(),
                      dict().other(tuple(i(1), s("a")), i(2)).other(Value::null(), i(0)).build()),
            R"({"values_changed":{"root[1]['a']":{"new_value":2,"old_value":1}}})");
  EXPECT_EQ(report_of(dict().other(Value::boolean(true), i(1)).str("a", i(0)).build(),
                      dict().str("a", i(0)).str("b", i(0)).build()),
            R"({"dictionary_item_added":{"root['b']":0},"dictionary_item_removed":{"root[True]":1}})");
}

TEST(DiffTest, DatetimesCompareAsUtcInstants) {
  EXPECT_EQ(report_of(datetime(2020, 1, 1, 12, 0, std::nullopt), datetime(2020, 1, 1, 13, 0, 3600)),
            "{}");
  EXPECT_EQ(
      report_of(datetime(2020, 1, 1, 12, 0, std::nullopt), datetime(2020, 1, 1, 13, 0, 0)),
      R"({"values_changed":{"root":{"new_value":"2020-01-01T13:00:00+00:00","old_value":"2020-01-01T12:00:00+00:00"}}})");
  // Common keys are always visited, so an unconvertible datetime fails the
  // comparison when the dicts differ elsewhere.
  const Value early = datetime(1, 1, 1, 0, 30, 3600);
  EXPECT_EQ(report_of(dict().str("d", early.clone()).str("x", i(1)).build(),
                      dict().str("d", early.clone()).str("x", i(2)).build()),
            "error at root['d']");
  EXPECT_EQ(report_of(dict().str("d", early.clone()).build(), dict().str("d", early.clone()).build()),
            "{}");
}

TEST(DiffTest, TimesCompareWithoutWrappingAtMidnight) {
  EXPECT_NE(report_of(time(12, 0, std::nullopt), time(12, 0, 0)), "{}");
  EXPECT_NE(report_of(time(23, 0, -3600), time(0, 0, 0)), "{}");
  EXPECT_EQ(report_of(time(13, 0, 3600), time(12, 0, 0)), "{}");
}

TEST(DiffTest, DeepSetMembersAreBoundedByTheDepthAllowance) {
  const Value nested = frozenset(tuple(tuple(i(1))));
  EXPECT_EQ(report_of(set(), set(nested.clone()), 1), "error at root[frozenset({((1,),)})]");
  EXPECT_EQ(report_of(set(), set(nested.clone()), 4),
            R"({"set_item_added":["root[frozenset({((1,),)})]"]})");
}

TEST(DiffTest, MutualRemovalAndAdditionAtOnePathBecomeOneChange) {
  Report report;
  Report::insert(report.iterable_item_removed, Path{PathSegment::index(2)}, i(1));
  Report::insert(report.iterable_item_added, Path{PathSegment::index(2)}, s("x"));
  Report::insert(report.iterable_item_added, Path{PathSegment::index(3)}, s("y"));
  report.merge_mutual_add_removes();
  EXPECT_EQ(to_json_string(std::move(report).to_value()),
            R"({"iterable_item_added":{"root[3]":"y"},"values_changed":{"root[2]":{"new_value":"x","old_value":1}}})");
}

TEST(DiffTest, PathsRenderingAlikePairOnlyOnce) {
  // A tuple key (1,) renders like the index 1; both added paths pair with the
  // one removed item, and the second finds it gone.
  Report report;
  Report::insert(report.iterable_item_removed, Path{PathSegment::index(1)}, i(0));
  Report::insert(report.iterable_item_added, Path{PathSegment::key_repr("1")}, i(5));
  Report::insert(report.iterable_item_added, Path{PathSegment::index(1)}, i(6));
  report.merge_mutual_add_removes();
  EXPECT_EQ(to_json_string(std::move(report).to_value()),
            R"({"iterable_item_added":{"root[1]":6},"values_changed":{"root[1]":{"new_value":5,"old_value":0}}})");
}

TEST(DiffTest, MergeBringsSetFindingsAndReplacesEqualPaths) {
  Report target;
  Report::insert(target.dictionary_item_added, Path{PathSegment::key("a")}, i(1));
  Report source;
  Report::insert(source.dictionary_item_added, Path{PathSegment::key("a")}, i(2));
  Report::insert(source.sets().set_item_added, Path{PathSegment::member("'x'")}, s("x"));
  Report::insert(source.sets().set_item_added, Path{PathSegment::member("'x'"), PathSegment::index(0)}, s("y"));
  target.merge(std::move(source));
  EXPECT_TRUE(target.has_sets());
  EXPECT_EQ(target.finding_count(), 3u);
  EXPECT_EQ(to_json_string(std::move(target).to_value()),
            R"({"dictionary_item_added":{"root['a']":2},"set_item_added":["root['x']","root['x'][0]"]})");
}

TEST(DiffTest, MergedEntriesOutliveTheReportTheyCameFrom) {
  Report target;
  Report::insert(target.dictionary_item_added, Path{PathSegment::key("a")}, i(1));
  {
    Report source;
    // Into a category the target has (nodes move one by one) and into one it
    // lacks (the whole map moves).
    Report::insert(source.dictionary_item_added,
                   Path{PathSegment::key("a key longer than fifteen bytes")}, s("kept"));
    Report::insert(source.iterable_item_added, Path{PathSegment::index(3)}, i(3));
    target.merge(std::move(source));
  }
  Report::insert(target.iterable_item_added, Path{PathSegment::index(4)}, i(4));
  EXPECT_EQ(report_json_text(target),
            R"({"dictionary_item_added":{"root['a key longer than fifteen bytes']":"kept","root['a']":1},)"
            R"("iterable_item_added":{"root[3]":3,"root[4]":4}})");
}

TEST(DiffTest, IdenticalInputsShortCut) {
  const Value big = json(R"({"a":[1,2,{"b":null}],"c":"d"})");
  auto report = diff_with_options(big, big.clone(), DiffOptions{});
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report.value().empty());
  // Even with max_depth 0, nothing past the root is visited.
  EXPECT_EQ(report_of(big, big.clone(), 0), "{}");
}

// A dict of `count` keys "k00000", ... as JSON text, with the value of each
// key given by `value_of` (nullopt leaves the key out) and extra entries.
std::string keyed_dict(size_t count, const std::function<std::optional<std::string>(size_t)>& value_of,
                       const std::string& extra = "") {
  std::string text = "{";
  char key[24];
  for (size_t k = 0; k < count; ++k) {
    const auto value = value_of(k);
    if (!value) continue;
    std::snprintf(key, sizeof key, "k%05zu", k);
    text += std::string(text.size() > 1 ? "," : "") + "\"" + key + "\":" + *value;
  }
  if (!extra.empty()) text += std::string(text.size() > 1 ? "," : "") + extra;
  return text + "}";
}

// The outcome of a diff as text: the report, or the error's path.
std::string outcome(const Value& a, const Value& b, uint64_t max_depth, bool split) {
  DiffOptions options;
  options.max_depth = max_depth;
  options.split_large_containers = split;
  auto result = diff_with_options(a, b, options);
  if (!result.ok()) {
    return std::visit([](const auto& e) { return "error at " + e.path; }, result.error());
  }
  return report_json_text(result.value());
}

TEST(DiffTest, LargeDictsSplitInHalvesGiveTheSameReport) {
  // Changes, removals and additions on both sides of the middle key, nested
  // changes, and a type change.
  const Value a = json(keyed_dict(20000, [](size_t k) -> std::optional<std::string> {
    if (k % 997 == 0) return std::nullopt;
    return k % 7 == 0 ? R"({"n":[1,2,{"m":)" + std::to_string(k) + "}]}" : std::to_string(k);
  }));
  const Value b = json(keyed_dict(20000, [](size_t k) -> std::optional<std::string> {
    if (k % 1009 == 0) return std::nullopt;
    if (k % 701 == 0) return std::string(R"("text")");
    if (k % 7 == 0) return R"({"n":[1,2,{"m":)" + std::to_string(k % 300 ? k : k + 1) + "}]}";
    return std::to_string(k % 113 ? k : k + 1);
  }, R"("k10000a":1,"zz":2)"));
  const std::string whole = outcome(a, b, DEFAULT_MAX_DEPTH, false);
  EXPECT_NE(whole, "{}");
  EXPECT_EQ(outcome(a, b, DEFAULT_MAX_DEPTH, true), whole);
}

TEST(DiffTest, LargeDictsSplitInHalvesFailWhereTheWholeWalkFails) {
  // Too deep for max_depth 3 wherever it sits.
  const std::string deep = R"({"a":{"b":{"c":{"d":{"e":1}}}}})";
  const std::string deeper = R"({"a":{"b":{"c":{"d":{"e":2}}}}})";
  auto value_or = [](size_t at, std::string there) {
    return [at, there](size_t k) -> std::optional<std::string> {
      return k == at ? there : std::to_string(k);
    };
  };
  const auto plain = [](size_t k) -> std::optional<std::string> { return std::to_string(k); };
  struct Case {
    Value a, b;
    std::string error;
  };
  const Case cases[] = {
      // A change deep in the second half is met before an addition in the first.
      {json(keyed_dict(20000, value_or(15000, deep))),
       json(keyed_dict(20000, value_or(15000, deeper), R"("k05000a":)" + deep)),
       "error at root['k15000']['a']['b']['c']"},
      // Additions in both halves: the first half's comes first.
      {json(keyed_dict(20000, plain)),
       json(keyed_dict(20000, plain, R"("k05000a":)" + deep + R"(,"k15000a":)" + deep)),
       "error at root['k05000a']"},
      // Changes in both halves: the first half's comes first.
      {json(keyed_dict(20000, [&](size_t k) -> std::optional<std::string> {
         return k == 4000 || k == 16000 ? deep : std::to_string(k);
       })),
       json(keyed_dict(20000, [&](size_t k) -> std::optional<std::string> {
         return k == 4000 || k == 16000 ? deeper : std::to_string(k);
       })),
       "error at root['k04000']['a']['b']['c']"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.a, c.b, 3, false), c.error);
    EXPECT_EQ(outcome(c.a, c.b, 3, true), c.error);
  }
}

// A list of `count` items as JSON text, each given by `item_of`.
std::string list_of(size_t count, const std::function<std::string(size_t)>& item_of) {
  std::string text = "[";
  for (size_t k = 0; k < count; ++k) {
    if (k != 0) text += ',';
    text += item_of(k);
  }
  return text + "]";
}

TEST(DiffTest, LargeListsSplitInHalvesGiveTheSameReport) {
  auto row = [](size_t k, size_t changed_every) {
    return R"({"id":)" + std::to_string(k) + R"(,"v":[)" +
           std::to_string(k % changed_every ? k : k + 1) + ",2]}";
  };
  const Value a = json(list_of(20000, [&](size_t k) { return row(k, 1u << 30); }));
  const Value b = json(list_of(20050, [&](size_t k) {
    return k % 2999 == 0 ? std::string("[1]") : row(k, 37);
  }));
  const std::string whole = outcome(a, b, DEFAULT_MAX_DEPTH, false);
  EXPECT_NE(whole, "{}");
  EXPECT_EQ(outcome(a, b, DEFAULT_MAX_DEPTH, true), whole);
  EXPECT_EQ(outcome(b, a, DEFAULT_MAX_DEPTH, true), outcome(b, a, DEFAULT_MAX_DEPTH, false));
}

TEST(DiffTest, LargeListsOfSetsSplitInHalvesGiveTheSameReport) {
  // Set members go through the memo, which each half keeps for itself.
  auto sets = [](int changed_every) {
    std::vector<Value> members;
    for (int k = 0; k < 10000; ++k) {
      members.push_back(set(tuple(i(k), s("x")), frozenset(i(k % changed_every ? k : -k))));
    }
    return Value::list(ValueArray::take(std::move(members)));
  };
  const Value a = sets(1 << 30);
  const Value b = sets(1500);
  const std::string whole = outcome(a, b, DEFAULT_MAX_DEPTH, false);
  EXPECT_NE(whole, "{}");
  EXPECT_EQ(outcome(a, b, DEFAULT_MAX_DEPTH, true), whole);
}

TEST(DiffTest, LargeListsSplitInHalvesFailWhereTheWholeWalkFails) {
  const std::string deep = R"([[[[[1]]]]])";
  const std::string deeper = R"([[[[[2]]]]])";
  auto items = [&](std::initializer_list<size_t> deep_at, const std::string& there) {
    return [deep_at, there](size_t k) {
      return std::find(deep_at.begin(), deep_at.end(), k) != deep_at.end() ? there
                                                                            : std::to_string(k);
    };
  };
  // Differences too deep for max_depth 3 in both halves: the first half's.
  EXPECT_EQ(outcome(json(list_of(20000, items({3000, 15000}, deep))),
                    json(list_of(20000, items({3000, 15000}, deeper))), 3, true),
            "error at root[3000][0][0][0]");
  // In the second half and in the surplus: the second half's.
  const Value short_list = json(list_of(20000, items({15000}, deep)));
  const Value long_list = json(list_of(20001, items({15000, 20000}, deeper)));
  EXPECT_EQ(outcome(short_list, long_list, 3, true), "error at root[15000][0][0][0]");
  EXPECT_EQ(outcome(short_list, long_list, 3, false), "error at root[15000][0][0][0]");
}

// The depth of a report's value, told without building it, agrees with the
// built value's at every limit.
TEST(DiffTest, ReportDepthMatchesTheDepthOfItsValue) {
  auto nested = [](Value inner, int levels) {
    for (int k = 0; k < levels; ++k) inner = list(std::move(inner));
    return inner;
  };
  const std::pair<Value, Value> pairs[] = {
      {i(1), i(1)},
      {i(1), i(2)},
      {nested(i(1), 5), s("x")},
      {dict().str("k", nested(i(1), 4)).build(), dict().build()},
      {set(i(1)), set(i(2))},
      {list(i(1), nested(i(2), 3)), list(i(1))},
  };
  for (const auto& [a, b] : pairs) {
    for (uint64_t limit = 0; limit < 12; ++limit) {
      auto report = diff_with_options(a, b, DiffOptions{});
      ASSERT_TRUE(report.ok());
      const bool told = report_deeper_than(report.value(), limit);
      EXPECT_EQ(told, deeper_than(std::move(report).value().to_value(), limit))
          << report_of(a, b) << " at limit " << limit;
    }
  }
}

}  // namespace
}  // namespace tavrin
