/*
 * Builds the heap type Velmora, whose construction does all the work: it binds the arguments,
 * converts both Python trees with to_value, diffs them into a report value and stores it in a
 * fresh instance together with two rendering flags. repr and to_json both serialize the stored
 * report through report_text, to_dict rebuilds Python objects from it, and truth tests whether the
 * report holds anything. The report is built in place with placement new and destroyed explicitly
 * in dealloc, so those two must stay paired.
 */
#include "py/velmora_type.h"

#include <new>
#include <optional>
#include <string>

#include "core/diff/diff.h"
#include "py/args.h"
#include "py/errors.h"
#include "py/from_value.h"
#include "py/guard.h"
#include "py/module_state.h"
#include "py/to_value.h"

namespace velmora {
namespace {

// An instance: the finished report, immutable once made.
struct VelmoraObject {
  // Must stay first, so that as_velmora can reinterpret any instance pointer as this struct.
  PyObject_HEAD
  tavrin::Value report;  // always a dict value
  // Writing the report's text recurses once per level: a deep report is
  // written on the worker, and so is a large one, without the lock.
  bool render_deep;
  bool render_large;
};

// The order here fixes the indices of bound in velmora_new: 0 is t1, 1 is t2, 2 is ignore_order, 3
// is max_depth.
constexpr Parameter kParameters[] = {
    {"t1", true, false},
    {"t2", true, false},
    {"ignore_order", false, false},
    {"max_depth", false, false},
};

VelmoraObject* as_velmora(PyObject* self) { return reinterpret_cast<VelmoraObject*>(self); }

PyObject* velmora_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // One slot per entry of kParameters.
    PyObject* bound[4];
    if (!bind_arguments("Velmora.__new__", kParameters, args, kwargs, bound)) return nullptr;
    // An empty result means ignore_order or max_depth was rejected, and construction stops before
    // any conversion.
    const auto settings = diff_settings(bound[2], bound[3]);
    if (!settings) return nullptr;
    // Taken from the module state of this type, so each loaded module raises its own MaxDepthError
    // class.
    PyObject* max_depth_error = state_of_type(type).max_depth_error;
    auto t1 = to_value(bound[0], settings->max_depth, max_depth_error);
    if (!t1) return nullptr;
    // t2 is converted only once t1 has succeeded, so a failing t1 never costs a walk of t2.
    auto t2 = to_value(bound[1], settings->max_depth, max_depth_error);
    if (!t2) return nullptr;
    // Split comparisons run a helper on an ordinary stack: only for trees as
    // shallow as JSON documents.
    const bool shallow = t1->nesting() <= 127 && t2->nesting() <= 127;
    // The shallow flag is the only derived field: nestings of 127 and 127 give true, while 128 in
    // either tree gives false.
    const tavrin::DiffOptions options{settings->ignore_order, settings->max_depth, shallow};
    std::optional<tavrin::Value> report =
        diff_to_value(std::move(*t1), std::move(*t2), options, max_depth_error);
    if (!report) return nullptr;
    // Both flags are computed once here, so that each later rendering can choose its placement
    // without walking the report again.
    const bool render_deep = tavrin::deeper_than(*report, kInlineDepth);
    const bool render_large = is_large(*report);

    // A heap type's allocator is looked up through its slot rather than read from the type
    // object's fields.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    // If allocation fails, report is still held in the optional and is destroyed on return.
    if (self == nullptr) return nullptr;
    // tp_alloc gives raw memory, so the Value must be constructed in place; velmora_dealloc calls
    // the matching destructor.
    new (&as_velmora(self)->report) tavrin::Value(std::move(*report));
    as_velmora(self)->render_deep = render_deep;
    as_velmora(self)->render_large = render_large;
    return self;
  });
}

void velmora_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as_velmora(self)->report.~Value();
  // The free slot is read before the type reference is dropped, since type must stay alive while
  // it is used.
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  // Instances of a heap type hold a reference to it, released only after the memory is freed.
  Py_DECREF(type);
}

