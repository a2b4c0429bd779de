// Conversion of a live Python object tree into the engine's value model.
//
// The walk keeps its own stack, so objects nested to any depth the caller
// allows convert without native recursion. It runs with the interpreter lock
// held: reading datetimes may run Python code (a tzinfo's utcoffset()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/value/arena.h"
#include "core/value/interner.h"
#include "core/value/value.h"
#include "py/pyref.h"

namespace velmora {

// A converted tree. Its str dict keys are interned in `keys` and borrowed from
// there, so that the many repeated keys of a tree cost no count per use; most
// of its nodes live in `storage`.
class ConvertedValue {
 public:
  ConvertedValue(std::unique_ptr<tavrin::Arena> key_storage, tavrin::ArenaInterner keys,
                 tavrin::Arena storage, tavrin::Value root, size_t nodes, uint64_t nesting)
      : key_storage_(std::move(key_storage)),
        keys_(std::move(keys)),
        storage_(std::move(storage)),
        root_(std::move(root)),
        nodes_(nodes),
        nesting_(nesting) {}
  ConvertedValue(ConvertedValue&&) noexcept = default;

  const tavrin::Value& root() const { return root_; }
  // Every value in the tree, containers and scalars (dict keys not counted).
  size_t node_count() const { return nodes_; }
  // The level of the deepest node, the top being level 0: deeper_than(root,
  // n) exactly when nesting() > n.
  uint64_t nesting() const { return nesting_; }

 private:
  // The interned key strings; the interner refers to it, so it stays put.
  std::unique_ptr<tavrin::Arena> key_storage_;
  tavrin::ArenaInterner keys_;
  // The storage of long strings and of the containers whose children own
  // nothing: freed at once, without visiting them.
  tavrin::Arena storage_;
  tavrin::Value root_;  // last, so that it goes before what it borrows
  size_t nodes_;
  uint64_t nesting_;
};

// Converts `object`, refusing unsupported types and nesting beyond
// `max_depth` (as `max_depth_error`, the module's MaxDepthError). Nothing with
// a Python exception set on failure.
std::optional<ConvertedValue> to_value(PyObject* object, uint64_t max_depth,
                                       PyObject* max_depth_error);

}  // namespace velmora
