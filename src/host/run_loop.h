#pragma once

#include <atomic>
#include <chrono>

#include "env/env.h"
#include "env/executor.h"
#include "host/reload_scheduler.h"
#include "host/widget_output.h"
#include "widget/provider.h"

namespace hw::host {

struct RunOptions {
  OutputPlan plan;
  double scale = 2;
  TimelineContext context;
  HostCapabilities host;
  // How long one request may take before the host gives up on it and tries again later.
  std::chrono::milliseconds requestTimeout = std::chrono::minutes(3);
  // When a request brings no answer, the next one comes this much later.
  std::chrono::minutes retryAfter{5};
  // The longest the loop sleeps before it looks at the clock again.
  std::chrono::milliseconds pollInterval = std::chrono::seconds(30);
  // A wall clock that moves this much apart from the monotonic one (a resume from suspend,
  // a clock set by hand) reloads at once; zero: no such check.
  std::chrono::milliseconds clockJumpTolerance{0};
};

// The long-running PNG host: its ReloadScheduler asks for timelines; each answer is drawn
// to the planned PNG files and its line printed. `reloadNow()` asks again at once and
// `stop()` ends the loop; both may be called from any thread. `run()` runs on the thread
// that owns `mainQueue` and drains it while it waits.
class RunLoop {
 public:
  RunLoop(platform::Env& env, const Provider& provider, platform::MainQueue& mainQueue,
          WidgetConfiguration configuration, WidgetRenderer& renderer, RunOptions options);

  // Returns the process's exit status: 0 once stopped.
  int run();

  void reloadNow();
  void stop();

  // Requests answered so far.
  int requests() const { return requests_.load(); }

 private:
  void serve(const Timeline& timeline);

  platform::Env& env_;
  const Provider& provider_;
  platform::MainQueue& mainQueue_;
  WidgetConfiguration configuration_;
  WidgetRenderer& renderer_;
  RunOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reload_{false};
  std::atomic<int> requests_{0};
};

}  // namespace hw::host
