/*
 * Converts a Python object tree into a tavrin Value without native recursion. run repeatedly calls
 * convert on the current object: a scalar finishes at once, while a container pushes a Frame and
 * yields its first child that needs convert. Finished values collect on values_ or entries_ from
 * the top frame's `first` index until take_child yields another child; when none is left,
 * close_top builds the container, pops its frame, and the value moves up to the next frame.
 * Strings and containers whose children own nothing live in arena_, and dict keys are interned in
 * keys_. Every failure sets a Python exception and ends the run with nullopt.
 */
#include "py/to_value.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/invariant.h"
#include "core/json/object_shapes.h"
#include "core/report/path.h"
#include "py/datetime_api.h"
#include "py/errors.h"

namespace velmora {
namespace {

using tavrin::ObjectEntry;
using tavrin::ObjectKey;
using tavrin::Value;

// Raised by float_value for NaN and the infinities.
constexpr const char kFloatError[] =
    "NaN and infinite floats have no JSON representation and are not supported in this MVP";
// Raised by int_value for any integer outside both the i64 and u64 ranges.
constexpr const char kIntegerError[] =
    "integer is out of range for tavrin's internal value model (must fit in i64 or u64); "
    "arbitrary-precision integers are not supported in this MVP, unlike real Velmora";

// The text of a type for messages: its __name__, or "<unknown type>".
std::string type_name(PyObject* object) {
  // A failure at any step (the attribute lookup, str() or the UTF-8 encoding) is cleared, so
  // building an error message never leaves a second exception pending.
  PyRef name = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
  PyRef text = name ? PyRef::steal(PyObject_Str(name.get())) : PyRef();
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), nullptr) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<unknown type>";
  }
  return utf8;
}

void set_value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
}

// Reads an int attribute into [low, high]; the interpreter's errors propagate.
std::optional<long long> int_attribute(PyObject* object, PyObject* name, long long low,
                                       long long high) {
  // Looking the attribute up can run Python code. A result of -1 is an error only when an
  // exception is pending, because -1 is also a real value.
  PyRef attribute = PyRef::steal(PyObject_GetAttr(object, name));
  if (!attribute) return std::nullopt;
  const long long value = PyLong_AsLongLong(attribute.get());
  if (value == -1 && PyErr_Occurred()) return std::nullopt;
  // The range check keeps later narrowing casts exact; for example, a month of 300 read with the
  // range [0, 255] raises OverflowError.
  if (value < low || value > high) {
    PyErr_SetString(PyExc_OverflowError, "datetime field out of range");
    return std::nullopt;
  }
  return value;
}

// The widest bounds, used for timedelta fields, whose real limits are checked by the callers.
constexpr long long kI64Min = INT64_MIN;
constexpr long long kI64Max = INT64_MAX;

