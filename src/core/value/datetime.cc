/*
 * Converts between day numbers and calendar dates, checks dates, and writes dates, times and
 * durations as text. civil_from_days undoes days_from_civil, and both Date::from_day_number and
 * DateTime::to_utc are built on it; to_utc turns the fields into a microsecond count with
 * instant_us and splits it back. Each text form appends to the caller's string through
 * append_padded, so renderers can be chained.
 */
#include "core/value/datetime.h"

#include <cstdio>

namespace tavrin {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

// Pads with zeros to at least width digits; a wider value prints whole, so year 12345 at width 4
// gives "12345".
void append_padded(std::string& out, int64_t value, int width) {
  char buffer[24];
  int length = std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
  out.append(buffer, static_cast<size_t>(length));
}

}  // namespace

CivilDate civil_from_days(int64_t days) {
  // Moves day 0 to 0000-03-01, the same offset that days_from_civil subtracts, so each era starts
  // on a March 1.
  days += 719468;
  // Floor division keeps era and day_of_era right for dates before the epoch, where truncating
  // division would round toward zero.
  const int64_t era = floor_divide(days, 146097).quotient;
  const int64_t day_of_era = days - era * 146097;
  // Worked through for days 0: the shifted count is 719468, era 4, day_of_era 135080, year_of_era
  // (135080 - 92 + 3 - 0) / 365 = 369, day_of_year 306, shifted_month 10, day 1, month 1, year 369
  // + 1600 + 1 = 1970.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  return CivilDate{year_of_era + era * 400 + (month <= 2), static_cast<unsigned>(month),
                   static_cast<unsigned>(day)};
}

Date Date::from_day_number(int64_t days) {
  const CivilDate date = civil_from_days(days);
  return Date{static_cast<int32_t>(date.year), static_cast<uint8_t>(date.month),
              static_cast<uint8_t>(date.day)};
}

bool Date::is_leap_year(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int Date::days_in_month(int32_t year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kLengths[month - 1];
}

std::optional<Date> Date::make(int32_t year, int month, int day) {
  // The ranges are checked first, so days_in_month gets a month from 1 to 12 and the narrowing
  // casts keep their values.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Date{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

void Date::render(std::string& out) const {
  append_padded(out, year, 4);
  out.push_back('-');
  append_padded(out, month, 2);
  out.push_back('-');
  append_padded(out, day, 2);
}

void render_time_fields(std::string& out, unsigned hour, unsigned minute, unsigned second,
                        uint32_t microsecond, std::optional<int32_t> offset) {
  append_padded(out, hour, 2);
  out.push_back(':');
  append_padded(out, minute, 2);
  out.push_back(':');
  append_padded(out, second, 2);
  if (microsecond != 0) {
    out.push_back('.');
    append_padded(out, microsecond, 6);
  }
  if (offset) {
    out.push_back(*offset >= 0 ? '+' : '-');
    // An offset of -19800 gives "-05:30"; 3661 gives "+01:01:01", because leftover seconds are
    // written only when they are not zero.
    const int64_t magnitude = *offset >= 0 ? int64_t{*offset} : -int64_t{*offset};
    append_padded(out, magnitude / 3600, 2);
    out.push_back(':');
    append_padded(out, (magnitude / 60) % 60, 2);
    if (magnitude % 60 != 0) {
      out.push_back(':');
      append_padded(out, magnitude % 60, 2);
    }
  }
}

int64_t DateTime::instant_us() const {
  // A naive value has no offset and so counts as UTC.
  const int64_t seconds = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 +
                          minute * 60 + second - offset.value_or(0);
  return seconds * kMicrosPerSecond + microsecond;
}

std::optional<DateTime> DateTime::to_utc() const {
  static const int64_t kFirstDay = days_from_civil(1, 1, 1);
  static const int64_t kLastDay = days_from_civil(9999, 12, 31);
  const int64_t instant = instant_us();
  // Floor division puts an instant before the epoch on the day before, with within_day not
  // negative: instant -1 gives day -1 and within_day 86399999999.
  const int64_t day_number = floor_divide(instant, kMicrosPerDay).quotient;
  // For example, 0001-01-01T00:00 at +01:00 is a UTC date in year 0, so nothing is returned.
  if (day_number < kFirstDay || day_number > kLastDay) return std::nullopt;
  int64_t within_day = instant - day_number * kMicrosPerDay;
  const Date date = Date::from_day_number(day_number);
  DateTime utc;
  utc.year = date.year;
  utc.month = date.month;
  utc.day = date.day;
  utc.hour = static_cast<uint8_t>(within_day / 3600000000);
  within_day %= 3600000000;
  utc.minute = static_cast<uint8_t>(within_day / 60000000);
  within_day %= 60000000;
  utc.second = static_cast<uint8_t>(within_day / kMicrosPerSecond);
  utc.microsecond = static_cast<uint32_t>(within_day % kMicrosPerSecond);
  utc.offset = 0;
  return utc;
}

void DateTime::render(std::string& out, char separator) const {
  date().render(out);
  out.push_back(separator);
  render_time_fields(out, hour, minute, second, microsecond, offset);
}

std::string DateTime::rendered(char separator) const {
  std::string out;
  render(out, separator);
  return out;
}

int64_t Time::utc_time_of_day_us() const {
  const int64_t seconds = hour * 3600 + minute * 60 + second - int64_t{offset.value_or(0)};
  return seconds * kMicrosPerSecond + microsecond;
}

void TimeDelta::render_python_str(std::string& out) const {
  // Matches Python, which floors the days and keeps rest from 0 to 86399. For example, -1 second
  // gives "-1 day, 23:59:59", and the hour is not padded.
  const int64_t days = floor_divide(seconds, kSecondsPerDay).quotient;
  const int64_t rest = seconds - days * kSecondsPerDay;
  if (days != 0) {
    out += std::to_string(days);
    out += (days == 1 || days == -1) ? " day, " : " days, ";
  }
  out += std::to_string(rest / 3600);
  out.push_back(':');
  append_padded(out, (rest / 60) % 60, 2);
  out.push_back(':');
  append_padded(out, rest % 60, 2);
  if (microseconds != 0) {
    out.push_back('.');
    append_padded(out, microseconds, 6);
  }
}

std::string TimeDelta::python_str() const {
  std::string out;
  render_python_str(out);
  return out;
}

}  // namespace tavrin
