// Times the sequence matcher and the line diff of strings on inputs written by
// bench/sequence.py, which times difflib on the same inputs and prints ratios.
//
// Input: a JSON file {"ints_a": [...], "ints_b": [...], "text_a": "...",
// "text_b": "..."}. Output (stdout, JSON): the best times in seconds and the
// results, so that the script can check them against difflib's.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/match/sequence_matcher.h"
#include "core/match/unified_diff.h"

namespace {

template <typename Fn>
double best_of(int repeats, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc != 3) {
    std::cerr << "usage: sequence_bench <inputs.json> <repeats>\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed) {
    std::cerr << parsed.error().message() << "\n";
    return 1;
  }
  const Object& inputs = parsed.value().as_object();
  const auto ints_a = inputs.get_str("ints_a")->items();
  const auto ints_b = inputs.get_str("ints_b")->items();
  const Value& text_a = *inputs.get_str("text_a");
  const Value& text_b = *inputs.get_str("text_b");
  const int repeats = std::atoi(argv[2]);

  std::vector<Opcode> opcodes;
  const double opcodes_s = best_of(repeats, [&] { opcodes = opcodes_with(ints_a, ints_b, false); });
  std::optional<std::string> diff;
  const double str_diff_s = best_of(repeats, [&] { diff = str_diff_field(text_a, text_b); });

  static const char* kTags[] = {"equal", "replace", "delete", "insert"};
  std::string out = "{\"opcodes_s\":" + std::to_string(opcodes_s) +
                    ",\"str_diff_s\":" + std::to_string(str_diff_s) + ",\"opcodes\":[";
  for (size_t i = 0; i < opcodes.size(); ++i) {
    const Opcode& op = opcodes[i];
    if (i) out += ',';
    out += "[\"" + std::string(kTags[static_cast<int>(op.tag)]) + "\"," + std::to_string(op.i1) +
           "," + std::to_string(op.i2) + "," + std::to_string(op.j1) + "," + std::to_string(op.j2) +
           "]";
  }
  out += "],\"diff\":";
  append_json_string(out, diff.value_or(""));
  out += "}";
  std::cout << out << "\n";
  return 0;
}
