#include "auth/today_auth.h"
#include "selection/combined_entry_cache.h"
#include "selection/this_day_data_provider.h"

namespace hw::selection {

ThisDayDataProvider& ThisDayDataProvider::shared() {
  // Made once, on first use, and kept for the life of the process.
  static auto* provider = new ThisDayDataProvider(
      platform::Env::production(), TodayAuth::shared(),
      [](const std::string& uid) { return CombinedEntryCache::cache(uid); });
  return *provider;
}

}  // namespace hw::selection
