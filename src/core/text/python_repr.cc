/*
 * Writes values as Python's repr() shows them. ReprWriter walks nested lists, tuples, sets and
 * dicts with an explicit stack of work items instead of recursion. Scalars are written at once,
 * while a container writes its opening bracket and pushes its closing text, separators and
 * children in reverse so they pop in reading order. Dates and times are written as datetime
 * constructor calls with an optional tzinfo suffix.
 */
#include "core/text/python_repr.h"

#include <cmath>
#include <vector>

#include "core/invariant.h"
#include "core/text/number_text.h"
#include "core/text/utf8_decode.h"
#include "core/text/unicode_category.h"

namespace tavrin {
namespace {

using Kind = Value::Kind;
using NumberKind = Value::NumberKind;

constexpr int64_t kSecondsPerDay = 86400;
constexpr char kHexDigits[] = "0123456789abcdef";

// Rounds the quotient toward negative infinity, as Python's // does: floor_div(-1, 86400) is -1,
// where plain division gives 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The calendar fields are of several unsigned widths; one signed overload
// takes them all without an ambiguous call.
void append_int(std::string& out, int64_t n) { append_decimal(out, n); }

// \xhh up to U+00FF, \uhhhh up to U+FFFF, \Uhhhhhhhh above, in lower case.
void append_hex_escape(std::string& out, char32_t code_point) {
  // Picks the shortest escape form that holds the code point, so U+00E9 becomes \xe9; the loop
  // writes one hex digit per four bits, highest first.
  int digits = 8;
  char letter = 'U';
  if (code_point <= 0xFF) {
    digits = 2;
    letter = 'x';
  } else if (code_point <= 0xFFFF) {
    digits = 4;
    letter = 'u';
  }
  out.push_back('\\');
  out.push_back(letter);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(code_point >> shift) & 0xF]);
  }
}

// Printable ASCII that repr() copies as it is: everything from the space to
// the tilde except the backslash and the chosen quote.
bool is_plain_ascii(unsigned char byte, char quote) {
  return byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != static_cast<unsigned char>(quote);
}

void append_float(std::string& out, double x) {
  if (!std::isfinite(x)) {
    // A non-finite double is treated as a broken invariant rather than written as nan or inf.
    invariant_failed("stored floats are finite by construction, so from_f64 succeeds");
  }
  append_python_float_repr(out, x);
}

void append_number(std::string& out, const Value& value) {
  switch (value.number_kind()) {
    case NumberKind::PosInt:
      append_decimal(out, value.as_pos_int());
      return;
    case NumberKind::NegInt:
      append_decimal(out, value.as_neg_int());
      return;
    case NumberKind::Float:
      append_float(out, value.as_f64());
      return;
  }
}

// ", second" when the second or the microsecond is set, then ", microsecond"
// when the microsecond is set: datetime and time reprs drop trailing zeros.
void append_second_fields(std::string& out, unsigned second, uint32_t microsecond) {
  // The second is written whenever the microsecond is, so second 0 with microsecond 5 gives ", 0,
  // 5".
  if (second == 0 && microsecond == 0) return;
  out += ", ";
  append_int(out, second);
  if (microsecond == 0) return;
  out += ", ";
  append_int(out, microsecond);
}

void append_datetime(std::string& out, const DateTime& dt) {
  out += "datetime.datetime(";
  append_int(out, dt.year);
  // Month, day, hour and minute are always written, zero or not, so midnight on the first of a
  // month still ends in ", 0, 0".
  for (unsigned field :
       {unsigned{dt.month}, unsigned{dt.day}, unsigned{dt.hour}, unsigned{dt.minute}}) {
    out += ", ";
    append_int(out, field);
  }
  append_second_fields(out, dt.second, dt.microsecond);
  append_tzinfo_repr_suffix(out, dt.offset);
  out.push_back(')');
}

void append_date(std::string& out, const Date& date) {
  out += "datetime.date(";
  append_int(out, date.year);
  out += ", ";
  append_int(out, date.month);
  out += ", ";
  append_int(out, date.day);
  out.push_back(')');
}

void append_time(std::string& out, const Time& time) {
  out += "datetime.time(";
  append_int(out, time.hour);
  out += ", ";
  append_int(out, time.minute);
  append_second_fields(out, time.second, time.microsecond);
  append_tzinfo_repr_suffix(out, time.offset);
  out.push_back(')');
}

