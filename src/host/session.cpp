/*
 * Gives the commands one place to get their shared parts and to ask, draw and print with them.
 * Each accessor makes or fetches its part on first use and keeps it, without locking, so the calls
 * belong on one thread. ask() and fetchPhoto() may wait on the main queue, while draw() and
 * print() work on an answer the caller already has.
 */
#include "host/session.h"

#include <utility>

#include "env/console.h"
#include "env/main_queue_wait.h"
#include "hosting/entry_json.h"
#include "net/http_client.h"
#include "widget/resource_bundle.h"

namespace hw::host {

HostSession::HostSession(SessionParts parts) : parts_(std::move(parts)) {}

// A command's downloads are stored by the disk cache after the command has them; the process
// waits for those writes so that the next one finds the photos.
HostSession::~HostSession() {
  // Goes through env(), so a session that never used its Env asks the parts for it here; that
  // callable must still work when the session is destroyed.
  if (net::HttpClient* http = env().http) http->flush(net::HttpClient::kFlushLimitAtExit);
}

env::Env& HostSession::env() {
  if (!env_) env_ = &parts_.env();
  return *env_;
}

const widget::Provider& HostSession::provider() {
  if (!provider_) provider_.emplace(parts_.provider());
  return *provider_;
}

PhotoSource& HostSession::photos() {
  if (!photos_) photos_ = &parts_.photos();
  return *photos_;
}

widget::WidgetRenderer& HostSession::renderer() {
  if (!renderer_) {
    renderer_ = std::make_unique<widget::WidgetRenderer>(
        widget::ResourceBundle::of<widget::ResourceBundleClass>().strings(), *env().calendar);
  }
  return *renderer_;
}

std::optional<hosting::RequestAnswer> HostSession::ask(hosting::RequestKind kind,
                                                       const TimelineContext& context,
                                                       std::chrono::milliseconds timeout,
                                                       const std::function<bool()>& cancelled) {
  return hosting::ask(provider(), kind, context, mainQueue(), timeout, cancelled);
}

std::optional<Bitmap> HostSession::fetchPhoto(const std::string& url,
                                              std::chrono::milliseconds limit) {
  // The outer optional is empty on a time-out, the inner one when the source delivers no photo.
  // The return folds both into nothing, so callers cannot tell them apart.
  const std::optional<std::optional<Bitmap>> answer = env::awaitOnMainQueue<std::optional<Bitmap>>(
      mainQueue(), limit, [&](std::function<void(std::optional<Bitmap>)> deliver) {
        photos().fetchImage(PhotoRequest{url, kWidgetPhotoFit}, std::move(deliver));
      });
  return answer ? *answer : std::nullopt;
}

env::Status HostSession::draw(const HeartwellEntry& entry, const Drawing& drawing) {
  return writeEntryPngs(drawing.configuration, entry, drawing.plan, drawing.scale, renderer(),
                        *env().files, drawing.host, {.redacted = drawing.redacted});
}

void HostSession::print(const hosting::RequestAnswer& answer) {
  env::Env& environment = env();
  // An indent of -1 keeps the JSON on one line, and `replace` puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  environment.console->writeLine(
      hosting::answerJson(answer, *environment.calendar)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace hw::host
