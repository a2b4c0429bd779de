// The report writer against the report's value written by the value writer:
// the two must give the same bytes for every report.
#include "core/report/report_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/diff/diff.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace tavrin {
namespace {

// Gives the reference output: the report converted to a Value and written by the general JSON
// writer. The report is taken by rvalue because to_value consumes it.
std::string via_value(Report&& report) { return to_json_string(std::move(report).to_value()); }

// Fills every category with entries chosen to strain ordering and escaping. These include paths
// that render alike, indexes whose text order differs from their numeric order, keys needing JSON
// escapes, and -0.0.
TEST(ReportWriterTest, WritesEveryCategoryAsTheValueWriterDoes) {
  Report report;
  // An index and a dict key that render alike: the later in path order wins.
  Report::insert(report.iterable_item_added, Path{PathSegment::index(1)}, Value::integer(10));
  Report::insert(report.iterable_item_added, Path{PathSegment::key_repr("1")}, Value::integer(11));
  // Index 10 is inserted before index 9. If the output is ordered by path, 9 comes first, although
  // "10" sorts before "9" as text.
  Report::insert(report.iterable_item_removed, Path{PathSegment::index(10)}, Value::string("x"));
  Report::insert(report.iterable_item_removed, Path{PathSegment::index(9)}, Value::null());
  Report::insert(report.dictionary_item_added, Path{PathSegment::key("b\n\"q\"")},
                 Value::from_f64(-0.0));
  Report::insert(report.dictionary_item_removed, Path{PathSegment::key("it's")},
                 Value::boolean(true));
  // The set categories are maps keyed by Path, filled by subscript. Members "2" and "10" again
  // differ between text order and numeric order.
  report.sets().set_item_added[Path{PathSegment::member("2")}] = Value::integer(2);
  report.sets().set_item_added[Path{PathSegment::member("10")}] = Value::integer(10);
  report.sets().set_item_removed[Path{PathSegment::member("'a'")}] = Value::string("a");
  TypeChangeEntry type_change;
  type_change.old_type = "int";
  type_change.new_type = "str";
  type_change.new_path = Path{PathSegment::index(3)};
  type_change.old_value = Value::integer(1);
  type_change.new_value = Value::string("1");
  report.insert_type_change(Path{PathSegment::index(2)}, std::move(type_change));
  ValuesChangedEntry changed;
  changed.diff = "--- \n+++ \n@@ -1 +1 @@\n-a\n+b";
  changed.new_path = Path{PathSegment::index(5)};
  changed.old_value = Value::string("a\n");
  changed.new_value = Value::string("b\n");
  report.insert_values_changed(Path{PathSegment::index(4)}, std::move(changed));

  // report_json_text reads the report without consuming it, so it has to run before via_value
  // moves the report away.
  const std::string direct = report_json_text(report);
  EXPECT_EQ(direct, via_value(std::move(report)));
  // An empty report writes as an empty object.
  EXPECT_EQ(report_json_text(Report()), "{}");
}

// Random document pairs, alike except where a subtree was drawn anew: dicts,
// lists of scalars and of dicts, multi-line strings and numbers of each kind.
class DocumentPairs {
 public:
  // A fixed seed makes every run draw the same documents, so a failure repeats.
  explicit DocumentPairs(uint32_t seed) : random_(seed) {}

  std::pair<std::string, std::string> next() {
    std::string a, b;
    pair(a, b, 0, false);
    return {a, b};
  }

 private:
  // pair writes identical JSON into a and b until apart is set. That happens by a one-in-eight
  // chance at each node, or when the caller passes it. From there, each side gets its own random
  // subtree. Depth 4 forces shape 0, a shared scalar, which bounds the nesting.
  void pair(std::string& a, std::string& b, int depth, bool apart) {
    if (!apart && chance(8)) apart = true;
    if (apart) {
      value(a, depth);
      value(b, depth);
      return;
    }
    const int shape = depth >= 4 ? 0 : static_cast<int>(random_() % 3);
    if (shape == 0) {
      std::string text;
      scalar(text);
      a += text;
      b += text;
      return;
    }
    const bool dict = shape == 1;
    a += dict ? '{' : '[';
    b += dict ? '{' : '[';
    // A container gets zero to five members. Dict keys are single letters from a to f, so a dict
    // may repeat a key.
    const int count = static_cast<int>(random_() % 6);
    for (int i = 0; i < count; ++i) {
      if (i != 0) {
        a += ',';
        b += ',';
      }
      if (dict) {
        // The trailing NUL lets += read the array as a C string holding the quoted key and its
        // colon.
        const char key[] = {'"', static_cast<char>('a' + random_() % 6), '"', ':', '\0'};
        a += key;
        b += key;
      }
      pair(a, b, depth + 1, false);
    }
    a += dict ? '}' : ']';
    b += dict ? '}' : ']';
  }

  // Draws one side's subtree by running pair with a scratch string as the other side and
  // discarding the scratch.
  void value(std::string& out, int depth) {
    std::string unused;
    pair(out, unused, depth, false);
  }

  // Scalars cover non-negative and negative integers, floats ending in .5, booleans, null, strings
  // with an escaped newline, and runs of one repeated letter.
  void scalar(std::string& out) {
    switch (random_() % 7) {
      case 0: out += std::to_string(random_() % 5); break;
      case 1: out += "-" + std::to_string(1 + random_() % 3); break;
      case 2: out += std::to_string(random_() % 3) + ".5"; break;
      case 3: out += chance(2) ? "true" : "false"; break;
      case 4: out += "null"; break;
      case 5:
        out += "\"line\\nline ";
        out += std::to_string(random_() % 3);
        out += '"';
        break;
      default:
        out += '"';
        out.append(1 + random_() % 20, static_cast<char>('p' + random_() % 3));
        out += '"';
    }
  }

  bool chance(uint32_t one_in) { return random_() % one_in == 0; }

  std::mt19937 random_;
};

// 2000 seeded pairs are parsed, diffed with default options, and written both ways. Any mismatch
// stops the test and prints both documents.
TEST(ReportWriterTest, AgreesWithTheValueWriterOnRandomDiffs) {
  DocumentPairs pairs(2024);
  size_t nonempty = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const auto [a, b] = pairs.next();
    auto left = parse_json(a);
    auto right = parse_json(b);
    ASSERT_TRUE(left.ok() && right.ok()) << a << "\n" << b;
    auto report = diff_with_options(left.value(), right.value(), DiffOptions{});
    ASSERT_TRUE(report.ok()) << a << "\n" << b;
    const std::string direct = report_json_text(report.value());
    nonempty += direct != "{}";
    ASSERT_EQ(direct, via_value(std::move(report).value())) << a << "\n" << b;
  }
  // More than 500 reports must be nonempty, so the agreement is not shown mostly on empty objects.
  EXPECT_GT(nonempty, 500u);
}

}  // namespace
}  // namespace tavrin
