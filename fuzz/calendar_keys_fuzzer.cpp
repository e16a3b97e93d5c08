// Feeds arbitrary text to the month and day key parsers. What they accept must print back as
// a key that parses to the same value, and a calendar must answer for any accepted day.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "env/icu_calendar.h"
#include "store/calendar_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const hw::env::IcuCalendar calendar("UTC", "en_US");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto month = hw::store::parseMonthKey(text)) {
    if (month->month < 1 || month->month > 12 || month->year < 1) __builtin_trap();
    if (hw::store::parseMonthKey(month->debugDescription()) != month) __builtin_trap();
    (void)std::hash<hw::store::CalendarMonth>{}(*month);
  }
  if (const auto number = hw::store::parseDayNumber(text)) {
    if (*number < 1 || *number > 31) __builtin_trap();
  }
  if (const auto day = hw::store::parseDayKey(text)) {
    if (hw::store::parseDayKey(day->debugDescription()) != day) __builtin_trap();
    (void)std::hash<hw::store::CalendarDay>{}(*day);
    if (const auto start = day->date(calendar)) {
      (void)calendar.dateParts(*start);
      (void)calendar.formatDate(*start, hw::env::DateStyle::long_);
    }
  }
  return 0;
}
