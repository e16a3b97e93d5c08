/*
 * Keeps a widget current by driving a ReloadScheduler from the thread that owns the main queue.
 * run() alternates between main-queue work and scheduler ticks; answers come back through serve(),
 * which passes them to the presenter. Other threads only set atomic flags and post an empty task,
 * and the loop acts on the flags once it wakes.
 */
#include "host/run_loop.h"

#include <iostream>

namespace hw::host {

RunLoop::RunLoop(HostSession& session, RunOptions options, Present present)
    : session_(session), options_(std::move(options)), present_(std::move(present)) {}

void RunLoop::reloadNow() {
  // Set before the post: a loop woken first would find no flag and could sleep on until the next
  // tick.
  reload_ = true;
  session_.mainQueue().post([] {});  // wakes the sleeping loop
}

void RunLoop::stop() {
  stopping_ = true;
  session_.mainQueue().post([] {});
}

void RunLoop::serve(const Timeline& timeline) {
  hosting::RequestAnswer answer{hosting::RequestKind::timeline, {}, std::nullopt};
  if (!timeline.entries.empty()) answer.entry = timeline.entries.front();
  if (timeline.policy.kind == TimelineReloadPolicy::Kind::after)
    answer.reloadAfter = timeline.policy.date;
  present_(answer);
  ++requests_;
}

int RunLoop::run() {
  hosting::ReloadSchedulerOptions schedule;
  schedule.requestTimeout = options_.requestTimeout;
  schedule.retryAfter = options_.retryAfter;
  schedule.lookInterval = options_.pollInterval;
  schedule.clockJumpTolerance = options_.clockJumpTolerance;
  hosting::ReloadHandlers handlers;
  handlers.answered = [this](const Timeline& timeline) { serve(timeline); };
  handlers.timedOut = [this] {
    if (!stopping_)
      std::cerr << "heartwell-widget: the provider did not answer; trying again later\n";
  };
  env::MainQueue& mainQueue = session_.mainQueue();
  hosting::ReloadScheduler scheduler(*session_.env().clock, mainQueue, session_.provider(),
                                     options_.context, std::move(handlers), schedule);
  scheduler.start();
  // Runs main-queue tasks (sign-in outcomes, answers) until the next tick is due.
  while (!stopping_) {
    mainQueue.runOne(scheduler.untilNextTick());
    if (stopping_) break;
    // The exchange clears the flag as it reads it, so several requests made during one wait become
    // one reload, and a later one is kept for the next pass.
    if (reload_.exchange(false)) scheduler.reloadNow();
    scheduler.tick();
  }
  return 0;
}

RunLoop::Present drawEachAnswer(HostSession& session, Drawing drawing) {
  return [&session, drawing = std::move(drawing)](const hosting::RequestAnswer& answer) {
    // A failed drawing does not end the loop, and the answer is still printed.
    if (const auto drawn = session.draw(answer.entry, drawing); !drawn.ok())
      std::cerr << "heartwell-widget: " << drawn.message() << "\n";
    session.print(answer);
  };
}

}  // namespace hw::host
