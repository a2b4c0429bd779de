// Argument binding for the module's functions, with the interpreter's own
// wording for functions written in Python, and the typed conversions whose
// failures carry the note "while processing '<parameter>'".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "py/pyref.h"

namespace velmora {

struct Parameter {
  const char* name;
  bool required;
  bool keyword_only;
};

// Binds a call's positional and keyword arguments to `parameters`. On success
// `bound[i]` is a borrowed reference to the value of parameter i, or null when
// it was omitted. On failure a TypeError is set and false is returned.
bool bind_arguments(const char* function, std::span<const Parameter> parameters, PyObject* args,
                    PyObject* kwargs, std::span<PyObject*> bound);

// Adds the note "while processing '<parameter>'" to the exception being raised.
void add_processing_note(const char* parameter);

// Sets TypeError "'<type>' object is not an instance of '<expected>'" (for None:
// "'None' is not an instance of '<expected>'").
void set_not_instance_error(PyObject* object, const char* expected);

// A str argument as UTF-8 (borrowed from the object, valid while it lives).
std::optional<std::string_view> str_argument(PyObject* object, const char* parameter);

// A bool argument: True, False or a numpy boolean scalar.
std::optional<bool> bool_argument(PyObject* object, const char* parameter);

// A non-negative integer argument that fits 64 bits.
std::optional<uint64_t> u64_argument(PyObject* object, const char* parameter);

// The options of both diff entry points, from their bound (possibly omitted)
// arguments: ignore_order a bool, false when omitted; max_depth the default
// when omitted or None, and refused above the ceiling before any other work.
struct DiffSettings {
  bool ignore_order = false;
  uint64_t max_depth = 0;
};
std::optional<DiffSettings> diff_settings(PyObject* ignore_order, PyObject* max_depth);

}  // namespace velmora
