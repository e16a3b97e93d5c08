#include "host/run_loop.h"

#include <algorithm>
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

Instant RunLoop::serveOnce() {
  const auto answer = ask(provider_, RequestKind::timeline, options_.context, mainQueue_,
                          options_.requestTimeout, [this] { return stopping_.load(); });
  if (!answer) {
    if (!stopping_)
      std::cerr << "heartwell-widget: the provider did not answer; trying again later\n";
    return env_.clock->now() + options_.retryAfter;
  }
  if (const std::string error = writeEntryPngs(configuration_, answer->entry, options_.plan,
                                               options_.scale, renderer_, options_.host);
      !error.empty()) {
    std::cerr << "heartwell-widget: " << error << "\n";
  }
  env_.console->writeLine(answerJson(*answer, *env_.calendar)
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  ++requests_;
  return answer->reloadAfter.value_or(env_.clock->now() + options_.retryAfter);
}

int RunLoop::run() {
  while (!stopping_) {
    reload_ = false;
    const Instant reloadDate = serveOnce();
    // Sleep until the reload date, a reload request or a stop, running main-queue tasks.
    while (!stopping_ && !reload_) {
      const auto remaining = reloadDate - env_.clock->now();
      if (remaining <= Instant::duration::zero()) break;
      const auto slice = std::min<std::chrono::milliseconds>(
          std::chrono::ceil<std::chrono::milliseconds>(remaining), options_.pollInterval);
      mainQueue_.runOne(slice);
    }
  }
  return 0;
}

}  // namespace hw::host
