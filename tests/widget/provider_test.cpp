/*
 * Checks how a Provider turns a request into an entry: it asks the items source, picks one item,
 * asks the photo source for its picture and hands the result to a completion. Both sources are
 * fakes whose Answer setting decides when, where and how often they reply, while the clock, random
 * index and console come from the fixture's TestEnv. Where a reply may come later, the test pumps
 * the main queue with runUntil until a recorder has the result, and only then reads it.
 */
#include "widget/provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <thread>

#include "fakes.h"
#include "support/call_recorder.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"

namespace hw::widget {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::utc;

const env::Instant kRequestTime = utc(2024, 3, 15, 10, 0, 0);
// Thirty minutes after kRequestTime. Timelines are expected to carry this moment however long
// their loading takes.
const env::Instant kReload = utc(2024, 3, 15, 10, 30, 0);

ThisDayItem item(const std::string& uid, const std::string& url = "") {
  return ThisDayItem{utc(2021, 3, 7), "day_7.3_2021", "Mar 7, 2021", uid,
                     url.empty() ? "https://photos.test/" + uid + ".jpg" : url};
}

const std::string kLeaked =
    "continuation misuse: fetchImage() leaked its continuation without resuming it";
const std::string kPhotoTwice =
    "continuation misuse: fetchImage() tried to resume its continuation more than once";

class ProviderTest : public ::testing::Test {
 protected:
  // The environment points at the fixture's own calendar, so both last for the whole test body.
  ProviderTest() {
    t.env.calendar = &calendar;
    t.clock.set(kRequestTime);
  }
  // Work queued here runs on the test's own thread while runUntil drains it, which lets a test
  // move the clock between a request and its answer.
  env::MainQueue& mainQueue() { return t.executor.mainQueue(); }

  test::TestEnv t;
  test::UtcCalendar calendar;
};

TEST_F(ProviderTest, PlaceholderIsAnEmptyResponseMadeNow) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("a")}));
  test::FakePhotoSource photos(t.executor);
  const Provider provider(t.env, items, photos);
  const HeartwellEntry entry = provider.placeholder({});
  EXPECT_EQ(entry.date, kRequestTime);
  EXPECT_EQ(entry.error, TodayAuthError::emptyResponse);
  EXPECT_FALSE(entry.entryUid.has_value());
  EXPECT_FALSE(entry.image.has_value());
  EXPECT_EQ(items.calls(), 0) << "a placeholder loads nothing";
  EXPECT_FALSE(provider.relevance().has_value());
}

