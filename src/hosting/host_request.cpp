/*
 * Turns the provider's callback interface into one blocking call. A placeholder comes back
 * directly; snapshots and timelines go through awaitOnMainQueue, whose `deliver` function is
 * called from the provider's completion.
 */
#include "hosting/host_request.h"

#include "env/main_queue_wait.h"

namespace hw::hosting {

std::string_view kindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::placeholder:
      return "placeholder";
    case RequestKind::snapshot:
      return "snapshot";
    case RequestKind::timeline:
      return "timeline";
  }
  // Reached only by a value outside the enumeration.
  return "placeholder";
}

std::optional<RequestAnswer> ask(const widget::Provider& provider, RequestKind kind,
                                 const TimelineContext& context, env::MainQueue& mainQueue,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool()>& cancelled) {
  if (kind == RequestKind::placeholder)
    return RequestAnswer{kind, provider.placeholder(context), std::nullopt};

  if (kind == RequestKind::snapshot) {
    return env::awaitOnMainQueue<RequestAnswer>(
        mainQueue, timeout,
        [&](std::function<void(RequestAnswer)> deliver) {
          // `deliver` is captured by copy, so the completion stays usable if it runs after this
          // lambda has returned.
          provider.getSnapshot(context, [deliver](HeartwellEntry entry) {
            deliver({RequestKind::snapshot, std::move(entry), std::nullopt});
          });
        },
        cancelled);
  }
  return env::awaitOnMainQueue<RequestAnswer>(
      mainQueue, timeout,
      [&](std::function<void(RequestAnswer)> deliver) {
        provider.getTimeline(context, [deliver](Timeline timeline) {
          RequestAnswer answer{RequestKind::timeline, {}, std::nullopt};
          // Only the first entry is kept, and an empty timeline leaves a default one. The reload
          // date is set only for the `after` policy; otherwise it stays empty.
          if (!timeline.entries.empty()) answer.entry = std::move(timeline.entries.front());
          if (timeline.policy.kind == TimelineReloadPolicy::Kind::after)
            answer.reloadAfter = timeline.policy.date;
          deliver(std::move(answer));
        });
      },
      cancelled);
}

}  // namespace hw::hosting
