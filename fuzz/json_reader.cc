// The JSON reader on arbitrary bytes. A document it accepts must survive a
// round trip through the writer: the text written reads back as an equal
// value, which writes the same text again. Both ways of reading (owned nodes
// and an arena document) must agree on the value or on the error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_json(text);
  auto document = parse_json_document(text);
  require(parsed.ok() == document.ok(), "both readers accept the document or both refuse it");
  if (!parsed.ok()) {
    const JsonError& a = parsed.error();
    const JsonError& b = document.error();
    require(a.code == b.code && a.line == b.line && a.column == b.column,
            "both readers fail with the same error", a.message() + " / " + b.message());
    return 0;
  }
  const Value& value = parsed.value();
  require(document.value().root() == value, "both readers read the same value");

  const std::string written = to_json_string(value);
  auto reread = parse_json(written);
  require(reread.ok(), "the reader accepts what the writer wrote", written);
  require(reread.value() == value, "the written text reads back as the same value", written);
  require(to_json_string(reread.value()) == written, "a value read back writes the same text",
          written);
  return 0;
}
