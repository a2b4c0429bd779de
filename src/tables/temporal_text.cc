/*
 * Turns temporal integers into text appended to a caller's string. The public functions check the
 * range first and return false with nothing appended; otherwise they hand off to the
 * append_valid_* helpers, which assume a valid value. Intervals are built from append_part and
 * append_sub_day, which compare the string's length with the length it had when the interval
 * began, so a space goes only between parts of the same interval. Nothing is shared between calls.
 */
#include "tables/temporal_text.h"

#include <charconv>

#include "core/arithmetic.h"
#include "core/value/datetime.h"

namespace tavrin::tables {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Inclusive day numbers of the first and last dates that have text. Years in this range need at
// most six digits.
constexpr int64_t kFirstDay = days_from_civil(-262'143, 1, 1);
constexpr int64_t kLastDay = days_from_civil(262'142, 12, 31);

void append_unsigned(uint64_t value, std::string& out) {
  // Twenty chars hold every uint64 (at most 20 digits) and every int64 with its minus sign, so
  // to_chars cannot run out of room.
  char buffer[20];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, written.ptr);
}

void append_signed(int64_t value, std::string& out) {
  char buffer[20];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, written.ptr);
}

// `value` in decimal, zero-padded on the left to `width` digits.
void append_padded(uint64_t value, size_t width, std::string& out) {
  // The width is a minimum and never cuts: 12345 at width 4 stays "12345".
  char buffer[20];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
  const auto length = static_cast<size_t>(written.ptr - buffer);
  if (length < width) out.append(width - length, '0');
  out.append(buffer, length);
}

// Negates in unsigned arithmetic, so INT64_MIN gives 2^63 without signed overflow.
uint64_t magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

void append_valid_date(int64_t days, std::string& out) {
  const CivilDate date = civil_from_days(days);
  // A sign only outside 0..9999: year -1 gives "-0001" and 10000 gives "+10000".
  if (date.year < 0 || date.year > 9999) out += date.year < 0 ? '-' : '+';
  append_padded(magnitude(date.year), 4, out);
  out += '-';
  append_padded(date.month, 2, out);
  out += '-';
  append_padded(date.day, 2, out);
}

void append_valid_time_of_day(int64_t nanos, std::string& out) {
  // Expects 0 <= nanos < one day. For 3,723,500,000,000 this gives 3723 seconds, so "01:02:03",
  // and a fraction of 500,000,000.
  const int64_t seconds = nanos / kNanosPerSecond;
  const auto fraction = static_cast<uint64_t>(nanos % kNanosPerSecond);
  append_padded(static_cast<uint64_t>(seconds / 3600), 2, out);
  out += ':';
  append_padded(static_cast<uint64_t>(seconds / 60 % 60), 2, out);
  out += ':';
  append_padded(static_cast<uint64_t>(seconds % 60), 2, out);
  if (fraction == 0) return;
  out += '.';
  // Picks the shortest of 3, 6 or 9 digits that shows the fraction exactly: 500,000,000 gives
  // ".500" and 2,000 gives ".000002".
  if (fraction % 1'000'000 == 0) {
    append_padded(fraction / 1'000'000, 3, out);
  } else if (fraction % 1'000 == 0) {
    append_padded(fraction / 1'000, 6, out);
  } else {
    append_padded(fraction, 9, out);
  }
}

// The part of an interval below one day, from `total` units of which
// `per_second` make a second: "{h} hours {m} mins {s}.{fraction} secs",
// each component only when not zero. Divisions truncate, so every component
// carries the sign of `total`.
void append_sub_day(int64_t total, int64_t per_second, size_t fraction_width, std::string& out,
                    size_t start) {
  // Example: total -3,723,500 with per_second 1,000 gives hours -1, minutes -62+60 = -2,
  // within_minute -3,500, seconds -3 and fraction -500, so the text is "-1 hours -2 mins -3.500
  // secs".
  const int64_t per_minute = 60 * per_second;
  const int64_t hours = total / (60 * per_minute);
  const int64_t minutes = total / per_minute - 60 * hours;
  const int64_t within_minute = total % per_minute;
  const int64_t seconds = within_minute / per_second;
  const int64_t fraction = within_minute % per_second;
  const auto separate = [&] {
    if (out.size() > start) out += ' ';
  };
  if (hours != 0) {
    separate();
    append_signed(hours, out);
    out += " hours";
  }
  if (minutes != 0) {
    separate();
    append_signed(minutes, out);
    out += " mins";
  }
  if (seconds != 0 || fraction != 0) {
    separate();
    // The sign is written by hand because seconds can be zero while the fraction is negative: -500
    // ms gives "-0.500 secs".
    if (seconds < 0 || fraction < 0) out += '-';
    append_unsigned(magnitude(seconds), out);
    out += '.';
    append_padded(magnitude(fraction), fraction_width, out);
    out += " secs";
  }
}

// "{n}{unit}" after a space when something of the interval precedes it.
void append_part(int64_t value, const char* unit, std::string& out, size_t start) {
  if (out.size() > start) out += ' ';
  append_signed(value, out);
  out += unit;
}

}  // namespace

bool append_date(int64_t days, std::string& out) {
  // Both bounds are inclusive.
  if (days < kFirstDay || days > kLastDay) return false;
  append_valid_date(days, out);
  return true;
}

bool append_time_of_day(int64_t value, int64_t units_per_second, std::string& out) {
  // units_per_second must divide 10^9 for the scale below. Milliseconds are multiplied by 10^6,
  // which stays far inside int64 for values under one day.
  if (value < 0 || value >= kSecondsPerDay * units_per_second) return false;
  append_valid_time_of_day(value * (kNanosPerSecond / units_per_second), out);
  return true;
}

bool append_date_time(int64_t value, int64_t units_per_second, std::string& out) {
  // Floor division keeps the remainder non-negative. Value -1 ms gives day -1 and remainder
  // 86,399,999, which is 23:59:59.999 on the previous date.
  const FloorDivision days = floor_divide(value, kSecondsPerDay * units_per_second);
  if (days.quotient < kFirstDay || days.quotient > kLastDay) return false;
  append_valid_date(days.quotient, out);
  out += 'T';
  append_valid_time_of_day(days.remainder * (kNanosPerSecond / units_per_second), out);
  return true;
}

void append_duration(int64_t value, int64_t nanos_per_unit, std::string& out) {
  // The product is 128-bit because a large count of seconds times 10^9 overflows int64. The sign
  // is written first, then the digits of the magnitude.
  const __int128 nanos = static_cast<__int128>(value) * nanos_per_unit;
  if (nanos < 0) out += '-';
  const auto length = static_cast<unsigned __int128>(nanos < 0 ? -nanos : nanos);
  out += "PT";
  // The magnitude is below 2^63 * 10^9, so the whole seconds after dividing by 10^9 fit in uint64.
  append_unsigned(static_cast<uint64_t>(length / kNanosPerSecond), out);
  auto fraction = static_cast<uint64_t>(length % kNanosPerSecond);
  if (fraction != 0) {
    // Strips trailing zeros: 500,000,000 becomes 5 at width 1, so "PT1.5S"; 1 stays at width 9,
    // giving ".000000001".
    size_t width = 9;
    for (; fraction % 10 == 0; fraction /= 10) --width;
    out += '.';
    append_padded(fraction, width, out);
  }
  out += 'S';
}

void append_year_month_interval(int32_t months, std::string& out) {
  // Floor division keeps the months in 0..11: -13 gives "-2 years 11 mons".
  const FloorDivision years = floor_divide(months, 12);
  append_signed(years.quotient, out);
  out += " years ";
  append_signed(years.remainder, out);
  out += " mons";
}

void append_day_time_interval(int32_t days, int32_t milliseconds, std::string& out) {
  // With everything zero, append_sub_day would write nothing, hence the explicit text.
  if (days == 0 && milliseconds == 0) {
    out += "0 secs";
    return;
  }
  // The interval's starting length, so its first part gets no leading space even when `out`
  // already holds text.
  const size_t start = out.size();
  if (days != 0) append_part(days, " days", out, start);
  // The days and the milliseconds keep their own signs: 1 day and -1000 ms give "1 days -1.000
  // secs".
  append_sub_day(milliseconds, 1'000, 3, out, start);
}

void append_month_day_nano_interval(int32_t months, int32_t days, int64_t nanoseconds,
                                    std::string& out) {
  // As with day-time intervals, all zero would otherwise leave no text.
  if (months == 0 && days == 0 && nanoseconds == 0) {
    out += "0 secs";
    return;
  }
  const size_t start = out.size();
  if (months != 0) append_part(months, " mons", out, start);
  if (days != 0) append_part(days, " days", out, start);
  // Nanoseconds take a 9-digit fraction: 1,500,000,000 gives "1.500000000 secs".
  append_sub_day(nanoseconds, kNanosPerSecond, 9, out, start);
}

}  // namespace tavrin::tables
