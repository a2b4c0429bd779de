/*
 * Loads the datetime module's types, its UTC timezone and interned attribute-name strings into a
 * DatetimeApi. One instance is kept in a caller-owned optional, so the import runs only on first
 * use. load fills the fields in a fixed order and drops the partial struct at the first failure,
 * leaving that failure's exception set.
 */
#include "py/datetime_api.h"

namespace velmora {

std::optional<DatetimeApi> DatetimeApi::load() {
  PyRef module = PyRef::steal(PyImport_ImportModule("datetime"));
  if (!module) return std::nullopt;
  DatetimeApi api;
  const std::pair<PyRef*, const char*> attributes[] = {
      {&api.datetime_type, "datetime"}, {&api.date_type, "date"},
      {&api.time_type, "time"},         {&api.timedelta_type, "timedelta"},
      {&api.timezone_type, "timezone"},
  };
  for (const auto& [slot, name] : attributes) {
    *slot = PyRef::steal(PyObject_GetAttrString(module.get(), name));
    if (!*slot) return std::nullopt;
  }
  // UTC is read from the timezone type fetched by the loop above, so this step must follow it.
  api.utc = PyRef::steal(PyObject_GetAttrString(api.timezone_type.get(), "utc"));
  if (!api.utc) return std::nullopt;
  const std::pair<PyRef*, const char*> names[] = {
      {&api.year, "year"},         {&api.month, "month"},
      {&api.day, "day"},           {&api.hour, "hour"},
      {&api.minute, "minute"},     {&api.second, "second"},
      {&api.microsecond, "microsecond"}, {&api.days, "days"},
      {&api.seconds, "seconds"},   {&api.microseconds, "microseconds"},
      {&api.utcoffset, "utcoffset"},
  };
  for (const auto& [slot, name] : names) {
    *slot = PyRef::steal(PyUnicode_InternFromString(name));
    if (!*slot) return std::nullopt;
  }
  return api;
}

// A failed load leaves `slot` empty, so the next call tries the import again instead of caching
// the failure.
const DatetimeApi* DatetimeApi::load_into(std::optional<DatetimeApi>& slot) {
  if (!slot) {
    auto api = load();
    if (!api) return nullptr;
    slot.emplace(std::move(*api));
  }
  return &*slot;
}

}  // namespace velmora
