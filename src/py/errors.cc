/*
 * Creates the module's MaxDepthError type and turns engine diff errors and escaped C++ exceptions
 * into Python exceptions. map_diff_error chooses the exception by which alternative the error
 * variant holds. set_error_from_current_exception must run inside a catch block, because it
 * rethrows the exception being handled.
 */
#include "py/errors.h"

#include <string>
#include <type_traits>

namespace velmora {
namespace {

constexpr const char kMaxDepthErrorDoc[] =
    "Raised when diffing two values would need to recurse past the configured `max_depth` "
    "(the same guard `tavrin_core` enforces natively, surfaced here as a catchable Python "
    "exception instead of a native crash). A `ValueError` subclass, so callers that only catch "
    "`ValueError` still catch this.";

}  // namespace

PyObject* new_max_depth_error() {
  return PyErr_NewExceptionWithDoc("velmora.MaxDepthError", kMaxDepthErrorDoc, PyExc_ValueError,
                                   nullptr);
}

void map_diff_error(const tavrin::Error& error, PyObject* max_depth_error) {
  std::visit(
      [max_depth_error](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Every alternative other than MaxDepthExceeded takes the else branch as the datetime UTC
        // overflow and is raised as a plain ValueError; a new alternative added to tavrin::Error
        // would land there too.
        if constexpr (std::is_same_v<E, tavrin::MaxDepthExceeded>) {
          const std::string message =
              "diffing at " + e.path + " would exceed the configured maximum recursion depth (" +
              std::to_string(e.max_depth) +
              "), counting both the traversal needed to reach it and the nesting of any value "
              "recorded there";
          PyErr_SetString(max_depth_error, message.c_str());
        } else {
          const std::string message =
              "comparing the datetimes at " + e.path +
              " needs both normalized to UTC, and the result falls outside the year range a "
              "datetime can hold (1 through 9999)";
          PyErr_SetString(PyExc_ValueError, message.c_str());
        }
      },
      error);
}

void set_error_from_current_exception() {
  try {
    // Rethrowing the active exception lets the ordered catch clauses sort it, most specific first;
    // with no exception active, `throw;` calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    // Internal invariant failures, and anything else that escaped: an
    // exception carrying the message, never a process exit.
    PyErr_SetString(PyExc_SystemError, failure.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "velmora: unknown internal failure");
  }
}

}  // namespace velmora
