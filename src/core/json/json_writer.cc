/*
 * Writes a Value as compact JSON text appended to one caller string, with write_json dispatching
 * on the value's kind and recursing into sequences and objects. Strings pass through
 * append_json_string, which copies runs of plain bytes and escapes each byte that
 * find_json_special_byte stops at. Objects whose keys are all Str are written in stored order.
 * Other objects get their member names from append_key_text and are then stably sorted, and only
 * the last of any equal names is kept.
 */
#include "core/json/json_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/json/byte_scan.h"
#include "core/invariant.h"
#include "core/text/number_text.h"
#include "core/text/python_repr.h"

namespace tavrin {
namespace {

using Kind = Value::Kind;
using NumberKind = Value::NumberKind;

void append_escaped_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  switch (c) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '\b': out.push_back('b'); return;
    case '\t': out.push_back('t'); return;
    case '\n': out.push_back('n'); return;
    case '\f': out.push_back('f'); return;
    case '\r': out.push_back('r'); return;
    default:
      out += "u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

void write_number(const Value& value, std::string& out) {
  switch (value.number_kind()) {
    case NumberKind::PosInt: append_decimal(out, value.as_pos_int()); return;
    case NumberKind::NegInt: append_decimal(out, value.as_neg_int()); return;
    case NumberKind::Float:
      // x - x is NaN for both NaN and infinity, so this test fails for exactly the non-finite
      // doubles, which go to invariant_failed instead of being written.
      if (!(value.as_f64() - value.as_f64() == 0.0)) {
        invariant_failed("stored floats are finite by construction, so from_f64 succeeds");
      }
      append_json_double(out, value.as_f64());
      return;
  }
}

void write_object(const Object& object, std::string& out) {
  auto entries = object.entries();
  // Only the last key is checked, so this treats a Str last key as meaning that no non-Str key is
  // present; an empty object takes this path and writes {}.
  const bool all_str_keys = entries.empty() || entries.back().key.is_str();
  out.push_back('{');
  if (all_str_keys) {
    // Str keys are stored in byte order without repeats: write them as they are.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i != 0) out.push_back(',');
      append_json_string(out, entries[i].key.str_view());
      out.push_back(':');
      write_json(entries[i].value, out);
    }
  } else {
    // Other keys have texts of their own that may sort anywhere and collide
    // with a Str key's text; the entry stored later wins a collision.
    std::vector<std::pair<std::string, const Value*>> members;
    members.reserve(entries.size());
    for (const ObjectEntry& entry : entries) {
      std::string text;
      append_key_text(text, entry.key);
      members.emplace_back(std::move(text), &entry.value);
    }
    // A stable sort keeps entries with equal texts in stored order, so within a run of equal texts
    // the last member is the one stored latest.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
      // A member is skipped whenever its next neighbour has the same text; sorted texts
      // "1","1","a" write only the second "1" and then "a". Because index 0 may be skipped, the
      // comma is tracked with first rather than with i.
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, members[i].first);
      out.push_back(':');
      write_json(*members[i].second, out);
    }
  }
  out.push_back('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  // Each pass appends the plain run up to the next special byte, escapes that byte, and resumes
  // just after it; empty text yields "".
  while (p < end) {
    const char* special = find_json_special_byte(p, end);
    out.append(p, special);
    if (special == end) break;
    append_escaped_byte(out, static_cast<unsigned char>(*special));
    p = special + 1;
  }
  out.push_back('"');
}

void append_key_text(std::string& out, const ObjectKey& key) {
  if (key.is_str()) {
    out += key.str_view();
    return;
  }
  const Value& value = key.other_value();
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Number:
      switch (value.number_kind()) {
        case NumberKind::PosInt: append_decimal(out, value.as_pos_int()); return;
        case NumberKind::NegInt: append_decimal(out, value.as_neg_int()); return;
        // Float keys take their Python repr rather than append_json_double's form, so the name
        // matches the key's Python text.
        case NumberKind::Float: append_python_float_repr(out, value.as_f64()); return;
      }
      return;
    default:
      // Tuple, datetime and date keys have no JSON form of their own; their
      // Python repr names them unambiguously.
      append_python_repr(out, value);
      return;
  }
}

void write_json(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Number: write_number(value, out); return;
    case Kind::String: append_json_string(out, value.as_string()); return;
    case Kind::DateTime:
      out.push_back('"');
      value.as_datetime().render(out, 'T');
      out.push_back('"');
      return;
    case Kind::Date:
      out.push_back('"');
      value.as_date().render(out);
      out.push_back('"');
      return;
    case Kind::Time:
      out.push_back('"');
      value.as_time().render(out);
      out.push_back('"');
      return;
    case Kind::TimeDelta:
      out.push_back('"');
      // A duration has no JSON form, so its Python str text is written as a string.
      value.as_timedelta().render_python_str(out);
      out.push_back('"');
      return;
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
    case Kind::FrozenSet: {
      out.push_back('[');
      bool first = true;
      // Lists, tuples, sets and frozensets all use this array form, in the order items() yields
      // them, with commas only between items.
      for (const Value& item : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_json(item, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: write_object(value.as_object(), out); return;
  }
}

std::string to_json_string(const Value& value) {
  std::string out;
  // Reserving a small buffer up front saves the first few regrowths for small values.
  out.reserve(128);
  write_json(value, out);
  return out;
}

}  // namespace tavrin
