#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "env/clock.h"
#include "env/executor.h"
#include "moments/timeline.h"
#include "widget/provider.h"

namespace hw::hosting {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct ReloadSchedulerOptions {
  // How long one request may take before the host gives up on it and tries again later.
  std::chrono::milliseconds requestTimeout = std::chrono::minutes(3);
  // When a request brings no answer (or an answer without a reload date), the next one
  // comes this much later.
  std::chrono::milliseconds retryAfter = std::chrono::minutes(5);
  // The longest a front end waits before it looks at the clock again: a reload date is a
  // wall-clock time, and the wall clock can move while nothing else happens.
  std::chrono::milliseconds lookInterval = std::chrono::seconds(30);
  // When the wall clock moves this much more (or less) than the monotonic clock between two
  // looks, the machine was suspended or its clock was set: reload at once. Zero: no check.
  std::chrono::milliseconds clockJumpTolerance{0};
  // The monotonic clock of the time-outs and of the jump check (default: steady_clock).
  MonotonicClock monotonic;
};

// What the scheduler tells its front end.
struct ReloadHandlers {
  // A timeline came: draw it. Runs on the main queue's thread.
  std::function<void(const Timeline&)> answered;
  // A request brought nothing within its time-out; the next try is `retryAfter` away.
  std::function<void()> timedOut;
};

// When the widget host asks the provider for a timeline: at once on start, then at each
// timeline's reload date, on demand (SIGHUP, a menu, a resume) and after a clock jump. One
// request at a time; a request that does not answer in time is given up (its late answer
// is dropped) and tried again later.
//
// The scheduler does no waiting of its own, so that a blocking loop and an event loop can
// both drive it: the front end calls `tick()` on the thread that drains `mainQueue`
// whenever it wakes, and waits at most `untilNextTick()` before it calls it again. Answers
// arrive as main-queue tasks. Everything but `reloadNow()` belongs to that thread.
class ReloadScheduler {
 public:
  ReloadScheduler(env::Clock& clock, env::MainQueue& mainQueue, const widget::Provider& provider,
                  TimelineContext context, ReloadHandlers handlers,
                  ReloadSchedulerOptions options = {});
  ~ReloadScheduler();
  ReloadScheduler(const ReloadScheduler&) = delete;
  ReloadScheduler& operator=(const ReloadScheduler&) = delete;

  // Asks for the first timeline now.
  void start();

  // Requests, answers and time-outs that are due now.
  void tick();

  // How long the front end may wait before the next `tick()`; zero when one is due now.
  std::chrono::milliseconds untilNextTick() const;

  // Asks again as soon as the request in flight (if any) has answered. Any thread.
  void reloadNow();

  // What the next requests tell the provider (the widget's size).
  void setContext(TimelineContext context) { context_ = context; }

  bool requestInFlight() const { return inFlight_; }
  // The reload date of the last answer (or of the retry after a failed request).
  std::optional<env::Instant> nextReload() const { return nextReload_; }
  // Answers handed to the front end so far.
  int answers() const { return answers_; }

 private:
  void request();
  void answer(unsigned generation, Timeline timeline);
  bool clockJumped();
  std::chrono::steady_clock::time_point monotonicNow() const;

  env::Clock& clock_;
  env::MainQueue& mainQueue_;
  const widget::Provider& provider_;
  TimelineContext context_;
  ReloadHandlers handlers_;
  ReloadSchedulerOptions options_;

  // Main-queue thread only.
  bool started_ = false;
  bool inFlight_ = false;
  unsigned generation_ = 0;
  std::chrono::steady_clock::time_point requestDeadline_{};
  std::optional<env::Instant> nextReload_;
  int answers_ = 0;
  std::optional<std::pair<env::Instant, std::chrono::steady_clock::time_point>> lastLook_;

  std::atomic<bool> reloadRequested_{false};
  // Main-queue tasks hold a weak reference, so an answer that arrives after the scheduler
  // is gone finds nobody to deliver to.
  std::shared_ptr<ReloadScheduler*> self_;
};

}  // namespace hw::hosting
