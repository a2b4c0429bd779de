#include "core/match/unified_diff.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/invariant.h"
#include "core/keyed_hash.h"
#include "core/match/sequence_matcher.h"

namespace tavrin {
namespace {

constexpr size_t kContext = 3;

// The line scan looks at a block of bytes at a time and visits only the bytes
// that may start a line boundary: those from 0x0a to 0x0d and from 0x1c to
// 0x1e, and 0xc2 and 0xe2, the lead bytes of U+0085 and of U+2028 and U+2029.
// candidate_bits sets, for such a byte k of the block, one of the bits
// kStride * k to kStride * k + kStride - 1; it may flag other bytes too, never
// miss one. SSE2 (every x86-64) takes 64 bytes at a time, flagging besides
// only the rare 0x0e, 0x1a and 0x1b; elsewhere a word of eight.
#if defined(__SSE2__)

constexpr size_t kBlock = 64;
constexpr int kStride = 1;

uint64_t candidate_bits(const unsigned char* block) {
  uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    // Clearing bit 4 folds 0x1a-0x1e onto 0x0a-0x0e, and a byte x lies in
    // [0x0a, 0x0e] exactly when x - 0x0a, wrapped, is at most 4. Setting bit 5
    // folds 0xc2 onto 0xe2. So the flagged bytes are the candidates and
    // 0x0e, 0x1a and 0x1b.
    const __m128i folded =
        _mm_sub_epi8(_mm_and_si128(v, _mm_set1_epi8(~0x10)), _mm_set1_epi8(0x0a));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(4)), folded);
    const __m128i lead = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)),
                                        _mm_set1_epi8(static_cast<char>(0xe2)));
    const __m128i hits = _mm_or_si128(control, lead);
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hits))) << (16 * part);
  }
  return bits;
}

#else

constexpr size_t kBlock = 8;
constexpr int kStride = 8;

// Eight bytes as one word: a byte below 0x1f (all the ASCII candidates, with
// false alarms such as tab) or equal to 0xc2 or 0xe2 raises its high bit.
// Borrows can raise false flags above a true one, never hide one.
uint64_t candidate_bits(const unsigned char* block) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t word;
  std::memcpy(&word, block, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const uint64_t low = (word - kOnes * 0x1f) & ~word;
  const uint64_t c2 = word ^ (kOnes * 0xc2);
  const uint64_t e2 = word ^ (kOnes * 0xe2);
  return (low | ((c2 - kOnes) & ~c2) | ((e2 - kOnes) & ~e2)) & kHighs;
}

#endif

// The byte length of the line boundary at p, or 0 when none starts there.
size_t boundary_length(const unsigned char* p, const unsigned char* end) {
  switch (*p) {
    case '\r': return end - p >= 2 && p[1] == '\n' ? 2 : 1;
    case '\n':
    case 0x0b:
    case 0x0c:
    case 0x1c:
    case 0x1d:
    case 0x1e: return 1;
    case 0xc2:  // U+0085
      return end - p >= 2 && p[1] == 0x85 ? 2 : 0;
    case 0xe2:  // U+2028, U+2029
      return end - p >= 3 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9) ? 3 : 0;
    default: return 0;
  }
}

template <typename T>
uint64_t load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// A line as the id table keys it. Lines are mostly short and there are tens of
// thousands of them, so they are compared through word loads that may overlap
// (a 13-byte line is read as bytes 0-7 and 5-12) instead of byte loops and
// library calls.
struct LineKey {
  std::string_view text;

  uint64_t hash() const {
    KeyedHasher hasher;
    hasher.add_bytes(text);
    return hasher.finish();
  }

  friend bool operator==(const LineKey& x, const LineKey& y) {
    const size_t size = x.text.size();
    if (size != y.text.size()) return false;
    const char* p = x.text.data();
    const char* q = y.text.data();
    if (size >= 8) {
      for (size_t at = 0; at + 8 < size; at += 8) {
        if (load<uint64_t>(p + at) != load<uint64_t>(q + at)) return false;
      }
      return load<uint64_t>(p + size - 8) == load<uint64_t>(q + size - 8);
    }
    if (size >= 4) {
      return load<uint32_t>(p) == load<uint32_t>(q) &&
             load<uint32_t>(p + size - 4) == load<uint32_t>(q + size - 4);
    }
    for (size_t at = 0; at < size; ++at) {
      if (p[at] != q[at]) return false;
    }
    return true;
  }
};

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
  // Room for lines of 16 bytes on average saves most regrowth, at a cost of
  // at most the text's own size.
  lines.reserve(text.size() / 16 + 1);
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* line_start = begin;
  const unsigned char* p = begin;  // every byte before p has been looked at
  auto take_boundary_at = [&](const unsigned char* q) {
    // A line feed is by far the most common boundary.
    const size_t length = *q == '\n' ? 1 : boundary_length(q, end);
    if (length == 0) return;
    lines.emplace_back(reinterpret_cast<const char*>(line_start), q - line_start);
    p = line_start = q + length;
  };
  // A boundary may run past its block, so candidates below p are already taken.
  while (static_cast<size_t>(end - p) >= kBlock) {
    const unsigned char* const block = p;
    for (uint64_t bits = candidate_bits(block); bits != 0; bits &= bits - 1) {
      const unsigned char* q = block + std::countr_zero(bits) / kStride;
      if (q >= p) take_boundary_at(q);
    }
    p = std::max(p, block + kBlock);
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
      [](std::string_view line) { return LineKey{line}; },
      [](const LineKey& key) { return key.hash(); });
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
        case OpTag::Equal: append_lines(out, ' ', a, code.i1, code.i2); break;
        case OpTag::Replace:
          append_lines(out, '-', a, code.i1, code.i2);
          append_lines(out, '+', b, code.j1, code.j2);
          break;
        case OpTag::Delete: append_lines(out, '-', a, code.i1, code.i2); break;
        case OpTag::Insert: append_lines(out, '+', b, code.j1, code.j2); break;
      }
    }
  }
  return out;
}

}  // namespace tavrin
