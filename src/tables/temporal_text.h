// The texts of dates, times of day, instants, durations and calendar
// intervals.
//
// Dates follow the proleptic Gregorian calendar over the years -262143 to
// 262142; a value outside that range, or a time of day outside one day, has
// no text, and the functions that can meet one report it by returning false
// without appending anything.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::tables {

// "2024-02-29" for a count of days since 1970-01-01. Years outside 0..9999
// carry a sign and at least four digits ("+10000", "-0001").
bool append_date(int64_t days, std::string& out);

// "13:05:09", then ".mmm", ".uuuuuu" or ".nnnnnnnnn" when there is a
// sub-second part, for `value` units of 1/units_per_second seconds past
// midnight; units_per_second is 1, 10^3, 10^6 or 10^9.
bool append_time_of_day(int64_t value, int64_t units_per_second, std::string& out);

// The date, "T" and the time of day of an instant `value` units after the
// epoch (floor division, so -1 ms is "1969-12-31T23:59:59.999").
bool append_date_time(int64_t value, int64_t units_per_second, std::string& out);

// "PT90S", "-PT1.5S", "PT0.000000001S": whole seconds and the nanoseconds
// left, of `value` units of `nanos_per_unit` nanoseconds.
void append_duration(int64_t value, int64_t nanos_per_unit, std::string& out);

// "{y} years {m} mons", years rounded down: -1 month is "-1 years 11 mons".
void append_year_month_interval(int32_t months, std::string& out);

// "{d} days {h} hours {m} mins {s}.{mmm} secs", leaving out the parts that
// are zero; "0 secs" when all are.
void append_day_time_interval(int32_t days, int32_t milliseconds, std::string& out);

// "{m} mons {d} days {h} hours {m} mins {s}.{nnnnnnnnn} secs", leaving out
// the parts that are zero; "0 secs" when all are.
void append_month_day_nano_interval(int32_t months, int32_t days, int64_t nanoseconds,
                                    std::string& out);

}  // namespace tavrin::tables
