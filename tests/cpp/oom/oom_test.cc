// Every allocation along a read, a diff and a report write is made to fail in
// turn: each run must end with its result or std::bad_alloc, never a crash, a
// leak or a different result (the sanitizer build checks the first two).
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "core/diff/diff.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/report/report_writer.h"
#include "fault_injection.h"

namespace {

using fault_injection::FailingAllocations;
using tavrin::DiffOptions;

// A document with enough distinct keys to grow the key interner, strings long
// enough to leave a value's inline space, escapes, numbers of each kind, and a
// list nested `depth` deep (freeing a deep one needs a work list).
std::string document(int variant, size_t depth) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) {
    text += "\"key" + std::to_string(i) + "\":";
    if (i % 7 == variant) {
      text += "\"a changed string \\u00e9 \\\"quoted\\\" number " + std::to_string(i) + "\"";
    } else if (i % 5 == 0) {
      text += "[1, 2.5, -3, 18446744073709551615, true, null, \"x\", " + std::to_string(i) + "]";
    } else {
      text += std::to_string(i * (variant + 1));
    }
    text += ",";
  }
  text += "\"lines\":\"first line\\nsecond line " + std::to_string(variant) + "\\nthird line\\n\",";
  text += "\"list\":[";
  for (int i = 0; i < 30; ++i) {
    if (i) text += ",";
    text += std::to_string((i * 7 + variant * (i % 3 == 0 ? 1 : 0)) % 23);
  }
  text += "],\"records\":[";
  for (int i = 0; i < 6; ++i) {
    if (i) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"record number " + std::to_string(i) +
            "\",\"tags\":[\"t" + std::to_string((i + variant) % 4) + "\"]}";
  }
  text += "],\"deep\":" + std::string(depth, '[') + std::to_string(variant) + std::string(depth, ']');
  if (variant == 1) text += ",\"only_in_b\":{\"nested\":[1,2,3]}";
  text += "}";
  return text;
}

std::string read_owned(const std::string& text) {
  auto value = tavrin::parse_json(text);
  return value ? tavrin::to_json_string(value.value()) : value.error().message();
}

std::string read_arena(const std::string& text) {
  auto document = tavrin::parse_json_document(text);
  return document ? tavrin::to_json_string(document.value().root()) : document.error().message();
}

std::string diff_documents(const std::string& a, const std::string& b, DiffOptions options) {
  auto t1 = tavrin::parse_json_document(a);
  auto t2 = tavrin::parse_json_document(b);
  if (!t1 || !t2) return "unreadable";
  auto report = tavrin::diff_with_options(t1.value().root(), t2.value().root(), options);
  if (!report) return "error " + std::to_string(report.error().index());
  return tavrin::report_json_text(report.value());
}

struct SweepCounts {
  size_t allocations = 0;  // made by one run that fails nothing
  size_t failed_runs = 0;  // runs that ended in bad_alloc
};

// Runs `operation` once counting, then once for every allocation it makes
// with that allocation failing (and, with keep_failing, every later one).
SweepCounts sweep(const std::function<std::string()>& operation, bool keep_failing) {
  SweepCounts counts;
  std::string expected;
  {
    FailingAllocations counting(0, false);
    expected = operation();
    counts.allocations = counting.count();
  }
  for (size_t n = 1; n <= counts.allocations; ++n) {
    std::string got;
    bool out_of_memory = false;
    bool refused = false;
    {
      FailingAllocations failing(n, keep_failing);
      try {
        got = operation();
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
      refused = failing.refused();
    }
    if (out_of_memory) {
      ++counts.failed_runs;
      continue;
    }
    // A run that got past a refused allocation must still be right.
    EXPECT_EQ(got, expected) << "allocation " << n << (refused ? " (refused)" : "");
  }
  return counts;
}

struct SweepCase {
  const char* name;
  std::function<std::string()> operation;
};

class OutOfMemory : public testing::TestWithParam<bool> {};

TEST_P(OutOfMemory, EveryAllocationAlongEachPathFailsCleanly) {
  const std::string a = document(0, 4);
  const std::string b = document(1, 4);
  const std::string deep = document(1, 100);
  const std::string malformed = a.substr(0, a.size() / 2) + "}";
  DiffOptions ignore_order;
  ignore_order.ignore_order = true;
  DiffOptions shallow;
  shallow.max_depth = 3;
  const SweepCase cases[] = {
      {"read into owned nodes", [&] { return read_owned(deep); }},
      {"read into an arena", [&] { return read_arena(b); }},
      {"read a malformed document", [&] { return read_arena(malformed); }},
      {"diff and write the report", [&] { return diff_documents(a, b, DiffOptions{}); }},
      {"diff ignoring order", [&] { return diff_documents(a, b, ignore_order); }},
      {"diff past max_depth", [&] { return diff_documents(a, b, shallow); }},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SweepCounts counts = sweep(c.operation, GetParam());
    EXPECT_GT(counts.allocations, 10u);
    EXPECT_GT(counts.failed_runs, 0u);
    std::printf("[ sweep    ] %s%s: %zu allocation points failed, %zu ended in bad_alloc\n",
                c.name, GetParam() ? " (failing from then on)" : "", counts.allocations,
                counts.failed_runs);
  }
}

INSTANTIATE_TEST_SUITE_P(OneOrAllAfter, OutOfMemory, testing::Values(false, true));

}  // namespace
