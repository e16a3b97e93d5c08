/*
 * Converts between instants and calendar dates with std::chrono alone, so the results need neither
 * a zone database nor a locale. Instants are split by rounding down to whole days; formatDate
 * takes its parts from dateParts, while iso8601 makes its own split because it needs the time of
 * day too. The free function utc builds instants for test code and, unlike startOfDay, does not
 * check the date.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "env/calendar.h"

namespace hw::test {

// The Gregorian calendar in UTC with English month names: a calendar with known answers for
// tests that must not depend on the machine's zone or locale.
class UtcCalendar final : public env::Calendar {
 public:
  std::optional<env::Instant> startOfDay(int64_t year, int64_t month, int64_t day) const override {
    // The ranges are checked while the values are still 64 bits wide: narrowed first, month
    // 4294967297 would turn into 1 and pass.
    if (year < -30000 || year > 30000 || month < 1 || month > 12 || day < 1 || day > 31)
      return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Days up to 31 pass the check above in every month, so this is what turns away 29 February
    // 2021.
    if (!date.ok()) return std::nullopt;
    return env::Instant(std::chrono::sys_days(date));
  }

  env::DateParts dateParts(env::Instant instant) const override {
    // Rounds down, not towards zero: one second before 1970-01-01 belongs to 1969-12-31.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(instant)};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
  }

  env::Instant addingMinutes(env::Instant instant, int64_t minutes) const override {
    return instant + std::chrono::minutes(minutes);
  }

  std::string formatDate(env::Instant instant, env::DateStyle style) const override {
    static const char* const kLong[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    static const char* const kShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto parts = dateParts(instant);
    const auto* names = style == env::DateStyle::medium ? kShort : kLong;
    // Months count from 1 and the tables from 0: March is 3 and reads entry 2.
    return std::string(names[parts.month - 1]) + " " + std::to_string(parts.day) + ", " +
           std::to_string(parts.year);
  }

  std::string iso8601(env::Instant instant) const override {
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    const std::chrono::year_month_day date{day};
    // The day was rounded down, so the rest is never negative; its fraction of a second is
    // dropped.
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(instant - day)};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d+00:00",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
  }
};

// The instant of a UTC date and time.
inline env::Instant utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                        int second = 0) {
  // The time is added as plain durations, so hour 24 gives midnight of the next day.
  return env::Instant(std::chrono::sys_days(std::chrono::year_month_day{
             std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)})) +
         std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

}  // namespace hw::test
