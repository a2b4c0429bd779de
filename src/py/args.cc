/*
 * Binds the positional and keyword arguments of a Python call to a parameter list and converts
 * them, raising TypeError or ValueError in the interpreter's wording. bind_arguments runs first:
 * it fills the bound slots with borrowed references, or nullptr for an argument not given. The
 * slots are then passed to the converters (str_argument, bool_argument, u64_argument,
 * diff_settings). On failure each converter returns nullopt with a Python exception set, and a
 * note naming the parameter is added to it. No references are created or released for the bound
 * arguments.
 */
#include "py/args.h"

#include <string>
#include <vector>

#include "core/error.h"

namespace velmora {
namespace {

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's list of names.
std::string join_names(const std::vector<const char*>& names) {
  if (names.size() == 1) return quoted(names[0]);
  std::string text;
  for (size_t i = 0; i + 2 < names.size(); ++i) text += quoted(names[i]) + ", ";
  text += quoted(names[names.size() - 2]);
  text += names.size() > 2 ? ", and " : " and ";
  text += quoted(names.back());
  return text;
}

void set_missing_error(const char* function, const char* kind,
                       const std::vector<const char*>& names) {
  // One missing x gives "f() missing 1 required positional argument: 'x'".
  PyErr_Format(PyExc_TypeError, "%s() missing %d required %s argument%s: %s", function,
               static_cast<int>(names.size()), kind, names.size() == 1 ? "" : "s",
               join_names(names).c_str());
}

// Only positional parameters count. With 1 required of 3 and 4 given, the message is "f() takes
// from 1 to 3 positional arguments but 4 were given". If 1 keyword-only argument was also given,
// it becomes "but 4 positional arguments (and 1 keyword-only argument) were given".
void set_too_many_positional_error(const char* function, std::span<const Parameter> parameters,
                                   Py_ssize_t given, Py_ssize_t keyword_only_given) {
  Py_ssize_t positional = 0;
  Py_ssize_t required = 0;
  for (const Parameter& parameter : parameters) {
    if (parameter.keyword_only) continue;
    ++positional;
    if (parameter.required) ++required;
  }
  std::string signature;
  bool plural;
  if (required != positional) {
    signature = "from " + std::to_string(required) + " to " + std::to_string(positional);
    plural = true;
  } else {
    signature = std::to_string(positional);
    plural = positional != 1;
  }
  std::string keyword_only;
  if (keyword_only_given != 0) {
    keyword_only = " positional argument" + std::string(given != 1 ? "s" : "") + " (and " +
                   std::to_string(keyword_only_given) + " keyword-only argument" +
                   (keyword_only_given != 1 ? "s" : "") + ")";
  }
  PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd%s %s given",
               function, signature.c_str(), plural ? "s" : "", given, keyword_only.c_str(),
               given == 1 && keyword_only_given == 0 ? "was" : "were");
}

}  // namespace

bool bind_arguments(const char* function, std::span<const Parameter> parameters, PyObject* args,
                    PyObject* kwargs, std::span<PyObject*> bound) {
  // bound has one slot per parameter, in parameter order, and the first positional_slots
  // parameters are taken as the positional ones. The references come from PyTuple_GetItem and
  // PyDict_Next, so they are borrowed.
  for (PyObject*& slot : bound) slot = nullptr;
  const Py_ssize_t given = PyTuple_Size(args);
  // A negative size means args is not a tuple, and the interpreter's exception is already set.
  if (given < 0) return false;
  Py_ssize_t positional_slots = 0;
  for (const Parameter& parameter : parameters) positional_slots += !parameter.keyword_only;
  // Surplus positional arguments stay unbound here and are reported after the keywords.
  for (Py_ssize_t i = 0; i < given && i < positional_slots; ++i) {
    bound[static_cast<size_t>(i)] = PyTuple_GetItem(args, i);
  }

  // Keywords first, as the interpreter does: an unknown or repeated keyword is
  // reported before a surplus of positional arguments.
  if (kwargs != nullptr) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", function);
        return false;
      }
      size_t index = parameters.size();
      for (size_t i = 0; i < parameters.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, parameters[i].name) == 0) index = i;
      }
      if (index == parameters.size()) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                     key);
        return false;
      }
      // A keyword naming a parameter already filled by position, or twice, fails here.
      if (bound[index] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function,
                     key);
        return false;
      }
      bound[index] = value;
    }
  }

  if (given > positional_slots) {
    Py_ssize_t keyword_only_given = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
      // Keyword-only arguments that were bound are counted only for the wording of the message.
      keyword_only_given += parameters[i].keyword_only && bound[i] != nullptr;
    }
    set_too_many_positional_error(function, parameters, given, keyword_only_given);
    return false;
  }

  // Missing positional parameters are reported before missing keyword-only ones, each kind in one
  // message that lists every missing name.
  for (bool keyword_only : {false, true}) {
    std::vector<const char*> missing;
    for (size_t i = 0; i < parameters.size(); ++i) {
      const Parameter& parameter = parameters[i];
      if (parameter.keyword_only == keyword_only && parameter.required && bound[i] == nullptr) {
        missing.push_back(parameter.name);
      }
    }
    if (!missing.empty()) {
      set_missing_error(function, keyword_only ? "keyword-only" : "positional", missing);
      return false;
    }
  }
  return true;
}

