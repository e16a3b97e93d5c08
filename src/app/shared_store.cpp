// The store's process-wide readers: the app group's suite and the memoised shared-entry
// reader of the signed-in user.

#include "env/env.h"
#include "store/app_group_data.h"
#include "store/entry_caches.h"

namespace hw::store {

const AppGroupData& AppGroupData::shared() {
  static const AppGroupData instance(env::Env::production());
  return instance;
}

SharedEntriesCacheSlot& SharedEntriesCacheSlot::shared() {
  static SharedEntriesCacheSlot slot(AppGroupData::shared());
  return slot;
}

std::shared_ptr<SharedEntriesCache> SharedEntriesCache::forUser(const std::string& uid) {
  return SharedEntriesCacheSlot::shared().forUser(uid);
}

}  // namespace hw::store
