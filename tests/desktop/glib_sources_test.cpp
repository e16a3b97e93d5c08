// The desktop widget's event loop: a GLib main loop that drains the widget's main queue and
// ticks the reload scheduler, with no display.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/glib_sources.h"
#include "hosting/reload_scheduler.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"
#include "widget/fakes.h"

namespace hw::desktop {
namespace {

using namespace std::chrono_literals;

// A main loop on a context of its own, pushed as the thread's default while it lives.
class Loop {
 public:
  Loop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    g_main_context_push_thread_default(context_);
  }
  ~Loop() {
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  GMainContext* context() const { return context_; }

  // Runs the loop until `done` holds (looked at after every iteration), at most `limit`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(context_, FALSE);
      if (!done()) g_usleep(1000);
    }
    return true;
  }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
};

TEST(MainQueueSource, RunsTasksPostedFromOtherThreadsOnTheLoopsThread) {
  Loop loop;
  env::MainQueue queue;
  MainQueueSource source(queue, loop.context());
  std::atomic<int> ran{0};
  std::atomic<bool> onLoopThread{true};
  const auto loopThread = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      queue.post([&] {
        if (std::this_thread::get_id() != loopThread) onLoopThread = false;
        ++ran;
      });
  });
  poster.join();
  EXPECT_TRUE(loop.runUntil([&] { return ran.load() == 100; }));
  EXPECT_TRUE(onLoopThread.load());
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainQueueSource, APostWakesALoopThatSleeps) {
  Loop loop;
  env::MainQueue queue;
  MainQueueSource source(queue, loop.context());
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    queue.post([&] { ran = true; });
  });
  // One blocking iteration: nothing else would wake it.
  const auto started = std::chrono::steady_clock::now();
  while (!ran.load() && std::chrono::steady_clock::now() - started < 5s)
    g_main_context_iteration(loop.context(), TRUE);
  poster.join();
  EXPECT_TRUE(ran.load());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(SchedulerSource, TheLoopReloadsAtTheReloadDateOfAFakeClock) {
  Loop loop;
  test::TestEnv t;
  test::UtcCalendar calendar;
  t.env.calendar = &calendar;
  const env::Instant now = test::utc(2024, 3, 15, 10, 0, 0);
  t.clock.set(now);
  test::FakeItemsSource items(t.executor, ItemsResult::failure(TodayAuthError::cannotAuthenticate),
                              test::Answer::onPool);
  test::FakePhotoSource photos(t.executor);
  const widget::Provider provider(t.env, items, photos);
  std::atomic<int> answers{0};
  hosting::ReloadHandlers handlers;
  handlers.answered = [&](const Timeline&) { ++answers; };
  hosting::ReloadSchedulerOptions options;
  options.lookInterval = 5ms;
  hosting::ReloadScheduler scheduler(t.clock, t.executor.mainQueue(), provider, {},
                                     std::move(handlers), options);
  MainQueueSource queueSource(t.executor.mainQueue(), loop.context());
  SchedulerSource schedulerSource(scheduler, loop.context());

  scheduler.start();
  ASSERT_TRUE(loop.runUntil([&] { return answers.load() == 1; }));
  EXPECT_FALSE(loop.runUntil([&] { return answers.load() == 2; }, 100ms));
  t.clock.advance(30min);  // the reload date
  EXPECT_TRUE(loop.runUntil([&] { return answers.load() == 2; }));
  scheduler.reloadNow();  // from another thread, as a signal handler would
  EXPECT_TRUE(loop.runUntil([&] { return answers.load() == 3; }));
  EXPECT_EQ(items.calls(), 3);
}

}  // namespace
}  // namespace hw::desktop