// Every way a load can go, through both a timeline and a snapshot request.
TEST_F(ProviderTest, EachLoadOutcomeGivesOneEntry) {
  struct Case {
    const char* name;
    ItemsResult items;
    Answer itemsAnswer;
    Answer photoAnswer;
    bool photoExists;
    // expected
    std::optional<TodayAuthError> error;
    bool hasImage;
    // The console lines expected, in any order. In these cases a loading time is printed only when
    // an item was chosen, so the failures and the empty list have none.
    std::vector<std::string> lines;
  };
  const auto signInFailed = ItemsResult::failure(TodayAuthError::cannotAuthenticate);
  const auto one = ItemsResult::success({item("a")});
  // The photo is optional and the items are not: losing the photo still gives the memory's entry
  // without an image, while a dropped items request ends as cannotAuthenticate even though the
  // fake holds a good list. An answer given twice adds a console line but must not complete the
  // request again.
  const Case cases[] = {
      {"sign-in failed",
       signInFailed,
       Answer::onMainQueue,
       Answer::onPool,
       true,
       TodayAuthError::cannotAuthenticate,
       false,
       {}},
      {"sign-in failed at once",
       signInFailed,
       Answer::atOnce,
       Answer::onPool,
       true,
       TodayAuthError::cannotAuthenticate,
       false,
       {}},
      {"no items",
       ItemsResult::success({}),
       Answer::onMainQueue,
       Answer::onPool,
       true,
       TodayAuthError::emptyResponse,
       false,
       {}},
      {"photo", one, Answer::atOnce, Answer::onPool, true, std::nullopt, true, {"Loading time: 0"}},
      {"photo from main queue",
       one,
       Answer::onMainQueue,
       Answer::onMainQueue,
       true,
       std::nullopt,
       true,
       {"Loading time: 5"}},
      {"photo cannot be fetched",
       one,
       Answer::atOnce,
       Answer::onPool,
       false,
       std::nullopt,
       false,
       {"Loading time: 0"}},
      {"photo source drops the request",
       one,
       Answer::atOnce,
       Answer::never,
       true,
       std::nullopt,
       false,
       {kLeaked, "Loading time: 0"}},
      {"photo source answers twice",
       one,
       Answer::atOnce,
       Answer::twice,
       true,
       std::nullopt,
       true,
       {kPhotoTwice, "Loading time: 0"}},
      {"items answered twice",
       signInFailed,
       Answer::twice,
       Answer::onPool,
       true,
       TodayAuthError::cannotAuthenticate,
       false,
       {"continuation misuse: loadItems(completion:) tried to resume its continuation more than "
        "once"}},
      {"items request dropped",
       ItemsResult::success({item("a")}),
       Answer::never,
       Answer::onPool,
       true,
       TodayAuthError::cannotAuthenticate,
       false,
       {"continuation misuse: loadItems(completion:) leaked its continuation without resuming it"}},
  };
  for (const auto& c : cases) {
    for (const bool timeline : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (timeline ? " (timeline)" : " (snapshot)"));
      // The fixture serves all 20 runs, ten cases in two forms, so the clock and console are
      // reset; otherwise the 5 seconds and the lines of an earlier run would show up in the next.
      t.clock.set(kRequestTime);
      t.console.clear();
      test::FakeItemsSource items(t.executor, c.items, c.itemsAnswer);
      test::FakePhotoSource photos(t.executor, c.photoAnswer);
      if (c.photoExists) photos.add("https://photos.test/a.jpg", test::smallBitmap());
      const Provider provider(t.env, items, photos);

      test::CallRecorder<Timeline> timelines;
      test::CallRecorder<HeartwellEntry> snapshots;
      if (timeline) {
        provider.getTimeline({}, timelines.callback());
      } else {
        provider.getSnapshot({WidgetFamily::systemLarge, true}, snapshots.callback());
      }
      // An answer that arrives later is handled later: failure entries carry that moment.
      const bool later = c.itemsAnswer == Answer::onMainQueue;
      // The clock moves after the request but before the queue is drained, so the waiting answer
      // is handled at 10:00:05. That gives the "Loading time: 5" line; advancing after runUntil
      // would be too late for both the line and the failure date.
      if (later) t.clock.advance(5s);
      const env::Instant handled = later ? kRequestTime + 5s : kRequestTime;

      // Only one of the two recorders was handed to the provider, so the sum works for both kinds
      // of request.
      ASSERT_TRUE(
          test::runUntil(mainQueue(), [&] { return timelines.count() + snapshots.count() > 0; }));
      HeartwellEntry entry;
      if (timeline) {
        ASSERT_EQ(timelines.count(), 1u);
        const Timeline got = timelines.first();
        ASSERT_EQ(got.entries.size(), 1u);
        EXPECT_EQ(got.policy, TimelineReloadPolicy::after(kReload));
        entry = got.entries[0];
      } else {
        ASSERT_EQ(snapshots.count(), 1u);
        entry = snapshots.first();
      }
      EXPECT_EQ(entry.error, c.error);
      if (c.error) {
        // A failure has no day of its own, so it carries the moment it was handled, which is 5
        // seconds after the request when the items came through the main queue.
        EXPECT_EQ(entry.date, handled);
        EXPECT_FALSE(entry.entryUid.has_value());
        EXPECT_FALSE(entry.image.has_value());
      } else {
        EXPECT_EQ(entry.date, utc(2021, 3, 7)) << "a memory is dated with its own day";
        EXPECT_EQ(entry.entryUid, "a");
        EXPECT_EQ(entry.image.has_value(), c.hasImage);
        if (c.hasImage) {
          EXPECT_EQ(entry.image->width(), 4);
        }
      }
      // Lines printed on different threads may come in either order.
      auto lines = t.console.lines();
      std::sort(lines.begin(), lines.end());
      auto expected = c.lines;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(lines, expected);
    }
  }
}