// The serialized report is wrapped in prefix and suffix: a report text of {} becomes Velmora({})
// for repr and stays {} for to_json.
PyObject* report_text(PyObject* self, const char* prefix, const char* suffix) {
  return guarded([&]() -> PyObject* {
    const VelmoraObject& object = *as_velmora(self);
    std::optional<std::string> text =
        serialize_value(object.report, placement(object.render_deep, object.render_large));
    if (!text) return nullptr;
    text->insert(0, prefix);
    text->append(suffix);
    return PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
  });
}

PyObject* velmora_to_json(PyObject* self, PyObject* /*unused*/) {
  return report_text(self, "", "");
}

PyObject* velmora_repr(PyObject* self) { return report_text(self, "Velmora(", ")"); }

PyObject* velmora_to_dict(PyObject* self, PyObject* /*unused*/) {
  // release hands the new reference to the caller.
  return guarded([&]() -> PyObject* { return value_to_pyobject(as_velmora(self)->report).release(); });
}

int velmora_bool(PyObject* self) {
  const tavrin::Value& report = as_velmora(self)->report;
  // A report that is an object with no entries found no differences and tests false; anything else
  // tests true.
  return report.kind() != tavrin::Value::Kind::Object || !report.as_object().empty();
}

// The all-null entry ends the table.
PyMethodDef velmora_methods[] = {
    {"to_json", velmora_to_json, METH_NOARGS,
     "to_json($self)\n--\n\n"
     "The report as compact JSON text: no whitespace, keys in the byte order of\n"
     "their UTF-8 text, shortest round-trip floats, datetimes as ISO 8601\n"
     "strings, tuples and sets as arrays. The same text for the same inputs,\n"
     "byte for byte; the same text diff_json gives for the same documents."},
    {"to_dict", velmora_to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\n"
     "The report as a new dict: categories (\"values_changed\", \"type_changes\",\n"
     "\"dictionary_item_added\", ...) mapping paths such as \"root['a'][0]\" to\n"
     "their findings. Values keep their Python types: tuples stay tuples, sets\n"
     "sets, datetimes datetimes (changed datetimes in UTC)."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot velmora_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(velmora_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(velmora_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(velmora_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(velmora_bool)},
    {Py_tp_methods, velmora_methods},
    {Py_tp_doc,
     const_cast<char*>(
         "Velmora(t1, t2, ignore_order=False, max_depth=None)\n"
         "--\n"
         "\n"
         "Diffs two Python object trees and holds the report.\n"
         "\n"
         "t1 and t2 may nest None, bool, int, float, str, dict, list, tuple, set,\n"
         "frozenset and the datetime types datetime, date, time and timedelta.\n"
         "Construction does all the work; the instance is immutable. It is true\n"
         "when any difference was found. to_dict() and to_json() render the report:\n"
         "a mapping from category (\"values_changed\", \"type_changes\",\n"
         "\"dictionary_item_added\", \"dictionary_item_removed\",\n"
         "\"iterable_item_added\", \"iterable_item_removed\", \"set_item_added\",\n"
         "\"set_item_removed\") to findings keyed by path, such as \"root['a'][0]\".\n"
         "\n"
         "With ignore_order, lists and tuples compare as collections of contents:\n"
         "order and repetitions do not count, and close removed and added items\n"
         "are paired and compared in depth.\n"
         "\n"
         "max_depth (default 512, at most MAX_DEPTH_CEILING) bounds the nesting\n"
         "compared; MaxDepthError is raised past it. Deep or large comparisons run\n"
         "on a worker thread with the interpreter lock released.\n"
         "\n"
         "Raises TypeError for an unsupported type, ValueError for values the\n"
         "report cannot hold (NaN, integers beyond 64 bits, lone surrogates) and\n"
         "for a max_depth above the ceiling.")},
    {0, nullptr},
};

PyType_Spec velmora_spec = {
    "velmora.Velmora",
    sizeof(VelmoraObject),
    0,
    Py_TPFLAGS_DEFAULT,
    velmora_slots,
};

}  // namespace

// Binding the type to module is what lets state_of_type reach the module state from the type in
// velmora_new.
PyObject* new_velmora_type(PyObject* module) {
  return PyType_FromModuleAndSpec(module, &velmora_spec, nullptr);
}

}  // namespace velmora
