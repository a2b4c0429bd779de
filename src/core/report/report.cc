#include "core/report/report.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/value/interner.h"
#include "core/invariant.h"

namespace tavrin {
namespace {

template <typename Map, typename Entry>
void insert_or_replace(Map& map, const Path& path, Entry&& entry) {
  // Findings mostly arrive in path order: one comparison with the last entry
  // then places them without a search.
  if (map.empty() || map.key_comp()(std::prev(map.end())->first, path)) {
    map.emplace_hint(map.end(), path, std::move(entry));
    return;
  }
  auto [position, inserted] = map.try_emplace(path, std::move(entry));
  if (!inserted) position->second = std::move(entry);
}

using Pairs = std::vector<std::pair<std::string, Value>>;

// The keys of the entries in a category, shared by all of them.
struct EntryKeys {
  explicit EntryKeys(Interner& interner)
      : diff(interner.intern("diff")),
        new_path(interner.intern("new_path")),
        new_type(interner.intern("new_type")),
        new_value(interner.intern("new_value")),
        old_type(interner.intern("old_type")),
        old_value(interner.intern("old_value")) {}

  SharedString diff, new_path, new_type, new_value, old_type, old_value;
};

// The fields of one entry, added in key order, that become one dict.
class EntryFields {
 public:
  void add(const SharedString& key, Value value) {
    fields_[count_++] = ObjectEntry{ObjectKey::str(key), std::move(value)};
  }
  Value into_value() && { return Value::object(Object::from_sorted(std::span(fields_, count_))); }