TEST_F(ProviderTest, ReloadDateIsFixedWhenTheRequestBegins) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("a")}), Answer::onMainQueue);
  test::FakePhotoSource photos(t.executor, Answer::onPool);
  // Signing in and downloading take ten minutes; the reload still comes 30 minutes after
  // the request.
  photos.beforeAnswer = [&] { t.clock.advance(5min); };
  const Provider provider(t.env, items, photos);
  test::CallRecorder<Timeline> done;
  provider.getTimeline({}, done.callback());
  // The items answer is still waiting in the main queue, so these 5 minutes pass before it is
  // handled. The photo source then adds 5 more: 300 + 300 = 600 seconds of loading, yet the reload
  // stays at 10:30 and does not move to 10:40.
  t.clock.advance(5min);
  ASSERT_TRUE(test::runUntil(mainQueue(), [&] { return done.count() == 1; }));
  EXPECT_EQ(done.first().policy, TimelineReloadPolicy::after(kReload));
  EXPECT_EQ(t.console.lines(), std::vector<std::string>{"Loading time: 600"});
}

TEST_F(ProviderTest, LoadingTimeIsTheShortestRoundTripDecimal) {
  struct Case {
    double seconds;
    const char* text;
  };
  // The text must hold just enough digits to read back as the same double. A third needs 16 of
  // them, while 0.1 must not grow a tail and 600 gets no decimal point.
  const Case cases[] = {{0, "0"},
                        {1.25, "1.25"},
                        {0.1, "0.1"},
                        {1.0 / 3, "0.3333333333333333"},
                        {600, "600"},
                        {1e-05, "1e-05"},
                        {123456.789, "123456.789"}};
  for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.seconds), c.text) << c.seconds;

  test::FakeItemsSource items(t.executor, ItemsResult::success({item("a")}));
  test::FakePhotoSource photos(t.executor, Answer::atOnce);
  // The clock stands still except for this step, so the measured time is exactly 1.25 seconds, a
  // value that a double holds without rounding.
  photos.beforeAnswer = [&] { t.clock.advance(1250ms); };
  const Provider provider(t.env, items, photos);
  test::CallRecorder<EntryResult> done;
  provider.loadTodayEntry(TimelineContext{}, done.callback());
  ASSERT_TRUE(test::runUntil(mainQueue(), [&] { return done.count() == 1; }));
  EXPECT_EQ(t.console.text(), "Loading time: 1.25\n");
}

TEST_F(ProviderTest, OneRandomItemIsChosenAndOnlyItsPhotoIsFetched) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("a"), item("b"), item("c")}));
  test::FakePhotoSource photos(t.executor);
  photos.add("https://photos.test/c.jpg", test::smallBitmap(7, 7));
  const Provider provider(t.env, items, photos);
  for (size_t pick : {2u, 0u}) {
    // Fixes the next random choice. Index 2 gives 'a' + 2, item "c", whose photo was added; index
    // 0 gives "a", which has none, so its entry comes without an image.
    t.random.pushIndex(pick);
    test::CallRecorder<HeartwellEntry> done;
    provider.getSnapshot({}, done.callback());
    ASSERT_TRUE(test::runUntil(mainQueue(), [&] { return done.count() == 1; }));
    EXPECT_EQ(done.first().entryUid, std::string(1, static_cast<char>('a' + pick)));
    EXPECT_EQ(done.first().image.has_value(), pick == 2);
  }
  // The list covers both snapshots in order. With "b" absent and one address for each request, it
  // shows that photos of items not chosen are left alone.
  EXPECT_EQ(photos.fetched(),
            (std::vector<std::string>{"https://photos.test/c.jpg", "https://photos.test/a.jpg"}));
}