class Converter {
 public:
  // The key arena sits behind a unique_ptr so that its address stays fixed when it is moved into
  // the ConvertedValue; keys_ and the interned strings keep referring to it.
  Converter(uint64_t max_depth, PyObject* max_depth_error)
      : max_depth_(max_depth),
        max_depth_error_(max_depth_error),
        key_storage_(std::make_unique<tavrin::Arena>()),
        keys_(*key_storage_) {}
  // Each occupied slot holds a strong reference; Py_XDECREF skips the empty slots.
  ~Converter() {
    for (CachedKey& cached : key_cache_) Py_XDECREF(cached.object);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::optional<ConvertedValue> run(PyObject* root);

 private:
  enum class Kind : uint8_t { List, Tuple, Set, FrozenSet, Dict };

  // An open container. Its children collect on values_ (sequences and sets)
  // or entries_ (dicts) from `first` on.
  struct Frame {
    Kind kind = Kind::List;
    // True for a set or frozenset, and for every container nested below a set member. Such
    // children may not be a list or a dict.
    bool children_in_set_member = false;
    bool entry_open = false;  // a dict whose last entry awaits its value
    bool str_keys_only = true;  // a dict whose keys so far are all str
    // Set from finished_owns_ when any child's value owns storage; this makes close_top build an
    // owning container instead of an arena one.
    bool owning_child = false;  // a child that owns storage of its own
    PyRef container;
    PyRef iterator;           // sets and frozensets
    Py_ssize_t next = 0;      // list and tuple: next index; dict: PyDict_Next position
    // For a list, take_child also clamps to the list's current size, so a list shrunk by Python
    // code that ran meanwhile is never read past its end.
    Py_ssize_t length = 0;    // list: length when iteration began; tuple, dict: size
    Py_ssize_t taken = 0;     // dict entries taken
    // The index on values_ or entries_ where this frame's children begin; close_top takes
    // everything from here to the end and then truncates back to it.
    size_t first = 0;
    size_t open_entry = 0;  // a dict's entry awaiting its value, in entries_
  };

  // A recently met exact str key and its interned text; the key object is
  // held so that its address cannot be reused by another string meanwhile.
  struct CachedKey {
    // A strong reference, released when the slot is overwritten or the Converter is destroyed.
    PyObject* object = nullptr;
    tavrin::ArenaString text;
  };
  // A direct-mapped cache: each key object has exactly one slot, chosen from its address.
  static constexpr size_t kKeyCacheSize = 256;

  // The number of open frames: the root is converted at depth 0, and its children at depth 1.
  uint64_t depth() const { return frames_.size(); }
  bool in_set_member() const {
    return !frames_.empty() && frames_.back().children_in_set_member;
  }

  // The path of the object being converted. While a dict key is converted
  // its dict has no open entry, so the path is the dict's own.
  std::string rendered_path() const;

  // Converts a scalar or opens a container. Returns false with an exception
  // set on failure; else either `finished` holds the value or a frame was
  // pushed and `next_child` holds its first child.
  bool convert(PyObject* object, Value& finished, PyRef& next_child);
  bool open(Kind kind, PyObject* container, Value& finished, PyRef& next_child);
  // The next child of the top frame into `child`, or false with `child` empty
  // when there is none. An exception may be set (check PyErr_Occurred).
  bool take_child(PyRef& child);
  // Builds the top container from its children and pops it.
  Value close_top(bool& owns_storage);

  std::optional<Value> int_value(PyObject* object);
  std::optional<Value> float_value(PyObject* object);
  // A str's text; `what` names it in the lone-surrogate message.
  std::optional<std::string_view> str_text(PyObject* object, const char* what);
  std::optional<ObjectKey> dict_key(PyObject* key);
  std::optional<ObjectKey> str_key(PyObject* key);  // an exact str
  // The scalars that convert without running Python code: exact str, int,
  // float, None and bool.
  enum class Quick : uint8_t { Done, No, Failed };
  Quick quick_scalar(PyObject* object, Value& out);
  std::optional<Value> key_scalar(PyObject* key);
  tavrin::ArenaString interned_key(PyObject* key, std::string_view text);
  std::optional<tavrin::Date> date_fields(PyObject* object);
  std::optional<Value> datetime_value(PyObject* object);
  std::optional<Value> time_value(PyObject* object);
  // The time of day and UTC offset of a datetime or time; `word` names it in
  // messages.
  std::optional<tavrin::Time> time_fields(PyObject* object, const char* word);
  std::optional<Value> timedelta_value(PyObject* object);
  // Nothing for a naive value; the offset in seconds else. False on error.
  bool utc_offset(PyObject* object, const char* word,
                  std::optional<int32_t>& offset);
  void set_out_of_range(const char* word);
  void set_unsupported(PyObject* object);

  const DatetimeApi* datetime_api() { return DatetimeApi::load_into(datetime_); }

  // The most frames allowed when an object is converted; convert refuses anything deeper with
  // max_depth_error_.
  uint64_t max_depth_;
  PyObject* max_depth_error_;  // borrowed from the module
  std::unique_ptr<tavrin::Arena> key_storage_;
  tavrin::ArenaInterner keys_;
  // Before the values that may live in it, so that it goes after them.
  tavrin::Arena arena_;
  std::vector<Frame> frames_;
  std::vector<Value> values_;
  std::vector<ObjectEntry> entries_;
  tavrin::ObjectShapes shapes_;  // refers to keys_ strings
  bool finished_owns_ = false;  // the value last finished owns storage
  // Counts each converted object, scalars and containers alike, and is reported with the result.
  size_t nodes_ = 0;
  // The deepest frame count reached, also reported with the result.
  uint64_t nesting_ = 0;
  // Loaded on first use by datetime_api(), only once some value is not one of the built-in types.
  std::optional<DatetimeApi> datetime_;
  CachedKey key_cache_[kKeyCacheSize];
};

// A list or tuple has already advanced `next` past the child being converted, so next - 1 is that
// child's index: while list[2] is converted, next is 3 and the segment is index 2. A set
// contributes a fixed member segment, and a dict contributes its open entry's key, if any.
std::string Converter::rendered_path() const {
  tavrin::Path path;
  for (const Frame& frame : frames_) {
    switch (frame.kind) {
      case Kind::List:
      case Kind::Tuple:
        path.push_back(tavrin::PathSegment::index(static_cast<size_t>(frame.next - 1)));
        break;
      case Kind::Set:
      case Kind::FrozenSet: path.push_back(tavrin::PathSegment::member("<set member>")); break;
      case Kind::Dict:
        if (frame.entry_open) {
          path.push_back(tavrin::object_key_path_segment(entries_[frame.open_entry].key));
        }
        break;
    }
  }
  return tavrin::render_path(path);
}

void Converter::set_out_of_range(const char* word) {
  set_value_error(std::string(word) + " at " + rendered_path() +
                  " is out of range for tavrin's internal value model");
}

// Inside a set member the message lists what a set member may be; elsewhere it lists what a value
// may be.
void Converter::set_unsupported(PyObject* object) {
  const std::string name = type_name(object);
  const std::string path = rendered_path();
  const std::string message =
      in_set_member()
          ? "unsupported type for a set member: " + name + " at " + path +
                "; a set member must be None/bool/int/float/str/tuple/frozenset/datetime/date/"
                "time/timedelta"
          : "unsupported type for diffing: " + name + " at " + path +
                "; only None/bool/int/float/str/dict[str, ...]/list/tuple/set/frozenset/datetime/"
                "date/time/timedelta are supported in this MVP (subclasses of tuple/set/frozenset "
                "including namedtuples, datetime/date/time/timedelta subclasses, and custom objects "
                "are not)";
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

std::optional<Value> Converter::int_value(PyObject* object) {
  int overflow = 0;
  // The signed read comes first. `overflow` is 1 for values above the i64 range and -1 for those
  // below it.
  const long long signed_value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow == 0 && !(signed_value == -1 && PyErr_Occurred())) {
    return Value::integer(signed_value);
  }
  // Clears whatever the signed attempt left pending before the unsigned attempt or the replacement
  // message.
  PyErr_Clear();
  // Only positive overflow can still fit in u64: 2**63 becomes pos_int, while -(2**63) - 1 and
  // 2**64 both end with kIntegerError.
  if (overflow > 0) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(object);
    if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      return Value::pos_int(unsigned_value);
    }
    PyErr_Clear();
  }
  set_value_error(kIntegerError);
  return std::nullopt;
}

