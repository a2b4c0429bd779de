// The core of diff_json, driven as the binding drives it: both documents
// read, compared with the binding's options, the report written. Input: one
// byte of options (bit 0: ignore_order; bits 1 to 3: a small max_depth, or
// the default when 0), then the two documents separated by a 0xff byte.
//
// The report must be a JSON object the reader accepts, "{}" exactly when
// there are no findings; a document compared with itself gives "{}"; two
// documents that differ do so in both directions; and splitting a large
// container across two threads changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/diff/diff.h"
#include "core/json/json_reader.h"
#include "core/report/report_writer.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

namespace {

// The report text, or nothing when the comparison failed (max_depth).
std::optional<std::string> report_text(const Value& a, const Value& b, const DiffOptions& options) {
  auto report = diff_with_options(a, b, options);
  if (!report.ok()) return std::nullopt;
  const std::string text = report_json_text(report.value());
  require((text == "{}") == report.value().empty(), "the report is {} exactly when it is empty",
          text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.byte();
  const auto [a_text, b_text] = fuzz::split_at_ff(in.rest());
  auto a = parse_json_document(a_text);
  if (!a.ok()) return 0;
  auto b = parse_json_document(b_text);
  if (!b.ok()) return 0;
  const Value& t1 = a.value().root();
  const Value& t2 = b.value().root();

  DiffOptions options;
  options.ignore_order = (flags & 1) != 0;
  if (const uint64_t depth = (flags >> 1) & 7; depth != 0) options.max_depth = depth - 1;
  options.split_large_containers = true;

  for (const Value* side : {&t1, &t2}) {
    const auto same = report_text(*side, *side, options);
    require(same == "{}", "a document compared with itself gives {}", same.value_or("failed"));
  }
  const auto forward = report_text(t1, t2, options);
  if (!forward) return 0;
  auto reread = parse_json(*forward);
  require(reread.ok() && reread.value().kind() == Value::Kind::Object,
          "the report is a JSON object the reader accepts", *forward);

  if (const auto backward = report_text(t2, t1, options)) {
    require((*forward == "{}") == (*backward == "{}"),
            "two documents differ in both directions or in neither", *forward + "\n" + *backward);
  }
  // Only lists and dicts of kSplitFrom items or more are split; no smaller
  // input can hold one (fuzz/large/diff_json has two).
  if (size > 2 * kSplitFrom) {
    DiffOptions whole = options;
    whole.split_large_containers = false;
    require(report_text(t1, t2, whole) == forward, "a split comparison reports the same", *forward);
  }
  return 0;
}
