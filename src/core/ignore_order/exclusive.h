// A table that admits one user at a time.
//
// The tables of a comparison's memo are consulted from code that may, while
// holding one, compute something that consults the same table again (a
// distance that compares nested lists). Opening a table that is already open
// is a bug, reported as an internal invariant failure rather than left to
// corrupt a half-updated table.
#pragma once

#include "core/invariant.h"

namespace tavrin {

template <typename T>
class Exclusive {
 public:
  class Handle {
   public:
    explicit Handle(Exclusive& cell) : cell_(cell) {
      if (cell_.open_) invariant_failed("a memo table was opened while already open");
      cell_.open_ = true;
    }
    ~Handle() { cell_.open_ = false; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    T& operator*() const { return cell_.value_; }
    T* operator->() const { return &cell_.value_; }

   private:
    Exclusive& cell_;
  };

  // Keep the handle only as long as the table is needed.
  Handle open() { return Handle(*this); }

 private:
  T value_{};
  bool open_ = false;
};

}  // namespace tavrin
