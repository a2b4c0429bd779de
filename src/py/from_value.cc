/*
 * Converts a tavrin Value tree into new Python objects without recursion, using an explicit stack
 * of RenderFrame records, one per open container. run passes each value to convert: a scalar or
 * empty container finishes at once, while a non-empty container pushes a frame and names its first
 * child as the next value. Each finished object is stored in the top frame. A frame whose children
 * are all stored is closed, and its container becomes the finished object for the frame below. The
 * datetime module is loaded only when a date, time or timedelta value is met, and once per
 * Renderer.
 */
#include "py/from_value.h"

#include <optional>
#include <vector>

#include "core/invariant.h"
#include "py/args.h"
#include "py/datetime_api.h"

namespace velmora {
namespace {

using tavrin::Value;

// An open container: a sequence collecting its finished items, or a dict
// whose entries are stored as their values finish.
struct RenderFrame {
  // Selects how store places each child: by index into a list or tuple, under its entry's key in a
  // dict, otherwise into members.
  Value::Kind kind;
  const Value* items = nullptr;                 // sequences and sets
  const tavrin::ObjectEntry* entries = nullptr;  // dicts
  size_t count = 0;
  // Also the list or tuple slot to fill and the dict entry whose key is used, so it always equals
  // the number of children already stored.
  size_t next = 0;  // the child being converted
  // A list or tuple is created with `count` empty slots that store fills by index, so it is
  // incomplete until the frame is closed.
  PyRef container;  // list, tuple or dict, created with its final size
  std::vector<PyRef> members;  // sets and frozensets, added when complete
};

class Renderer {
 public:
  PyRef run(const Value& root);

 private:
  // A scalar's object, or null with `opened` set when a container was pushed
  // (its first child is then the next to convert) or with an exception set.
  PyRef convert(const Value& value, const Value*& next_child);
  PyRef scalar(const Value& value);
  PyRef tzinfo(const std::optional<int32_t>& offset);
  const DatetimeApi* datetime_api() { return DatetimeApi::load_into(datetime_); }
  // Stores a finished child in the top frame; false with an exception set.
  bool store(PyRef child);
  PyRef close_top();
  // Reads `frame.next`, so it is valid only while next < count.
  const Value* child_at(const RenderFrame& frame) const {
    return frame.kind == Value::Kind::Object ? &frame.entries[frame.next].value
                                             : &frame.items[frame.next];
  }

