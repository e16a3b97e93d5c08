#include "widget/provider.h"

#include <charconv>
#include <chrono>
#include <utility>

#include "env/calendar.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/continuation.h"
#include "env/random.h"

namespace hw::widget {

namespace {
constexpr int64_t kReloadMinutes = 30;
}  // namespace

std::string shortestDecimal(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

Provider::Provider(env::Env& env, ThisDayItemsSource& items, PhotoSource& photos)
    : env_(&env), items_(&items), photos_(&photos) {}

HeartwellEntry Provider::failureEntry(TodayAuthError error) const {
  return HeartwellEntry{env_->clock->now(), std::nullopt, std::nullopt, error, std::nullopt};
}

size_t Provider::pickIndex(size_t count) const {
  // With one candidate there is nothing to draw.
  return count <= 1 ? 0 : env_->random->index(count);
}

HeartwellEntry Provider::placeholder(const TimelineContext&) const {
  return failureEntry(TodayAuthError::emptyResponse);
}

void Provider::getSnapshot(const TimelineContext& context,
                           std::function<void(HeartwellEntry)> completion) const {
  const Provider self = *this;
  loadTodayEntry(context, [self, completion = std::move(completion)](EntryResult result) {
    if (result.ok()) {
      completion(std::move(result).value());
    } else {
      completion(self.failureEntry(result.error()));
    }
  });
}

void Provider::getTimeline(const TimelineContext& context,
                           std::function<void(Timeline)> completion) const {
  // Fixed before anything else, so that the time spent loading counts against the 30 minutes.
  const env::Instant reloadDate = env_->calendar->addingMinutes(env_->clock->now(), kReloadMinutes);
  const Provider self = *this;
  loadTodayEntry(
      context, [self, reloadDate, completion = std::move(completion)](EntryResult result) {
        const auto policy = TimelineReloadPolicy::after(reloadDate);
        completion(Timeline{
            {result.ok() ? std::move(result).value() : self.failureEntry(result.error())}, policy});
      });
}

void Provider::loadTodayEntry(const TimelineContext& context,
                              std::function<void(EntryResult)> completion) const {
  const env::Instant start = env_->clock->now();
  const Provider self = *this;
  // The items source promises one answer. Should it answer twice, the second is reported and
  // dropped; should it drop the request, the load ends as a failed sign-in, so the host's
  // request is still completed once.
  env::CheckedContinuation<ItemsResult> answered(
      "loadItems(completion:)", env_->console,
      [self, start, fit = context.photoFit,
       completion = std::move(completion)](ItemsResult result) {
        if (!result.ok()) {
          completion(EntryResult::failure(result.error()));
          return;
        }
        const auto& items = result.value();
        if (items.empty()) {
          completion(EntryResult::failure(TodayAuthError::emptyResponse));
          return;
        }
        const ThisDayItem& chosen = items[self.pickIndex(items.size())];
        self.makeEntry(chosen, fit, [self, start, completion](HeartwellEntry entry) {
          const std::chrono::duration<double> elapsed = self.env_->clock->now() - start;
          self.env_->console->writeLine("Loading time: " + shortestDecimal(elapsed.count()));
          completion(EntryResult::success(std::move(entry)));
        });
      },
      ItemsResult::failure(TodayAuthError::cannotAuthenticate));
  items_->loadItems([answered](ItemsResult result) { answered.resume(std::move(result)); });
}

void Provider::makeEntry(const ThisDayItem& item, FitRequest fit,
                         std::function<void(HeartwellEntry)> completion) const {
  // The photo source promises one answer; a second is reported and dropped, and a request it
  // drops without answering ends as an entry without a photo.
  env::CheckedContinuation<std::optional<Bitmap>> photo(
      "fetchImage()", env_->console,
      [date = item.date, uid = item.entryUid, url = item.imageUrl,
       completion = std::move(completion)](std::optional<Bitmap> bitmap) {
        if (bitmap && !bitmap->valid()) bitmap.reset();
        completion(HeartwellEntry{date, uid, std::move(bitmap), std::nullopt, url});
      });
  photos_->fetchImage(PhotoRequest{item.imageUrl, fit},
                      [photo](std::optional<Bitmap> bitmap) { photo.resume(std::move(bitmap)); });
}

}  // namespace hw::widget
