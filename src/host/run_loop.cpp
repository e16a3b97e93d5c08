#include "host/run_loop.h"

#include <algorithm>
#include <iostream>

#include "env/clock.h"

namespace hw::host {

RunLoop::RunLoop(HostSession& session, RunOptions options, Present present)
    : session_(session), options_(std::move(options)), present_(std::move(present)) {}

void RunLoop::reloadNow() {
  reload_ = true;
  session_.mainQueue().post([] {});  // wakes the sleeping loop
}

void RunLoop::stop() {
  stopping_ = true;
  session_.mainQueue().post([] {});
}

Instant RunLoop::serveOnce() {
  const platform::Clock& clock = *session_.env().clock;
  const auto answer = session_.ask(RequestKind::timeline, options_.context, options_.requestTimeout,
                                   [this] { return stopping_.load(); });
  if (!answer) {
    if (!stopping_)
      std::cerr << "heartwell-widget: the provider did not answer; trying again later\n";
    return clock.now() + options_.retryAfter;
  }
  present_(*answer);
  ++requests_;
  return answer->reloadAfter.value_or(clock.now() + options_.retryAfter);
}

int RunLoop::run() {
  const platform::Clock& clock = *session_.env().clock;
  while (!stopping_) {
    reload_ = false;
    const Instant reloadDate = serveOnce();
    // Sleep until the reload date, a reload request or a stop, running main-queue tasks.
    while (!stopping_ && !reload_) {
      const auto remaining = reloadDate - clock.now();
      if (remaining <= Instant::duration::zero()) break;
      const auto slice = std::min<std::chrono::milliseconds>(
          std::chrono::ceil<std::chrono::milliseconds>(remaining), options_.pollInterval);
      session_.mainQueue().runOne(slice);
    }
  }
  return 0;
}

RunLoop::Present drawEachAnswer(HostSession& session, Drawing drawing) {
  return [&session, drawing = std::move(drawing)](const RequestAnswer& answer) {
    if (const std::string error = session.draw(answer.entry, drawing); !error.empty())
      std::cerr << "heartwell-widget: " << error << "\n";
    session.print(answer);
  };
}

}  // namespace hw::host
