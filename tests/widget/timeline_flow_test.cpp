// The timeline provider over the real daily memory provider and real suite files, with the
// sign-in and the photo loader replaced by doubles.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <latch>
#include <thread>

#include "env/icu_calendar.h"
#include "fakes.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"
#include "selection/fake_authenticator.h"
#include "selection/this_day_data_provider.h"
#include "store/plist_files.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"
#include "widget/provider.h"

namespace hw::widget {
namespace {

using namespace std::chrono_literals;
using Delivery = test::FakeAuthenticator::Delivery;
using test::utc;

// The paths of a group container in `folder`.
env::Paths containerPaths(const std::filesystem::path& folder) {
  env::Paths paths;
  paths.groupContainer = folder;
  return paths;
}

// Fixture for a user "u1" who has two memories on 7 March 2021, seen from a clock set to 15 March
// 2024, 10:00 UTC. The suite is written to disk as a binary plist, so the tests also go through
// the real parsing. Members are initialised in declaration order: dir and t come before suites and
// photos, whose initialisers use them.
class TimelineFlowTest : public ::testing::Test {
 protected:
  TimelineFlowTest() {
    // The environment gets its calendar, paths and suites before the cache slots are built from
    // it.
    t.env.calendar = &calendar;
    t.env.paths.groupContainer = dir.path();
    t.env.suites = &suites;
    slots = std::make_unique<selection::CombinedEntryCacheSlots>(t.env);
    t.clock.set(utc(2024, 3, 15, 10));
    // Two entries of 7 March 2021, each with one photo.
    plist_t list = plist_new_array();
    for (const char* uid : {"e1", "e2"}) {
      plist_t urls = plist_new_array();
      // libplist containers take ownership of the nodes put into them, so urls, entry and counts
      // need no free of their own.
      plist_array_append_item(urls,
                              plist_new_string((std::string("https://p.test/") + uid).c_str()));
      plist_t entry = plist_new_dict();
      plist_dict_set_item(entry, "day", plist_new_string("day_7.3_2021"));
      plist_dict_set_item(entry, "uid", plist_new_string(uid));
      plist_dict_set_item(entry, "urls", urls);
      plist_array_append_item(list, entry);
    }
    plist_t counts = plist_new_dict();
    // The key is written day.month_year, so day_7.3_2021 is 7 March 2021. The same key, prefixed
    // with the uid and a dot, names the entry list below, and the count of 2 matches its length.
    plist_dict_set_item(counts, "day_7.3_2021", test::pInt(2));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "u1.numberOfImagesByDay", counts);
    plist_dict_set_item(root, "u1.day_7.3_2021", list);
    test::writeSuite(dir.path(), root, test::PlistForm::binary);
    // Only e2 gets a bitmap. Choosing e1 therefore exercises the case of a memory whose photo
    // fails to load.
    photos.add("https://p.test/e2", test::smallBitmap());
  }

  selection::ThisDayDataProvider::CacheSource caches() {
    // The lambda captures the fixture and looks the slot up at each call, so a provider built with
    // it must not outlive the fixture.
    return [this](const std::string& uid) { return slots->cache(uid); };
  }

  test::TempDir dir;
  test::TestEnv t;
  env::IcuCalendar calendar{"UTC", "en_US"};
  plist::FileSuiteStore suites{containerPaths(dir.path()), t.files};
  std::unique_ptr<selection::CombinedEntryCacheSlots> slots;
  test::FakePhotoSource photos{t.executor, test::Answer::onPool};
};

TEST_F(TimelineFlowTest, SignInThenMemoryThenReuseForTheDay) {
  test::FakeAuthenticator auth(t.executor, AuthUser{"u1", "ann@example.test", "Ann"},
                               Delivery::onMainQueue);
  selection::ThisDayDataProvider items(t.env, auth, caches());
  const Provider provider(t.env, items, photos);

  // Index 1 selects the second entry of the list, e2, which makes the random choice predictable.
  t.random.pushIndex(1);
  test::CallRecorder<Timeline> first;
  provider.getTimeline({}, first.callback());
  // The sign-in answers on the main queue, so the test has to run that queue itself; just waiting
  // would never bring the callback.
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return first.count() > 0; }));
  ASSERT_EQ(first.count(), 1u);
  const auto entry = first.first().entries.at(0);
  EXPECT_EQ(entry.entryUid, "e2");
  EXPECT_EQ(entry.date, utc(2021, 3, 7));
  EXPECT_TRUE(entry.image.has_value());
  // The reload time counts from the clock, 10:00 plus 30 minutes, and not from the entry's own
  // date in 2021.
  EXPECT_EQ(first.first().policy, TimelineReloadPolicy::after(utc(2024, 3, 15, 10, 30)));
  // Comparing the whole text pins the order of the messages as well as their wording. The loading
  // time is 0 because the test clock stands still during the request.
  EXPECT_EQ(t.console.text(),
            "\"Authentication successful: email: Optional(\\\"ann@example.test\\\")\"\n"
            "\"Display name: Optional(\\\"Ann\\\")\"\n"
            "\"Days with images: [day_7.3_2021]\"\n"
            "Loading time: 0\n");

  // Later that day: no sign-in, the other memory may come up.
  t.console.clear();
  // Still the same day, so the result of the first sign-in is reused, while index 0 now picks e1.
  t.clock.set(utc(2024, 3, 15, 18));
  t.random.pushIndex(0);
  test::CallRecorder<HeartwellEntry> snapshot;
  provider.getSnapshot({}, snapshot.callback());
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return snapshot.count() > 0; }));
  EXPECT_EQ(snapshot.count(), 1u);
  EXPECT_EQ(snapshot.first().entryUid, "e1");
  EXPECT_FALSE(snapshot.first().image.has_value()) << "e1's photo cannot be fetched";
  EXPECT_EQ(auth.calls(), 1);
  // The sign-in and day list messages are absent, which shows that neither step ran again.
  EXPECT_EQ(t.console.lines(), std::vector<std::string>{"Loading time: 0"});
}

