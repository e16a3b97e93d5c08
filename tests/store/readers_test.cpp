/*
 * Checks the month lists and image counts that the two caches read from a suite file, and how long
 * an instance keeps them. Most tests write a tree through the fixture, construct caches for user
 * "u" and compare what they report; some then replace the file to tell remembered values from
 * fresh ones. The last test covers SharedEntriesCacheSlot, which hands out a cache per user and
 * remembers the latest.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "store/entry_caches.h"
#include "store/store_fixture.h"

namespace hw::store {
namespace {

using test::pArray;
using test::pBool;
using test::pDict;
using test::pInt;
using test::PlistForm;
using test::pReal;
using test::pText;

const CalendarMonth kMarch2021{2021, 3};
const CalendarDay kMarch7{kMarch2021, 7};

class Readers : public test::StoreFixture {};

// Keys start with the user's id and a dot. Data stored for "other" must not show up for "u", whose
// lists come out empty and whose days have no result.
TEST_P(Readers, UserWithoutKeysHasNothing) {
  write(pDict({{"other.monthsWithExistingData", pArray({pText("3_2021")})},
               {"other.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(1)}})}}));
  const SharedEntriesCache entries("u", data);
  const CalendarCache calendar("u", data);
  EXPECT_TRUE(entries.monthsWithExistingData.empty());
  EXPECT_TRUE(entries.numberOfImagesByDay().empty());
  EXPECT_TRUE(entries.loadedDaysByMonth.empty());
  EXPECT_TRUE(calendar.loadedMonths.empty());
  EXPECT_TRUE(calendar.monthsWithExistingData.empty());
  EXPECT_TRUE(calendar.numberOfImagesByDay().empty());
  EXPECT_TRUE(calendar.monthsRecentlyRefreshed.empty());
  EXPECT_TRUE(calendar.daysRecentlyRefreshed.empty());
  EXPECT_FALSE(entries.entriesForDay(kMarch7));
  EXPECT_FALSE(calendar.entriesForDay(kMarch7));
}

TEST_P(Readers, MissingContainerReadsAsEmpty) {
  // Nothing written at all.
  EXPECT_TRUE(data.monthsWithExistingData("u").empty());
  // The result is dereferenced without a check, so even with no file on disk it has to point to an
  // empty map.
  EXPECT_TRUE(data.numberOfImagesByDay("u")->empty());
  EXPECT_TRUE(SharedEntriesCache("u", data).numberOfImagesByDay().empty());
}

// Texts that are not month keys, such as "13_2021" or "day_1.1_2021", are dropped singly, and
// repeats collapse in the set. An item that is not a text discards the whole list, so "3_2021"
// next to the number 4 yields nothing.
TEST_P(Readers, MonthLists) {
  struct Case {
    const char* name;
    // A function and not a finished tree, because writing a tree frees it and each case needs two:
    // one under monthsWithExistingData and one under loadedMonths.
    plist_t (*stored)();
    std::unordered_set<CalendarMonth> expected;
  };
  const Case cases[] = {
      {"duplicates and bad keys collapse",
       [] {
         return pArray({pText("3_2021"), pText("13_2021"), pText("3_2021")});
       },
       {kMarch2021}},
      {"a number spoils the whole list",
       [] {
         return pArray({pText("3_2021"), pInt(4)});
       },
       {}},
      {"several months",
       [] {
         return pArray({pText("12_2020"), pText("1_2021"), pText("day_1.1_2021")});
       },
       {{2020, 12}, {2021, 1}}},
      {"not an array",
       [] {
         return pDict({{"3_2021", pText("3_2021")}});
       },
       {}},
      {"a text instead of a list", [] { return pText("3_2021"); }, {}},
      {"empty", [] { return pArray({}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(pDict({{"u.monthsWithExistingData", c.stored()}, {"u.loadedMonths", c.stored()}}));
    EXPECT_EQ(SharedEntriesCache("u", data).monthsWithExistingData, c.expected);
    const CalendarCache calendar("u", data);
    EXPECT_EQ(calendar.monthsWithExistingData, c.expected);
    EXPECT_EQ(calendar.loadedMonths, c.expected);
  }
  // The raw list reader keeps order and duplicates.
  write(pDict({{"u.loadedMonths", pArray({pText("3_2021"), pText("x"), pText("3_2021")})}}));
  // AppGroupData returns the texts as stored, including "x"; parsing into months shows only in the
  // caches' sets.
  EXPECT_EQ(data.loadedMonths("u"), (std::vector<std::string>{"3_2021", "x", "3_2021"}));
}

// Five of the twelve items survive. Whole numbers are kept, including 0, -3 and the real 4.0,
// while 4.5, a text, a boolean and an array are dropped. Keys without a month or with trailing
// characters are dropped too, yet characters before "day_" are tolerated, as "xday_17.3_2021"
// shows. "day_07.3_2021" must not turn the 2 of March 7 into 5.
TEST_P(Readers, ImageCounts) {
  write(pDict({{"u.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(2)},
                                                {"day_8.3_2021", pText("3")},
                                                {"day_9", pInt(1)},
                                                {"day_07.3_2021", pInt(5)},
                                                {"day_10.3_2021", pInt(0)},
                                                {"day_11.3_2021", pReal(4.0)},
                                                {"day_12.3_2021", pReal(4.5)},
                                                {"day_13.3_2021", pBool(true)},
                                                {"day_14.3_2021", pInt(-3)},
                                                {"day_15.3_2021", pArray({pInt(1)})},
                                                {"day_16.3_2021.x", pInt(1)},
                                                {"xday_17.3_2021", pInt(6)}})}}));
  const ImageCounts expected{{kMarch7, 2},
                             {{kMarch2021, 10}, 0},
                             {{kMarch2021, 11}, 4},
                             {{kMarch2021, 14}, -3},
                             {{kMarch2021, 17}, 6}};
  EXPECT_EQ(SharedEntriesCache("u", data).numberOfImagesByDay(), expected);
  EXPECT_EQ(CalendarCache("u", data).numberOfImagesByDay(), expected);
}

TEST_P(Readers, ImageCountsOfTheWrongKind) {
  write(pDict({{"u.numberOfImagesByDay", pArray({pText("day_7.3_2021"), pInt(2)})}}));
  EXPECT_TRUE(data.numberOfImagesByDay("u")->empty());
  EXPECT_TRUE(CalendarCache("u", data).numberOfImagesByDay().empty());
}

TEST_P(Readers, CountsAreKeptOnceRead) {
  write(pDict({{"u.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(2)}})}}));
  const SharedEntriesCache entries("u", data);
  const CalendarCache calendar("u", data);
  EXPECT_EQ(entries.numberOfImagesByDay().size(), 1u);
  EXPECT_EQ(calendar.numberOfImagesByDay().size(), 1u);

  write(pDict(
      {{"u.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(9)}, {"day_8.3_2021", pInt(1)}})}}));
  // The file now says 9 and has a second day, but an instance that has read its counts goes on
  // answering with the first ones.
  EXPECT_EQ(entries.numberOfImagesByDay(), (ImageCounts{{kMarch7, 2}}));
  EXPECT_EQ(calendar.numberOfImagesByDay(), (ImageCounts{{kMarch7, 2}}));
  // A new instance reads the replaced store.
  EXPECT_EQ(SharedEntriesCache("u", data).numberOfImagesByDay().size(), 2u);
  EXPECT_EQ(CalendarCache("u", data).numberOfImagesByDay().at(kMarch7), 9);
}

// The slot remembers one user at a time. Asking for "a" twice gives the same instance; asking for
// "b" in between makes the next "a" a new one.
TEST_P(Readers, ForUserMemoisesTheLastUser) {
  write(pDict({{"a.monthsWithExistingData", pArray({pText("3_2021")})},
               {"b.monthsWithExistingData", pArray({pText("4_2021")})}}));
  SharedEntriesCacheSlot slot(data);
  const auto first = slot.forUser("a");
  // The month list is read once: a changed store does not reach the memoised instance.
  write(pDict({{"a.monthsWithExistingData", pArray({pText("5_2021")})}}));
  const auto second = slot.forUser("a");
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->monthsWithExistingData, (std::unordered_set<CalendarMonth>{kMarch2021}));

  const auto other = slot.forUser("b");
  EXPECT_NE(other, first);
  // Only the uid is checked here, since the second write left no keys for "b" in the store.
  EXPECT_EQ(other->uid, "b");
  const auto again = slot.forUser("a");
  EXPECT_NE(again, first);
  // The rebuilt instance reads the replaced store and reports 5_2021, where the remembered one
  // still said 3_2021.
  EXPECT_EQ(again->monthsWithExistingData, (std::unordered_set<CalendarMonth>{{2021, 5}}));
}

INSTANTIATE_TEST_SUITE_P(Forms, Readers, ::testing::Values(PlistForm::binary, PlistForm::xml),
                         test::formParamName);

}  // namespace
}  // namespace hw::store
