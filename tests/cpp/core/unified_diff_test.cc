#include "core/match/unified_diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/json/json_reader.h"

namespace tavrin {
namespace {

std::optional<std::string> diff_of(std::string_view old_text, std::string_view new_text) {
  return str_diff_field(Value::string(old_text), Value::string(new_text));
}

// Numbered lines "1" to "n", with the given lines (1-based) replaced by "X".
std::string numbered_lines(int n, std::initializer_list<int> changed = {}) {
  std::string out;
  for (int k = 1; k <= n; ++k) {
    const bool is_changed = std::find(changed.begin(), changed.end(), k) != changed.end();
    out += (is_changed ? "X" : std::to_string(k)) + "\n";
  }
  return out;
}

TEST(UnifiedDiffTest, DiffFieldOfTwoStrings) {
  struct Case {
    std::string old_text;
    std::string new_text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a\nb", "a\nc", "--- \n+++ \n@@ -1,2 +1,2 @@\n a\n-b\n+c"},
      {"a", "a\nb", "--- \n+++ \n@@ -1 +1,2 @@\n a\n+b"},
      {"", "x\n", "--- \n+++ \n@@ -0,0 +1 @@\n+x"},
      {"x\ny\n", "", "--- \n+++ \n@@ -1,2 +0,0 @@\n-x\n-y"},
      // No line feed on either side: no field, whatever other boundaries say.
      {"a", "b", std::nullopt},
      {"a\rb", "a\rc", std::nullopt},
      // Equal line sequences: no field.
      {"a\nb", "a\nb\n", std::nullopt},
      {"a\r\nb", "a\nb", std::nullopt},
      // Once a line feed is present, every boundary splits.
      {"a\r\nb\342\200\250c", "a\nb\nd", "--- \n+++ \n@@ -1,3 +1,3 @@\n a\n b\n-c\n+d"},
      // Three lines of context on each side of a change.
      {numbered_lines(10), numbered_lines(10, {5}),
       "--- \n+++ \n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8"},
      // Six equal lines between two changes keep one hunk; seven split it.
      {numbered_lines(12), numbered_lines(12, {3, 10}),
       "--- \n+++ \n@@ -1,12 +1,12 @@\n 1\n 2\n-3\n+X\n 4\n 5\n 6\n 7\n 8\n 9\n-10\n+X\n 11\n 12"},
      {numbered_lines(13), numbered_lines(13, {3, 11}),
       "--- \n+++ \n@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+X\n 4\n 5\n 6\n"
       "@@ -8,6 +8,6 @@\n 8\n 9\n 10\n-11\n+X\n 12\n 13"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diff_of(c.old_text, c.new_text), c.expected) << c.old_text << " | " << c.new_text;
  }
}

TEST(UnifiedDiffTest, NoFieldUnlessBothValuesAreStrings) {
  EXPECT_EQ(str_diff_field(Value::string("a\nb"), Value::integer(1)), std::nullopt);
  EXPECT_EQ(str_diff_field(Value::null(), Value::string("a\nb")), std::nullopt);
}

TEST(UnifiedDiffTest, SplitlinesBreaksWherePythonDoes) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n\n", {"a", "b", ""}},
      {"\n\r", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"a\013b\014c\034d\035e\036f", {"a", "b", "c", "d", "e", "f"}},
      {"a\302\205b\342\200\250c\342\200\251", {"a", "b", "c"}},
      // Neighbours of the boundaries that are not ones: tab, ESC, U+001F, U+0080,
      // U+00E9, U+2027, U+202A.
      {"\t\x1b\x1f\xc2\x80\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa",
       {"\t\x1b\x1f\xc2\x80\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa"}},
      // Boundaries straddling and ending eight-byte words, in longer text.
      {"1234567\342\200\25089abcdef\r\nghijklm\r\nnopqrstuvwxyz",
       {"1234567", "89abcdef", "ghijklm", "nopqrstuvwxyz"}},
      {"0123456789abcde\xc2\x85", {"0123456789abcde"}},
      {"0123456789abcdef\xe2\x80", {"0123456789abcdef\xe2\x80"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitlines(c.text), c.lines) << c.text;
  }
}

// The scan looks at several bytes at once; every boundary at every offset in
// and across its blocks must still be found, and a near miss never taken.
TEST(UnifiedDiffTest, SplitlinesFindsBoundariesAtEveryOffset) {
  const std::string_view boundaries[] = {"\n",       "\r\n",         "\r",          "\013",
                                         "\014",     "\034",         "\035",        "\036",
                                         "\302\205", "\342\200\250", "\342\200\251"};
  for (std::string_view boundary : boundaries) {
    for (size_t offset = 0; offset <= 150; ++offset) {
      const std::string before(offset, 'x');
      const std::string after(150 - offset, 'y');
      const std::string text = before + std::string(boundary) + after;
      std::vector<std::string_view> expected{before};
      if (!after.empty()) expected.push_back(after);
      EXPECT_EQ(splitlines(text), expected) << "offset " << offset;
    }
  }
  for (std::string_view near_miss : {"\t", "\016", "\032", "\033", "\037", "\302\204",
                                     "\342\200\247", "\342\201\250", "\303\205"}) {
    for (size_t offset = 0; offset <= 150; ++offset) {
      const std::string text =
          std::string(offset, 'x') + std::string(near_miss) + std::string(150 - offset, 'y');
      EXPECT_EQ(splitlines(text), std::vector<std::string_view>{text}) << "offset " << offset;
    }
  }
}

TEST(UnifiedDiffTest, FormatRangeUnified) {
  struct Case {
    size_t start;
    size_t stop;
    const char* expected;
  };
  const Case cases[] = {{0, 0, "0,0"}, {5, 5, "5,0"}, {0, 1, "1"}, {3, 4, "4"}, {2, 9, "3,7"}};
  for (const Case& c : cases) {
    EXPECT_EQ(format_range_unified(c.start, c.stop), c.expected) << c.start << ", " << c.stop;
  }
}

// Cases produced by tools/gen_sequence_vectors.py with Python as the oracle.
TEST(UnifiedDiffTest, MatchesPythonOnGeneratedVectors) {
  std::ifstream file(VELMORA_TEST_DATA_DIR "/sequence_vectors.jsonl");
  ASSERT_TRUE(file) << "missing sequence_vectors.jsonl";
  std::string line;
  bool saw_diff = false;
  bool saw_lines = false;
  while (std::getline(file, line)) {
    auto parsed = parse_json(line);
    ASSERT_TRUE(parsed.ok()) << line;
    const Object& object = parsed.value().as_object();
    if (const Value* text = object.get_str("text")) {
      std::vector<std::string_view> expected;
      for (const Value& item : object.get_str("lines")->items())
        expected.push_back(item.as_string());
      EXPECT_EQ(splitlines(text->as_string()), expected) << line;
      saw_lines = true;
    } else if (const Value* old_value = object.get_str("old")) {
      const Value& diff = *object.get_str("diff");
      std::optional<std::string> expected;
      if (diff.kind() == Value::Kind::String) expected = std::string(diff.as_string());
      EXPECT_EQ(str_diff_field(*old_value, *object.get_str("new")), expected)
          << line.substr(0, 300);
      saw_diff = true;
    }
  }
  EXPECT_TRUE(saw_lines && saw_diff) << "the vectors lost their line cases";
}

}  // namespace
}  // namespace tavrin