std::optional<Value> Converter::float_value(PyObject* object) {
  // -1.0 is an error only when an exception is pending, since -1.0 is also a valid float.
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
  if (!std::isfinite(value)) {
    set_value_error(kFloatError);
    return std::nullopt;
  }
  return Value::from_f64(value);
}

std::optional<std::string_view> Converter::str_text(PyObject* object, const char* what) {
  Py_ssize_t length = 0;
  // The view points into the str object's own UTF-8 buffer, so it is valid only while the object
  // lives; callers copy it into an arena or an interner before moving on.
  const char* text = PyUnicode_AsUTF8AndSize(object, &length);
  if (text != nullptr) return std::string_view(text, static_cast<size_t>(length));
  // Only the UnicodeEncodeError of a lone surrogate is replaced with a message that names the
  // path; any other error propagates as raised.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
  PyErr_Clear();
  set_value_error(std::string(what) + " at " + rendered_path() +
                  " contains a lone (unpaired) surrogate code point, which has no UTF-8 "
                  "representation; tavrin's internal value model is UTF-8 and cannot represent "
                  "it, unlike Python's str");
  return std::nullopt;
}

tavrin::ArenaString Converter::interned_key(PyObject* key, std::string_view text) {
  // The text is interned whatever the key's type, but only an exact str is cached, since str_key
  // consults the cache only for exact str objects.
  const tavrin::ArenaString interned = keys_.stored(text);
  if (Py_TYPE(key) == &PyUnicode_Type) {
    // The slot is the address shifted right by 4, modulo 256: an address of 0x1230 gives 0x123,
    // which is slot 35. The new reference is taken before the old one is dropped, so a slot that
    // already holds this very key never frees it.
    CachedKey& slot = key_cache_[(reinterpret_cast<uintptr_t>(key) >> 4) % kKeyCacheSize];
    Py_INCREF(key);
    Py_XDECREF(slot.object);
    slot = CachedKey{key, interned};
  }
  return interned;
}

std::optional<ObjectKey> Converter::str_key(PyObject* key) {
  // Keys repeat from dict to dict as the same str object: one look at the
  // cache spares reading and hashing the text.
  const CachedKey& cached = key_cache_[(reinterpret_cast<uintptr_t>(key) >> 4) % kKeyCacheSize];
  // Identity is enough: the cached object is held, so no other string can occupy its address while
  // it stays in the slot.
  if (cached.object == key) return ObjectKey::borrowed(cached.text);
  const auto text = str_text(key, "dict key");
  if (!text) return std::nullopt;
  return ObjectKey::borrowed(interned_key(key, *text));
}