TEST_F(TimelineFlowTest, FailedSignInGivesAnAccessEntryAndTheNextRequestRetries) {
  test::FakeAuthenticator auth(t.executor, AuthError::of(TodayAuthError::noSuitableCredentials),
                               Delivery::onMainQueue);
  // The second sign-in succeeds, so the retry below can tell a remembered failure from a fresh
  // attempt.
  auth.then(AuthUser{"u1", std::nullopt, std::nullopt});
  selection::ThisDayDataProvider items(t.env, auth, caches());
  const Provider provider(t.env, items, photos);

  test::CallRecorder<Timeline> failed;
  provider.getTimeline({}, failed.callback());
  // The clock moves after the request but before the main queue delivers the failure. The entry is
  // dated at delivery, 10:00:02, while the reload time still counts from the request: 10:30:00,
  // not 10:30:02.
  t.clock.advance(2s);
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return failed.count() > 0; }));
  const auto entry = failed.first().entries.at(0);
  // The entry carries the general cannotAuthenticate error; the specific cause appears only in the
  // console line checked below.
  EXPECT_EQ(entry.error, TodayAuthError::cannotAuthenticate);
  EXPECT_EQ(entry.date, utc(2024, 3, 15, 10, 0, 2));
  EXPECT_EQ(failed.first().policy, TimelineReloadPolicy::after(utc(2024, 3, 15, 10, 30)));
  EXPECT_EQ(t.console.lines(),
            std::vector<std::string>{"Authentication failed: noSuitableCredentials"});

  test::CallRecorder<Timeline> retried;
  provider.getTimeline({}, retried.callback());
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return retried.count() > 0; }));
  EXPECT_FALSE(retried.first().entries.at(0).error.has_value());
  // Two calls mean that the failure was not kept for the day.
  EXPECT_EQ(auth.calls(), 2);
}

TEST_F(TimelineFlowTest, SixteenConcurrentTimelineRequestsEachCompleteOnce) {
  test::FakeAuthenticator auth(t.executor, AuthUser{"u1", std::nullopt, std::nullopt},
                               Delivery::onPool);
  selection::ThisDayDataProvider items(t.env, auth, caches());
  const Provider provider(t.env, items, photos);
  constexpr int kRequests = 16;
  // Sized once before the threads start, so elements never move and each thread uses only its own
  // recorder.
  std::vector<test::CallRecorder<Timeline>> done(kRequests);
  std::latch start(kRequests);
  std::vector<std::thread> hosts;
  for (int i = 0; i < kRequests; ++i)
    hosts.emplace_back([&, i] {
      // The latch holds every thread until all 16 have arrived, so the requests overlap as much as
      // possible.
      start.arrive_and_wait();
      provider.getTimeline({}, done[i].callback());
    });
  // Joining only shows that the getTimeline calls have returned. Their callbacks may still be
  // pending, hence the queue is run until each recorder has at least one call.
  for (auto& h : hosts) h.join();
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] {
    for (const auto& d : done)
      if (d.count() == 0) return false;
    return true;
  }));
  for (int i = 0; i < kRequests; ++i) {
    // The wait above accepts one call or more; this is where a second completion would be caught.
    ASSERT_EQ(done[i].count(), 1u) << i;
    const auto& timeline = done[i].first();
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_FALSE(timeline.entries[0].error.has_value());
    // Both memories share this date, so the check holds whichever one a request picks.
    EXPECT_EQ(timeline.entries[0].date, utc(2021, 3, 7));
  }
  // How many requests share a sign-in depends on thread timing, so only the upper bound of one per
  // request is checked.
  EXPECT_LE(auth.calls(), kRequests);
}

}  // namespace
}  // namespace hw::widget