 private:
  ObjectEntry fields_[5];
  size_t count_ = 0;
};

Value render_values_changed(const EntryKeys& keys, ValuesChangedEntry&& entry) {
  EntryFields fields;
  if (entry.diff) fields.add(keys.diff, Value::string(*entry.diff));
  if (entry.new_path) fields.add(keys.new_path, Value::string(render_path(*entry.new_path)));
  fields.add(keys.new_value, std::move(entry.new_value));
  fields.add(keys.old_value, std::move(entry.old_value));
  return std::move(fields).into_value();
}

Value render_type_change(const EntryKeys& keys, TypeChangeEntry&& entry) {
  EntryFields fields;
  if (entry.new_path) fields.add(keys.new_path, Value::string(render_path(*entry.new_path)));
  fields.add(keys.new_type, Value::string(entry.new_type));
  fields.add(keys.new_value, std::move(entry.new_value));
  fields.add(keys.old_type, Value::string(entry.old_type));
  fields.add(keys.old_value, std::move(entry.old_value));
  return std::move(fields).into_value();
}

// A category: a dict from rendered path to entry. Paths within a category are
// distinct, so their texts are not interned.
template <typename Map, typename Render>
Value category_value(Map&& map, Render render) {
  std::vector<ObjectEntry> entries;
  entries.reserve(map.size());
  std::string text;
  for (auto& [path, entry] : map) {
    render_path_into(path, text);
    entries.push_back(ObjectEntry{ObjectKey::str(SharedString(text)), render(std::move(entry))});
  }
  return Value::object(Object::from_pairs(std::move(entries)));
}

void push_raw_category(Pairs& top, const char* name, ValueMap&& map) {
  if (map.empty()) return;
  auto as_is = [](Value&& value) { return std::move(value); };
  top.emplace_back(name, category_value(std::move(map), as_is));
}

void push_set_category(Pairs& top, const char* name, const ValueMap& map) {
  if (map.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(map.size());
  for (const auto& entry : map) texts.push_back(render_path(entry.first));
  std::stable_sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<Value> items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.push_back(Value::string(text));
  top.emplace_back(name, Value::list(ValueArray::take(std::move(items))));
}

}  // namespace

void Report::insert_values_changed(const Path& path, ValuesChangedEntry entry) {
  insert_or_replace(values_changed, path, std::move(entry));
}

void Report::insert_type_change(const Path& path, TypeChangeEntry entry) {
  insert_or_replace(type_changes, path, std::move(entry));
}

void Report::insert(ValueMap& map, const Path& path, Value value) {
  insert_or_replace(map, path, std::move(value));
}

namespace {

std::vector<std::unique_ptr<ReportMemory>> fresh_memory() {
  std::vector<std::unique_ptr<ReportMemory>> memory;
  memory.push_back(std::make_unique<ReportMemory>());
  return memory;
}

}  // namespace

Report::Report()
    : memory_(fresh_memory()),
      type_changes(memory_.front().get()),
      values_changed(memory_.front().get()),
      dictionary_item_added(memory_.front().get()),
      dictionary_item_removed(memory_.front().get()),
      iterable_item_added(memory_.front().get()),
      iterable_item_removed(memory_.front().get()) {}

SetCategories& Report::sets() {
  // In the memory the other maps were made with.
  if (!sets_) sets_ = std::make_unique<SetCategories>(type_changes.get_allocator().resource());
  return *sets_;
}

const SetCategories& Report::sets() const {
  static const SetCategories kEmpty(std::pmr::new_delete_resource());
  return sets_ ? *sets_ : kEmpty;
}

namespace {

// Moves the entries of one path-keyed map into another; on an equal path the
// moved entry replaces the one already there. Each is offered at the end
// first, where the entries of a later part of the walk go at no search. The
// nodes move as they are: reports count as one memory resource.
template <typename Map>
void move_entries(Map& target, Map&& source) {
  if (target.empty()) {
    target.swap(source);
    return;
  }
  while (!source.empty()) {
    auto node = source.extract(source.begin());
    const auto position = target.insert(target.end(), std::move(node));
    // A node that found its path taken is left with the caller.
    if (node) position->second = std::move(node.mapped());
  }
}

}  // namespace

void Report::merge(Report&& other) {
  // Whatever can fail comes first: once a node has moved, this report holds
  // memory of `other`'s, and must take that memory over before `other` goes.
  memory_.reserve(memory_.size() + other.memory_.size());
  if (other.sets_) sets();
  move_entries(type_changes, std::move(other.type_changes));
  move_entries(values_changed, std::move(other.values_changed));
  move_entries(dictionary_item_added, std::move(other.dictionary_item_added));
  move_entries(dictionary_item_removed, std::move(other.dictionary_item_removed));
  move_entries(iterable_item_added, std::move(other.iterable_item_added));
  move_entries(iterable_item_removed, std::move(other.iterable_item_removed));
  if (other.sets_) {
    SetCategories& mine = sets();
    move_entries(mine.set_item_added, std::move(other.sets_->set_item_added));
    move_entries(mine.set_item_removed, std::move(other.sets_->set_item_removed));
    other.sets_.reset();
  }
  for (auto& memory : other.memory_) memory_.push_back(std::move(memory));
  other.memory_.clear();
}

void Report::merge_mutual_add_removes() {
  if (iterable_item_removed.empty() || iterable_item_added.empty()) return;
  std::vector<std::pair<std::string, const Path*>> removed;
  removed.reserve(iterable_item_removed.size());
  for (const auto& entry : iterable_item_removed) {
    removed.emplace_back(render_path(entry.first), &entry.first);
  }
  std::stable_sort(removed.begin(), removed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of several removed paths with one text, the last in sorted order wins.
  std::map<std::string_view, const Path*> removed_by_rendered;
  for (const auto& [text, path] : removed) removed_by_rendered[text] = path;

  std::vector<std::pair<Path, Path>> pairs;
  for (const auto& entry : iterable_item_added) {
    const std::string text = render_path(entry.first);
    auto match = removed_by_rendered.find(text);
    if (match != removed_by_rendered.end()) pairs.emplace_back(entry.first, *match->second);
  }
  for (auto& [added_path, removed_path] : pairs) {
    auto removed_entry = iterable_item_removed.find(removed_path);
    // Two added paths can render alike and pair with the same removed item;
    // once that item is taken, the later pair has nothing left to pair with.
    if (removed_entry == iterable_item_removed.end()) continue;
    auto added_entry = iterable_item_added.find(added_path);
    if (added_entry == iterable_item_added.end()) {
      invariant_failed("added_path was just read from this same map");
    }
    ValuesChangedEntry changed;
    changed.old_value = std::move(removed_entry->second);
    changed.new_value = std::move(added_entry->second);
    iterable_item_added.erase(added_entry);
    iterable_item_removed.erase(removed_entry);
    insert_values_changed(removed_path, std::move(changed));
  }
}

size_t Report::finding_count() const {
  return type_changes.size() + values_changed.size() + dictionary_item_added.size() +
         dictionary_item_removed.size() + iterable_item_added.size() +
         iterable_item_removed.size() + sets().set_item_added.size() +
         sets().set_item_removed.size();
}

Value Report::to_value() && {
  Builder builder;
  const EntryKeys keys(builder.interner());
  Pairs top;
  if (!type_changes.empty()) {
    top.emplace_back("type_changes", category_value(std::move(type_changes), [&](auto&& entry) {
                       return render_type_change(keys, std::move(entry));
                     }));
  }
  if (!values_changed.empty()) {
    top.emplace_back("values_changed", category_value(std::move(values_changed), [&](auto&& entry) {
                       return render_values_changed(keys, std::move(entry));
                     }));
  }
  push_raw_category(top, "dictionary_item_added", std::move(dictionary_item_added));
  push_raw_category(top, "dictionary_item_removed", std::move(dictionary_item_removed));
  push_raw_category(top, "iterable_item_added", std::move(iterable_item_added));
  push_raw_category(top, "iterable_item_removed", std::move(iterable_item_removed));
  push_set_category(top, "set_item_added", sets().set_item_added);
  push_set_category(top, "set_item_removed", sets().set_item_removed);
  return builder.object(std::move(top));
}

}  // namespace tavrin