// timedelta keeps days, seconds (0 to 86399) and microseconds, and its repr
// names only the non-zero ones.
void append_timedelta_fields(std::string& out, int64_t seconds, uint32_t microseconds) {
  // Splits the signed seconds into floored days and a remainder in 0..86399: -1 second gives days
  // -1 and rest 86399, and 90061 seconds give days 1 and rest 3661.
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const int64_t rest = seconds - days * kSecondsPerDay;
  out += "datetime.timedelta(";
  // A zero duration is written datetime.timedelta(0), as Python does.
  if (days == 0 && rest == 0 && microseconds == 0) {
    out += "0)";
    return;
  }
  const char* separator = "";
  if (days != 0) {
    out += "days=";
    append_int(out, days);
    separator = ", ";
  }
  if (rest != 0) {
    out += separator;
    out += "seconds=";
    append_int(out, rest);
    separator = ", ";
  }
  if (microseconds != 0) {
    out += separator;
    out += "microseconds=";
    append_int(out, microseconds);
  }
  out.push_back(')');
}

// One step of rendering: a value, a dict key (followed by ": "), or literal
// text (brackets and separators, always string literals).
struct WorkItem {
  enum class Kind : uint8_t { Value, Key, Text };

  static WorkItem value(const Value& v) { return {&v, 0, Kind::Value}; }
  static WorkItem key(const ObjectKey& k) { return {&k, 0, Kind::Key}; }
  static WorkItem text(std::string_view t) {
    return {t.data(), static_cast<uint32_t>(t.size()), Kind::Text};
  }

  // Items borrow what they point to: the Value or ObjectKey inside the rendered tree, or the
  // characters of a literal, which must outlive the walk. Only Text items use length.
  const void* pointer;
  uint32_t length;
  Kind kind;
};

class ReprWriter {
 public:
  explicit ReprWriter(std::string& out) : out_(out) {}

  // Pops one item at a time. Text is appended, and a key or value is rendered, which may push
  // further items, so nesting depth grows stack_ rather than the call stack.
  void run(const Value& root) {
    stack_.push_back(WorkItem::value(root));
    while (!stack_.empty()) {
      const WorkItem item = stack_.back();
      stack_.pop_back();
      switch (item.kind) {
        case WorkItem::Kind::Text:
          out_.append(static_cast<const char*>(item.pointer), item.length);
          break;
        case WorkItem::Kind::Key:
          render_key(*static_cast<const ObjectKey*>(item.pointer));
          break;
        case WorkItem::Kind::Value:
          render(*static_cast<const Value*>(item.pointer));
          break;
      }
    }
  }

 private:
  void render_key(const ObjectKey& key) {
    // A str key and its ": " are written at once, which keeps the order because the entry's value
    // is the next item on the stack.
    if (key.is_str()) {
      append_python_repr_str(out_, key.str_view());
      out_ += ": ";
      return;
    }
    // Non-str keys may be tuples, so they go through the stack like values.
    stack_.push_back(WorkItem::text(": "));
    stack_.push_back(WorkItem::value(key.other_value()));
  }

  // Appends the opening text now and leaves the closing text and the
  // children on the stack so that they pop first to last.
  void open_sequence(std::span<const Value> items, std::string_view open, std::string_view close) {
    out_ += open;
    stack_.push_back(WorkItem::text(close));
    // Walking the items backwards leaves them in reading order: for [x, y] the stack holds close,
    // y, ", ", x, which pop as x, ", ", y, close.
    for (size_t i = items.size(); i-- > 0;) {
      stack_.push_back(WorkItem::value(items[i]));
      if (i != 0) stack_.push_back(WorkItem::text(", "));
    }
  }

  void open_object(const Object& object) {
    const auto entries = object.entries();
    out_.push_back('{');
    stack_.push_back(WorkItem::text("}"));
    // Each entry pushes its value below its key, and every entry but the first pushes a separator
    // above them, so two entries pop as key0, value0, ", ", key1, value1, }.
    for (size_t i = entries.size(); i-- > 0;) {
      stack_.push_back(WorkItem::value(entries[i].value));
      stack_.push_back(WorkItem::key(entries[i].key));
      if (i != 0) stack_.push_back(WorkItem::text(", "));
    }
  }

