/*
 * Reads one user's months, photo counts and day entries out of the suite and turns them into typed
 * values. Both caches work alike: month sets are fixed at construction, counts are filled once on
 * first access, and day entries are fetched anew through dayArray on each call. The slot keeps the
 * latest user's shared cache so that repeated requests reuse its counts.
 */
#include "store/entry_caches.h"

namespace hw::store {

namespace {

// Texts that are not month keys are dropped, and repeated months collapse into one.
std::unordered_set<CalendarMonth> monthSet(const std::vector<std::string>& texts) {
  std::unordered_set<CalendarMonth> months;
  for (const std::string& text : texts)
    if (auto month = parseMonthKey(text)) months.insert(*month);
  return months;
}

// The array stored under the user's key of the day, or null.
std::shared_ptr<const plist::PlistArray> dayArray(const AppGroupData& data, const std::string& uid,
                                                  const CalendarDay& day) {
  // For uid "u1" and 7 March 2021 the key is "u1.day_7.3_2021".
  const plist::PlistValue stored = data.value(AppGroupData::userKey(uid, day.debugDescription()));
  const plist::PlistArray* array = stored.asArray();
  if (!array) return nullptr;
  // Share ownership with the value so that the array outlives a replaced suite.
  return std::shared_ptr<const plist::PlistArray>(std::make_shared<plist::PlistValue>(stored),
                                                  array);
}

}  // namespace

ImageCounts readImageCounts(const AppGroupData& data, const std::string& uid) {
  const auto stored = data.numberOfImagesByDay(uid);
  ImageCounts counts;
  counts.reserve(stored->size());
  for (const auto& [key, value] : stored->items()) {
    const auto count = value.asExactInteger();
    if (!count) continue;
    // Assignment through the index lets a later key for the same day overwrite the earlier count,
    // where insert would keep the first.
    if (auto day = parseDayKey(key)) counts[*day] = *count;
  }
  return counts;
}

// ---------------------------------------------------------------------------------------

SharedEntriesCache::SharedEntriesCache(std::string uid_, AppGroupData data)
    : uid(std::move(uid_)),
      monthsWithExistingData(monthSet(data.monthsWithExistingData(uid))),
      data_(data) {}

const ImageCounts& SharedEntriesCache::numberOfImagesByDay() const {
  // Threads that arrive during the first fill wait for it. After that counts_ is not written
  // again, which is why a reference can be returned without a lock.
  std::call_once(countsOnce_, [this] { counts_ = readImageCounts(data_, uid); });
  return counts_;
}

std::optional<std::vector<EntryCachedReference>> SharedEntriesCache::entriesForDay(
    const CalendarDay& day) const {
  const auto array = dayArray(data_, uid, day);
  // Nothing means no array is stored for the day; an empty vector means there is one, but without
  // a readable element.
  if (!array) return std::nullopt;
  std::vector<EntryCachedReference> references;
  for (const plist::PlistValue& element : *array) {
    const plist::PlistDictionary* dict = element.asDictionary();
    if (!dict) continue;
    if (auto reference = EntryCachedReference::fromDictionary(*dict))
      references.push_back(std::move(*reference));
  }
  return references;
}

std::shared_ptr<SharedEntriesCache> SharedEntriesCacheSlot::forUser(const std::string& uid) {
  std::lock_guard lock(mutex_);
  // Lookup and replacement share one lock, so simultaneous requests for the same user get the same
  // instance. Asking for A, B and then A again builds three caches; callers that still hold an
  // older one keep it alive.
  if (current_ && current_->uid == uid) return current_;
  current_ = std::make_shared<SharedEntriesCache>(uid, data_);
  return current_;
}

// ---------------------------------------------------------------------------------------

CalendarCache::CalendarCache(std::string uid_, AppGroupData data)
    : uid(std::move(uid_)),
      loadedMonths(monthSet(data.loadedMonths(uid))),
      monthsWithExistingData(monthSet(data.monthsWithExistingData(uid))),
      data_(data) {}

const ImageCounts& CalendarCache::numberOfImagesByDay() const {
  // The counts stay as they were at first access, while entriesForDay may already see newer
  // arrays.
  std::call_once(countsOnce_, [this] { counts_ = readImageCounts(data_, uid); });
  return counts_;
}

std::optional<std::vector<CalendarEntry>> CalendarCache::entriesForDay(
    const CalendarDay& day) const {
  const auto array = dayArray(data_, uid, day);
  if (!array) return std::nullopt;
  std::vector<CalendarEntry> entries;
  for (const plist::PlistValue& element : *array) {
    const plist::PlistDictionary* dict = element.asDictionary();
    if (!dict) continue;
    // This local hides the member uid, which the dayArray call above still used.
    const plist::PlistValue* uid = dict->find("uid");
    const plist::PlistValue* timespan = dict->find("timespan");
    // The check belongs here because CalendarEntry accepts any dictionary and would show a missing
    // uid as empty text.
    if (!uid || !uid->asString() || !timespan || !timespan->asExactInteger()) continue;
    entries.emplace_back(*dict);
  }
  return entries;
}

}  // namespace hw::store
