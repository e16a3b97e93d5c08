#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/env.h"
#include "moments/auth_types.h"
#include "moments/load_result.h"
#include "moments/this_day_items_source.h"
#include "selection/combined_entry_cache.h"
#include "selection/this_day_data_item.h"
#include "store/calendar_keys.h"

namespace hw::selection {

// Chooses the memories the widget may show today. The first request of a calendar day signs
// in, picks one random day among the days the user's store lists with photos, and turns that
// day's entry references into at most `displayItemLimit` items; the answer is kept and given
// again, without signing in or reading the store, for the rest of that calendar day.
//
// Requests may come from several threads: the kept answer and the combined cache are guarded
// by one mutex, which is never held while a completion or the authenticator runs.
class ThisDayDataProvider final : public ThisDayItemsSource {
 public:
  // The combined cache of a signed-in user.
  using CacheSource = std::function<std::shared_ptr<CombinedEntryCache>(const std::string& uid)>;

  // The answer kept for one calendar day: the day it belongs to, the day groups gathered for
  // it (newest day first) and the items handed out.
  struct LoadedItems {
    store::CalendarDay today;
    std::vector<ThisDayDataItem> dataItems;
    std::vector<ThisDayItem> display;
  };

  // Uses the Env's clock, calendar, console and random facets. `authenticator` and the
  // caches must outlive the provider.
  ThisDayDataProvider(env::Env& env, Authenticator& authenticator, CacheSource caches);

  // The process's provider: production Env, the widget's sign-in and the process-wide
  // combined caches (made in app/).
  static ThisDayDataProvider& shared();

  const int64_t displayItemLimit = 4;
  const DayTitleFormatter dayTitleFormatter;

  // Today's items: at once when they are held, otherwise after a sign-in, on the thread that
  // delivers the sign-in outcome. A failed sign-in gives `cannotAuthenticate` and keeps
  // nothing, so the next request tries again.
  void loadItems(std::function<void(ItemsResult)> completion) override;

  // Picks a random day with photos from the current combined cache and applies its
  // references as the load of `today`.
  void loadRandomDay(const store::CalendarDay& today, std::function<void(ItemsResult)> completion);

  // Merges the incoming day groups into what is held for `today` and answers the items.
  void applyLoadedItems(std::vector<ThisDayDataItem> incoming, const store::CalendarDay& today,
                        std::function<void(ItemsResult)> completion);

  // The held groups with the incoming ones merged in, newest day first; nothing when the
  // incoming groups add no day and no entry.
  std::optional<std::vector<ThisDayDataItem>> mergedDataItems(
      const std::vector<ThisDayDataItem>& existing,
      const std::vector<ThisDayDataItem>& incoming) const;

  // One group: up to `displayItemLimit` memories of that day. Several: at most one memory per
  // day, newest day first, up to `displayItemLimit`.
  std::vector<ThisDayItem> displayItems(const std::vector<ThisDayDataItem>& from) const;

  // What is held now (a copy), for inspection.
  std::optional<LoadedItems> loadedItems() const;
  std::shared_ptr<CombinedEntryCache> cache() const;

 private:
  void authenticated(const AuthUser& user, const store::CalendarDay& today,
                     std::function<void(ItemsResult)> completion);
  void authenticationFailed(const AuthError& error, std::function<void(ItemsResult)> completion);

  env::Env& env_;
  Authenticator& authenticator_;
  CacheSource caches_;

  mutable std::mutex mutex_;
  std::optional<LoadedItems> loadedItems_;
  std::shared_ptr<CombinedEntryCache> cache_;
};

}  // namespace hw::selection
