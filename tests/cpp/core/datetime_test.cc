/*
 * Tests the calendar values: Date validity and day numbering over years 1 to 9999, DateTime
 * conversion to UTC and its rendering, Time rendering with offsets, and TimeDelta's Python-style
 * text. Offsets are given in seconds.
 */
#include "core/value/datetime.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DateTest, ValidityFollowsTheGregorianCalendar) {
  // 2000 is a leap year because it divides by 400.
  EXPECT_TRUE(Date::make(2000, 2, 29));
  EXPECT_TRUE(Date::make(2024, 2, 29));
  EXPECT_TRUE(Date::make(9999, 12, 31));
  for (auto [y, m, d] : {std::tuple{1900, 2, 29}, {2023, 2, 29}, {2024, 0, 1}, {2024, 13, 1},
                         {2024, 1, 0}, {0, 1, 1}, {10000, 1, 1}, {2024, 4, 31}}) {
    EXPECT_FALSE(Date::make(y, m, d)) << y << "-" << m << "-" << d;
  }
}

TEST(DateTest, DayNumbersRoundTripAcrossTheWholeRange) {
  // Walks every date in order while `expected` counts up, so any gap or repeat in the day numbers
  // fails at the first date it affects.
  const int64_t first = days_from_civil(1, 1, 1);
  const int64_t last = days_from_civil(9999, 12, 31);
  int64_t expected = first;
  for (int32_t year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= Date::days_in_month(year, month); ++day, ++expected) {
        const Date date{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
        ASSERT_EQ(date.day_number(), expected);
        ASSERT_EQ(Date::from_day_number(expected), date);
      }
    }
  }
  // After the last date, `expected` is one past 9999-12-31, and 1970-01-01 is day 0.
  EXPECT_EQ(expected, last + 1);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
}

DateTime make_datetime(int32_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi,
                       std::optional<int32_t> offset, uint32_t us = 0) {
  DateTime dt;
  dt.year = y;
  dt.month = mo;
  dt.day = d;
  dt.hour = h;
  dt.minute = mi;
  dt.microsecond = us;
  dt.offset = offset;
  return dt;
}

TEST(DateTimeTest, ToUtcStaysWithinYearsOneToNineThousandNineHundredNinetyNine) {
  // 00:30 on 0001-01-01 at +01:00 is 23:30 in year 0 in UTC, and 23:30 on 9999-12-31 at -01:00
  // lands in year 10000; both fail.
  EXPECT_FALSE(make_datetime(1, 1, 1, 0, 30, 3600).to_utc());
  EXPECT_FALSE(make_datetime(9999, 12, 31, 23, 30, -3600).to_utc());
  // 00:30 at +01:00 moves back across midnight to 23:30 on the previous day, and the 7 µs are
  // kept.
  const auto utc = make_datetime(2024, 1, 1, 0, 30, 3600, 7).to_utc();
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->rendered(' '), "2023-12-31 23:30:00.000007+00:00");
  // A value with no offset converts as if already UTC.
  const auto naive = make_datetime(2024, 5, 6, 7, 8, std::nullopt).to_utc();
  ASSERT_TRUE(naive);
  EXPECT_EQ(naive->rendered('T'), "2024-05-06T07:08:00+00:00");
}

TEST(DateTimeTest, RendersLikePythonIsoformatAndStr) {
  // Years are padded to four digits, and no fraction appears when the microseconds are zero.
  EXPECT_EQ(make_datetime(5, 1, 2, 3, 4, std::nullopt).rendered('T'), "0005-01-02T03:04:00");
  EXPECT_EQ(make_datetime(2024, 1, 2, 3, 4, -3600).rendered(' '), "2024-01-02 03:04:00-01:00");
  EXPECT_EQ(make_datetime(2024, 1, 2, 3, 4, 5400, 7).rendered('T'),
            "2024-01-02T03:04:00.000007+01:30");
}

TEST(TimeTest, RendersOffsetsWithSecondsOnlyWhenPresent) {
  auto render = [](Time t) {
    std::string out;
    t.render(out);
    return out;
  };
  // 19800 s is 5 h 30 min. An offset with leftover seconds gets a seconds field, and an offset of
  // zero still prints "+00:00".
  EXPECT_EQ(render(Time{12, 0, 0, 0, 19800}), "12:00:00+05:30");
  EXPECT_EQ(render(Time{12, 0, 0, 0, -45}), "12:00:00-00:00:45");
  EXPECT_EQ(render(Time{12, 0, 0, 5, std::nullopt}), "12:00:00.000005");
  EXPECT_EQ(render(Time{0, 0, 0, 0, 0}), "00:00:00+00:00");
}

TEST(TimeDeltaTest, RendersLikePythonStr) {
  // Pairs are seconds and microseconds. Days are floored, so a negative delta shows negative days
  // and a non-negative time: -1 s is "-1 day, 23:59:59.999999".
  const std::pair<TimeDelta, const char*> cases[] = {
      {{0, 0}, "0:00:00"},
      {{90061, 0}, "1 day, 1:01:01"},
      {{-1, 999999}, "-1 day, 23:59:59.999999"},
      {{2 * 86400, 0}, "2 days, 0:00:00"},
      {{86400, 0}, "1 day, 0:00:00"},
      {{-86400, 0}, "-1 day, 0:00:00"},
      {{-2 * 86400 - 1, 500000}, "-3 days, 23:59:59.500000"},
      {{999999999LL * 86400 + 86399, 999999}, "999999999 days, 23:59:59.999999"},
  };
  for (const auto& [delta, text] : cases) EXPECT_EQ(delta.python_str(), text);
}

}  // namespace
}  // namespace tavrin
