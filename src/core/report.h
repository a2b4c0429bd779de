// The findings of one comparison, filed by category and path, and their
// rendering into the report value that users read as a dict or JSON text.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/path.h"
#include "core/value.h"

namespace tavrin {

struct TypeChangeEntry {
  std::string old_type;
  std::string new_type;
  std::optional<Path> new_path;  // where the new value sits, when elsewhere
  Value old_value;
  Value new_value;
};

struct ValuesChangedEntry {
  std::optional<Path> new_path;  // where the new value sits, when elsewhere
  std::optional<std::string> diff;  // unified diff of two multi-line strings
  Value old_value;
  Value new_value;
};

using ValueMap = std::map<Path, Value, PathLess>;

struct SetCategories {
  ValueMap set_item_added;
  ValueMap set_item_removed;
};

class Report {
 public:
  std::map<Path, TypeChangeEntry, PathLess> type_changes;
  std::map<Path, ValuesChangedEntry, PathLess> values_changed;
  ValueMap dictionary_item_added;
  ValueMap dictionary_item_removed;
  ValueMap iterable_item_added;
  ValueMap iterable_item_removed;

  // Each insert replaces (and drops) an entry already at an equal path.
  void insert_values_changed(Path path, ValuesChangedEntry entry);
  void insert_type_change(Path path, TypeChangeEntry entry);
  static void insert(ValueMap& map, Path path, Value value);

  // The set findings; created on first use. A report without set findings
  // reads as two empty maps.
  SetCategories& sets();
  const SetCategories& sets() const;
  bool has_sets() const { return sets_ != nullptr; }

  // Moves every entry of `other` in; on an equal path the entry of `other` wins.
  void merge(Report&& other);

  // Turns an iterable item removed and one added at the same rendered path
  // into one changed value.
  void merge_mutual_add_removes();

  // The number of entries over all eight categories.
  size_t finding_count() const;
  bool empty() const { return finding_count() == 0; }

  // The report as a dict value: categories in key order, each a dict from
  // rendered path to entry (set categories: a sorted list of rendered paths).
  Value to_value() &&;

 private:
  std::unique_ptr<SetCategories> sets_;
};

// Moves every entry of `source` into `target`, replacing on equal paths.
void merge_map(ValueMap& target, ValueMap&& source);

}  // namespace tavrin
