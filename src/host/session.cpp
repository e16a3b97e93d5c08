#include "host/session.h"

#include <mutex>
#include <utility>

#include "env/console.h"
#include "host/entry_json.h"
#include "net/http_client.h"
#include "widget/resource_bundle.h"

namespace hw::host {

HostSession::HostSession(SessionParts parts) : parts_(std::move(parts)) {}

// A command's downloads are stored by the disk cache after the command has them; the process
// waits for those writes so that the next one finds the photos.
HostSession::~HostSession() {
  if (platform::HttpClient* http = env().http) http->flush(platform::HttpClient::kFlushLimitAtExit);
}

platform::Env& HostSession::env() {
  if (!env_) env_ = &parts_.env();
  return *env_;
}

const Provider& HostSession::provider() {
  if (!provider_) provider_.emplace(parts_.provider());
  return *provider_;
}

PhotoSource& HostSession::photos() {
  if (!photos_) photos_ = &parts_.photos();
  return *photos_;
}

WidgetRenderer& HostSession::renderer() {
  if (!renderer_) {
    renderer_ = std::make_unique<WidgetRenderer>(
        ResourceBundle::of<ResourceBundleClass>().strings(), *env().calendar);
  }
  return *renderer_;
}

std::optional<RequestAnswer> HostSession::ask(RequestKind kind, const TimelineContext& context,
                                              std::chrono::milliseconds timeout,
                                              const std::function<bool()>& cancelled) {
  return host::ask(provider(), kind, context, mainQueue(), timeout, cancelled);
}

namespace {
// Where the photo lands. Shared with the completion, which may come on any thread and, after
// the wait has given up, after fetchPhoto has returned.
struct PhotoMailbox {
  std::mutex mutex;
  bool arrived = false;
  std::optional<Bitmap> photo;
};
}  // namespace

std::optional<Bitmap> HostSession::fetchPhoto(const std::string& url,
                                              std::chrono::milliseconds limit) {
  auto mailbox = std::make_shared<PhotoMailbox>();
  platform::MainQueue* queue = &mainQueue();
  ThisDayItem item;
  item.imageUrl = url;
  photos().fetchImage(item, [mailbox, queue](std::optional<Bitmap> photo) {
    {
      std::lock_guard lock(mailbox->mutex);
      mailbox->photo = std::move(photo);
      mailbox->arrived = true;
    }
    queue->post([] {});  // wakes the wait below at once
  });
  mainQueue().runUntil(
      [&] {
        std::lock_guard lock(mailbox->mutex);
        return mailbox->arrived;
      },
      limit);
  std::lock_guard lock(mailbox->mutex);
  return mailbox->arrived ? mailbox->photo : std::nullopt;
}

platform::Status HostSession::draw(const HeartwellEntry& entry, const Drawing& drawing) {
  return writeEntryPngs(drawing.configuration, entry, drawing.plan, drawing.scale, renderer(),
                        *env().files, drawing.host);
}

void HostSession::print(const RequestAnswer& answer) {
  platform::Env& environment = env();
  environment.console->writeLine(
      answerJson(answer, *environment.calendar)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace hw::host
