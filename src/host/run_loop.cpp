#include "host/run_loop.h"

#include <iostream>

#include "env/calendar.h"
#include "env/clock.h"
#include "env/console.h"
#include "host/entry_json.h"
#include "host/host_request.h"

namespace hw::host {

RunLoop::RunLoop(platform::Env& env, const Provider& provider, platform::MainQueue& mainQueue,
                 WidgetConfiguration configuration, WidgetRenderer& renderer, RunOptions options)
    : env_(env),
      provider_(provider),
      mainQueue_(mainQueue),
      configuration_(std::move(configuration)),
      renderer_(renderer),
      options_(std::move(options)) {}

void RunLoop::reloadNow() {
  reload_ = true;
  mainQueue_.post([] {});  // wakes the sleeping loop
}

void RunLoop::stop() {
  stopping_ = true;
  mainQueue_.post([] {});
}

void RunLoop::serve(const Timeline& timeline) {
  RequestAnswer answer{RequestKind::timeline, {}, std::nullopt};
  if (!timeline.entries.empty()) answer.entry = timeline.entries.front();
  if (timeline.policy.kind == TimelineReloadPolicy::Kind::after)
    answer.reloadAfter = timeline.policy.date;
  if (const std::string error = writeEntryPngs(configuration_, answer.entry, options_.plan,
                                               options_.scale, renderer_, options_.host);
      !error.empty()) {
    std::cerr << "heartwell-widget: " << error << "\n";
  }
  env_.console->writeLine(answerJson(answer, *env_.calendar)
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  ++requests_;
}

int RunLoop::run() {
  ReloadSchedulerOptions schedule;
  schedule.requestTimeout = options_.requestTimeout;
  schedule.retryAfter = options_.retryAfter;
  schedule.lookInterval = options_.pollInterval;
  schedule.clockJumpTolerance = options_.clockJumpTolerance;
  ReloadHandlers handlers;
  handlers.answered = [this](const Timeline& timeline) { serve(timeline); };
  handlers.timedOut = [this] {
    if (!stopping_)
      std::cerr << "heartwell-widget: the provider did not answer; trying again later\n";
  };
  ReloadScheduler scheduler(*env_.clock, mainQueue_, provider_, options_.context,
                            std::move(handlers), schedule);
  scheduler.start();
  // Runs main-queue tasks (sign-in outcomes, answers) until the next tick is due.
  while (!stopping_) {
    mainQueue_.runOne(scheduler.untilNextTick());
    if (stopping_) break;
    if (reload_.exchange(false)) scheduler.reloadNow();
    scheduler.tick();
  }
  return 0;
}

}  // namespace hw::host
