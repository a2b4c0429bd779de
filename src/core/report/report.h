// The findings of one comparison, filed by category and path, and their
// rendering into the report value that users read as a dict or JSON text.
#pragma once

#include <cstddef>
#include <map>
#include <memory_resource>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/report/path.h"
#include "core/value/value.h"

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

// Memory for the entries of reports (their map nodes and paths), handed out
// from chunks and given back only when the report holding it goes: a report of
// many findings is built and freed at the cost of a few chunks, and its
// entries lie in memory in the order they were found. Every ReportMemory
// counts as the same resource, so that entries move between reports as whole
// nodes; the report that takes them takes over the giver's memory too.
class ReportMemory final : public std::pmr::monotonic_buffer_resource {
 public:
  ReportMemory() : monotonic_buffer_resource(std::pmr::new_delete_resource()) {}

 private:
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return dynamic_cast<const ReportMemory*>(&other) != nullptr;
  }
};

template <typename Entry>
using PathMap = std::pmr::map<Path, Entry, PathLess>;
using ValueMap = PathMap<Value>;

struct SetCategories {
  explicit SetCategories(std::pmr::memory_resource* memory)
      : set_item_added(memory), set_item_removed(memory) {}
  ValueMap set_item_added;
  ValueMap set_item_removed;
};

class Report {
  // First, so that the maps, whose nodes live in it, go before it.
  std::vector<std::unique_ptr<ReportMemory>> memory_;

 public:
  Report();
  Report(Report&&) noexcept = default;
  // A report's maps keep the memory they were made with; one cannot be
  // assigned over another.
  Report& operator=(Report&&) = delete;

  PathMap<TypeChangeEntry> type_changes;
  PathMap<ValuesChangedEntry> values_changed;
  ValueMap dictionary_item_added;
  ValueMap dictionary_item_removed;
  ValueMap iterable_item_added;
  ValueMap iterable_item_removed;

  // Each insert replaces (and drops) an entry already at an equal path. The
  // path is copied into the report's memory.
  void insert_values_changed(const Path& path, ValuesChangedEntry entry);
  void insert_type_change(const Path& path, TypeChangeEntry entry);
  static void insert(ValueMap& map, const Path& path, Value value);

  // The set findings; created on first use. A report without set findings
  // reads as two empty maps.
  SetCategories& sets();
  const SetCategories& sets() const;
  bool has_sets() const { return sets_ != nullptr; }

  // Moves every entry of `other` in; on an equal path the entry of `other`
  // wins. `other` is left empty, its memory taken over, and may only be
  // destroyed.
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

}  // namespace tavrin
