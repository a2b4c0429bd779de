// The datetime module as the binding uses it: its four types, the timezone
// type and UTC, and the attribute names read from its objects, looked up once
// per conversion. The datetime C API lies outside the limited API, so values
// are read through attributes and built through calls.
#pragma once

#include <optional>

#include "py/pyref.h"

namespace velmora {

struct DatetimeApi {
  PyRef datetime_type, date_type, time_type, timedelta_type, timezone_type, utc;
  PyRef year, month, day, hour, minute, second, microsecond;
  PyRef days, seconds, microseconds, utcoffset;

  // Nothing with an exception set when the module cannot be imported.
  static std::optional<DatetimeApi> load();
  // The api kept in `slot`, loaded there on first use; nullptr with an
  // exception set when that fails.
  static const DatetimeApi* load_into(std::optional<DatetimeApi>& slot);

  static bool is_exactly(PyObject* object, const PyRef& type) {
    return reinterpret_cast<PyObject*>(Py_TYPE(object)) == type.get();
  }
};

}  // namespace velmora
