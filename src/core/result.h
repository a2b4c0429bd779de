// A value or an error, returned by every fallible engine function.
#pragma once

#include <utility>
#include <variant>

namespace tavrin {

// Wraps an error so that a Result can be built from it unambiguously, even when
// T and E are the same type.
template <typename E>
struct Err {
  E error;
};

template <typename E>
Err<std::decay_t<E>> make_err(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  E& error() & { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Result of an operation that produces nothing but may fail.
template <typename E>
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <typename F>
  Status(Err<F> err) : error_(std::move(err.error)), failed_(true) {}

  static Status success() { return Status(); }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }
  const E& error() const& { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace tavrin

// The check after every fallible call, as one line. `expr` is evaluated once;
// when it failed, its error is returned from the enclosing function, whose
// Result or Status must take that error type.

#define TAVRIN_CONCAT_IMPL(a, b) a##b
#define TAVRIN_CONCAT(a, b) TAVRIN_CONCAT_IMPL(a, b)

// For a Status, or a Result whose value is not needed.
#define TAVRIN_RETURN_IF_ERROR(expr)                                 \
  do {                                                               \
    if (auto tavrin_checked_ = (expr); !tavrin_checked_) {           \
      return ::tavrin::make_err(std::move(tavrin_checked_).error()); \
    }                                                                \
  } while (false)

// For a Result: moves its value into `lhs`, a declaration (`auto column`) or
// a variable already declared; not a structured binding, whose comma would
// split the macro's arguments.
#define TAVRIN_ASSIGN_OR_RETURN(lhs, expr) \
  TAVRIN_ASSIGN_OR_RETURN_IMPL(TAVRIN_CONCAT(tavrin_result_, __COUNTER__), lhs, expr)

#define TAVRIN_ASSIGN_OR_RETURN_IMPL(result, lhs, expr)              \
  auto result = (expr);                                              \
  if (!result) return ::tavrin::make_err(std::move(result).error()); \
  lhs = std::move(result).value()