TEST_F(ProviderTest, CompletionsRunWhereTheWorkFinishes) {
  struct Case {
    const char* name;
    ItemsResult items;
    Answer itemsAnswer;
    Answer photoAnswer;
    bool timeline;
    // True when the completion must have run before the request call returns, on the thread that
    // made it.
    bool expectCallerThread;
    bool expectMainQueue;
  };
  const auto failed = ItemsResult::failure(TodayAuthError::cannotAuthenticate);
  const auto one = ItemsResult::success({item("a")});
  // A failure completes where the items answer arrived, since no photo is asked for. A success
  // completes where the photo answer arrived, even if the items came through the main queue. No
  // photo is added to the source, as only the place of the completion matters here.
  const Case cases[] = {
      {"failure at once: before the call returns", failed, Answer::atOnce, Answer::onPool, true,
       true, false},
      {"failure from the main queue", failed, Answer::onMainQueue, Answer::onPool, true, false,
       true},
      {"snapshot failure from the main queue", failed, Answer::onMainQueue, Answer::onPool, false,
       false, true},
      {"timeline success: the photo's thread", one, Answer::onMainQueue, Answer::onPool, true,
       false, false},
      {"snapshot success: the photo's thread", one, Answer::onMainQueue, Answer::onPool, false,
       false, false},
      // The photo loader answers on the main queue, and so does the provider then.
      {"timeline success after a photo from the main queue", one, Answer::onMainQueue,
       Answer::onMainQueue, true, false, true},
      {"snapshot success after a photo from the main queue", one, Answer::onMainQueue,
       Answer::onMainQueue, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeItemsSource items(t.executor, c.items, c.itemsAnswer);
    test::FakePhotoSource photos(t.executor, c.photoAnswer);
    const Provider provider(t.env, items, photos);
    test::CallRecorder<Timeline> timelines;
    test::CallRecorder<HeartwellEntry> snapshots;
    if (c.timeline) {
      provider.getTimeline({}, timelines.callback());
    } else {
      provider.getSnapshot({}, snapshots.callback());
    }
    // This has to be checked before runUntil, which would also let a late completion through.
    if (c.expectCallerThread) {
      EXPECT_EQ(timelines.count() + snapshots.count(), 1u);
    }
    ASSERT_TRUE(
        test::runUntil(mainQueue(), [&] { return timelines.count() + snapshots.count() > 0; }));
    const auto thread = c.timeline ? timelines.calls()[0].thread : snapshots.calls()[0].thread;
    const bool onMain =
        c.timeline ? timelines.calls()[0].onMainQueue : snapshots.calls()[0].onMainQueue;
    // The main queue is drained on this thread, so both an immediate completion and one from the
    // queue show this thread's id. The onMainQueue flag tells those two apart, and a pool
    // completion matches neither.
    EXPECT_EQ(thread == std::this_thread::get_id(), c.expectCallerThread || c.expectMainQueue);
    EXPECT_EQ(onMain, c.expectMainQueue);
  }
}

// The host's fit travels with the request to the photo source, and the entry keeps the
// photo's address so that the host can ask for it again at another size.
TEST_F(ProviderTest, ThePhotoIsAskedForWithTheContextsFit) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("a")}), Answer::atOnce);
  test::FakePhotoSource photos(t.executor, Answer::atOnce);
  photos.add("https://photos.test/a.jpg", test::smallBitmap());
  const Provider provider(t.env, items, photos);
  const FitRequest cover{728, 340, FitMode::cover};
  TimelineContext wide;
  wide.family = WidgetFamily::systemMedium;
  wide.photoFit = cover;
  // The default context stands for a host that sets no fit of its own and must lead to
  // kWidgetPhotoFit. Both sources answer at once, so the result is there without pumping the
  // queue.
  for (const TimelineContext& context : {TimelineContext{}, wide}) {
    test::CallRecorder<Timeline> done;
    provider.getTimeline(context, done.callback());
    ASSERT_EQ(done.count(), 1u);
    ASSERT_EQ(done.first().entries.size(), 1u);
    EXPECT_EQ(done.first().entries[0].imageUrl, "https://photos.test/a.jpg");
  }
  EXPECT_EQ(photos.fits(), (std::vector<FitRequest>{kWidgetPhotoFit, cover}));
}