std::optional<ObjectKey> Converter::dict_key(PyObject* key) {
  // An exact str uses the cache, a str subclass is interned without it, and an exact tuple becomes
  // a tuple of key scalars. A nested tuple is refused, because key_scalar does not accept tuples.
  // Everything else goes through key_scalar.
  PyTypeObject* type = Py_TYPE(key);
  if (type == &PyUnicode_Type) return str_key(key);
  if (PyUnicode_Check(key)) {
    const auto text = str_text(key, "dict key");
    if (!text) return std::nullopt;
    return ObjectKey::borrowed(interned_key(key, *text));
  }
  if (type == &PyTuple_Type) {
    const Py_ssize_t size = PyTuple_Size(key);
    if (size < 0) return std::nullopt;
    std::vector<Value> elements;
    elements.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyRef element = PyRef::borrow(PyTuple_GetItem(key, i));
      if (!element) return std::nullopt;
      auto value = key_scalar(element.get());
      if (!value) return std::nullopt;
      elements.push_back(std::move(*value));
    }
    return ObjectKey::other(Value::tuple(tavrin::ValueArray::take(std::move(elements))));
  }
  auto value = key_scalar(key);
  if (!value) return std::nullopt;
  return ObjectKey::other(std::move(*value));
}

std::optional<Value> Converter::key_scalar(PyObject* key) {
  PyTypeObject* type = Py_TYPE(key);
  // bool is tested by exact type before PyLong_Check, which would otherwise take True as the
  // integer 1. Subclasses of int, float and str are accepted, but only exact datetime and date
  // objects.
  if (key == Py_None) return Value::null();
  if (type == &PyBool_Type) return Value::boolean(key == Py_True);
  if (PyLong_Check(key)) return int_value(key);
  if (PyFloat_Check(key)) return float_value(key);
  if (PyUnicode_Check(key)) {
    const auto text = str_text(key, "dict key");
    if (!text) return std::nullopt;
    return Value::string(*text);
  }
  const DatetimeApi* api = datetime_api();
  if (api == nullptr) return std::nullopt;
  if (api->is_exactly(key, api->datetime_type)) return datetime_value(key);
  if (api->is_exactly(key, api->date_type)) {
    const auto date = date_fields(key);
    if (!date) return std::nullopt;
    return Value::date(*date);
  }
  const std::string message = "unsupported type for a dict key: " + type_name(key) + " at " +
                              rendered_path() +
                              "; a dict key must be None/bool/int/float/str/datetime/date, or a "
                              "tuple of those";
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return std::nullopt;
}

std::optional<tavrin::Date> Converter::date_fields(PyObject* object) {
  // Dereferenced without a check: every caller reaches this only after datetime_api() has returned
  // non-null.
  const DatetimeApi& api = *datetime_api();
  const auto year = int_attribute(object, api.year.get(), INT32_MIN, INT32_MAX);
  if (!year) return std::nullopt;
  // Month and day are read in loose ranges that fit an int; Date::make decides whether the date is
  // real, and its refusal becomes an out-of-range error.
  const auto month = int_attribute(object, api.month.get(), 0, 255);
  if (!month) return std::nullopt;
  const auto day = int_attribute(object, api.day.get(), 0, 255);
  if (!day) return std::nullopt;
  const auto date = tavrin::Date::make(static_cast<int32_t>(*year), static_cast<int>(*month),
                                       static_cast<int>(*day));
  if (!date) set_out_of_range("date");
  return date;
}

bool Converter::utc_offset(PyObject* object, const char* word,
                           std::optional<int32_t>& offset) {
  const DatetimeApi& api = *datetime_api();
  // Calls the object's utcoffset(), which may run tzinfo code. None marks a naive value, and
  // `offset` is then left empty.
  PyRef delta = PyRef::steal(PyObject_CallMethodObjArgs(object, api.utcoffset.get(), nullptr));
  if (!delta) return false;
  if (delta.get() == Py_None) {
    offset.reset();
    return true;
  }
  const auto days = int_attribute(delta.get(), api.days.get(), kI64Min, kI64Max);
  if (!days) return false;
  const auto seconds = int_attribute(delta.get(), api.seconds.get(), kI64Min, kI64Max);
  if (!seconds) return false;
  const auto microseconds = int_attribute(delta.get(), api.microseconds.get(), kI64Min, kI64Max);
  if (!microseconds) return false;
  if (*microseconds != 0) {
    set_value_error("a tzinfo whose utcoffset() is not a whole number of seconds is not supported "
                    "(at " + rendered_path() + "); tavrin stores a " + word +
                    "'s UTC offset in seconds");
    return false;
  }
  // |days| of a timedelta stays below 10^9, so this cannot overflow.
  const long long total = *days * 86400 + *seconds;
  if (total < INT32_MIN || total > INT32_MAX) {
    set_out_of_range(word);
    return false;
  }
  offset = static_cast<int32_t>(total);
  return true;
}

