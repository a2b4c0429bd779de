// Texts of dates, times of day, instants, durations and intervals, including
// the edges of the calendar and the extreme stored values.
#include "tables/temporal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tavrin::tables {
namespace {

// Tests the renderers that turn a stored integer count into temporal text: day numbers as calendar
// dates, counts of a unit as times of day or instants, durations in the ISO style PT…S, and three
// interval layouts as named parts. The date, time-of-day and instant renderers can refuse a value
// by returning false. The text_of helper checks that a refusal leaves the buffer untouched. The
// duration and interval renderers return nothing and are expected to render every input, including
// int32 and int64 extremes whose negation overflows.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// The first and last day the calendar shows: -262143-01-01, +262142-12-31.
constexpr int64_t kFirstDay = -96'465'292;
// Any day outside these two bounds is refused, and both are tested with the day just beyond.
constexpr int64_t kLastDay = 95'026'236;

// The text, or nullopt when the function refuses the value; a refusal must
// leave `out` as it was.
template <typename Append>
std::optional<std::string> text_of(Append append) {
  // The non-empty start proves the append functions add to the end of `out` instead of replacing
  // it; substr(4) then drops exactly the four characters of "kept".
  std::string out = "kept";
  if (!append(out)) {
    EXPECT_EQ(out, "kept");
    return std::nullopt;
  }
  return out.substr(4);
}

struct ValueCase {
  int64_t value;
  std::optional<std::string> text;
};

TEST(TemporalRenderTest, DatesAcrossTheCalendar) {
  // Day 0 is 1970-01-01 and the calendar has a year zero: -719,162 minus -719,528 is 366 days, so
  // year 0 is a leap year. Years 0 to 9999 take four digits with no sign, earlier years a minus
  // and later years a plus, as day 2,932,897 shows.
  const ValueCase cases[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {19'782, "2024-02-29"},
      {-719'162, "0001-01-01"},
      {-719'528, "0000-01-01"},
      {-719'529, "-0001-12-31"},
      {2'932'896, "9999-12-31"},
      {2'932'897, "+10000-01-01"},
      {kFirstDay, "-262143-01-01"},
      {kLastDay, "+262142-12-31"},
      {kFirstDay - 1, std::nullopt},
      {kLastDay + 1, std::nullopt},
      {kInt32Min, std::nullopt},
      {kInt32Max, std::nullopt},
      {kInt64Min, std::nullopt},
      {kInt64Max, std::nullopt},
  };
  for (const auto& [days, text] : cases) {
    // The refused cases include the int32 and int64 extremes, all far outside kFirstDay..kLastDay.
    EXPECT_EQ(text_of([&](std::string& out) { return append_date(days, out); }), text)
        << "for " << days;
  }
}

struct UnitCase {
  int64_t value;
  int64_t units_per_second;
  std::optional<std::string> text;
};

TEST(TemporalRenderTest, TimesOfDayShowTheShortestWholeFraction) {
  // The fraction grows in groups of three digits until it is exact: 1,500 microseconds needs six
  // digits (.001500), 1,000 needs only three (.001), and a whole second shows none. The value must
  // lie in [0, one day of units), so 86,400 seconds or any negative count is refused. 45,296,789
  // ms is 45,296 s, which is 12 h (43,200 s), 34 min (2,040 s) and 56 s, with .789 left over.
  const UnitCase cases[] = {
      {0, 1, "00:00:00"},
      {86'399, 1, "23:59:59"},
      {45'296'789, 1'000, "12:34:56.789"},
      {1'500, 1'000'000, "00:00:00.001500"},
      {1'000, 1'000'000, "00:00:00.001"},
      {1, 1'000'000'000, "00:00:00.000000001"},
      {86'399'999'999'999, 1'000'000'000, "23:59:59.999999999"},
      {1'000'000'000, 1'000'000'000, "00:00:01"},
      // Outside one day.
      {86'400, 1, std::nullopt},
      {86'400'000'000'000, 1'000'000'000, std::nullopt},
      {-1, 1'000, std::nullopt},
      {kInt64Min, 1'000'000'000, std::nullopt},
      {kInt64Max, 1, std::nullopt},
  };
  for (const auto& [value, per_second, text] : cases) {
    EXPECT_EQ(text_of([&](std::string& out) { return append_time_of_day(value, per_second, out); }),
              text)
        << "for " << value << " / " << per_second;
  }
}

TEST(TemporalRenderTest, InstantsSplitIntoDaysByFloorDivision) {
  // Days come from floor division, so -1 ms falls on the day before the epoch at 23:59:59.999
  // rather than on the epoch with a negative time. The nanosecond extremes of int64 land in 1677
  // and 2262 and render fully. The same counts in seconds, milliseconds or microseconds fall
  // outside the calendar and are refused: kInt64Max ms is about 106.7 million days, past
  // kLastDay's 95.0 million.
  const UnitCase cases[] = {
      {0, 1'000, "1970-01-01T00:00:00"},
      {-1, 1'000, "1969-12-31T23:59:59.999"},
      {86'400'000, 1'000, "1970-01-02T00:00:00"},
      {1, 1'000'000, "1970-01-01T00:00:00.000001"},
      {kInt64Min, 1'000'000'000, "1677-09-21T00:12:43.145224192"},
      {kInt64Max, 1'000'000'000, "2262-04-11T23:47:16.854775807"},
      {kFirstDay * 86'400, 1, "-262143-01-01T00:00:00"},
      {kLastDay * 86'400 + 86'399, 1, "+262142-12-31T23:59:59"},
      {kFirstDay * 86'400 - 1, 1, std::nullopt},
      {(kLastDay + 1) * 86'400, 1, std::nullopt},
      {int64_t{1} << 62, 1, std::nullopt},
      // Microseconds reach past the calendar both ways (years -290308 and
      // 294247).
      {kInt64Min, 1'000'000, std::nullopt},
      {kInt64Max, 1'000'000, std::nullopt},
      {kInt64Min, 1, std::nullopt},
      {kInt64Min, 1'000, std::nullopt},
      {kInt64Max, 1'000, std::nullopt},
  };
  for (const auto& [value, per_second, text] : cases) {
    EXPECT_EQ(text_of([&](std::string& out) { return append_date_time(value, per_second, out); }),
              text)
        << "for " << value << " / " << per_second;
  }
}

// nanos_per_unit scales value to nanoseconds, so 1,000,000 means milliseconds and 1,000,000,000
// means seconds.
struct DurationCase {
  int64_t value;
  int64_t nanos_per_unit;
  const char* text;
};

TEST(TemporalRenderTest, DurationsInSecondsWithTrimmedFraction) {
  // The fraction loses its trailing zeros (1,500 ms is PT1.5S, 50 ms is PT0.05S) and the sign goes
  // before PT. kInt64Max seconds is about 9.2e27 nanoseconds, far past int64, yet the expected
  // text keeps every digit. kInt64Min nanoseconds checks a magnitude of 2^63, which int64 cannot
  // hold as a positive value.
  const DurationCase cases[] = {
      {0, 1, "PT0S"},
      {90, 1'000'000'000, "PT90S"},
      {1'500, 1'000'000, "PT1.5S"},
      {-1'500, 1'000'000, "-PT1.5S"},
      {50, 1'000'000, "PT0.05S"},
      {1, 1'000, "PT0.000001S"},
      {-1, 1, "-PT0.000000001S"},
      {kInt64Min, 1'000'000'000, "-PT9223372036854775808S"},
      {kInt64Max, 1'000'000'000, "PT9223372036854775807S"},
      {kInt64Min, 1, "-PT9223372036.854775808S"},
  };
  for (const auto& [value, nanos_per_unit, text] : cases) {
    std::string out;
    // Unlike the renderers above, append_duration returns nothing, so every input must produce
    // text.
    append_duration(value, nanos_per_unit, out);
    EXPECT_EQ(out, text) << "for " << value << " x " << nanos_per_unit << " ns";
  }
}

TEST(TemporalRenderTest, YearMonthIntervalsRoundYearsDown) {
  // Years come from floor division and the months remainder is never negative, so -1 month is -1
  // years plus 11 months. For kInt32Min, the quotient by 12 is -178,956,970.67, floored to
  // -178,956,971; that is -2,147,483,652 months, leaving 4.
  const struct {
    int32_t months;
    const char* text;
  } cases[] = {
      {14, "1 years 2 mons"},
      {-1, "-1 years 11 mons"},
      {-12, "-1 years 0 mons"},
      {0, "0 years 0 mons"},
      {kInt32Min, "-178956971 years 4 mons"},
      {kInt32Max, "178956970 years 7 mons"},
  };
  for (const auto& [months, text] : cases) {
    std::string out;
    append_year_month_interval(months, out);
    EXPECT_EQ(out, text) << "for " << months;
  }
}

TEST(TemporalRenderTest, DayTimeIntervalsNameTheirNonZeroParts) {
  // Each part takes the sign of its own source and is truncated toward zero; zero parts are left
  // out, and an all-zero value is "0 secs". Hours do not roll into days: 90,061,001 ms is 25 hours
  // (90,000,000 ms) plus 61,001 ms, which is 1 min 1.001 secs. Seconds always show three decimals.
  // In the kInt32Min case, 2,147,483.648 s is 596 h (2,145,600 s), 31 min and 23.648 s.
  const struct {
    int32_t days;
    int32_t milliseconds;
    const char* text;
  } cases[] = {
      {0, 0, "0 secs"},
      {0, 90'061'001, "25 hours 1 mins 1.001 secs"},
      {2, 0, "2 days"},
      {0, 60'000, "1 mins"},
      {0, -3'600'000, "-1 hours"},
      {0, -500, "-0.500 secs"},
      {-1, -1'500, "-1 days -1.500 secs"},
      {1, -61'000, "1 days -1 mins -1.000 secs"},
      {kInt32Min, kInt32Min, "-2147483648 days -596 hours -31 mins -23.648 secs"},
  };
  for (const auto& [days, milliseconds, text] : cases) {
    std::string out;
    append_day_time_interval(days, milliseconds, out);
    EXPECT_EQ(out, text) << "for " << days << " days " << milliseconds << " ms";
  }
}

TEST(TemporalRenderTest, MonthDayNanoIntervalsNameTheirNonZeroParts) {
  // Same part rules as the day-time layout, but with nine decimals on seconds; months and days are
  // shown as stored and never folded into each other. kInt64Min ns is 9,223,372,036.854775808 s:
  // 2,562,047 hours take 9,223,369,200 s, leaving 47 min and 16.854775808 s.
  const struct {
    int32_t months;
    int32_t days;
    int64_t nanoseconds;
    const char* text;
  } cases[] = {
      {0, 0, 0, "0 secs"},
      {1, 2, 500'000'000, "1 mons 2 days 0.500000000 secs"},
      {-1, 0, 0, "-1 mons"},
      {0, 3, 0, "3 days"},
      {0, 0, 1, "0.000000001 secs"},
      {0, 0, 3'600'000'000'000, "1 hours"},
      {0, 0, kInt64Min, "-2562047 hours -47 mins -16.854775808 secs"},
      {kInt32Max, kInt32Min, kInt64Max,
       "2147483647 mons -2147483648 days 2562047 hours 47 mins 16.854775807 secs"},
  };
  for (const auto& [months, days, nanoseconds, text] : cases) {
    std::string out;
    append_month_day_nano_interval(months, days, nanoseconds, out);
    EXPECT_EQ(out, text) << "for " << months << " mons " << days << " days " << nanoseconds
                         << " ns";
  }
}

}  // namespace
}  // namespace tavrin::tables