void add_processing_note(const char* parameter) {
  PyObject* type;
  PyObject* value;
  PyObject* traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing makes value an exception instance, so add_note can be called on it.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    PyRef note = PyRef::steal(PyUnicode_FromFormat("while processing '%s'", parameter));
    PyRef result;
    if (note) result = PyRef::steal(PyObject_CallMethod(value, "add_note", "O", note.get()));
    // A failure to attach the note must not replace the error being raised.
    if (!result) PyErr_Clear();
  }
  // Handing back the fetched triple keeps the original exception set for the caller.
  PyErr_Restore(type, value, traceback);
}

void set_not_instance_error(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return;
  }
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
  // If the type name can't be read, the exception from PyType_GetName stays set in place of the
  // TypeError.
  if (!name) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
}

std::optional<std::string_view> str_argument(PyObject* object, const char* parameter) {
  if (!PyUnicode_Check(object)) {
    set_not_instance_error(object, "str");
    add_processing_note(parameter);
    return std::nullopt;
  }
  Py_ssize_t length = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &length);
  // The view borrows the str's cached UTF-8 buffer and stays valid only while object is alive.
  if (text == nullptr) return std::nullopt;  // a lone surrogate: the interpreter's error
  return std::string_view(text, static_cast<size_t>(length));
}

namespace {

// numpy.bool_ (named "bool" from numpy 2 on) without importing numpy.
bool is_numpy_bool(PyObject* object) {
  // The match uses the type's __module__ and name, and any lookup failure is cleared and treated
  // as "not a numpy bool".
  PyTypeObject* type = Py_TYPE(object);
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type),
                                                     "__module__"));
  if (!module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  if (PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
  PyRef name = PyRef::steal(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0 ||
         PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0;
}

}  // namespace

std::optional<bool> bool_argument(PyObject* object, const char* parameter) {
  // Only exact bools and numpy bools are accepted: 1 or None raise the not-an-instance TypeError.
  if (PyBool_Check(object)) return object == Py_True;
  if (is_numpy_bool(object)) {
    const int truth = PyObject_IsTrue(object);
    if (truth >= 0) return truth == 1;
  } else {
    set_not_instance_error(object, "bool");
  }
  add_processing_note(parameter);
  return std::nullopt;
}

// PyNumber_Index accepts int and __index__ types and rejects float. Negative values or values
// above 2**64 - 1 raise OverflowError. Since 2**64 - 1 also comes back as -1, PyErr_Occurred tells
// the two apart.
std::optional<uint64_t> u64_argument(PyObject* object, const char* parameter) {
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (index) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      return static_cast<uint64_t>(value);
    }
  }
  add_processing_note(parameter);
  return std::nullopt;
}

// nullptr means the argument was not given, and None is allowed only for max_depth. The ceiling is
// checked after defaults and the arguments are applied, so a max_depth of the ceiling plus one
// raises ValueError.
std::optional<DiffSettings> diff_settings(PyObject* ignore_order, PyObject* max_depth) {
  DiffSettings settings{false, tavrin::DEFAULT_MAX_DEPTH};
  if (ignore_order != nullptr) {
    const auto flag = bool_argument(ignore_order, "ignore_order");
    if (!flag) return std::nullopt;
    settings.ignore_order = *flag;
  }
  if (max_depth != nullptr && max_depth != Py_None) {
    const auto depth = u64_argument(max_depth, "max_depth");
    if (!depth) return std::nullopt;
    settings.max_depth = *depth;
  }
  if (settings.max_depth > tavrin::MAX_DEPTH_CEILING) {
    const std::string ceiling = std::to_string(tavrin::MAX_DEPTH_CEILING);
    const std::string message =
        "max_depth " + std::to_string(settings.max_depth) + " exceeds velmora's ceiling of " +
        ceiling +
        "; diffing values nested that deep cannot be done without risking a native stack "
        "overflow that would crash the interpreter, so it is refused up front. Reduce max_depth "
        "to at most " + ceiling + ".";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
  }
  return settings;
}

}  // namespace velmora