std::optional<tavrin::Time> Converter::time_fields(PyObject* object, const char* word) {
  const DatetimeApi& api = *datetime_api();
  // The fields are read in ranges that keep the casts exact; the real limits are checked below,
  // once the offset is known too.
  const auto hour = int_attribute(object, api.hour.get(), 0, 255);
  if (!hour) return std::nullopt;
  const auto minute = int_attribute(object, api.minute.get(), 0, 255);
  if (!minute) return std::nullopt;
  const auto second = int_attribute(object, api.second.get(), 0, 255);
  if (!second) return std::nullopt;
  const auto microsecond = int_attribute(object, api.microsecond.get(), 0, UINT32_MAX);
  if (!microsecond) return std::nullopt;
  std::optional<int32_t> offset;
  if (!utc_offset(object, word, offset)) return std::nullopt;
  // The offset must lie strictly within one day: exactly +86400 or -86400 seconds is refused.
  if (*hour > 23 || *minute > 59 || *second > 59 || *microsecond > 999'999 ||
      (offset && (*offset <= -86400 || *offset >= 86400))) {
    set_out_of_range(word);
    return std::nullopt;
  }
  return tavrin::Time{static_cast<uint8_t>(*hour), static_cast<uint8_t>(*minute),
                      static_cast<uint8_t>(*second), static_cast<uint32_t>(*microsecond), offset};
}

std::optional<Value> Converter::datetime_value(PyObject* object) {
  // date_fields and time_fields each read attributes and can fail on their own; the two parts are
  // then joined field by field.
  const auto date = date_fields(object);
  if (!date) return std::nullopt;
  const auto time = time_fields(object, "datetime");
  if (!time) return std::nullopt;
  tavrin::DateTime dt;
  dt.year = date->year;
  dt.month = date->month;
  dt.day = date->day;
  dt.hour = time->hour;
  dt.minute = time->minute;
  dt.second = time->second;
  dt.microsecond = time->microsecond;
  dt.offset = time->offset;
  return Value::datetime(dt);
}

std::optional<Value> Converter::time_value(PyObject* object) {
  const auto time = time_fields(object, "time");
  if (!time) return std::nullopt;
  return Value::time(*time);
}

std::optional<Value> Converter::timedelta_value(PyObject* object) {
  const DatetimeApi& api = *datetime_api();
  const auto days = int_attribute(object, api.days.get(), kI64Min, kI64Max);
  if (!days) return std::nullopt;
  const auto seconds = int_attribute(object, api.seconds.get(), kI64Min, kI64Max);
  if (!seconds) return std::nullopt;
  const auto microseconds = int_attribute(object, api.microseconds.get(), kI64Min, kI64Max);
  if (!microseconds) return std::nullopt;
  // A timedelta comes normalised, with seconds in [0, 86399] and microseconds in [0, 999999]. Its
  // seconds total is days * 86400 + seconds: timedelta(microseconds=-1) has days = -1, seconds =
  // 86399 and microseconds = 999999, which gives -1 second plus 999999 microseconds.
  if (*seconds > 86'399 || *microseconds > 999'999 || *days < -999'999'999 ||
      *days > 999'999'999) {
    set_out_of_range("timedelta");
    return std::nullopt;
  }
  return Value::timedelta(tavrin::TimeDelta{*days * 86400 + *seconds,
                                            static_cast<uint32_t>(*microseconds)});
}

bool Converter::open(Kind kind, PyObject* container, Value& finished, PyRef& next_child) {
  Frame frame;
  frame.kind = kind;
  frame.children_in_set_member = kind == Kind::Set || kind == Kind::FrozenSet || in_set_member();
  // The frame holds its own reference to the container, so the container outlives any Python code
  // that runs while its children are converted.
  frame.container = PyRef::borrow(container);
  switch (kind) {
    case Kind::List: frame.length = PyList_Size(container); break;
    case Kind::Tuple: frame.length = PyTuple_Size(container); break;
    case Kind::Dict: frame.length = PyDict_Size(container); break;
    case Kind::Set:
    case Kind::FrozenSet:
      frame.length = PySet_Size(container);
      // An iterator is made only for a set that is not empty, since an empty one finishes below
      // without a frame.
      if (frame.length > 0) {
        frame.iterator = PyRef::steal(PyObject_GetIter(container));
        if (!frame.iterator) return false;
      }
      break;
  }
  // A negative size means the size call failed and left its exception set.
  if (frame.length < 0) return false;
  // An empty container finishes at once, with no frame and no depth counted.
  if (frame.length == 0) {
    switch (kind) {
      case Kind::List: finished = Value::list({}); break;
      case Kind::Tuple: finished = Value::tuple({}); break;
      case Kind::Set: finished = Value::set({}); break;
      case Kind::FrozenSet: finished = Value::frozenset({}); break;
      case Kind::Dict: finished = Value::object({}); break;
    }
    return true;
  }
  frame.first = kind == Kind::Dict ? entries_.size() : values_.size();
  frames_.push_back(std::move(frame));
  nesting_ = std::max(nesting_, depth());
  // take_child also returns false without an error once every child has been converted in place as
  // a quick scalar, as for [1, 2, 3]. The container is then closed here, with its children already
  // on values_, and close_top records in finished_owns_ whether it owns storage.
  if (!take_child(next_child)) {
    // A container that emptied itself between its size and its first child
    // (only Python code run meanwhile can do that) closes as it stands.
    if (PyErr_Occurred()) return false;
    finished = close_top(finished_owns_);
  }
  return true;
}