  std::vector<RenderFrame> frames_;
  std::optional<DatetimeApi> datetime_;
};

PyRef Renderer::tzinfo(const std::optional<int32_t>& offset) {
  // Dereferences `datetime_` directly, so it relies on datetime_api() having succeeded first, as
  // scalar ensures. An offset of 3600, for example, becomes timezone(timedelta(0, 3600)), one hour
  // east of UTC; zero reuses the shared UTC object.
  const DatetimeApi& api = *datetime_;
  if (!offset) return PyRef::borrow(Py_None);
  if (*offset == 0) return PyRef::borrow(api.utc.get());
  PyRef delta = PyRef::steal(PyObject_CallFunction(api.timedelta_type.get(), "iL", 0,
                                                   static_cast<long long>(*offset)));
  if (!delta) return PyRef();
  return PyRef::steal(
      PyObject_CallFunctionObjArgs(api.timezone_type.get(), delta.get(), nullptr));
}

PyRef Renderer::scalar(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return PyRef::borrow(Py_None);
    case Value::Kind::Bool: return PyRef::steal(PyBool_FromLong(value.as_bool()));
    case Value::Kind::Number:
      switch (value.number_kind()) {
        case Value::NumberKind::PosInt:
          return PyRef::steal(PyLong_FromUnsignedLongLong(value.as_pos_int()));
        case Value::NumberKind::NegInt:
          return PyRef::steal(PyLong_FromLongLong(value.as_neg_int()));
        case Value::NumberKind::Float: return PyRef::steal(PyFloat_FromDouble(value.as_f64()));
      }
      // A number kind not listed falls through to the invariant failure at the end.
      break;
    case Value::Kind::String: {
      const std::string_view text = value.as_string();
      return PyRef::steal(
          PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    }
    default: break;
  }
  // Only dates, times and timedeltas get past the first switch, so the datetime import happens
  // only for them.
  const DatetimeApi* api = datetime_api();
  if (api == nullptr) return PyRef();
  switch (value.kind()) {
    case Value::Kind::DateTime: {
      const tavrin::DateTime dt = value.as_datetime();
      PyRef tz = tzinfo(dt.offset);
      if (!tz) return PyRef();
      return PyRef::steal(PyObject_CallFunction(
          api->datetime_type.get(), "iiiiiikO", int{dt.year}, int{dt.month}, int{dt.day},
          int{dt.hour}, int{dt.minute}, int{dt.second},
          static_cast<unsigned long>(dt.microsecond), tz.get()));
    }
    case Value::Kind::Date: {
      const tavrin::Date date = value.as_date();
      PyRef made = PyRef::steal(PyObject_CallFunction(api->date_type.get(), "iii",
                                                      int{date.year}, int{date.month},
                                                      int{date.day}));
      // A successful call is still checked to be a date instance (subclasses pass) before it is
      // returned.
      if (made && !PyObject_TypeCheck(made.get(),
                                      reinterpret_cast<PyTypeObject*>(api->date_type.get()))) {
        set_not_instance_error(made.get(), "date");
        return PyRef();
      }
      return made;
    }
    case Value::Kind::Time: {
      const tavrin::Time time = value.as_time();
      PyRef tz = tzinfo(time.offset);
      if (!tz) return PyRef();
      return PyRef::steal(PyObject_CallFunction(
          api->time_type.get(), "iiikO", int{time.hour}, int{time.minute}, int{time.second},
          static_cast<unsigned long>(time.microsecond), tz.get()));
    }
    case Value::Kind::TimeDelta: {
      const tavrin::TimeDelta delta = value.as_timedelta();
      // Floor division: the seconds part stays within 0 to 86,399.
      long long days = delta.seconds / 86400;
      long long seconds = delta.seconds % 86400;
      if (seconds < 0) {
        seconds += 86400;
        --days;
      }
      return PyRef::steal(PyObject_CallFunction(api->timedelta_type.get(), "LLk", days, seconds,
                                                static_cast<unsigned long>(delta.microseconds)));
    }
    default: break;
  }
  // Containers never reach scalar, because convert handles them first.
  tavrin::invariant_failed("value_to_pyobject met a container where it expected a scalar");
}

PyRef Renderer::convert(const Value& value, const Value*& next_child) {
  if (!value.is_container()) return scalar(value);
  RenderFrame frame;
  frame.kind = value.kind();
  if (value.kind() == Value::Kind::Object) {
    const auto entries = value.as_object().entries();
    frame.entries = entries.data();
    frame.count = entries.size();
    frame.container = PyRef::steal(PyDict_New());
  } else {
    const auto items = value.items();
    frame.items = items.data();
    frame.count = items.size();
    const auto size = static_cast<Py_ssize_t>(frame.count);
    switch (value.kind()) {
      case Value::Kind::List: frame.container = PyRef::steal(PyList_New(size)); break;
      case Value::Kind::Tuple: frame.container = PyRef::steal(PyTuple_New(size)); break;
      // Sets and frozensets start empty; their children gather in members and are added in
      // close_top.
      case Value::Kind::Set: frame.container = PyRef::steal(PySet_New(nullptr)); break;
      default: frame.container = PyRef::steal(PyFrozenSet_New(nullptr)); break;
    }
  }
  if (!frame.container) return PyRef();
  // An empty container is finished at once and never pushed, so every frame on the stack has at
  // least one child and child_at is valid for it.
  if (frame.count == 0) return std::move(frame.container);
  if (value.is_set()) frame.members.reserve(frame.count);
  // `next_child` points into the value's own storage, which stays valid while the root value
  // lives.
  next_child = child_at(frame);
  frames_.push_back(std::move(frame));
  return PyRef();
}

bool Renderer::store(PyRef child) {
  RenderFrame& frame = frames_.back();
  const auto index = static_cast<Py_ssize_t>(frame.next);
  switch (frame.kind) {
    // PyList_SetItem and PyTuple_SetItem steal the reference, hence release().
    case Value::Kind::List: PyList_SetItem(frame.container.get(), index, child.release()); break;
    case Value::Kind::Tuple: PyTuple_SetItem(frame.container.get(), index, child.release()); break;
    case Value::Kind::Object: {
      const tavrin::ObjectKey& key = frame.entries[frame.next].key;
      PyRef key_object;
      if (key.is_str()) {
        const std::string_view text = key.str_view();
        key_object = PyRef::steal(
            PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
      } else {
        // Keys are scalars or tuples of scalars: a shallow conversion.
        key_object = value_to_pyobject(key.other_value());
      }
      if (!key_object) return false;
      // PyDict_SetItem does not steal; `child` drops its own reference on return, leaving the
      // dict's.
      if (PyDict_SetItem(frame.container.get(), key_object.get(), child.get()) < 0) return false;
      break;
    }
    default: frame.members.push_back(std::move(child)); break;
  }
  ++frame.next;
  return true;
}

PyRef Renderer::close_top() {
  RenderFrame frame = std::move(frames_.back());
  frames_.pop_back();
  for (const PyRef& member : frame.members) {
    // If an add fails, for example on an unhashable member, the frame and its partial set are
    // released as they go out of scope.
    if (PySet_Add(frame.container.get(), member.get()) < 0) return PyRef();
  }
  return std::move(frame.container);
}

PyRef Renderer::run(const Value& root) {
  const Value* pending = &root;
  for (;;) {
    const Value* next_child = nullptr;
    PyRef finished = convert(*pending, next_child);
    if (next_child != nullptr) {
      pending = next_child;
      continue;
    }
    if (!finished) return PyRef();
    for (;;) {
      // The stack is empty here only once the root itself has finished, so `finished` is the final
      // result.
      if (frames_.empty()) return finished;
      if (!store(std::move(finished))) return PyRef();
      RenderFrame& top = frames_.back();
      if (top.next < top.count) {
        pending = child_at(top);
        break;
      }
      finished = close_top();
      if (!finished) return PyRef();
    }
  }
}

}  // namespace

// A fresh Renderer per call means nested calls, such as those for dict keys, hold their own stack
// and datetime cache.
PyRef value_to_pyobject(const Value& value) { return Renderer().run(value); }

}  // namespace velmora
