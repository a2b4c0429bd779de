// The JSON reader against Python's json.loads, run in an embedded
// interpreter: on valid UTF-8 text, both accept or both refuse, and what they
// accept they read as the same value.
//
// The reader's documented rules are applied to json.loads' side first:
// integers are read by the reader's rule ("-0" and integers outside both
// 64-bit ranges become doubles), and the documents the reader documents it
// refuses are not compared: those holding NaN, Infinity, a number too large
// for a double or a lone surrogate escape (anywhere, even in a value a
// repeated key replaces), and those nested past 127 levels.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json_reader.h"
#include "fuzz_input.h"

using namespace tavrin;
using fuzz::require;

namespace {

constexpr const char* kPythonSide = R"(
import json, math, re, sys

# Integer texts of any length are read here, whatever the interpreter's limit.
sys.set_int_max_str_digits(0)

class Unreadable(Exception):
    """The document holds a value the reader documents it does not read."""

SURROGATE = re.compile("[\ud800-\udfff]")

def finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise Unreadable
    return value

def as_the_reader_reads_it(text):
    value = int(text)
    if text == "-0" or not -(2**63) <= value < 2**64:
        return finite(text)
    return value

def constant(name):
    raise Unreadable

def readable(value):
    if isinstance(value, str):
        return SURROGATE.search(value) is None
    if isinstance(value, list):
        return all(map(readable, value))
    if isinstance(value, dict):
        return all(readable(k) and readable(v) for k, v in value.items())
    return True

# Every pair, also those a repeated key replaces: the reader refuses a
# document for what it holds, whether or not a later value replaces it.
def pairs(items):
    if not all(readable(k) and readable(v) for k, v in items):
        raise Unreadable
    return dict(items)

# (True, value), or (False, None) for a document the reader documents it does
# not read; json.loads' errors are raised.
def loads(text):
    try:
        value = json.loads(text, parse_int=as_the_reader_reads_it, parse_float=finite,
                           parse_constant=constant, object_pairs_hook=pairs)
        return (True, value) if readable(value) else (False, None)
    except (Unreadable, RecursionError):
        # Too deep for the check: far past the reader's nesting limit.
        return (False, None)
)";

// json.loads with the reader's integer rule, from an interpreter started on
// first use and kept for the whole run.
PyObject* python_loads() {
  static PyObject* const loads = [] {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // libFuzzer keeps its own handlers for SIGINT and the other signals.
    config.install_signal_handlers = 0;
    // The interpreter finds its standard library from where its executable is.
    PyStatus status =
        PyConfig_SetBytesString(&config, &config.program_name, VELMORA_PYTHON_EXECUTABLE);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    require(!PyStatus_Exception(status), "the embedded interpreter starts",
            status.err_msg ? status.err_msg : "");
    PyObject* globals = PyDict_New();
    PyObject* ran = PyRun_String(kPythonSide, Py_file_input, globals, globals);
    if (ran == nullptr) PyErr_Print();
    require(ran != nullptr, "the Python side of the comparison loads");
    Py_DECREF(ran);
    return PyDict_GetItemString(globals, "loads");  // kept alive by `globals`, never freed
  }();
  return loads;
}

std::string_view utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text, &size);
  return {bytes, static_cast<size_t>(size)};
}

// Whether json.loads' object and the reader's value are the same JSON value:
// ints by their value, floats by their bits, dicts by their key sets.
bool same(PyObject* object, const Value& value) {
  if (object == Py_None) return value.kind() == Value::Kind::Null;
  if (PyBool_Check(object)) {
    return value.kind() == Value::Kind::Bool && value.as_bool() == (object == Py_True);
  }
  if (PyLong_Check(object)) {
    if (value.kind() != Value::Kind::Number || value.is_float()) return false;
    int overflow = 0;
    const long long as_signed = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow > 0) {
      return value.number_kind() == Value::NumberKind::PosInt &&
             PyLong_AsUnsignedLongLong(object) == value.as_pos_int();
    }
    if (as_signed >= 0) {
      return value.number_kind() == Value::NumberKind::PosInt &&
             static_cast<uint64_t>(as_signed) == value.as_pos_int();
    }
    return value.number_kind() == Value::NumberKind::NegInt && as_signed == value.as_neg_int();
  }
  if (PyFloat_Check(object)) {
    return value.is_float() && std::bit_cast<uint64_t>(PyFloat_AsDouble(object)) ==
                                   std::bit_cast<uint64_t>(value.as_f64());
  }
  if (PyUnicode_Check(object)) {
    return value.kind() == Value::Kind::String && utf8_of(object) == value.as_string();
  }
  if (PyList_Check(object)) {
    if (value.kind() != Value::Kind::List) return false;
    const auto items = value.items();
    if (static_cast<size_t>(PyList_Size(object)) != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!same(PyList_GetItem(object, static_cast<Py_ssize_t>(i)), items[i])) return false;
    }
    return true;
  }
  if (PyDict_Check(object)) {
    if (value.kind() != Value::Kind::Object) return false;
    const Object& dict = value.as_object();
    if (static_cast<size_t>(PyDict_Size(object)) != dict.size()) return false;
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* member;
    while (PyDict_Next(object, &pos, &key, &member)) {
      const Value* counterpart = dict.get_str(utf8_of(key));
      if (counterpart == nullptr || !same(member, *counterpart)) return false;
    }
    return true;
  }
  require(false, "json.loads returns only JSON's kinds");
  return false;
}

}  // namespace

// The interpreter keeps memory that LeakSanitizer cannot see it reach (its
// allocator's arenas, objects cached for reuse): leaks allocated inside
// libpython are not the reader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PyObject* loads = python_loads();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The reader is handed text from Python str objects: valid UTF-8 only.
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
  if (text == nullptr) {
    PyErr_Clear();
    return 0;
  }
  PyObject* loaded = PyObject_CallOneArg(loads, text);
  Py_DECREF(text);
  auto read = parse_json_document(bytes);

  if (loaded == nullptr) {
    // json.loads refuses with a ValueError (JSONDecodeError), or a
    // RecursionError deep past the reader's own limit.
    require(
        PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_RecursionError),
        "json.loads refuses text with a ValueError");
    PyErr_Clear();
    require(!read.ok(), "the reader refuses what json.loads refuses");
    return 0;
  }
  if (PyTuple_GetItem(loaded, 0) == Py_True) {
    PyObject* value = PyTuple_GetItem(loaded, 1);
    if (read.ok()) {
      require(same(value, read.value().root()), "the reader reads what json.loads reads");
    } else {
      require(read.error().code == JsonErrorCode::RecursionLimitExceeded,
              "the reader accepts what json.loads accepts, nested up to its limit",
              read.error().message());
    }
  }
  Py_DECREF(loaded);
  return 0;
}
