/*
 * These tests check date formatting, splitting into date parts, start of day and adding minutes,
 * for fixed zones and locales and for the process default. Instants are given as epoch seconds, so
 * the expected texts do not depend on the machine's zone. Several cases sit next to midnight or a
 * clock change, where a wrong offset would give another day or duration. The last test uses one
 * calendar from several threads at once.
 */
#include "env/icu_calendar.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hw::env {
namespace {

Instant at(int64_t epochSeconds) { return Instant(std::chrono::seconds(epochSeconds)); }

TEST(IcuCalendarTest, FormatsInTheGivenZoneAndLocale) {
  struct Case {
    const char* zone;
    const char* locale;
    int64_t epochSeconds;
    const char* medium;
    const char* longText;
    const char* iso;
  };
  // 2021-03-06 23:30 UTC is already 7 March in Berlin.
  const Case cases[] = {
      {"UTC", "en_US", 1615073400, "Mar 6, 2021", "March 6, 2021", "2021-03-06T23:30:00+00:00"},
      {"Europe/Berlin", "en_US", 1615073400, "Mar 7, 2021", "March 7, 2021",
       "2021-03-07T00:30:00+01:00"},
      {"Europe/Berlin", "de_DE", 1615073400, "07.03.2021", "7. März 2021",
       "2021-03-07T00:30:00+01:00"},
      {"America/New_York", "en_US", 1625097600, "Jun 30, 2021", "June 30, 2021",
       "2021-06-30T20:00:00-04:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.locale);
    const IcuCalendar calendar(c.zone, c.locale);
    EXPECT_EQ(calendar.formatDate(at(c.epochSeconds), DateStyle::medium), c.medium);
    EXPECT_EQ(calendar.formatDate(at(c.epochSeconds), DateStyle::long_), c.longText);
    EXPECT_EQ(calendar.iso8601(at(c.epochSeconds)), c.iso);
  }
}

TEST(IcuCalendarTest, DatePartsAndStartOfDayRoundTrip) {
  const IcuCalendar calendar("Europe/Berlin", "en_US");
  EXPECT_EQ(calendar.dateParts(at(1615073400)), (DateParts{2021, 3, 7}));
  // This is 22:59:59 UTC, so 23:59:59 in Berlin: the last second of 6 March.
  EXPECT_EQ(calendar.dateParts(at(1615073399 - 1800)), (DateParts{2021, 3, 6}));
  // October 2021 ends with the change to winter time in Berlin, so its last day has 25 hours.
  for (int day = 1; day <= 31; ++day) {
    const auto start = calendar.startOfDay(2021, 10, day);
    ASSERT_TRUE(start) << day;
    EXPECT_EQ(calendar.dateParts(*start), (DateParts{2021, 10, day}));
    // One second before a day's start must fall on the day before, which proves that the start is
    // not late. For 1 October that is 30 September.
    EXPECT_EQ(calendar.dateParts(*start - std::chrono::seconds(1)).day, day == 1 ? 30 : day - 1);
  }
}

TEST(IcuCalendarTest, AddingMinutesFollowsTheTimeLine) {
  const IcuCalendar calendar("Europe/Berlin", "en_US");
  // Across the spring change 30 minutes are still 1800 seconds.
  const Instant before = at(1616893200 - 900);  // 2021-03-28 01:45 CET
  // The clock goes from 01:45 to 03:15, an hour and a half on the wall, while only 30 minutes
  // pass.
  EXPECT_EQ(calendar.addingMinutes(before, 30) - before, std::chrono::minutes(30));
  // The fraction reaches below a millisecond and must survive the addition unrounded.
  const Instant precise = before + std::chrono::nanoseconds(123456789);
  EXPECT_EQ(calendar.addingMinutes(precise, 30) - precise, std::chrono::minutes(30));
  EXPECT_EQ(calendar.addingMinutes(before, -1) - before, std::chrono::minutes(-1));
}

TEST(IcuCalendarTest, DefaultFollowsTheProcessZone) {
  const IcuCalendar calendar;
  // The machine's zone is unknown here, so the test only asks that there is one and that it can
  // resolve a day.
  EXPECT_FALSE(calendar.zoneId().empty());
  EXPECT_TRUE(calendar.startOfDay(2021, 3, 7));
}

TEST(IcuCalendarTest, SharedBetweenThreads) {
  const IcuCalendar calendar("Europe/Berlin", "en_US");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Days stay within 1 to 28, the length of February 2021. The thread number shifts them, so
        // threads at the same step ask for different days, and state leaking between them would
        // show as a wrong date.
        const int day = 1 + (i + t) % 28;
        const auto start = calendar.startOfDay(2021, 2, day);
        if (!start || calendar.dateParts(*start) != DateParts{2021, 2, day}) ++wrong;
        if (calendar.formatDate(*start, DateStyle::medium) !=
            "Feb " + std::to_string(day) + ", 2021")
          ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace hw::env
