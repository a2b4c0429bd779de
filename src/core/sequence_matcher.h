// The edit script between two sequences of scalars, computed exactly as
// Python's difflib.SequenceMatcher (no junk predicate) computes it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/value.h"

namespace tavrin {

enum class OpTag : uint8_t { Equal, Replace, Delete, Insert };

struct Opcode {
  OpTag tag;
  size_t i1, i2;  // half-open range in the first sequence
  size_t j1, j2;  // half-open range in the second sequence
  friend bool operator==(const Opcode&, const Opcode&) = default;
};

// Every element of `a` and `b` must be a scalar. The list diff calls this with
// autojunk off, the line diff of strings with autojunk on.
std::vector<Opcode> opcodes_with(std::span<const Value> a, std::span<const Value> b,
                                 bool autojunk);

}  // namespace tavrin