Converter::Quick Converter::quick_scalar(PyObject* object, Value& out) {
  // Matches exact types only, so no Python code runs; every subclass returns No and is left to
  // convert. Each Done counts as a node, as convert would count it.
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyUnicode_Type) {
    const auto text = str_text(object, "str");
    if (!text) return Quick::Failed;
    out = Value::string_in(arena_, *text);
  } else if (type == &PyLong_Type) {
    auto value = int_value(object);
    if (!value) return Quick::Failed;
    out = std::move(*value);
  } else if (type == &PyFloat_Type) {
    auto value = float_value(object);
    if (!value) return Quick::Failed;
    out = std::move(*value);
  } else if (object == Py_None) {
    out = Value::null();
  } else if (type == &PyBool_Type) {
    out = Value::boolean(object == Py_True);
  } else {
    return Quick::No;
  }
  ++nodes_;
  return Quick::Done;
}

bool Converter::take_child(PyRef& child) {
  Frame& frame = frames_.back();
  // Children within the depth bound that are plain scalars are converted
  // right here, in the loop over their container: no Python code runs for
  // them, so nothing needs holding and the container cannot change meanwhile.
  const bool quick = depth() <= max_depth_;
  switch (frame.kind) {
    case Kind::List:
    case Kind::Tuple: {
      PyObject* sequence = frame.container.get();
      const Py_ssize_t end = frame.kind == Kind::Tuple
                                 ? frame.length
                                 : std::min(frame.length, PyList_Size(sequence));
      while (frame.next < end) {
        PyObject* item = frame.kind == Kind::Tuple ? PyTuple_GetItem(sequence, frame.next++)
                                                   : PyList_GetItem(sequence, frame.next++);
        // A null item comes with an exception set, which the caller sees through PyErr_Occurred.
        if (item == nullptr) return false;
        if (quick) {
          Value value;
          const Quick outcome = quick_scalar(item, value);
          if (outcome == Quick::Failed) return false;
          if (outcome == Quick::Done) {
            values_.push_back(std::move(value));
            continue;
          }
        }
        // Any child that is not quick is handed out with a reference of its own, so it stays alive
        // even if the list drops it meanwhile.
        child = PyRef::borrow(item);
        return true;
      }
      return false;
    }
    case Kind::Set:
    case Kind::FrozenSet:
      for (;;) {
        // PyIter_Next gives a new reference. A null result without an error is the normal end;
        // with an error, it breaks the invariant and is thrown as InvariantFailure.
        child = PyRef::steal(PyIter_Next(frame.iterator.get()));
        if (!child) {
          if (!PyErr_Occurred()) return false;
          PyErr_Clear();
          throw tavrin::InvariantFailure(frame.kind == Kind::Set
                                             ? "set iteration should be infallible"
                                             : "frozenset iteration should be infallible");
        }
        // Past the depth bound, every member is handed out for convert.
        if (!quick) return true;
        Value value;
        const Quick outcome = quick_scalar(child.get(), value);
        if (outcome == Quick::Failed) return false;
        if (outcome == Quick::No) return true;
        values_.push_back(std::move(value));
      }
    case Kind::Dict:
      for (;;) {
        PyObject* key;
        PyObject* value;
        const bool more = PyDict_Next(frame.container.get(), &frame.next, &key, &value);
        // The size is compared after every step: a change in size throws, and so does taking more
        // entries than the size recorded at open, which catches keys replaced at an unchanged
        // size.
        if (PyDict_Size(frame.container.get()) != frame.length) {
          throw tavrin::InvariantFailure("dictionary changed size during iteration");
        }
        if (!more) return false;
        if (++frame.taken > frame.length) {
          throw tavrin::InvariantFailure("dictionary keys changed during iteration");
        }
        std::optional<ObjectKey> converted;
        // An exact str key converts without running Python code, so the borrowed key and value
        // stay valid without being held.
        if (Py_TYPE(key) == &PyUnicode_Type) {
          converted = str_key(key);
        } else {
          // Converting the key may run Python code that drops the entry.
          PyRef held_key = PyRef::borrow(key);
          PyRef held_value = PyRef::borrow(value);
          converted = dict_key(key);
          if (converted) {
            // A key that is not an exact str clears str_keys_only and always sends its value out
            // through convert, never the quick path, because the value is already held in
            // held_value.
            frame.str_keys_only = false;
            entries_.push_back(ObjectEntry{std::move(*converted), Value()});
            frame.entry_open = true;
            frame.open_entry = entries_.size() - 1;
            child = std::move(held_value);
            return true;
          }
        }
        // Any str_key or dict_key failure arrives here with its exception set.
        if (!converted) return false;
        entries_.push_back(ObjectEntry{std::move(*converted), Value()});
        frame.entry_open = true;
        frame.open_entry = entries_.size() - 1;
        if (quick) {
          // A quick value goes straight into the new entry, which is closed at once, and the loop
          // moves on to the next entry.
          const Quick outcome = quick_scalar(value, entries_.back().value);
          if (outcome == Quick::Failed) return false;
          if (outcome == Quick::Done) {
            frame.entry_open = false;
            continue;
          }
        }
        // The value is converted by run, which stores it in entries_.back(), the entry just
        // opened.
        child = PyRef::borrow(value);
        return true;
      }
  }
  return false;
}

