/*
 * Fixes the text form of month and day keys, the texts that parse back, equality and hashing, and
 * the conversion of a day to an instant. Strictness is split between the steps: parsing checks the
 * format and simple number ranges, while date() needs a calendar and rejects days that do not
 * exist. Printing checks nothing, so a value built by hand can produce a key that parsing refuses.
 */
#include "store/calendar_keys.h"

#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

#include "env/icu_calendar.h"

namespace hw::store {
namespace {

TEST(CalendarKeys, TextForms) {
  struct Case {
    CalendarDay day;
    const char* monthKey;
    const char* dayKey;
  };
  // The structs put the year first but the keys put it last: {{2021, 3}, 7} prints as
  // "day_7.3_2021". The extreme values show that all 64 bits print, sign included.
  const Case cases[] = {
      {{{2021, 3}, 7}, "3_2021", "day_7.3_2021"},
      {{{1, 12}, 31}, "12_1", "day_31.12_1"},
      {{{-1, 0}, -5}, "0_-1", "day_-5.0_-1"},
      {{{INT64_MAX, INT64_MIN}, 0},
       "-9223372036854775808_9223372036854775807",
       "day_0.-9223372036854775808_9223372036854775807"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.day.monthRep.debugDescription(), c.monthKey);
    EXPECT_EQ(c.day.debugDescription(), c.dayKey);
  }
  // Values built from out-of-range numbers print but do not parse back.
  EXPECT_FALSE(parseMonthKey("0_-1"));
  EXPECT_FALSE(parseDayKey("day_-5.0_-1"));
}

TEST(CalendarKeys, ParseMonthKey) {
  struct Case {
    const char* text;
    std::optional<CalendarMonth> expected;
  };
  // A month from 1 to 12 and a year from 1 up to the 64-bit maximum, each in plain digits without
  // sign, leading zero or spaces, joined by one underscore. Each value therefore has a single
  // accepted spelling.
  const Case cases[] = {
      {"3_2021", CalendarMonth{2021, 3}},
      {"12_1", CalendarMonth{1, 12}},
      {"1_9223372036854775807", CalendarMonth{INT64_MAX, 1}},
      {"0_2021", std::nullopt},
      {"13_2021", std::nullopt},
      {"03_2021", std::nullopt},
      {"+3_2021", std::nullopt},
      {"-3_2021", std::nullopt},
      {"3_02021", std::nullopt},
      {"3_+2021", std::nullopt},
      {"3_0", std::nullopt},
      {"3_-0", std::nullopt},
      {"3_-5", std::nullopt},
      {"3_2021_1", std::nullopt},
      {"32021", std::nullopt},
      {"", std::nullopt},
      {"_2021", std::nullopt},
      {"3_", std::nullopt},
      {"_", std::nullopt},
      {" 3_2021", std::nullopt},
      {"3_2021 ", std::nullopt},
      {"3_9223372036854775808", std::nullopt},  // one past 64 bits
      {"3_２０２１", std::nullopt},             // full-width digits are not ASCII digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseMonthKey(c.text), c.expected);
  }
}

TEST(CalendarKeys, ParseDayNumber) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  };
  // The number must be 1 to 31 and must fill everything after the "day_" marker. Text in front of
  // the marker is ignored, so "xday_7" gives 7, but "day_day_7" has more than a number after the
  // first marker and fails.
  const Case cases[] = {
      {"day_7", 7},   {"day_1", 1},   {"day_31", 31},    {"xday_7", 7},
      {"day_07", {}}, {"day_0", {}},  {"day_32", {}},    {"day_", {}},
      {"day_+7", {}}, {"day_-7", {}}, {"day_7x", {}},    {"7", {}},
      {"Day_7", {}},  {"", {}},       {"day_day_7", {}}, {"day_99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDayNumber(c.text), c.expected);
  }
}

TEST(CalendarKeys, ParseDayKey) {
  struct Case {
    const char* text;
    std::optional<CalendarDay> expected;
  };
  const CalendarDay march7{{2021, 3}, 7};
  const Case cases[] = {
      {"day_7.3_2021", march7},
      {"xday_7.3_2021", march7},                      // text before "day_" is not examined
      {"day_31.2_2021", CalendarDay{{2021, 2}, 31}},  // existence is not checked here
      {"day_07.3_2021", std::nullopt},
      {"day_0.3_2021", std::nullopt},
      {"day_32.3_2021", std::nullopt},
      {"day_7.3_2021.", std::nullopt},
      {"day_7..3_2021", std::nullopt},
      {"7.3_2021", std::nullopt},
      {"day_7", std::nullopt},
      {"3_2021.day_7", std::nullopt},
      {"day_7.13_2021", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDayKey(c.text);
    EXPECT_EQ(parsed, c.expected);
    // Keys that start with "day_" print back exactly as they were read.
    if (parsed && std::string_view(c.text).starts_with("day_")) {
      // "xday_7.3_2021" is left out of this check because it prints back without its leading x.
      EXPECT_EQ(parsed->debugDescription(), c.text);
    }
  }
}

TEST(CalendarKeys, EqualityAndHashing) {
  const CalendarDay parsed = *parseDayKey("day_1.3_2021");
  const CalendarDay built{{2021, 3}, 1};
  EXPECT_EQ(parsed, built);
  EXPECT_EQ(std::hash<CalendarDay>{}(parsed), std::hash<CalendarDay>{}(built));
  EXPECT_NE(parsed, (CalendarDay{{2022, 3}, 1}));
  EXPECT_NE((CalendarMonth{2021, 3}), (CalendarMonth{2021, 4}));
  EXPECT_EQ(std::hash<CalendarMonth>{}(CalendarMonth{2021, 3}), std::hash<std::string>{}("3_2021"));
  // A day hashes month key + "_day_" + day, not its own key.
  EXPECT_EQ(std::hash<CalendarDay>{}(built), std::hash<std::string>{}("3_2021_day_1"));

  // The parsed and the built day are equal and hash alike, so three inserted values leave two.
  std::unordered_set<CalendarDay> days{parsed, built, CalendarDay{{2022, 3}, 1}};
  EXPECT_EQ(days.size(), 2u);
  std::unordered_map<CalendarMonth, int> months{{{2021, 3}, 1}};
  EXPECT_EQ(months.count(parsed.monthRep), 1u);
}

TEST(CalendarKeys, DateIsStartOfDayInTheUsersZone) {
  using namespace std::chrono;
  const env::IcuCalendar berlin("Europe/Berlin", "en_US");
  const env::IcuCalendar utc("UTC", "en_US");
  struct Case {
    const char* key;
    const env::Calendar* calendar;
    std::optional<int64_t> epochSeconds;
  };
  // Midnight in Berlin comes 3600 seconds before midnight UTC in winter, so the same key gives two
  // instants. 31 February passes the parser and is refused at this step.
  const Case cases[] = {
      {"day_7.3_2021", &utc, 1615075200},     {"day_7.3_2021", &berlin, 1615075200 - 3600},
      {"day_28.3_2021", &berlin, 1616886000},  // the day clocks go forward: 00:00 is +01:00
      {"day_29.2_2024", &utc, 1709164800},    {"day_31.2_2021", &utc, std::nullopt},
      {"day_29.2_2021", &utc, std::nullopt},  {"day_31.4_2021", &berlin, std::nullopt},
      {"day_31.12_1", &utc, std::nullopt},  // before what an instant can hold here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The parse result is dereferenced unchecked, so a key added to the table must be one that
    // parseDayKey accepts, even if its date does not exist.
    const auto date = parseDayKey(c.key)->date(*c.calendar);
    if (!c.epochSeconds) {
      EXPECT_FALSE(date);
      continue;
    }
    ASSERT_TRUE(date);
    EXPECT_EQ(duration_cast<seconds>(date->time_since_epoch()).count(), *c.epochSeconds);
  }
  // Values built from numbers that the calendar would roll over give nothing.
  for (const CalendarDay& day :
       {CalendarDay{{2021, 13}, 1}, CalendarDay{{2021, 0}, 1}, CalendarDay{{2021, 3}, 0},
        CalendarDay{{0, 3}, 1}, CalendarDay{{INT64_MAX, 3}, 1}})
    EXPECT_FALSE(day.date(utc)) << day.debugDescription();
}

}  // namespace
}  // namespace hw::store
