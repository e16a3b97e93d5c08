#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "host/session.h"
#include "host/widget_output.h"
#include "hosting/host_request.h"
#include "hosting/reload_scheduler.h"

namespace hw::host {

struct RunOptions {
  TimelineContext context;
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

// The long-running host: its hosting::ReloadScheduler asks for timelines (at start, at each reload
// date, on `reloadNow()`, after a clock jump); each answer goes to the front end's `present`.
// `reloadNow()` and `stop()` may be called from any thread. `run()` runs on the thread that
// owns the session's main queue and drains it while it waits.
class RunLoop {
 public:
  // Called on the loop's thread with every answer.
  using Present = std::function<void(const hosting::RequestAnswer&)>;

  RunLoop(HostSession& session, RunOptions options, Present present);

  // Returns the process's exit status: 0 once stopped.
  int run();

  void reloadNow();
  void stop();

  // Requests answered so far.
  int requests() const { return requests_.load(); }

 private:
  void serve(const Timeline& timeline);

  HostSession& session_;
  RunOptions options_;
  Present present_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reload_{false};
  std::atomic<int> requests_{0};
};

// The presenter of the program's run command: draws each answer into the files of `drawing`
// (a failure is reported on standard error) and prints the answer's line.
RunLoop::Present drawEachAnswer(HostSession& session, Drawing drawing);

}  // namespace hw::host
