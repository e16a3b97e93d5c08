#include "selection/combined_entry_cache.h"

#include <gtest/gtest.h>

#include "platform/suite_store.h"
#include "store/plist_files.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::selection {
namespace {

using store::CalendarDay;
using test::pArray;
using test::pDict;
using test::pInt;
using test::PlistForm;
using test::pText;

const CalendarDay kMarch7{{2021, 3}, 7};

// A real suite file in a temporary group container, read through the production store.
class CombinedEntryCacheTest : public ::testing::TestWithParam<PlistForm> {
 protected:
  CombinedEntryCacheTest() {
    t.env.paths.groupContainer = dir.path();
    t.env.suites = &suites;
  }

  void write(plist_t root) { test::writeSuite(dir.path(), root, GetParam()); }

  static std::vector<std::string> uids(const std::vector<store::EntryCachedReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.uid);
    return out;
  }

  test::TempDir dir;
  test::TestEnv t;
  platform::FileSuiteStore suites{[this] {
    platform::Paths paths;
    paths.groupContainer = dir.path();
    return paths;
  }()};
};

plist_t sharedEntry(const char* day, const char* uid, plist_t urls) {
  return pDict({{"day", pText(day)}, {"uid", pText(uid)}, {"texts", pInt(1)}, {"urls", urls}});
}

plist_t calendarRecord(const char* uid, plist_t url) {
  if (!url) return pDict({{"uid", pText(uid)}, {"timespan", pInt(1615075200)}});
  return pDict({{"uid", pText(uid)}, {"timespan", pInt(1615075200)}, {"url", url}});
}

TEST_P(CombinedEntryCacheTest, ReferencesPreferSharedEntriesThenCalendarRecords) {
  write(pDict({
      // Shared entries present: they win over the calendar records of the same day.
      {"u.day_7.3_2021", pArray({sharedEntry("day_7.3_2021", "e1", pArray({pText("p1")})),
                                 calendarRecord("c1", pText("x"))})},
      // Shared list empty of usable entries: the calendar records are used.
      {"u.day_8.3_2021", pArray({pInt(5), calendarRecord("c2", pText("http://h/a/b.jpg")),
                                 calendarRecord("c3", nullptr), calendarRecord("c4", pText(""))})},
      // Calendar list present but nothing qualifies: absent.
      {"u.day_9.3_2021", pArray({pDict({{"uid", pText("no-timespan")}})})},
      {"u.day_10.3_2021", pArray({})},
  }));
  auto cache = CombinedEntryCache::cache("u", *std::make_unique<CombinedEntryCacheSlots>(t.env));

  auto shared = cache->references(kMarch7);
  ASSERT_TRUE(shared);
  EXPECT_EQ(uids(*shared), std::vector<std::string>{"e1"});
  EXPECT_EQ((*shared)[0].imageUrls, std::vector<std::string>{"p1"});
  EXPECT_EQ((*shared)[0].textEntriesCount, 1);

  auto fallback = cache->references(CalendarDay{{2021, 3}, 8});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(uids(*fallback), (std::vector<std::string>{"c2", "c3", "c4"}));
  for (const auto& r : *fallback) {
    EXPECT_EQ(r.day, (CalendarDay{{2021, 3}, 8}));
    EXPECT_EQ(r.textEntriesCount, 0);
  }
  EXPECT_EQ((*fallback)[0].imageUrls, std::vector<std::string>{"http://h/a/b.jpg"});
  EXPECT_TRUE((*fallback)[1].imageUrls.empty());
  EXPECT_EQ((*fallback)[2].imageUrls, std::vector<std::string>{""});

  EXPECT_FALSE(cache->references(CalendarDay{{2021, 3}, 9}));
  EXPECT_FALSE(cache->references(CalendarDay{{2021, 3}, 10}));
  EXPECT_FALSE(cache->references(CalendarDay{{2021, 3}, 11}));
}

INSTANTIATE_TEST_SUITE_P(Forms, CombinedEntryCacheTest,
                         ::testing::Values(PlistForm::binary, PlistForm::xml),
                         [](const auto& info) { return std::string(test::formName(info.param)); });

}  // namespace
}  // namespace hw::selection
