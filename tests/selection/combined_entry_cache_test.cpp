/*
 * Checks how a day's references are chosen from a user's store, and when the readers behind them
 * are reused. Each test writes a property list through the fixture, then asks the slots for a
 * user's cache and queries that. The combined slots are built over the test's own entry slot, so a
 * test can compare the reader a cache holds with the one that slot gives out. The last test does
 * the same from several threads while the user keeps changing.
 */
#include "selection/combined_entry_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "env/env.h"
#include "store/store_fixture.h"

namespace hw::selection {
namespace {

using store::CalendarDay;
using test::pArray;
using test::pDict;
using test::pInt;
using test::PlistForm;
using test::pText;

const CalendarDay kMarch7{{2021, 3}, 7};

class CombinedEntryCacheTest : public test::StoreFixture {
 protected:
  // The slots member reads through data; this wiring serves the test that builds its slots from
  // the environment instead.
  CombinedEntryCacheTest() { env.suites = &suites; }

  static std::vector<std::string> uids(const std::vector<store::EntryCachedReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.uid);
    return out;
  }

  env::Env env;
  // Must stay declared before slots, which is constructed from it.
  store::SharedEntriesCacheSlot entrySlot{data};
  CombinedEntryCacheSlots slots{data, entrySlot};
};

plist_t sharedEntry(const char* day, const char* uid, plist_t urls) {
  return pDict({{"day", pText(day)}, {"uid", pText(uid)}, {"texts", pInt(1)}, {"urls", urls}});
}

// A null url leaves the key out altogether, while a node of another type is stored as it is, so
// callers can build both missing and mistyped links. The timespan is the same in every record,
// whatever day it is filed under.
plist_t calendarRecord(const char* uid, plist_t url) {
  if (!url) return pDict({{"uid", pText(uid)}, {"timespan", pInt(1615075200)}});
  return pDict({{"uid", pText(uid)}, {"timespan", pInt(1615075200)}, {"url", url}});
}

TEST_P(CombinedEntryCacheTest, ReferencesPreferSharedEntriesThenCalendarRecords) {
  write(pDict({
      // Shared entries present: they win over the calendar records of the same day.
      {"u.day_7.3_2021", pArray({sharedEntry("day_7.3_2021", "e1", pArray({pText("p1")})),
                                 calendarRecord("c1", pText("x"))})},
      // No usable shared entry: the calendar records are used, in stored order.
      {"u.day_8.3_2021", pArray({pInt(5), calendarRecord("c2", pText("http://h/a/b.jpg")),
                                 calendarRecord("c3", nullptr), calendarRecord("c4", pText("")),
                                 calendarRecord("c5", pInt(3))})},
      // Records present but none qualifies: absent, not empty.
      {"u.day_9.3_2021", pArray({pDict({{"uid", pText("no-timespan")}})})},
      {"u.day_10.3_2021", pArray({})},
  }));
  const auto cache = CombinedEntryCache::cache("u", slots);

  const auto shared = cache->references(kMarch7);
  ASSERT_TRUE(shared);
  // The calendar record c1 lies in the same array but is not added to the result: the two kinds
  // are not merged.
  EXPECT_EQ(uids(*shared), std::vector<std::string>{"e1"});
  EXPECT_EQ((*shared)[0].imageUrls, std::vector<std::string>{"p1"});
  EXPECT_EQ((*shared)[0].textEntriesCount, 1);

  const CalendarDay march8{{2021, 3}, 8};
  const auto fallback = cache->references(march8);
  ASSERT_TRUE(fallback);
  // Five elements are stored and four come back: the bare integer is skipped without spoiling the
  // rest.
  EXPECT_EQ(uids(*fallback), (std::vector<std::string>{"c2", "c3", "c4", "c5"}));
  for (const auto& r : *fallback) {
    // The day is the one asked for, since the records carry no day of their own.
    EXPECT_EQ(r.day, march8);
    EXPECT_EQ(r.textEntriesCount, 0);
  }
  EXPECT_EQ((*fallback)[0].imageUrls, std::vector<std::string>{"http://h/a/b.jpg"});
  // A missing link (c3) and a link that is not text (c5) both give an empty list, but an empty
  // text (c4) is kept as one empty link.
  EXPECT_TRUE((*fallback)[1].imageUrls.empty());
  EXPECT_EQ((*fallback)[2].imageUrls, std::vector<std::string>{""});
  EXPECT_TRUE((*fallback)[3].imageUrls.empty());

  EXPECT_FALSE(cache->references({{2021, 3}, 9}));
  EXPECT_FALSE(cache->references({{2021, 3}, 10}));
  // Nothing is stored for day 11, and the answer is the same as for the empty array of day 10.
  EXPECT_FALSE(cache->references({{2021, 3}, 11}));
}

TEST_P(CombinedEntryCacheTest, ReusesReadersWhileTheUserStaysTheSame) {
  write(pDict({{"a.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(1)}})},
               {"b.numberOfImagesByDay", pDict({{"day_8.3_2021", pInt(2)}})}}));
  const auto first = slots.cache("a");
  const auto second = slots.cache("a");
  // These compare identity, not contents: the second request must return the very same objects.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->calendar, second->calendar);
  EXPECT_EQ(first->entries, second->entries);
  EXPECT_EQ(first->entries, entrySlot.forUser("a"));  // shared with the process's entry slot
  EXPECT_EQ(first->uid, "a");
  EXPECT_EQ(first->calendar->uid, "a");

  const auto other = slots.cache("b");
  EXPECT_EQ(other->calendar->numberOfImagesByDay().count({{2021, 3}, 8}), 1u);
  // Asking for b in between replaced what was held for a, so coming back builds a new cache with
  // new readers, which must still read a's counts.
  const auto again = slots.cache("a");
  EXPECT_NE(again, first);
  EXPECT_NE(again->calendar, first->calendar);
  EXPECT_NE(again->entries, first->entries);
  EXPECT_EQ(again->entries->numberOfImagesByDay().count(kMarch7), 1u);
}

TEST_P(CombinedEntryCacheTest, SlotsOverAnEnv) {
  write(pDict({{"u.day_7.3_2021", pArray({sharedEntry("day_7.3_2021", "e1", pArray({}))})}}));
  CombinedEntryCacheSlots own(env);
  const auto cache = CombinedEntryCache::cache("u", own);
  EXPECT_EQ(uids(*cache->references(kMarch7)), std::vector<std::string>{"e1"});
  EXPECT_EQ(own.cache("u"), cache);
}

// Several threads ask for caches of two users, read both count tables and the references of
// a day, while the store keeps its contents. Every answer must be the one for its user.
TEST_P(CombinedEntryCacheTest, ConcurrentUse) {
  plist_t root = plist_new_dict();
  // Both users get the same days and counts, so only the entry uid, such as a-5 or b-5, shows
  // whose data an answer came from.
  for (const char* uid : {"a", "b"}) {
    plist_t counts = plist_new_dict();
    for (int day = 1; day <= 28; ++day) {
      const std::string key = "day_" + std::to_string(day) + ".2_2021";
      plist_dict_set_item(counts, key.c_str(), pInt(day));
      const std::string dayKey = std::string(uid) + "." + key;
      const std::string entry = std::string(uid) + "-" + std::to_string(day);
      plist_dict_set_item(root, dayKey.c_str(),
                          pArray({sharedEntry(key.c_str(), entry.c_str(), pArray({pText("p")}))}));
    }
    plist_dict_set_item(root, (std::string(uid) + ".numberOfImagesByDay").c_str(), counts);
  }
  write(root);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // A third of the requests are for b, shifted by thread: at i = 0 threads 0 and 3 ask for b
        // and the other four for a, so the slots switch users under contention.
        const std::string uid = (i + t) % 3 == 0 ? "b" : "a";
        const auto cache = slots.cache(uid);
        // A cache put together from two users' readers would show here as differing uids.
        if (cache->uid != uid || cache->calendar->uid != uid || cache->entries->uid != uid) ++wrong;
        if (cache->calendar->numberOfImagesByDay().size() != 28 ||
            cache->entries->numberOfImagesByDay().size() != 28)
          ++wrong;
        // Stays within 1 to 28. For i = 5 and t = 2, 37 % 28 is 9, so day 10 is read; the user is
        // a, and the expected entry is a-10.
        const int day = 1 + (i * 7 + t) % 28;
        const auto refs = cache->references({{2021, 2}, day});
        if (!refs || refs->size() != 1 || (*refs)[0].uid != uid + "-" + std::to_string(day))
          ++wrong;
      }
    });
  }
  // The threads use the locals and the fixture by reference, so they must all end before the count
  // is read and the test returns.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Runs each test above twice, once with the store written as a binary property list and once as
// XML.
INSTANTIATE_TEST_SUITE_P(Forms, CombinedEntryCacheTest,
                         ::testing::Values(PlistForm::binary, PlistForm::xml), test::formParamName);

}  // namespace
}  // namespace hw::selection
