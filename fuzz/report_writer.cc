// The report writer against the value writer: a report written straight to
// text (report_json_text) must give the same bytes as the report turned into
// its value and written by write_json, as report_writer.h promises.
//
// report_deeper_than, which decides whether the writing needs the worker's
// large stack, must never answer below deeper_than on the report's value.
// It answers the same unless findings were dropped from the value because
// their paths render alike (a str key 'a' and a tuple key ('a',) both read
// root['a']): it still counts those.
//
// Input: one byte of options (bit 0: ignore_order; bits 1 to 3: a small
// max_depth, or the default when 0), then a value of any kind the binding
// makes, then the edits that turn it into the other side.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/diff/diff.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/report/report_writer.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.byte();
  DiffOptions options;
  options.ignore_order = (flags & 1) != 0;
  if (const uint64_t depth = (flags >> 1) & 7; depth != 0) options.max_depth = depth - 1;
  const Value t1 = fuzz::decode_value(in, 5);
  const Value t2 = fuzz::decode_variant(in, t1, 5);

  auto report = diff_with_options(t1, t2, options);
  if (!report.ok()) return 0;
  const std::string text = report_json_text(report.value());
  const size_t findings = report.value().finding_count();
  constexpr uint64_t kLimits = 10;
  bool deeper[kLimits];
  for (uint64_t limit = 0; limit < kLimits; ++limit) {
    deeper[limit] = report_deeper_than(report.value(), limit);
  }

  const Value value = std::move(report).value().to_value();
  const std::string from_value = to_json_string(value);
  require(text == from_value, "the report writes as its value does",
          "report_json_text:\n" + text + "\nwrite_json:\n" + from_value);
  size_t entries = 0;
  for (const ObjectEntry& category : value.as_object().entries()) {
    const Value& members = category.value;
    entries +=
        members.kind() == Value::Kind::Object ? members.as_object().size() : members.items().size();
  }
  for (uint64_t limit = 0; limit < kLimits; ++limit) {
    const bool value_deeper = deeper_than(value, limit);
    const std::string where = "limit " + std::to_string(limit) + " in " + text;
    require(deeper[limit] || !value_deeper,
            "report_deeper_than answers at least deeper_than on the report's value", where);
    if (entries == findings) {
      require(deeper[limit] == value_deeper,
              "report_deeper_than answers as deeper_than on the report's value", where);
    }
  }
  require(parse_json(text).ok(), "the report is JSON the reader accepts", text);
  return 0;
}
