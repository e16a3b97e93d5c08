/*
 * Answers which entries a user has on a day by putting two readers behind one object, and
 * remembers that object for the latest user. A request for a `uid` goes to the slots, which return
 * the remembered cache or build one from a calendar reader and a shared-entry reader. The slots'
 * mutex guards only this choice; looking up references happens outside it.
 */
#include "selection/combined_entry_cache.h"

#include "env/env.h"

namespace hw::selection {

using store::CalendarDay;
using store::EntryCachedReference;

std::shared_ptr<CombinedEntryCache> CombinedEntryCache::cache(const std::string& uid,
                                                              CombinedEntryCacheSlots& slots) {
  return slots.cache(uid);
}

CombinedEntryCache::CombinedEntryCache(std::string uid_,
                                       std::shared_ptr<store::CalendarCache> calendar_,
                                       std::shared_ptr<store::SharedEntriesCache> entries_)
    : uid(std::move(uid_)), calendar(std::move(calendar_)), entries(std::move(entries_)) {}

std::optional<std::vector<EntryCachedReference>> CombinedEntryCache::references(
    const CalendarDay& day) const {
  // An empty shared list counts the same as a missing one, so the calendar records still get their
  // turn.
  if (auto shared = entries->entriesForDay(day); shared && !shared->empty()) return shared;

  const auto records = calendar->entriesForDay(day);
  if (!records || records->empty()) return std::nullopt;
  std::vector<EntryCachedReference> references;
  references.reserve(records->size());
  for (const store::CalendarEntry& record : *records) {
    EntryCachedReference reference;
    reference.day = day;
    reference.uid = record.uid();
    reference.textEntriesCount = 0;
    // A record without an address still becomes a reference, with `imageUrls` left empty, so
    // callers must check before taking the first one.
    if (const std::string* url = record.url()) reference.imageUrls.push_back(*url);
    references.push_back(std::move(reference));
  }
  return references;
}

// ---------------------------------------------------------------------------------------

CombinedEntryCacheSlots::CombinedEntryCacheSlots(const env::Env& env)
    : data_(env),
      ownEntries_(std::make_unique<store::SharedEntriesCacheSlot>(data_)),
      entries_(ownEntries_.get()) {}

// The slot is borrowed, not owned, and must outlive this object; `ownEntries_` stays null here.
CombinedEntryCacheSlots::CombinedEntryCacheSlots(store::AppGroupData data,
                                                 store::SharedEntriesCacheSlot& entries)
    : data_(data), entries_(&entries) {}

std::shared_ptr<CombinedEntryCache> CombinedEntryCacheSlots::cache(const std::string& uid) {
  // Held through construction, so that simultaneous requests for one new `uid` share a single
  // cache.
  std::lock_guard lock(mutex_);
  if (currentCache_ && currentCache_->uid == uid) return currentCache_;
  if (!sharedCalendarCache_ || sharedCalendarCache_->uid != uid)
    sharedCalendarCache_ = std::make_shared<store::CalendarCache>(uid, data_);
  // Replaces only the memo: a caller still holding the previous user's cache keeps it alive and
  // unchanged.
  currentCache_ =
      std::make_shared<CombinedEntryCache>(uid, sharedCalendarCache_, entries_->forUser(uid));
  return currentCache_;
}

}  // namespace hw::selection
