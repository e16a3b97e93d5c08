// The selection's process-wide objects: the combined caches of the signed-in user and the
// daily memory provider.

#include "auth/today_auth.h"
#include "env/env.h"
#include "selection/combined_entry_cache.h"
#include "selection/this_day_data_provider.h"
#include "store/app_group_data.h"
#include "store/entry_caches.h"

namespace hw::selection {

CombinedEntryCacheSlots& CombinedEntryCacheSlots::shared() {
  static CombinedEntryCacheSlots slots(store::AppGroupData::shared(),
                                       store::SharedEntriesCacheSlot::shared());
  return slots;
}

std::shared_ptr<CombinedEntryCache> CombinedEntryCache::cache(const std::string& uid) {
  return CombinedEntryCacheSlots::shared().cache(uid);
}

ThisDayDataProvider& ThisDayDataProvider::shared() {
  // Made once, on first use, and kept for the life of the process.
  static auto* provider = new ThisDayDataProvider(
      env::Env::production(), auth::TodayAuth::shared(),
      [](const std::string& uid) { return CombinedEntryCache::cache(uid); });
  return *provider;
}

}  // namespace hw::selection