Value Converter::close_top(bool& owns_storage) {
  Frame& frame = frames_.back();
  // A container whose children own nothing lives in the arena, and is freed
  // with it, unvisited; the others own their storage and free their children.
  const bool in_arena = !frame.owning_child;
  Value built;
  if (frame.kind == Kind::Dict) {
    const std::span<ObjectEntry> pairs(entries_.data() + frame.first,
                                       entries_.size() - frame.first);
    // Dicts of one shape (records, configurations) sort their keys alike.
    const std::span<const uint32_t> order =
        frame.str_keys_only ? shapes_.key_order(frames_.size() - 1, pairs)
                            : std::span<const uint32_t>();
    // Only a str-keyed dict whose children own nothing goes into the arena. Any other key, or an
    // owning child, builds an owning Object.
    if (in_arena && frame.str_keys_only) {
      built = order.empty() ? Value::object_in(arena_, pairs)
                            : Value::object_in(arena_, pairs, order);
      owns_storage = false;
    } else {
      built = Value::object(order.empty() ? tavrin::Object::from_pairs(pairs)
                                          : tavrin::Object::from_pairs_in_order(pairs, order));
      owns_storage = true;
    }
    // Truncating back to `first` drops this dict's moved-from entries, so that the parent's open
    // entry is again last.
    entries_.resize(frame.first);
  } else {
    Value* first = values_.data() + frame.first;
    const size_t count = values_.size() - frame.first;
    owns_storage = !in_arena;
    switch (frame.kind) {
      case Kind::List:
        built = in_arena ? Value::list_in(arena_, first, count)
                         : Value::list(tavrin::ValueArray::take(first, count));
        break;
      case Kind::Tuple:
        built = in_arena ? Value::tuple_in(arena_, first, count)
                         : Value::tuple(tavrin::ValueArray::take(first, count));
        break;
      case Kind::Set:
      // Sets always own their storage, whatever their members own; the members are moved into a
      // vector for SetItems::make.
      case Kind::FrozenSet: {
        std::vector<Value> members(std::make_move_iterator(first),
                                   std::make_move_iterator(first + count));
        tavrin::SetItems items = tavrin::SetItems::make(std::move(members));
        built = frame.kind == Kind::Set ? Value::set(std::move(items))
                                        : Value::frozenset(std::move(items));
        owns_storage = true;
        break;
      }
      case Kind::Dict: break;
    }
    values_.resize(frame.first);
  }
  frames_.pop_back();
  return built;
}

