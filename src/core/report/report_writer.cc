#include "core/report/report_writer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_writer.h"
#include "core/text/text_order.h"

namespace tavrin {
namespace {

// A report value is a dict of categories, each a dict keyed by rendered path
// text. Texts are written in byte order; of several entries whose paths
// render alike, the last in path order wins, as in a dict built from them.
//
// One pass in map order renders each path and writes each entry's JSON into
// two flat buffers; the sort and the output then read only those. A report of
// many findings has its nodes spread over the heap, and a second walk over
// them, in text order, would miss the cache at nearly every entry.
struct RenderedEntries {
  struct Item {
    size_t path_start, path_length;
    size_t body_start, body_length;
  };
  std::string paths;
  std::string bodies;
  std::vector<Item> items;

  std::string_view path(const Item& item) const {
    return {paths.data() + item.path_start, item.path_length};
  }
  std::string_view body(const Item& item) const {
    return {bodies.data() + item.body_start, item.body_length};
  }
};

// Writes `"name":{...}` for a category, each entry's JSON by `write_entry`.
template <typename Entry, typename WriteEntry>
void write_category(std::string& out, std::string_view name,
                    const PathMap<Entry>& map, WriteEntry write_entry) {
  RenderedEntries rendered;
  rendered.items.reserve(map.size());
  for (const auto& [path, entry] : map) {
    const size_t path_start = rendered.paths.size();
    append_rendered_path(path, rendered.paths);
    const size_t body_start = rendered.bodies.size();
    write_entry(rendered.bodies, entry);
    rendered.items.push_back({path_start, rendered.paths.size() - path_start, body_start,
                              rendered.bodies.size() - body_start});
  }
  const auto& items = rendered.items;
  std::vector<uint32_t> order(items.size());
  sort_by_text(std::span(order), [&](uint32_t i) { return rendered.path(items[i]); });

  append_json_string(out, name);
  out += ":{";
  bool first = true;
  for (size_t k = 0; k < order.size(); ++k) {
    const auto& item = items[order[k]];
    const std::string_view text = rendered.path(item);
    if (k + 1 < order.size() && rendered.path(items[order[k + 1]]) == text) continue;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, text);
    out.push_back(':');
    out += rendered.body(item);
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
  auto write_value = [](std::string& to, const Value& value) { write_json(value, to); };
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
    write_category(out, "type_changes", report.type_changes, write_type_change);
  }
  if (!report.values_changed.empty()) {
    next_category();
    write_category(out, "values_changed", report.values_changed, write_values_changed);
  }
  out.push_back('}');
  return out;
}

}  // namespace tavrin
