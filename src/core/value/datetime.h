// Calendar values as plain fields: dates, date-times, times of day and
// durations, with the arithmetic and the text forms the diff needs.
//
// All calendar arithmetic is proleptic Gregorian. UTC offsets are whole
// seconds east of UTC, strictly between -86400 and 86400.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/arithmetic.h"

namespace tavrin {

// Days since 1970-01-01 of a proleptic Gregorian date: the March-based
// conversion, where shifting the year to start on 1 March puts the leap day
// last, so month lengths follow a fixed pattern.
constexpr int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = floor_divide(year, 400).quotient;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// A proleptic Gregorian date with a 64-bit year.
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil.
CivilDate civil_from_days(int64_t days);

struct Date {
  int32_t year = 1;
  uint8_t month = 1;
  uint8_t day = 1;

  // A valid date (years 1 to 9999), or nothing.
  static std::optional<Date> make(int32_t year, int month, int day);
  static Date from_day_number(int64_t days);
  static bool is_leap_year(int32_t year);
  static int days_in_month(int32_t year, int month);

  int64_t day_number() const { return days_from_civil(year, month, day); }
  // YYYY-MM-DD, the year zero-padded to at least four digits.
  void render(std::string& out) const;

  friend bool operator==(const Date&, const Date&) = default;
};

// Appends HH:MM:SS, then .ffffff when the microsecond is not 0, then the
// offset as +HH:MM (with :SS when it has leftover seconds) when present.
void render_time_fields(std::string& out, unsigned hour, unsigned minute, unsigned second,
                        uint32_t microsecond, std::optional<int32_t> offset);

struct DateTime {
  int32_t year = 1;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t microsecond = 0;
  std::optional<int32_t> offset;  // absent for a naive datetime

  Date date() const { return Date{year, month, day}; }
  // Microseconds since the epoch, a naive value counted as UTC.
  int64_t instant_us() const;
  // The same instant at offset 0, or nothing when its date leaves years 1 to 9999.
  std::optional<DateTime> to_utc() const;
  // Date, separator, time: 'T' gives isoformat(), ' ' gives str().
  void render(std::string& out, char separator) const;
  std::string rendered(char separator) const;
};

struct Time {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t microsecond = 0;
  std::optional<int32_t> offset;  // absent for a naive time

  // Time of day minus the offset, in microseconds; not wrapped into one day.
  int64_t utc_time_of_day_us() const;
  void render(std::string& out) const {
    render_time_fields(out, hour, minute, second, microsecond, offset);
  }
};

struct TimeDelta {
  int64_t seconds = 0;        // whole seconds, may be negative
  uint32_t microseconds = 0;  // 0 to 999,999, always added

  // The text of Python's str() of the duration: "-1 day, 23:59:59.999999".
  void render_python_str(std::string& out) const;
  std::string python_str() const;

  friend bool operator==(const TimeDelta&, const TimeDelta&) = default;
};

}  // namespace tavrin
