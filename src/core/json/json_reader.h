// Reads one strict RFC 8259 JSON document into a Value.
//
// Arrays become Lists, objects become Objects with interned keys (a repeated
// key keeps its last value), integers that fit 64 bits stay integers and every
// other number becomes the nearest double. At most 127 arrays or objects may
// be nested. Errors carry a fixed message and the line and column of the
// fault, counted in bytes from the start of the line. A read looks at the
// cancellation installed on its thread (cancellation.h) about once per MiB of
// input, and throws Cancelled once that is requested.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/value/arena.h"
#include "core/result.h"
#include "core/value/value.h"

namespace tavrin {

inline constexpr int kJsonNestingLimit = 127;

enum class JsonErrorCode {
  EofWhileParsingList,        // input ends inside an array
  EofWhileParsingObject,      // input ends inside an object
  EofWhileParsingString,      // input ends inside a string
  EofWhileParsingValue,       // input ends where a value is expected
  ExpectedColon,              // a key is not followed by ':'
  ExpectedListCommaOrEnd,     // an array element is not followed by ',' or ']'
  ExpectedObjectCommaOrEnd,   // an object member is not followed by ',' or '}'
  ExpectedSomeIdent,          // misspelt true, false or null
  ExpectedSomeValue,          // no value where one is expected
  KeyMustBeAString,           // an object key does not start with '"'
  InvalidEscape,              // an unknown escape or a bad \u hex digit
  InvalidNumber,              // a leading zero or missing digits
  NumberOutOfRange,           // a number too large for a double
  InvalidUnicodeCodePoint,    // a \u escape naming no valid code point
  ControlCharacterInString,   // a raw U+0000 to U+001F inside a string
  LoneLeadingSurrogate,       // a surrogate escape without its partner
  UnexpectedEndOfHexEscape,   // a leading surrogate not followed by \u
  TrailingComma,              // a comma right before ']' or '}'
  TrailingCharacters,         // anything but whitespace after the document
  RecursionLimitExceeded,     // more than 127 nested arrays or objects
};

const char* json_error_text(JsonErrorCode code);

struct JsonError {
  JsonErrorCode code;
  size_t line;
  size_t column;

  // "<text> at line L column C"
  std::string message() const;
};

// A document whose every node owns its storage.
Result<Value, JsonError> parse_json(std::string_view text);

// A document parsed into an arena of its own. Its nodes and its interned dict
// keys are freed together, in one step, and the keys are shared without a
// count per use, so that reading and freeing a large document cost little
// beyond the reading of its text. The root and its subtree live as long as the
// document; copies of them (clone) own their storage.
class JsonDocument {
 public:
  const Value& root() const { return root_; }

 private:
  friend Result<JsonDocument, JsonError> parse_json_document(std::string_view text);

  Arena arena_;
  // The interned key strings, apart from the nodes: sorting a dict with many
  // distinct keys then reads them from a few dense pages.
  Arena keys_;
  Value root_;  // declared last, so that it goes before the arenas
};

Result<JsonDocument, JsonError> parse_json_document(std::string_view text);

}  // namespace tavrin
