#include "core/report_writer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_writer.h"
#include "core/text_order.h"

namespace tavrin {
namespace {

// A report value is a dict of categories, each a dict keyed by rendered path
// text. Texts are written in byte order; of several entries whose paths
// render alike, the last in path order wins, as in a dict built from them.
// The texts are rendered one after another into one buffer.
template <typename Entry>
struct EntriesByText {
  struct Item {
    size_t start, length;
    const Entry* entry;
  };
  std::string texts;
  std::vector<Item> items;

  std::string_view text(const Item& item) const { return {texts.data() + item.start, item.length}; }
};

template <typename Entry>
EntriesByText<Entry> entries_by_text(const std::map<Path, Entry, PathLess>& map) {
  EntriesByText<Entry> sorted;
  std::vector<typename EntriesByText<Entry>::Item> items;
  items.reserve(map.size());
  std::string text;
  for (const auto& [path, entry] : map) {
    render_path_into(path, text);
    items.push_back({sorted.texts.size(), text.size(), &entry});
    sorted.texts += text;
  }
  std::vector<uint32_t> order(items.size());
  sort_by_text(std::span(order), [&](uint32_t i) { return sorted.text(items[i]); });
  sorted.items.reserve(items.size());
  for (uint32_t i : order) sorted.items.push_back(items[i]);
  return sorted;
}

// Writes `"name":{...}` for a category, each entry by `write_entry`.
template <typename Entry, typename WriteEntry>
void write_category(std::string& out, std::string_view name,
                    const std::map<Path, Entry, PathLess>& map, WriteEntry write_entry) {
  const auto sorted = entries_by_text(map);
  const auto& items = sorted.items;
  append_json_string(out, name);
  out += ":{";
  bool first = true;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view text = sorted.text(items[i]);
    if (i + 1 < items.size() && sorted.text(items[i + 1]) == text) continue;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, text);
    out.push_back(':');
    write_entry(*items[i].entry);
  }
  out.push_back('}');
}

// `"name":"text",` for an optional field that is present.
void write_optional_text_field(std::string& out, std::string_view name,
                               const std::optional<std::string>& text) {
  if (!text) return;
  append_json_string(out, name);
  out.push_back(':');
  append_json_string(out, *text);
  out.push_back(',');
}

std::optional<std::string> rendered(const std::optional<Path>& path) {
  if (!path) return std::nullopt;
  return render_path(*path);
}

// The fields of an entry, in byte order of their names.
void write_values_changed(std::string& out, const ValuesChangedEntry& entry) {
  out.push_back('{');
  write_optional_text_field(out, "diff", entry.diff);
  write_optional_text_field(out, "new_path", rendered(entry.new_path));
  out += "\"new_value\":";
  write_json(entry.new_value, out);
  out += ",\"old_value\":";
  write_json(entry.old_value, out);
  out.push_back('}');
}

void write_type_change(std::string& out, const TypeChangeEntry& entry) {
  out.push_back('{');
  write_optional_text_field(out, "new_path", rendered(entry.new_path));
  out += "\"new_type\":";
  append_json_string(out, entry.new_type);
  out += ",\"new_value\":";
  write_json(entry.new_value, out);
  out += ",\"old_type\":";
  append_json_string(out, entry.old_type);
  out += ",\"old_value\":";
  write_json(entry.old_value, out);
  out.push_back('}');
}

// A set category is a sorted list of the distinct rendered member paths.
void write_set_category(std::string& out, std::string_view name, const ValueMap& map) {
  std::vector<std::string> texts;
  texts.reserve(map.size());
  for (const auto& entry : map) texts.push_back(render_path(entry.first));
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  append_json_string(out, name);
  out += ":[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, texts[i]);
  }
  out.push_back(']');
}

}  // namespace

std::string report_json_text(const Report& report) {
  std::string out;
  out.reserve(64 * report.finding_count() + 2);  // a guess that spares most regrowth
  out.push_back('{');
  // Categories in byte order of their names, empty ones left out.
  auto next_category = [&out, first = true]() mutable {
    if (!first) out.push_back(',');
    first = false;
  };
  auto write_value = [&out](const Value& value) { write_json(value, out); };
  const std::pair<const char*, const ValueMap*> raw_categories[] = {
      {"dictionary_item_added", &report.dictionary_item_added},
      {"dictionary_item_removed", &report.dictionary_item_removed},
      {"iterable_item_added", &report.iterable_item_added},
      {"iterable_item_removed", &report.iterable_item_removed},
  };
  for (const auto& [name, map] : raw_categories) {
    if (map->empty()) continue;
    next_category();
    write_category(out, name, *map, write_value);
  }
  for (const auto& [name, map] : {std::pair{"set_item_added", &report.sets().set_item_added},
                                  std::pair{"set_item_removed", &report.sets().set_item_removed}}) {
    if (map->empty()) continue;
    next_category();
    write_set_category(out, name, *map);
  }
  if (!report.type_changes.empty()) {
    next_category();
    write_category(out, "type_changes", report.type_changes,
                   [&out](const TypeChangeEntry& entry) { write_type_change(out, entry); });
  }
  if (!report.values_changed.empty()) {
    next_category();
    write_category(out, "values_changed", report.values_changed,
                   [&out](const ValuesChangedEntry& entry) { write_values_changed(out, entry); });
  }
  out.push_back('}');
  return out;
}

}  // namespace tavrin