bool Converter::convert(PyObject* object, Value& finished, PyRef& next_child) {
  // The depth is checked before anything else, so the message names the path of the object that is
  // one level too deep.
  if (depth() > max_depth_) {
    const std::string message =
        "python object nesting exceeds the configured max_depth (" + std::to_string(max_depth_) +
        ") while converting to tavrin's internal value model, at " + rendered_path();
    PyErr_SetString(max_depth_error_, message.c_str());
    return false;
  }
  ++nodes_;
  PyTypeObject* type = Py_TYPE(object);
  // The common exact types first, then their subclasses, then the rest.
  if (type == &PyUnicode_Type) {
    const auto text = str_text(object, "str");
    if (!text) return false;
    finished = Value::string_in(arena_, *text);
    return true;
  }
  if (type == &PyLong_Type) {
    auto value = int_value(object);
    if (!value) return false;
    finished = std::move(*value);
    return true;
  }
  // A list or a dict is opened only outside a set member. Inside one, both fall through to the
  // later checks and end in set_unsupported, since the subclass branches below check the same
  // thing.
  if (type == &PyDict_Type && !in_set_member()) return open(Kind::Dict, object, finished, next_child);
  if (type == &PyList_Type && !in_set_member()) return open(Kind::List, object, finished, next_child);
  if (type == &PyFloat_Type) {
    auto value = float_value(object);
    if (!value) return false;
    finished = std::move(*value);
    return true;
  }
  if (object == Py_None) {
    finished = Value::null();
    return true;
  }
  if (type == &PyBool_Type) {
    finished = Value::boolean(object == Py_True);
    return true;
  }
  // Tuple, set and frozenset match exact types only, so their subclasses, namedtuples among them,
  // reach set_unsupported.
  if (type == &PyTuple_Type) return open(Kind::Tuple, object, finished, next_child);
  if (type == &PySet_Type) return open(Kind::Set, object, finished, next_child);
  if (type == &PyFrozenSet_Type) return open(Kind::FrozenSet, object, finished, next_child);
  if (PyLong_Check(object)) {
    auto value = int_value(object);
    if (!value) return false;
    finished = std::move(*value);
    return true;
  }
  if (PyFloat_Check(object)) {
    auto value = float_value(object);
    if (!value) return false;
    finished = std::move(*value);
    return true;
  }
  if (PyUnicode_Check(object)) {
    const auto text = str_text(object, "str");
    if (!text) return false;
    finished = Value::string_in(arena_, *text);
    return true;
  }
  // The datetime API is loaded only here, once no built-in type has matched.
  const DatetimeApi* api = datetime_api();
  if (api == nullptr) return false;
  std::optional<Value> scalar;
  if (api->is_exactly(object, api->datetime_type)) {
    scalar = datetime_value(object);
  } else if (api->is_exactly(object, api->date_type)) {
    if (auto date = date_fields(object)) scalar = Value::date(*date);
  } else if (api->is_exactly(object, api->time_type)) {
    scalar = time_value(object);
  } else if (api->is_exactly(object, api->timedelta_type)) {
    scalar = timedelta_value(object);
  } else if (!in_set_member() && PyList_Check(object)) {
    return open(Kind::List, object, finished, next_child);
  } else if (!in_set_member() && PyDict_Check(object)) {
    return open(Kind::Dict, object, finished, next_child);
  } else {
    set_unsupported(object);
    return false;
  }
  if (!scalar) return false;
  finished = std::move(*scalar);
  return true;
}

std::optional<ConvertedValue> Converter::run(PyObject* root) {
  PyRef current = PyRef::borrow(root);
  for (;;) {
    Value finished;
    PyRef next_child;
    if (!convert(current.get(), finished, next_child)) return std::nullopt;
    if (next_child) {
      current = std::move(next_child);
      continue;
    }
    // Hand the finished value up until a container has another child.
    for (;;) {
      // With no frame left, the value is the root: the arenas, the interner and the counts move
      // into the result.
      if (frames_.empty()) return ConvertedValue(std::move(key_storage_), std::move(keys_), std::move(arena_),
                                                    std::move(finished), nodes_,
                                                    nesting_);
      Frame& top = frames_.back();
      // Ownership propagates upward: any owning child makes its parent build an owning container
      // in close_top.
      top.owning_child |= finished_owns_;
      finished_owns_ = false;
      if (top.kind == Kind::Dict) {
        // The open entry is always the last one, since close_top has already cut off the entries
        // of every deeper dict.
        entries_.back().value = std::move(finished);
        top.entry_open = false;
      } else {
        values_.push_back(std::move(finished));
      }
      if (take_child(next_child)) break;
      // take_child returned false: if an error is pending the run fails; otherwise the container
      // is complete and is closed, and its value moves up another level.
      if (PyErr_Occurred()) return std::nullopt;
      finished = close_top(finished_owns_);
    }
    current = std::move(next_child);
  }
}

}  // namespace

std::optional<ConvertedValue> to_value(PyObject* object, uint64_t max_depth,
                                       PyObject* max_depth_error) {
  // Each call gets its own Converter, so the caches, arenas and frames are never shared between
  // conversions; max_depth_error is only borrowed.
  Converter converter(max_depth, max_depth_error);
  return converter.run(object);
}

}  // namespace velmora
