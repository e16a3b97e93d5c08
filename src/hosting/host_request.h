#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "env/executor.h"
#include "env/time.h"
#include "moments/heartwell_entry.h"
#include "moments/timeline.h"
#include "widget/provider.h"

namespace hw::hosting {

// The three things the host asks the widget's provider for.
enum class RequestKind { placeholder, snapshot, timeline };

std::string_view kindName(RequestKind kind);  // "placeholder", "snapshot", "timeline"

// The provider's answer to one request: one entry and, for a timeline, when to reload.
struct RequestAnswer {
  RequestKind kind = RequestKind::placeholder;
  HeartwellEntry entry;
  std::optional<env::Instant> reloadAfter;
};

// Asks `provider` once, as the platform's host would, and waits for the answer. While it
// waits, the calling thread runs the tasks of `mainQueue` (sign-in outcomes arrive there),
// so call it on the thread that owns the main queue. Nothing when no answer came within
// `timeout`, or when `cancelled` (checked while waiting) says to stop waiting.
std::optional<RequestAnswer> ask(const widget::Provider& provider, RequestKind kind,
                                 const TimelineContext& context, env::MainQueue& mainQueue,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool()>& cancelled = {});

}  // namespace hw::hosting
