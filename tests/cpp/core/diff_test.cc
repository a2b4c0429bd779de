// The object diff on values JSON cannot express: sets, tuples, non-str dict
// keys and calendar values. Reports are compared as whole JSON texts.
#include "core/diff/diff.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "core/report_writer.h"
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

TEST(DiffTest, IdenticalInputsShortCut) {
  const Value big = json(R"({"a":[1,2,{"b":null}],"c":"d"})");
  auto report = diff_with_options(big, big.clone(), DiffOptions{});
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report.value().empty());
  // Even with max_depth 0, nothing past the root is visited.
  EXPECT_EQ(report_of(big, big.clone(), 0), "{}");
}

}  // namespace
}  // namespace tavrin
