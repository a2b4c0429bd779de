// Internal invariant failures: states the code guarantees cannot occur.
//
// They are thrown, not returned, because no caller can do anything about them
// but abandon the call; the Python binding turns them into an exception at its
// boundary so that a bug never takes the interpreter down.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

class InvariantFailure : public std::logic_error {
 public:
  explicit InvariantFailure(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] inline void invariant_failed(const char* message) { throw InvariantFailure(message); }

}  // namespace tavrin
