// The sequence matcher's two searches against each other: Runs (diagonal
// runs listed once, or the chain of runs when they pair elements one to one)
// and Scan (difflib's window-by-window scan) must give the same opcodes.
// Both must also form an edit script: ranges that tile both sequences, with
// every equal range really equal.
//
// Input: one byte for autojunk (bit 7) and the alphabet size (bits 0 to 5,
// plus 1: small alphabets repeat elements often), then the elements of the
// first sequence, a 0xff byte, and those of the second. Each sequence keeps
// at most kMaxLength elements: long enough for autojunk (from 200 in the
// second), short enough that both searches over a one-letter alphabet, whose
// every pair matches, stay quick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/match/sequence_matcher.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

namespace {

std::string render(const std::vector<Opcode>& opcodes) {
  constexpr const char* kTags[] = {"equal", "replace", "delete", "insert"};
  std::string out;
  for (const Opcode& op : opcodes) {
    out += std::string(kTags[static_cast<int>(op.tag)]) + " " + std::to_string(op.i1) + " " +
           std::to_string(op.i2) + " " + std::to_string(op.j1) + " " + std::to_string(op.j2) + "\n";
  }
  return out;
}

void require_edit_script(const std::vector<Opcode>& opcodes, std::span<const uint8_t> a,
                         std::span<const uint8_t> b) {
  size_t i = 0;
  size_t j = 0;
  for (const Opcode& op : opcodes) {
    require(op.i1 == i && op.j1 == j && op.i1 <= op.i2 && op.j1 <= op.j2,
            "the opcodes tile both sequences in order", render(opcodes));
    const size_t old_length = op.i2 - op.i1;
    const size_t new_length = op.j2 - op.j1;
    switch (op.tag) {
      case OpTag::Equal:
        require(old_length == new_length && old_length > 0 &&
                    std::equal(a.begin() + op.i1, a.begin() + op.i2, b.begin() + op.j1),
                "an equal range is equal", render(opcodes));
        break;
      case OpTag::Replace:
        require(old_length > 0 && new_length > 0, "a replace takes from both", render(opcodes));
        break;
      case OpTag::Delete:
        require(old_length > 0 && new_length == 0, "a delete takes from a", render(opcodes));
        break;
      case OpTag::Insert:
        require(old_length == 0 && new_length > 0, "an insert takes from b", render(opcodes));
        break;
    }
    i = op.i2;
    j = op.j2;
  }
  require(i == a.size() && j == b.size(), "the opcodes cover both sequences", render(opcodes));
}

}  // namespace

constexpr size_t kMaxLength = 600;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.byte();
  const bool autojunk = (flags & 0x80) != 0;
  const uint8_t alphabet = static_cast<uint8_t>((flags & 0x3f) + 1);
  const auto [a_bytes, b_bytes] = fuzz::split_at_ff(in.rest());
  auto elements = [&](std::string_view bytes) {
    std::vector<uint8_t> out;
    for (const char c : bytes.substr(0, kMaxLength))
      out.push_back(static_cast<uint8_t>(c) % alphabet);
    return out;
  };
  const std::vector<uint8_t> a = elements(a_bytes);
  const std::vector<uint8_t> b = elements(b_bytes);

  // A weak hash, so that the id table's probing meets collisions.
  const SequenceIds ids = assign_ids(
      std::span<const uint8_t>(a), std::span<const uint8_t>(b), [](uint8_t x) { return x; },
      [](uint8_t x) { return static_cast<uint64_t>(x % 8) << 61; });
  // One id per element value, each below the count, no two values sharing one.
  std::vector<int64_t> id_of(alphabet, -1);
  std::vector<bool> id_taken(ids.count, false);
  auto check_ids = [&](const std::vector<uint8_t>& elements, const std::vector<uint32_t>& given) {
    for (size_t k = 0; k < elements.size(); ++k) {
      const uint32_t id = given[k];
      require(id < ids.count, "every id is below the count");
      if (id_of[elements[k]] < 0) {
        require(!id_taken[id], "different elements get different ids");
        id_taken[id] = true;
        id_of[elements[k]] = id;
      }
      require(id_of[elements[k]] == id, "equal elements get equal ids");
    }
  };
  check_ids(b, ids.b);
  check_ids(a, ids.a);

  const std::vector<Opcode> runs = opcodes_of_ids(ids, autojunk, MatchSearch::Runs);
  const std::vector<Opcode> scan = opcodes_of_ids(ids, autojunk, MatchSearch::Scan);
  require(runs == scan, "both searches give the same opcodes",
          "runs:\n" + render(runs) + "scan:\n" + render(scan));
  require_edit_script(runs, a, b);
  return 0;
}