TEST_F(ProviderTest, AnInvalidBitmapCountsAsNoPhoto) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({}));
  test::FakePhotoSource photos(t.executor, Answer::atOnce);
  // The address is known, so the fetch itself succeeds, but with a bitmap that holds no picture.
  // The entry must then leave its image empty and not pass the invalid bitmap on.
  photos.add("https://photos.test/a.jpg", Bitmap());
  const Provider provider(t.env, items, photos);
  test::CallRecorder<HeartwellEntry> done;
  // The item is passed in directly, so the empty items source plays no part.
  provider.makeEntry(item("a"), kWidgetPhotoFit, done.callback());
  ASSERT_EQ(done.count(), 1u);
  EXPECT_FALSE(done.first().image.has_value());
  EXPECT_EQ(done.first().entryUid, "a");
}

TEST_F(ProviderTest, ConcurrentTimelineRequestsEachCompleteOnce) {
  constexpr int kRequests = 16;
  const auto result = ItemsResult::success({item("a"), item("b")});
  test::FakeItemsSource fromMain(t.executor, result, Answer::onMainQueue);
  test::FakeItemsSource atOnce(t.executor, result, Answer::atOnce);
  test::FakeItemsSource failing(
      t.executor, ItemsResult::failure(TodayAuthError::cannotAuthenticate), Answer::onPool);
  test::FakePhotoSource photos(t.executor, Answer::onPool);
  photos.add("https://photos.test/a.jpg", test::smallBitmap());
  const Provider providers[] = {Provider(t.env, fromMain, photos), Provider(t.env, atOnce, photos),
                                Provider(t.env, failing, photos)};
  // Sized before the threads start, so the recorders do not move while callbacks refer to them.
  std::vector<test::CallRecorder<Timeline>> done(kRequests);
  std::latch start(kRequests);
  std::vector<std::thread> hosts;
  for (int i = 0; i < kRequests; ++i)
    hosts.emplace_back([&, i] {
      // Holds each thread until all 16 have arrived, so that the requests overlap as much as
      // possible.
      start.arrive_and_wait();
      // The providers are shared in turn: remainder 0 gets items from the main queue, 1 at once,
      // and 2 a failure from the pool.
      providers[i % 3].getTimeline({}, done[i].callback());
    });
  // Joining before the queue is drained works only because getTimeline returns without waiting for
  // its answer. If it blocked on the main queue, this thread would wait here and the queue would
  // not be served.
  for (auto& h : hosts) h.join();
  auto all = [&] {
    for (const auto& d : done)
      if (d.count() == 0) return false;
    return true;
  };
  ASSERT_TRUE(test::runUntil(mainQueue(), all));
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(done[i].count(), 1u) << i;
    const Timeline timeline = done[i].first();
    ASSERT_EQ(timeline.entries.size(), 1u);
    // Requests 2, 5, 8, 11 and 14 went to the failing source. The others may pick "b", which has
    // no photo, and that still is no error.
    EXPECT_EQ(timeline.entries[0].error.has_value(), i % 3 == 2) << i;
  }
}

}  // namespace
}  // namespace hw::widget
