#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "env/env.h"
#include "env/executor.h"
#include "host/widget_output.h"
#include "hosting/host_request.h"
#include "moments/bitmap.h"
#include "moments/photo_source.h"
#include "widget/provider.h"
#include "widget/widget_renderer.h"

namespace hw::host {

// Where a session's parts come from: the program's production wiring, or a test's own.
// Each is asked for once, when the session first needs it.
struct SessionParts {
  std::function<env::Env&()> env;
  // The queue the session's thread drains while it waits; it belongs to that thread.
  env::MainQueue* mainQueue = nullptr;
  std::function<widget::Provider()> provider;
  std::function<PhotoSource&()> photos;
};

// What the host's front ends share: the Env, the main queue that the session's thread drains
// while it waits (sign-in outcomes and photos are delivered there), the widget's provider,
// the photo source and the renderer. Each is made when first needed, so a command makes only
// what it uses: a placeholder never makes the photo source, and nothing here starts a thread.
// Used from the one thread that owns the main queue.
class HostSession {
 public:
  explicit HostSession(SessionParts parts);
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession();

  env::Env& env();
  env::MainQueue& mainQueue() { return *parts_.mainQueue; }
  const widget::Provider& provider();
  PhotoSource& photos();

  // One answer of the provider, as the platform's host asks for it; waits for it while
  // draining the main queue. Nothing when none came within `timeout` or when `cancelled`
  // (checked while waiting) says to stop waiting.
  std::optional<hosting::RequestAnswer> ask(hosting::RequestKind kind,
                                            const TimelineContext& context,
                                            std::chrono::milliseconds timeout,
                                            const std::function<bool()>& cancelled = {});

  // The photo at `url` fitted as the widget fits it; waits for it while draining the main
  // queue. Nothing when there is no photo or it did not come within `limit`.
  std::optional<Bitmap> fetchPhoto(const std::string& url, std::chrono::milliseconds limit);

  // Draws `entry` into every file of `drawing`, written through the Env's files. The status
  // of the first failure.
  env::Status draw(const HeartwellEntry& entry, const Drawing& drawing);

  // Prints the answer's line (see hosting::answerJson) on the Env's console.
  void print(const hosting::RequestAnswer& answer);

 private:
  widget::WidgetRenderer& renderer();

  SessionParts parts_;
  env::Env* env_ = nullptr;
  std::optional<widget::Provider> provider_;
  PhotoSource* photos_ = nullptr;
  std::unique_ptr<widget::WidgetRenderer> renderer_;
};

}  // namespace hw::host
