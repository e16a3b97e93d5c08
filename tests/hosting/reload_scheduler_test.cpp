/*
 * Checks when the reload scheduler asks for a timeline, when it waits and when it gives up, on
 * clocks that move only by hand. A request goes from the scheduler through the provider to an
 * items source, and the answer comes back over the main queue to handlers that record it in the
 * fixture. Tests move time with pass() and then call settle(), since a due reload starts only at a
 * tick. One items source answers by itself; the other holds requests open, which makes overlaps,
 * time-outs and late answers possible to stage.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "hosting/reload_scheduler.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"
#include "widget/fakes.h"

namespace hw::hosting {
namespace {

using namespace std::chrono_literals;

const env::Instant kNow = test::utc(2024, 3, 15, 10, 0, 0);

// Keeps every request until the test answers it.
class HeldItemsSource final : public ThisDayItemsSource {
 public:
  void loadItems(std::function<void(ItemsResult)> completion) override {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(completion));
  }
  size_t held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers the oldest request it holds: the sign-in failed.
  void answerOldest() {
    // The completion is taken out under the lock but called after its release: it may lead to
    // another loadItems(), which locks the same mutex and would deadlock. At least one request
    // must be held, because front() of an empty vector is undefined.
    std::function<void(ItemsResult)> completion;
    {
      std::lock_guard lock(mutex_);
      completion = std::move(held_.front());
      held_.erase(held_.begin());
    }
    completion(ItemsResult::failure(TodayAuthError::cannotAuthenticate));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void(ItemsResult)>> held_;
};

class ReloadSchedulerTest : public ::testing::Test {
 protected:
  ReloadSchedulerTest() {
    t.env.calendar = &calendar;
    t.clock.set(kNow);
    options.lookInterval = 10s;
    // Reads the fixture's member at each call, so pass() moves the scheduler's monotonic time
    // without any sleeping.
    options.monotonic = [this] { return monotonic; };
  }

  // The options are handed over here, so a test that changes them does so before this call. The
  // provider belongs to the fixture, not to the scheduler, and is therefore still there when an
  // answer arrives after the scheduler is gone.
  std::unique_ptr<ReloadScheduler> make(ThisDayItemsSource& items) {
    provider = std::make_unique<widget::Provider>(t.env, items, photos);
    ReloadHandlers handlers;
    handlers.answered = [this](const Timeline& timeline) { answered.push_back(timeline); };
    handlers.timedOut = [this] { ++timeOuts; };
    return std::make_unique<ReloadScheduler>(t.clock, mainQueue(), *provider, TimelineContext{},
                                             std::move(handlers), options);
  }

  env::MainQueue& mainQueue() { return t.executor.mainQueue(); }
  // Runs what the main queue holds (answers arrive there), then a tick, as a front end does.
  void settle(ReloadScheduler& scheduler) {
    // The order matters: the first drain delivers answers that are waiting, the tick acts on them
    // and on the time, and the second drain delivers the answer to a request the tick has just
    // begun.
    mainQueue().drain(50ms);
    scheduler.tick();
    mainQueue().drain(50ms);
  }
  // Takes the two times apart so that a test can let the clocks disagree, as a suspend or a
  // changed wall clock does.
  void pass(std::chrono::nanoseconds wall, std::chrono::nanoseconds monotonicTime) {
    t.clock.advance(wall);
    monotonic += std::chrono::duration_cast<std::chrono::steady_clock::duration>(monotonicTime);
  }

  test::TestEnv t;
  test::UtcCalendar calendar;
  // Built from t.executor, so it has to be declared after t.
  test::FakePhotoSource photos{t.executor};
  std::unique_ptr<widget::Provider> provider;
  ReloadSchedulerOptions options;
  std::chrono::steady_clock::time_point monotonic{};
  std::vector<Timeline> answered;
  int timeOuts = 0;
};

TEST_F(ReloadSchedulerTest, AsksAtStartAtEachReloadDateAndOnDemand) {
  test::FakeItemsSource items(t.executor, ItemsResult::failure(TodayAuthError::cannotAuthenticate),
                              test::Answer::onMainQueue);
  auto scheduler = make(items);
  EXPECT_EQ(scheduler->untilNextTick(), options.lookInterval) << "nothing before start";
  scheduler->start();
  settle(*scheduler);
  ASSERT_EQ(answered.size(), 1u);
  // A failed sign-in still counts as an answer, and the next try is set half an hour after it.
  EXPECT_EQ(scheduler->nextReload(), kNow + 30min);
  EXPECT_EQ(scheduler->untilNextTick(), 10s) << "a long wait is cut to the look interval";

  pass(29min, 29min);
  settle(*scheduler);
  EXPECT_EQ(items.calls(), 1);
  EXPECT_EQ(scheduler->untilNextTick(), 10s);
  // Now 29:59 has passed. The one second left is shorter than the 10 s look interval, so it is
  // returned as it is.
  pass(59s, 59s);
  EXPECT_EQ(scheduler->untilNextTick(), 1s);
  pass(1s, 1s);  // the reload date
  EXPECT_EQ(scheduler->untilNextTick(), 0ms);
  settle(*scheduler);
  EXPECT_EQ(items.calls(), 2);
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(scheduler->nextReload(), kNow + 60min);

  // Only notes the wish: untilNextTick() drops to zero, and the request itself starts at the tick
  // in settle().
  scheduler->reloadNow();
  EXPECT_EQ(scheduler->untilNextTick(), 0ms);
  settle(*scheduler);
  EXPECT_EQ(answered.size(), 3u);
  settle(*scheduler);
  EXPECT_EQ(answered.size(), 3u) << "one reload per request";
}

TEST_F(ReloadSchedulerTest, OneRequestAtATimeAndAReloadAskedMeanwhileFollowsIt) {
  HeldItemsSource items;
  auto scheduler = make(items);
  scheduler->start();
  settle(*scheduler);
  ASSERT_EQ(items.held(), 1u);
  scheduler->reloadNow();
  settle(*scheduler);
  EXPECT_EQ(items.held(), 1u) << "no second request while the first is open";

  items.answerOldest();
  settle(*scheduler);  // the answer, then the reload that waited for it
  EXPECT_EQ(answered.size(), 1u);
  EXPECT_EQ(items.held(), 1u);
  EXPECT_TRUE(scheduler->requestInFlight());
}

TEST_F(ReloadSchedulerTest, ARequestWithoutAnswerIsGivenUpRetriedLaterAndItsLateAnswerDropped) {
  HeldItemsSource items;
  auto scheduler = make(items);
  scheduler->start();
  settle(*scheduler);
  // Two minutes in, the request is merely slow; it is given up at three.
  pass(2min, 2min);
  settle(*scheduler);
  EXPECT_EQ(timeOuts, 0);
  pass(1min, 1min);  // three minutes: the time-out
  settle(*scheduler);
  EXPECT_EQ(timeOuts, 1);
  EXPECT_FALSE(scheduler->requestInFlight());
  // Given up at 10:03, with the retry five minutes after that, at 10:08.
  EXPECT_EQ(scheduler->nextReload(), kNow + 3min + 5min);

  // Giving up does not reach the source, which still holds the old completion. Calling it must
  // neither record an answer nor disturb the planned retry.
  items.answerOldest();  // too late
  settle(*scheduler);
  EXPECT_TRUE(answered.empty());

  pass(5min, 5min);
  settle(*scheduler);
  // The old request was taken out when it was answered, so the one held here is the retry.
  EXPECT_EQ(items.held(), 1u);
  items.answerOldest();
  settle(*scheduler);
  EXPECT_EQ(answered.size(), 1u);
}

TEST_F(ReloadSchedulerTest, AWallClockThatJumpsAwayFromTheMonotonicOneReloads) {
  options.clockJumpTolerance = 60s;
  test::FakeItemsSource items(t.executor, ItemsResult::failure(TodayAuthError::cannotAuthenticate),
                              test::Answer::onMainQueue);
  auto scheduler = make(items);
  scheduler->start();
  settle(*scheduler);
  ASSERT_EQ(answered.size(), 1u);

  struct Step {
    const char* name;
    std::chrono::nanoseconds wall;
    std::chrono::nanoseconds monotonic;
    bool reloads;
  };
  // What counts is the difference between the two times against the tolerance of 60 s: 40 s
  // against 1 s is 39 s apart and passes, an hour against 2 s does not. The last two steps can
  // reload only because of the jump, as neither -2 h nor 10 min reaches a reload date half an hour
  // away.
  const Step steps[] = {
      {"both move alike", 10s, 10s, false},
      {"apart by less than the tolerance", 40s, 1s, false},
      {"a suspend of an hour", 1h, 2s, true},
      {"a clock set back", -2h, 1s, true},
      {"a clock set forward", 10min, 0s, true},
  };
  size_t expected = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    pass(step.wall, step.monotonic);
    settle(*scheduler);
    if (step.reloads) ++expected;
    EXPECT_EQ(answered.size(), expected);
  }
}

TEST_F(ReloadSchedulerTest, AnAnswerAfterTheSchedulerIsGoneIsDropped) {
  HeldItemsSource items;
  {
    auto scheduler = make(items);
    scheduler->start();
    settle(*scheduler);
  }
  // The source still holds the completion after the inner block has destroyed the scheduler, so
  // this sends an answer on its way to a receiver that no longer exists.
  items.answerOldest();
  mainQueue().drain(50ms);  // would crash if the answer found the scheduler
  EXPECT_TRUE(answered.empty());
}

}  // namespace
}  // namespace hw::hosting
