// The ignore_order diff of two lists against the same diff of the lists
// permuted: without regard to order, reordering either list must not change
// what is found.
//
// The report names items by position, so both reports are first rewritten
// with each list position replaced by the item's place in the unpermuted
// list. Two position effects are undone as well: a removed and an added item
// at one position are merged into one changed value (split again here), and
// items paired as one changed item keep their findings under the old
// position, with the new one named in new_path only when the positions
// differ. The lists hold distinct contents, so each item has one position.
// Pairing takes equally close candidates in list order; inputs where two
// equally close candidates compete for one item are only diffed, not
// compared.
//
// Input: one byte of options (bits 1 to 3: a small max_depth, or the default
// when 0), the old list, the new list (each item new or a variant of an old
// one), then the two permutations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/diff/diff.h"
#include "core/ignore_order/distance.h"
#include "core/ignore_order/item_key.h"
#include "core/ignore_order/memo.h"
#include "core/json/json_writer.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

namespace {

constexpr int kItemDepth = 3;
constexpr size_t kMaxItems = 12;

// The items with their first content kept and later repetitions dropped.
std::vector<Value> distinct_contents(const std::vector<Value>& items) {
  IgnoreOrderMemo memo;
  std::vector<ItemKey> seen;
  std::vector<Value> kept;
  for (const Value& item : items) {
    ItemKey key = keyed(item, memo, false).key;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    kept.push_back(item.clone());
  }
  return kept;
}

// A permutation of n positions, as order[new position] = old position.
std::vector<size_t> decode_permutation(fuzz::ByteReader& in, size_t n) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  for (size_t k = n; k > 1; --k) std::swap(order[k - 1], order[in.below(k)]);
  return order;
}

Value list_in_order(const std::vector<Value>& items, const std::vector<size_t>& order) {
  std::vector<Value> out;
  for (size_t position : order) out.push_back(items[position].clone());
  return Value::list(ValueArray::take(std::move(out)));
}

