#include "core/unified_diff.h"

#include <bit>
#include <cstring>

#include "core/fxhash.h"
#include "core/invariant.h"
#include "core/sequence_matcher.h"

namespace tavrin {
namespace {

constexpr size_t kContext = 3;

uint64_t load_little_endian(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Flags (in the high bit of each byte) the bytes of eight that may start a
// line boundary: those below 0x1f (all the ASCII boundaries, with false alarms
// such as tab) and 0xc2 and 0xe2 (the lead bytes of U+0085 and of U+2028 and
// U+2029). Borrows can raise false flags above a true one, never hide one.
uint64_t boundary_flags(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t low = (word - kOnes * 0x1f) & ~word;
  const uint64_t c2 = word ^ (kOnes * 0xc2);
  const uint64_t e2 = word ^ (kOnes * 0xe2);
  return (low | ((c2 - kOnes) & ~c2) | ((e2 - kOnes) & ~e2)) & kHighs;
}

// The byte length of the line boundary at p, or 0 when none starts there.
size_t boundary_length(const unsigned char* p, const unsigned char* end) {
  switch (*p) {
    case '\r':
      return end - p >= 2 && p[1] == '\n' ? 2 : 1;
    case '\n':
    case 0x0b:
    case 0x0c:
    case 0x1c:
    case 0x1d:
    case 0x1e:
      return 1;
    case 0xc2:  // U+0085
      return end - p >= 2 && p[1] == 0x85 ? 2 : 0;
    case 0xe2:  // U+2028, U+2029
      return end - p >= 3 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9) ? 3 : 0;
    default:
      return 0;
  }
}

template <typename T>
uint64_t load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// The id table's hash of a line: FxHash rounds over whole words, then one
// last word holding the tail (read with loads that may overlap, which is as
// good for a hash and avoids assembling it byte by byte) and the length. The
// table compares the lines themselves, so nothing more is needed.
uint64_t line_hash(std::string_view line) {
  const char* p = line.data();
  const size_t size = line.size();
  FxHasher hasher;
  uint64_t tail = 0;
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) hasher.add(load<uint64_t>(p + at));
    tail = load<uint64_t>(p + size - 8);
  } else if (size >= 4) {
    tail = load<uint32_t>(p) | load<uint32_t>(p + size - 4) << 32;
  } else if (size > 0) {
    tail = load<uint8_t>(p) | load<uint8_t>(p + size / 2) << 8 | load<uint8_t>(p + size - 1) << 16;
  }
  hasher.add(tail ^ (static_cast<uint64_t>(size) << 56));
  return hasher.finish();
}

using Group = std::vector<Opcode>;

// difflib's get_grouped_opcodes(3): the changes with up to three lines of
// context around them, split wherever more than six equal lines separate two
// changes. Groups holding no change are dropped.
std::vector<Group> grouped_opcodes(std::vector<Opcode> codes) {
  if (codes.empty()) codes.push_back({OpTag::Equal, 0, 1, 0, 1});
  if (Opcode& first = codes.front(); first.tag == OpTag::Equal) {
    first.i1 = std::max(first.i1, first.i2 > kContext ? first.i2 - kContext : 0);
    first.j1 = std::max(first.j1, first.j2 > kContext ? first.j2 - kContext : 0);
  }
  if (Opcode& last = codes.back(); last.tag == OpTag::Equal) {
    last.i2 = std::min(last.i2, last.i1 + kContext);
    last.j2 = std::min(last.j2, last.j1 + kContext);
  }

  std::vector<Group> groups;
  Group group;
  for (Opcode code : codes) {
    if (code.tag == OpTag::Equal && code.i2 - code.i1 > 2 * kContext) {
      group.push_back({OpTag::Equal, code.i1, std::min(code.i2, code.i1 + kContext), code.j1,
                       std::min(code.j2, code.j1 + kContext)});
      groups.push_back(std::move(group));
      group.clear();
      // The run is longer than 2 * kContext, so these stay within it.
      code.i1 = code.i2 - kContext;
      code.j1 = code.j2 - kContext;
    }
    group.push_back(code);
  }
  if (!group.empty() && !(group.size() == 1 && group.front().tag == OpTag::Equal)) {
    groups.push_back(std::move(group));
  }
  return groups;
}

