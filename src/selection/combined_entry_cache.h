#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/app_group_data.h"
#include "store/calendar_keys.h"
#include "store/entry_caches.h"
#include "store/entry_references.h"

namespace hw::env {
struct Env;
}

namespace hw::selection {

class CombinedEntryCacheSlots;

// One user's two store readers together. Made through `cache(uid)`, which reuses the
// readers while the user stays the same. All members are fixed at construction.
class CombinedEntryCache {
 public:
  // The combined cache of the user from the process-wide slots (defined in app/, with the
  // production wiring).
  static std::shared_ptr<CombinedEntryCache> cache(const std::string& uid);
  // The same from the given slots (tests keep their own).
  static std::shared_ptr<CombinedEntryCache> cache(const std::string& uid,
                                                   CombinedEntryCacheSlots& slots);

  CombinedEntryCache(std::string uid, std::shared_ptr<store::CalendarCache> calendar,
                     std::shared_ptr<store::SharedEntriesCache> entries);

  const std::string uid;
  const std::shared_ptr<store::CalendarCache> calendar;
  const std::shared_ptr<store::SharedEntriesCache> entries;

  // The day's references: the shared-entry list when it has any, else the calendar records
  // turned into references; nothing when neither has any. A present list is never empty.
  std::optional<std::vector<store::EntryCachedReference>> references(
      const store::CalendarDay& day) const;
};

// The memo of combined caches: the last combined cache, the last calendar reader and the
// shared-entry reader slot. Guarded; safe from several threads.
class CombinedEntryCacheSlots {
 public:
  // Slots over an Env's suites, with their own shared-entry slot.
  explicit CombinedEntryCacheSlots(const env::Env& env);
  // Slots over the given reader, using the given shared-entry slot.
  CombinedEntryCacheSlots(store::AppGroupData data, store::SharedEntriesCacheSlot& entries);

  // The process-wide slots over the production store (made in app/).
  static CombinedEntryCacheSlots& shared();

  std::shared_ptr<CombinedEntryCache> cache(const std::string& uid);

 private:
  store::AppGroupData data_;
  std::unique_ptr<store::SharedEntriesCacheSlot> ownEntries_;
  store::SharedEntriesCacheSlot* entries_;
  std::mutex mutex_;
  std::shared_ptr<CombinedEntryCache> currentCache_;
  std::shared_ptr<store::CalendarCache> sharedCalendarCache_;
};

}  // namespace hw::selection
