/*
 * Turns a provider's callback-style requests into one blocking call. The asking thread runs the
 * main queue while it waits, so work posted there still gets done; the completion puts its answer
 * in a shared mailbox and then wakes the queue. The result is empty when the wait ends by time-out
 * or cancellation with nothing delivered.
 */
#include "host/host_request.h"

#include <memory>
#include <mutex>

namespace hw::host {

std::string_view kindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::placeholder:
      return "placeholder";
    case RequestKind::snapshot:
      return "snapshot";
    case RequestKind::timeline:
      return "timeline";
  }
  return "placeholder";
}

namespace {
// Where the answer lands. Shared with the completion, which may run on any thread and, after
// a time-out, after the asking call has returned.
struct Mailbox {
  std::mutex mutex;
  std::optional<RequestAnswer> answer;

  void deliver(RequestAnswer value) {
    std::lock_guard lock(mutex);
    // The first answer stays; a repeated completion changes nothing.
    if (!answer) answer = std::move(value);
  }
  bool arrived() {
    std::lock_guard lock(mutex);
    return answer.has_value();
  }
};
}  // namespace

std::optional<RequestAnswer> ask(const Provider& provider, RequestKind kind,
                                 const TimelineContext& context, platform::MainQueue& mainQueue,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool()>& cancelled) {
  // A placeholder is returned directly, so the timeout and cancelled play no part.
  if (kind == RequestKind::placeholder)
    return RequestAnswer{kind, provider.placeholder(context), std::nullopt};

  auto mailbox = std::make_shared<Mailbox>();
  // The completion wakes the main queue, so the wait below notices at once.
  platform::MainQueue* queue = &mainQueue;
  if (kind == RequestKind::snapshot) {
    provider.getSnapshot(context, [mailbox, queue](HeartwellEntry entry) {
      // Delivered before the post, so that the woken wait finds the answer.
      mailbox->deliver({RequestKind::snapshot, std::move(entry), std::nullopt});
      queue->post([] {});
    });
  } else {
    provider.getTimeline(context, [mailbox, queue](Timeline timeline) {
      RequestAnswer answer{RequestKind::timeline, {}, std::nullopt};
      // Only the first entry is kept; an empty timeline still counts as an answer, with a default
      // entry.
      if (!timeline.entries.empty()) answer.entry = std::move(timeline.entries.front());
      if (timeline.policy.kind == TimelineReloadPolicy::Kind::after)
        answer.reloadAfter = timeline.policy.date;
      mailbox->deliver(std::move(answer));
      queue->post([] {});
    });
  }
  mainQueue.runUntil([&] { return mailbox->arrived() || (cancelled && cancelled()); }, timeout);
  // A late completion may still be writing, hence the lock; an answer that lands just after the
  // wait ended is returned too.
  std::lock_guard lock(mailbox->mutex);
  return mailbox->answer;
}

}  // namespace hw::host