void append_lines(std::string& out, char prefix, const std::vector<std::string_view>& lines,
                  size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    out.push_back('\n');
    out.push_back(prefix);
    out.append(lines[k]);
  }
}

}  // namespace

std::vector<std::string_view> splitlines(std::string_view text) {
  std::vector<std::string_view> lines;
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* line_start = begin;
  const unsigned char* p = begin;  // every byte before p has been looked at
  auto take_boundary_at = [&](const unsigned char* q) {
    const size_t length = boundary_length(q, end);
    if (length == 0) return;
    lines.emplace_back(reinterpret_cast<const char*>(line_start), q - line_start);
    p = line_start = q + length;
  };
  // Eight bytes at a time, visiting only the flagged ones; a boundary may run
  // past the word, so flags below p are already taken.
  while (end - p >= 8) {
    const unsigned char* const word = p;
    for (uint64_t flags = boundary_flags(load_little_endian(word)); flags != 0;
         flags &= flags - 1) {
      const unsigned char* q = word + std::countr_zero(flags) / 8;
      if (q >= p) take_boundary_at(q);
    }
    p = std::max(p, word + 8);
  }
  while (p < end) {
    const unsigned char* q = p++;
    take_boundary_at(q);
  }
  if (line_start < end) {
    lines.emplace_back(reinterpret_cast<const char*>(line_start), end - line_start);
  }
  return lines;
}

std::string format_range_unified(size_t start, size_t stop) {
  const size_t length = stop - start;
  if (length == 1) return std::to_string(start + 1);
  return std::to_string(length == 0 ? start : start + 1) + "," + std::to_string(length);
}

std::optional<std::string> str_diff_field(const Value& old_value, const Value& new_value) {
  if (old_value.kind() != Value::Kind::String || new_value.kind() != Value::Kind::String) {
    return std::nullopt;
  }
  const std::string_view old_text = old_value.as_string();
  const std::string_view new_text = new_value.as_string();
  // Only a line feed makes a string multi-line here, though splitlines below
  // also breaks at the other boundaries.
  if (old_text.find('\n') == std::string_view::npos &&
      new_text.find('\n') == std::string_view::npos) {
    return std::nullopt;
  }

  const std::vector<std::string_view> a = splitlines(old_text);
  const std::vector<std::string_view> b = splitlines(new_text);
  const SequenceIds ids = assign_ids(
      std::span<const std::string_view>(a), std::span<const std::string_view>(b),
      [](std::string_view line) { return line; }, line_hash);
  const std::vector<Group> groups = grouped_opcodes(opcodes_of_ids(ids, /*autojunk=*/true));
  if (groups.empty()) return std::nullopt;

  std::string out = "--- \n+++ ";
  for (const Group& group : groups) {
    if (group.empty()) invariant_failed("grouped_opcodes yields only non-empty groups");
    const Opcode& first = group.front();
    const Opcode& last = group.back();
    out += "\n@@ -";
    out += format_range_unified(first.i1, last.i2);
    out += " +";
    out += format_range_unified(first.j1, last.j2);
    out += " @@";
    for (const Opcode& code : group) {
      switch (code.tag) {
        case OpTag::Equal:
          append_lines(out, ' ', a, code.i1, code.i2);
          break;
        case OpTag::Replace:
          append_lines(out, '-', a, code.i1, code.i2);
          append_lines(out, '+', b, code.j1, code.j2);
          break;
        case OpTag::Delete:
          append_lines(out, '-', a, code.i1, code.i2);
          break;
        case OpTag::Insert:
          append_lines(out, '+', b, code.j1, code.j2);
          break;
      }
    }
  }
  return out;
}

}  // namespace tavrin