// Whether the pairing of removed and added items cannot depend on list
// order: no two candidate pairs at one distance share an item.
bool pairing_is_order_free(const std::vector<Value>& old_items, const std::vector<Value>& new_items,
                           const DiffOptions& options) {
  IgnoreOrderMemo memo;
  auto keys_of = [&](const std::vector<Value>& items) {
    std::vector<ItemKey> keys;
    for (const Value& item : items) keys.push_back(keyed(item, memo, false).key);
    return keys;
  };
  const std::vector<ItemKey> old_keys = keys_of(old_items);
  const std::vector<ItemKey> new_keys = keys_of(new_items);
  auto held = [](const std::vector<ItemKey>& keys, const ItemKey& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  std::vector<std::tuple<double, size_t, size_t>> candidates;
  for (size_t r = 0; r < old_items.size(); ++r) {
    if (held(new_keys, old_keys[r])) continue;
    for (size_t a = 0; a < new_items.size(); ++a) {
      if (held(old_keys, new_keys[a])) continue;
      const double distance = item_distance(old_items[r], new_items[a], 0, options, memo);
      if (distance < kPairingCutoff) candidates.emplace_back(distance, r, a);
    }
  }
  for (size_t x = 0; x < candidates.size(); ++x) {
    for (size_t y = x + 1; y < candidates.size(); ++y) {
      const auto& [dx, rx, ax] = candidates[x];
      const auto& [dy, ry, ay] = candidates[y];
      if (dx == dy && (rx == ry || ax == ay)) return false;
    }
  }
  return true;
}

// A rendered path "root[i]<rest>" as i and rest.
std::pair<size_t, std::string_view> split_path(std::string_view path) {
  require(path.starts_with("root["), "a finding of a list diff lies under an index", path);
  const size_t close = path.find(']');
  size_t index = 0;
  for (const char c : path.substr(5, close - 5)) index = index * 10 + static_cast<size_t>(c - '0');
  return {index, path.substr(close + 1)};
}

// The report with positions replaced by the items' places in the unpermuted
// lists ("a3": the fourth old item, "b0": the first new one), as a sorted
// list of lines, one per finding.
std::vector<std::string> canonical(const Value& report, const std::vector<size_t>& old_order,
                                   const std::vector<size_t>& new_order) {
  // Built by appending: GCC 12 warns falsely about "literal" + std::string&&.
  auto old_item = [&](size_t i) {
    return std::string("a").append(std::to_string(old_order.at(i)));
  };
  auto new_item = [&](size_t j) {
    return std::string("b").append(std::to_string(new_order.at(j)));
  };
  std::vector<std::string> lines;
  for (const ObjectEntry& category_entry : report.as_object().entries()) {
    const std::string category(category_entry.key.str_view());
    const Value& findings = category_entry.value;
    if (findings.kind() == Value::Kind::List) {  // set categories: paths only
      for (const Value& path : findings.items()) {
        const auto [i, rest] = split_path(path.as_string());
        lines.push_back(category + " " + old_item(i) + std::string(rest));
      }
      continue;
    }
    for (const ObjectEntry& finding : findings.as_object().entries()) {
      const auto [i, rest] = split_path(finding.key.str_view());
      const Value& body = finding.value;
      const bool added = category == "iterable_item_added";
      const bool changed = category == "values_changed" || category == "type_changes";
      // Where the new value sits: given by new_path when it moved, else at
      // the same position.
      std::string new_place;
      if (changed) {
        const Value* new_path = body.as_object().get_str("new_path");
        const auto [j, new_rest] =
            split_path(new_path != nullptr ? new_path->as_string() : finding.key.str_view());
        new_place = new_item(j) + std::string(new_rest);
      } else if (added && rest.empty()) {
        new_place = new_item(i);
      }
      if (rest.empty() && (category == "iterable_item_removed" || changed)) {
        lines.push_back("removed " + old_item(i));
      }
      if (rest.empty() && (added || changed)) {
        lines.push_back("added " + new_place);
      }
      if (rest.empty()) continue;
      std::string line = category + " " + old_item(i) + std::string(rest);
      if (changed) {
        line.append(" to ").append(new_place);
        for (const ObjectEntry& field : body.as_object().entries()) {
          if (field.key.str_view() == "new_path") continue;
          line.append(" ").append(field.key.str_view()).append("=");
          line.append(to_json_string(field.value));
        }
      } else {
        line.append(" ").append(to_json_string(body));
      }
      lines.push_back(std::move(line));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.byte();
  DiffOptions options;
  options.ignore_order = true;
  if (const uint64_t depth = (flags >> 1) & 7; depth != 0) options.max_depth = depth - 1;

  std::vector<Value> decoded_old;
  for (size_t n = in.below(kMaxItems + 1); n > 0; --n) {
    decoded_old.push_back(fuzz::decode_value(in, kItemDepth));
  }
  std::vector<Value> decoded_new;
  for (size_t n = in.below(kMaxItems + 1); n > 0; --n) {
    if (!decoded_old.empty() && in.flag()) {
      const Value& base = decoded_old[in.below(decoded_old.size())];
      decoded_new.push_back(fuzz::decode_variant(in, base, kItemDepth));
    } else {
      decoded_new.push_back(fuzz::decode_value(in, kItemDepth));
    }
  }
  const std::vector<Value> old_items = distinct_contents(decoded_old);
  const std::vector<Value> new_items = distinct_contents(decoded_new);
  std::vector<size_t> old_identity(old_items.size());
  std::iota(old_identity.begin(), old_identity.end(), 0);
  std::vector<size_t> new_identity(new_items.size());
  std::iota(new_identity.begin(), new_identity.end(), 0);
  const std::vector<size_t> old_order = decode_permutation(in, old_items.size());
  const std::vector<size_t> new_order = decode_permutation(in, new_items.size());

  const Value old_list = list_in_order(old_items, old_identity);
  const Value new_list = list_in_order(new_items, new_identity);
  const Value old_permuted = list_in_order(old_items, old_order);
  const Value new_permuted = list_in_order(new_items, new_order);
  auto original = diff_to_value(old_list, new_list, options);
  auto permuted = diff_to_value(old_permuted, new_permuted, options);
  // The lists in a failure message (tuples, sets and calendar values written
  // as JSON writes them).
  const std::string lists = to_json_string(old_list) + "\n" + to_json_string(new_list) +
                            "\nreordered:\n" + to_json_string(old_permuted) + "\n" +
                            to_json_string(new_permuted) + "\n";
  // Which pairs are compared decides which can fail (datetimes that leave the
  // calendar in UTC), so failures too are compared only for an order-free pairing.
  if (!pairing_is_order_free(old_items, new_items, options)) return 0;
  // Equal lists short-cut to an empty report before any depth is checked, so
  // only two pairs of unequal lists must fail alike.
  if (old_list != new_list && old_permuted != new_permuted) {
    require(original.ok() == permuted.ok(), "reordering does not make a diff fail or succeed",
            lists);
  }
  if (!original.ok() || !permuted.ok()) return 0;
  const std::vector<std::string> expected = canonical(original.value(), old_identity, new_identity);
  const std::vector<std::string> actual = canonical(permuted.value(), old_order, new_order);
  require(expected == actual, "reordering the lists changes no finding",
          lists + "in order:\n" + joined(expected) + "reordered:\n" + joined(actual));
  return 0;
}