  void render(const Value& value) {
    switch (value.kind()) {
      case Kind::Null:
        out_ += "None";
        return;
      case Kind::Bool:
        out_ += value.as_bool() ? "True" : "False";
        return;
      case Kind::Number:
        append_number(out_, value);
        return;
      case Kind::String:
        append_python_repr_str(out_, value.as_string());
        return;
      case Kind::DateTime:
        append_datetime(out_, value.as_datetime());
        return;
      case Kind::Date:
        append_date(out_, value.as_date());
        return;
      case Kind::Time:
        append_time(out_, value.as_time());
        return;
      case Kind::TimeDelta: {
        const TimeDelta td = value.as_timedelta();
        append_timedelta_fields(out_, td.seconds, td.microseconds);
        return;
      }
      case Kind::List:
        open_sequence(value.items(), "[", "]");
        return;
      case Kind::Tuple:
        // A one-element tuple needs its trailing comma, as in (1,).
        open_sequence(value.items(), "(", value.items().size() == 1 ? ",)" : ")");
        return;
      case Kind::Set:
        // An empty set cannot be written {}, since that is an empty dict, so the set() form is
        // used; frozensets likewise.
        if (value.items().empty()) {
          out_ += "set()";
        } else {
          open_sequence(value.items(), "{", "}");
        }
        return;
      case Kind::FrozenSet:
        if (value.items().empty()) {
          out_ += "frozenset()";
        } else {
          open_sequence(value.items(), "frozenset({", "})");
        }
        return;
      case Kind::Object:
        open_object(value.as_object());
        return;
    }
  }

  std::string& out_;
  std::vector<WorkItem> stack_;
};

}  // namespace

void append_python_repr(std::string& out, const Value& value) { ReprWriter(out).run(value); }

std::string python_repr(const Value& value) {
  std::string out;
  append_python_repr(out, value);
  return out;
}

void append_python_repr_str(std::string& out, std::string_view text) {
  // Double quotes are used only when the text holds a single quote and no double quote. So it's
  // becomes "it's", while text holding both keeps single quotes and escapes them.
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';

  out.push_back(quote);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Copies each run of printable ASCII with one append before dealing with the byte that ended
    // it.
    const unsigned char* run = p;
    while (p < end && is_plain_ascii(*p, quote)) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;

    const unsigned char byte = *p;
    if (byte < 0x80) {
      switch (byte) {
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          // Only the chosen quote is escaped; the other quote never gets here, because
          // is_plain_ascii lets it through.
          if (byte == static_cast<unsigned char>(quote)) {
            out.push_back('\\');
            out.push_back(quote);
          } else {
            append_hex_escape(out, byte);  // the other C0 controls and DEL
          }
      }
      ++p;
      continue;
    }
    char32_t code_point = 0;
    // A returned length of zero marks a byte that starts no decodable sequence.
    const size_t length = decode_utf8(p, end, &code_point);
    if (length == 0) {
      // Value strings are valid UTF-8; a stray byte is shown the way Python's
      // backslashreplace shows an undecodable one rather than being dropped.
      append_hex_escape(out, byte);
      ++p;
      continue;
    }
    // Code points that needs_repr_hex_escape flags are written as escapes; the others keep their
    // UTF-8 bytes unchanged.
    if (needs_repr_hex_escape(code_point)) {
      append_hex_escape(out, code_point);
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
  out.push_back(quote);
}

std::string python_repr_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_python_repr_str(out, text);
  return out;
}

std::string python_float_repr(double x) {
  std::string out;
  // Going through append_float makes a non-finite double an invariant failure here too.
  append_float(out, x);
  return out;
}

void append_tzinfo_repr_suffix(std::string& out, std::optional<int32_t> offset_seconds) {
  if (!offset_seconds) return;
  if (*offset_seconds == 0) {
    out += ", tzinfo=datetime.timezone.utc";
    return;
  }
  out += ", tzinfo=datetime.timezone(";
  // The offset is written as a timedelta, so -18000 seconds give
  // datetime.timezone(datetime.timedelta(days=-1, seconds=68400)).
  append_timedelta_fields(out, *offset_seconds, 0);
  out.push_back(')');
}

std::string tzinfo_repr_suffix(std::optional<int32_t> offset_seconds) {
  std::string out;
  append_tzinfo_repr_suffix(out, offset_seconds);
  return out;
}

}  // namespace tavrin
