#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "env/time.h"

namespace hw::env {
class Calendar;
}

namespace hw::store {

// A month of the journal. Built from numbers it is not checked; from text, `month` is 1...12
// and `year` at least 1.
struct CalendarMonth {
  int64_t year = 0;
  int64_t month = 0;

  // The month key: month, "_", year, e.g. "3_2021".
  std::string debugDescription() const;

  friend bool operator==(const CalendarMonth&, const CalendarMonth&) = default;
};

// A day of the journal. Built from numbers it is not checked; from text, `day` is 1...31.
struct CalendarDay {
  CalendarMonth monthRep;
  int64_t day = 0;

  // The day key: "day_", day, ".", month key, e.g. "day_7.3_2021".
  std::string debugDescription() const;

  // The instant the day begins (00:00 in the calendar's zone), or nothing when the calendar
  // has no such day (31 April, 29 February of a common year, month 13, ...).
  std::optional<env::Instant> date(const env::Calendar& calendar) const;

  friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

// "3_2021" -> March 2021; nothing for anything else (see the decimal rule in the .cpp).
std::optional<CalendarMonth> parseMonthKey(std::string_view text);
// The day number after the first "day_" in the text ("day_7" -> 7), 1...31, or nothing.
std::optional<int64_t> parseDayNumber(std::string_view text);
// "day_7.3_2021" -> 7 March 2021, or nothing.
std::optional<CalendarDay> parseDayKey(std::string_view text);

}  // namespace hw::store

// Hashes follow the texts: a month hashes its key, a day hashes month key + "_day_" + day.
template <>
struct std::hash<hw::store::CalendarMonth> {
  size_t operator()(const hw::store::CalendarMonth& month) const noexcept;
};
template <>
struct std::hash<hw::store::CalendarDay> {
  size_t operator()(const hw::store::CalendarDay& day) const noexcept;
};
