#include "core/json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "core/json/byte_scan.h"
#include "core/cancellation.h"
#include "core/value/interner.h"
#include "core/json/object_shapes.h"

namespace tavrin {

const char* json_error_text(JsonErrorCode code) {
  switch (code) {
    case JsonErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case JsonErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case JsonErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case JsonErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case JsonErrorCode::ExpectedColon: return "expected `:`";
    case JsonErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case JsonErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case JsonErrorCode::ExpectedSomeIdent: return "expected ident";
    case JsonErrorCode::ExpectedSomeValue: return "expected value";
    case JsonErrorCode::KeyMustBeAString: return "key must be a string";
    case JsonErrorCode::InvalidEscape: return "invalid escape";
    case JsonErrorCode::InvalidNumber: return "invalid number";
    case JsonErrorCode::NumberOutOfRange: return "number out of range";
    case JsonErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case JsonErrorCode::ControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case JsonErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonErrorCode::TrailingComma: return "trailing comma";
    case JsonErrorCode::TrailingCharacters: return "trailing characters";
    case JsonErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "unknown JSON error";
}

std::string JsonError::message() const {
  std::string text = json_error_text(code);
  text += " at line ";
  text += std::to_string(line);
  text += " column ";
  text += std::to_string(column);
  return text;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Keys of an arena document's object are interned up to this many members.
constexpr size_t kInternedMembers = 1024;

// The reader looks for a cancellation after each this many bytes of input: a
// few milliseconds of reading, and too seldom to cost anything.
constexpr ptrdiff_t kCancellationPollBytes = ptrdiff_t{1} << 20;

// A recursive-descent reader. Positions of errors follow two conventions:
// `fail` reports the bytes consumed so far, `fail_at_peek` includes the byte
// being looked at (the end of the input when there is none).
class Reader {
 public:
  // Reads into `arena` when one is given, with the key strings interned into
  // `keys` (and borrowed by the keys), else into storage that every node owns.
  Reader(std::string_view text, Arena* arena, Arena* keys)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        arena_(arena),
        keys_(keys),
        arena_keys_(keys ? std::optional<ArenaInterner>(std::in_place, *keys) : std::nullopt) {}

  Result<Value, JsonError> read_document() {
    Value value;
    if (!read_value(value)) return make_err(error());
    skip_whitespace();
    if (p_ != end_) {
      fail_at_peek(JsonErrorCode::TrailingCharacters);
      return make_err(error());
    }
    return value;
  }

 private:
  bool fail(JsonErrorCode code) { return fail_at(code, p_); }
  bool fail_at_peek(JsonErrorCode code) { return fail_at(code, p_ < end_ ? p_ + 1 : end_); }
  bool fail_at(JsonErrorCode code, const char* position) {
    error_code_ = code;
    error_position_ = position;
    return false;
  }

  JsonError error() const {
    size_t line = 1;
    const char* line_start = begin_;
    for (const char* p = begin_; p < error_position_;) {
      const void* newline = std::memchr(p, '\n', static_cast<size_t>(error_position_ - p));
      if (newline == nullptr) break;
      ++line;
      p = static_cast<const char*>(newline) + 1;
      line_start = p;
    }
    return JsonError{error_code_, line, static_cast<size_t>(error_position_ - line_start)};
  }

  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }

  // Called between the values of an array or object, which every large
  // document has; throws Cancelled once the installed cancellation is asked.
  void poll_cancellation() {
    if (p_ < next_poll_) return;
    throw_if_cancelled(cancellation_);
    next_poll_ = p_ + std::min(end_ - p_, kCancellationPollBytes);
  }

  bool read_value(Value& out) {
    skip_whitespace();
    if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingValue);
    switch (*p_) {
      case 'n':
        ++p_;
        if (!read_ident("ull")) return false;
        build(out, [] { return Value::null(); });
        return true;
      case 't':
        ++p_;
        if (!read_ident("rue")) return false;
        build(out, [] { return Value::boolean(true); });
        return true;
      case 'f':
        ++p_;
        if (!read_ident("alse")) return false;
        build(out, [] { return Value::boolean(false); });
        return true;
      case '-':
        ++p_;
        return read_number(p_ - 1, false, out);
      case '"': {
        ++p_;
        std::string_view text;
        if (!read_string(text)) return false;
        build(out,
              [&] { return arena_ ? Value::string_in(*arena_, text) : Value::string(text); });
        return true;
      }
      case '[':
        if (--remaining_depth_ == 0) return fail_at_peek(JsonErrorCode::RecursionLimitExceeded);
        ++p_;
        if (!read_array(out)) return false;
        ++remaining_depth_;
        return true;
      case '{':
        if (--remaining_depth_ == 0) return fail_at_peek(JsonErrorCode::RecursionLimitExceeded);
        ++p_;
        if (!read_object(out)) return false;
        ++remaining_depth_;
        return true;
      default:
        if (is_digit(*p_)) return read_number(p_, true, out);
        return fail_at_peek(JsonErrorCode::ExpectedSomeValue);
    }
  }

  // Builds the value that make() returns right in `out`, a Null: a value
  // built in a temporary and moved would be written in parts and read back
  // whole, which the processor cannot forward from its store buffer.
  template <typename Make>
  static void build(Value& out, Make&& make) {
    out.~Value();
    new (&out) Value(make());
  }

  bool read_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
      if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
      if (*p_++ != *rest) return fail(JsonErrorCode::ExpectedSomeIdent);
    }
    return true;
  }

  // The nesting level of the array or object being read: 1 for the outermost.
  size_t level() const { return static_cast<size_t>(kJsonNestingLimit + 1 - remaining_depth_); }

  bool read_array(Value& out) {
    std::vector<Value>& items = items_[level()];
    skip_whitespace();
    if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingList);
    if (*p_ != ']') {
      for (;;) {
        if (!read_value(items.emplace_back())) return false;
        poll_cancellation();
        skip_whitespace();
        if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingList);
        if (*p_ == ']') break;
        if (*p_ != ',') return fail_at_peek(JsonErrorCode::ExpectedListCommaOrEnd);
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingValue);
        if (*p_ == ']') return fail_at_peek(JsonErrorCode::TrailingComma);
      }
    }
    ++p_;  // the closing bracket
    build(out, [&] {
      return arena_ ? Value::list_in(*arena_, items.data(), items.size())
                    : Value::list(ValueArray::take(items.data(), items.size()));
    });
    items.clear();
    return true;
  }

  // An object of an arena document, built without sorting its keys when
  // its shape is known.
  Value arena_object(size_t level, std::span<ObjectEntry> entries) {
    const std::span<const uint32_t> order = shapes_.key_order(level, entries);
    return order.empty() ? Value::object_in(*arena_, entries)
                         : Value::object_in(*arena_, entries, order);
  }

  // A key of an arena document that borrows its interned text, which the
  // shapes remember for this member position.
  ObjectKey remembered_key(size_t depth, size_t member, ArenaString text) {
    shapes_.remember_key(depth, member, text);
    return ObjectKey::borrowed(text);
  }

  bool read_object(Value& out) {
    const size_t depth = level();
    std::vector<ObjectEntry>& entries = entries_[depth];
    skip_whitespace();
    if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingObject);
    if (*p_ != '}') {
      if (*p_ != '"') return fail_at_peek(JsonErrorCode::KeyMustBeAString);
      for (;;) {
        ++p_;  // the key's opening quote
        const size_t member = entries.size();
        // A key remembered for this position is taken whole from the input.
        ArenaString known_key = arena_ ? shapes_.key_at(depth, member, p_, end_) : ArenaString();
        std::string_view key_text;
        if (!known_key.is_null()) {
          p_ += known_key.view().size() + 1;
        } else if (!read_string(key_text)) {
          return false;
        } else if (arena_ && member >= kInternedMembers) {
          // Past this many members an object is a map keyed by ids, whose
          // keys seldom repeat: storing the text costs less than a lookup
          // that misses the cache to find nothing.
          known_key = ArenaString::make(*keys_, key_text);
        }
        skip_whitespace();
        if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingObject);
        if (*p_ != ':') return fail_at_peek(JsonErrorCode::ExpectedColon);
        ++p_;
        skip_whitespace();
        if (!known_key.is_null()) {
          ObjectEntry& entry =
              entries.emplace_back(ObjectEntry{ObjectKey::borrowed(known_key), Value()});
          if (!read_value(entry.value)) return false;
        } else if (arena_ && p_ < end_ && (*p_ == '[' || *p_ == '{') &&
                   key_text.data() >= begin_ && key_text.data() < end_) {
          // The key of a container is looked up once the container is read,
          // its slot fetched meanwhile: dicts keyed by ids meet a new key,
          // and a cache miss, at nearly every entry. (A key unescaped into
          // the scratch buffer cannot wait: the container may overwrite it.)
          const uint64_t hash = arena_keys_->hash(key_text);
          arena_keys_->prefetch(hash);
          ObjectEntry& entry = entries.emplace_back(ObjectEntry{ObjectKey(), Value()});
          if (!read_value(entry.value)) return false;
          entry.key = remembered_key(depth, member, arena_keys_->stored(key_text, hash));
        } else {
          // An arena document's keys borrow from its interner; others hold a
          // reference of their own.
          ObjectKey key = arena_ ? remembered_key(depth, member, arena_keys_->stored(key_text))
                                 : ObjectKey::str(owned_keys_.intern(key_text));
          ObjectEntry& entry = entries.emplace_back(ObjectEntry{std::move(key), Value()});
          if (!read_value(entry.value)) return false;
        }
        poll_cancellation();
        skip_whitespace();
        if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingObject);
        if (*p_ == '}') break;
        if (*p_ != ',') return fail_at_peek(JsonErrorCode::ExpectedObjectCommaOrEnd);
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_at_peek(JsonErrorCode::EofWhileParsingValue);
        if (*p_ == '}') return fail_at_peek(JsonErrorCode::TrailingComma);
        if (*p_ != '"') return fail_at_peek(JsonErrorCode::KeyMustBeAString);
      }
    }
    ++p_;  // the closing brace
    build(out, [&] {
      return arena_ ? arena_object(depth, entries)
                    : Value::object(Object::from_pairs(std::span<ObjectEntry>(entries)));
    });
    entries.clear();
    return true;
  }

  // Reads string content after the opening quote, up to and including the
  // closing quote. The text is a view of the input when there are no escapes,
  // else of the scratch buffer (valid until the next string is read).
  bool read_string(std::string_view& text) {
    const char* run_start = p_;
    bool escaped = false;
    for (;;) {
      p_ = find_json_special_byte(p_, end_);
      if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
      const char c = *p_;
      if (c == '"') {
        if (!escaped) {
          text = std::string_view(run_start, static_cast<size_t>(p_ - run_start));
        } else {
          scratch_.append(run_start, p_);
          text = scratch_;
        }
        ++p_;
        return true;
      }
      if (c != '\\') {
        ++p_;
        return fail(JsonErrorCode::ControlCharacterInString);
      }
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(run_start, p_);
      ++p_;
      if (!read_escape()) return false;
      run_start = p_;
    }
  }

  bool read_escape() {
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
    switch (*p_++) {
      case '"': scratch_.push_back('"'); return true;
      case '\\': scratch_.push_back('\\'); return true;
      case '/': scratch_.push_back('/'); return true;
      case 'b': scratch_.push_back('\b'); return true;
      case 'f': scratch_.push_back('\f'); return true;
      case 'n': scratch_.push_back('\n'); return true;
      case 'r': scratch_.push_back('\r'); return true;
      case 't': scratch_.push_back('\t'); return true;
      case 'u': return read_unicode_escape();
      default: return fail(JsonErrorCode::InvalidEscape);
    }
  }

  bool read_hex4(uint32_t& value) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail(JsonErrorCode::EofWhileParsingString);
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(*p_++);
      if (digit < 0) return fail(JsonErrorCode::InvalidEscape);
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }

  // After "\u": one code point, surrogate pairs joined; lone surrogates refused.
  bool read_unicode_escape() {
    uint32_t first;
    if (!read_hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail(JsonErrorCode::LoneLeadingSurrogate);
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(scratch_, first);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
      if (*p_++ != expected) return fail(JsonErrorCode::UnexpectedEndOfHexEscape);
    }
    uint32_t second;
    if (!read_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail(JsonErrorCode::LoneLeadingSurrogate);
    append_utf8(scratch_, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
  }

  // `start` is the first byte of the number text (the minus sign, if any);
  // p_ is just past the sign.
  bool read_number(const char* start, bool positive, Value& out) {
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
    const char first = *p_++;
    bool fits_u64 = true;
    uint64_t significand = 0;
    if (first == '0') {
      if (p_ < end_ && is_digit(*p_)) return fail_at_peek(JsonErrorCode::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<uint64_t>(first - '0');
      // Up to 19 digits always fit 64 bits; only a longer run needs checking.
      const char* fast_end = p_ + std::min<ptrdiff_t>(end_ - p_, 18);
      while (p_ < fast_end && is_digit(*p_)) significand = significand * 10 + (*p_++ - '0');
      while (p_ < end_ && is_digit(*p_)) {
        const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
        if (fits_u64 && significand > (UINT64_MAX - digit) / 10) fits_u64 = false;
        if (fits_u64) significand = significand * 10 + digit;
        ++p_;
      }
    } else {
      return fail(JsonErrorCode::InvalidNumber);
    }
    bool all_zero_digits = fits_u64 && significand == 0;
    bool is_float = !fits_u64;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      const char* fraction = p_;
      while (p_ < end_ && is_digit(*p_)) {
        if (*p_ != '0') all_zero_digits = false;
        ++p_;
      }
      if (p_ == fraction) {
        return fail_at_peek(p_ == end_ ? JsonErrorCode::EofWhileParsingValue
                                       : JsonErrorCode::InvalidNumber);
      }
      is_float = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool positive_exponent = true;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) positive_exponent = *p_++ == '+';
      if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
      if (!is_digit(*p_)) {
        ++p_;
        return fail(JsonErrorCode::InvalidNumber);
      }
      int64_t exponent = 0;
      while (p_ < end_ && is_digit(*p_)) {
        exponent = exponent * 10 + (*p_++ - '0');
        if (exponent > INT32_MAX) {
          // An exponent beyond 32 bits: infinite unless the digits are all zero
          // or the exponent is negative, in which case the value is zero.
          if (!all_zero_digits && positive_exponent) return fail(JsonErrorCode::NumberOutOfRange);
          while (p_ < end_ && is_digit(*p_)) ++p_;
          build(out, [&] { return Value::from_f64(positive ? 0.0 : -0.0); });
          return true;
        }
      }
      is_float = true;
    }
    if (!is_float) {
      if (positive) {
        build(out, [&] { return Value::pos_int(significand); });
      } else if (significand == 0) {
        build(out, [] { return Value::from_f64(-0.0); });  // "-0" is a float, not an integer
      } else if (significand <= uint64_t{1} << 63) {
        build(out, [&] { return Value::neg_int(static_cast<int64_t>(0 - significand)); });
      } else {
        is_float = true;
      }
      if (!is_float) return true;
    }
    return read_double(start, positive, out);
  }

  bool read_double(const char* start, bool positive, Value& out) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(start, p_, value, std::chars_format::general);
    if (ec == std::errc() && end == p_) {
      build(out, [&] { return Value::from_f64(value); });
      return true;
    }
    if (ec == std::errc::result_out_of_range && end == p_) {
      if (decimal_magnitude(start) > 0) return fail(JsonErrorCode::NumberOutOfRange);
      build(out, [&] { return Value::from_f64(positive ? 0.0 : -0.0); });
      return true;
    }
    return fail(JsonErrorCode::InvalidNumber);
  }

  // For a number text that does not fit a double: the power of ten of its
  // leading digit, positive for overflow and very negative for underflow.
  int64_t decimal_magnitude(const char* start) const {
    const char* p = start;
    if (*p == '-') ++p;
    int64_t position = 0;  // digits of the integer part seen, minus leading zeros
    bool seen_nonzero = false;
    int64_t leading_fraction_zeros = 0;
    for (; p < p_ && is_digit(*p); ++p) {
      if (*p != '0') seen_nonzero = true;
      if (seen_nonzero) ++position;
    }
    if (p < p_ && *p == '.') {
      for (++p; p < p_ && is_digit(*p); ++p) {
        if (*p != '0') seen_nonzero = true;
        if (!seen_nonzero) ++leading_fraction_zeros;
      }
    }
    int64_t exponent = 0;
    if (p < p_ && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p < p_; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), INT32_MAX);
      if (negative) exponent = -exponent;
    }
    return (position > 0 ? position : -leading_fraction_zeros) + exponent;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const Cancellation* cancellation_ = current_cancellation();
  const char* next_poll_ = p_ + std::min(end_ - p_, kCancellationPollBytes);
  int remaining_depth_ = kJsonNestingLimit + 1;
  Arena* arena_;
  Arena* keys_;          // arena documents only
  ObjectShapes shapes_;  // arena documents only
  JsonErrorCode error_code_ = JsonErrorCode::EofWhileParsingValue;
  const char* error_position_ = nullptr;
  Interner owned_keys_;                       // documents that own their storage
  std::optional<ArenaInterner> arena_keys_;  // arena documents
  // The elements and members of the arrays and objects being read, one list
  // per nesting level: each value is read right into its place, which
  // reading deeper levels never moves.
  std::vector<Value> items_[kJsonNestingLimit + 1];
  std::vector<ObjectEntry> entries_[kJsonNestingLimit + 1];
  std::string scratch_;  // unescaped text of the string being read
};

}  // namespace

Result<Value, JsonError> parse_json(std::string_view text) {
  Reader reader(text, nullptr, nullptr);
  return reader.read_document();
}

Result<JsonDocument, JsonError> parse_json_document(std::string_view text) {
  JsonDocument document;
  Reader reader(text, &document.arena_, &document.keys_);
  auto root = reader.read_document();
  if (!root) return make_err(std::move(root).error());
  document.root_ = std::move(root).value();
  return document;
}

}  // namespace tavrin
