/*
 * Converts calendar values to the store's text keys and back. parseDayKey splits a key at its dot
 * and gives the halves to parseMonthKey and parseDayNumber, which both read their digits through
 * parseDecimal, so a number has one accepted spelling. The hashes are built from the same texts.
 */
#include "store/calendar_keys.h"

#include <charconv>

#include "env/calendar.h"

namespace hw::store {

namespace {

// A piece of text stands for n only when it is exactly the shortest decimal form of n:
// ASCII digits with an optional leading "-", no "+", no leading zeros, no "-0", no spaces,
// and within 64 bits.
std::optional<int64_t> parseDecimal(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = piece.data() + piece.size();
  const auto [ptr, ec] = std::from_chars(piece.data(), end, value);
  // Stopping short of the end means trailing text, as in "7x"; ec reports no digits or a value
  // beyond 64 bits.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // Printing the number back catches spellings that from_chars accepts: "07" parses to 7 but
  // prints as "7", and "-0" prints as "0".
  if (std::to_string(value) != piece) return std::nullopt;
  return value;
}

}  // namespace

std::string CalendarMonth::debugDescription() const {
  return std::to_string(month) + "_" + std::to_string(year);
}

std::string CalendarDay::debugDescription() const {
  return "day_" + std::to_string(day) + "." + monthRep.debugDescription();
}

std::optional<env::Instant> CalendarDay::date(const env::Calendar& calendar) const {
  return calendar.startOfDay(monthRep.year, monthRep.month, day);
}

std::optional<CalendarMonth> parseMonthKey(std::string_view text) {
  const size_t separator = text.find('_');
  if (separator == std::string_view::npos) return std::nullopt;
  const auto month = parseDecimal(text.substr(0, separator));
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  // A second underscore ends up in the year piece and fails there: "3_2021_1" leaves "2021_1".
  const auto year = parseDecimal(text.substr(separator + 1));
  if (!year || *year < 1) return std::nullopt;
  return CalendarMonth{*year, *month};
}

std::optional<int64_t> parseDayNumber(std::string_view text) {
  constexpr std::string_view prefix = "day_";
  // Text before the prefix is ignored, so "xday_7" also gives 7 and different keys can name the
  // same day.
  const size_t at = text.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const auto day = parseDecimal(text.substr(at + prefix.size()));
  // The limit is 31 whatever the month: "day_31.4_2021" parses, and only date() finds that the day
  // does not exist.
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  return day;
}

std::optional<CalendarDay> parseDayKey(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos)
    return std::nullopt;
  const auto month = parseMonthKey(text.substr(dot + 1));
  if (!month) return std::nullopt;
  const auto day = parseDayNumber(text.substr(0, dot));
  if (!day) return std::nullopt;
  return CalendarDay{*month, *day};
}

}  // namespace hw::store

size_t std::hash<hw::store::CalendarMonth>::operator()(
    const hw::store::CalendarMonth& month) const noexcept {
  return std::hash<std::string>{}(month.debugDescription());
}

size_t std::hash<hw::store::CalendarDay>::operator()(
    const hw::store::CalendarDay& day) const noexcept {
  return std::hash<std::string>{}(day.monthRep.debugDescription() + "_day_" +
                                  std::to_string(day.day));
}
