#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/app_group_data.h"
#include "store/calendar_keys.h"
#include "store/entry_references.h"

namespace hw::store {

using ImageCounts = std::unordered_map<CalendarDay, int64_t>;
using DaysByMonth = std::unordered_map<CalendarMonth, std::unordered_set<CalendarDay>>;

// The photo counts under uid + ".numberOfImagesByDay", keyed by day. Pairs whose key is not
// a day key or whose value is not a whole number are skipped; a later pair for the same day
// replaces an earlier one.
ImageCounts readImageCounts(const AppGroupData& data, const std::string& uid);

// One user's shared-entry reader. The month set is read at construction, the photo counts on
// first access and then kept; `entriesForDay` reads the store on every call. Thread-safe.
class SharedEntriesCache {
 public:
  SharedEntriesCache(std::string uid, AppGroupData data);

  // The memoised instance of the process, from SharedEntriesCacheSlot::shared() (both
  // defined in app/, with the production wiring).
  static std::shared_ptr<SharedEntriesCache> forUser(const std::string& uid);

  const std::string uid;
  const std::unordered_set<CalendarMonth> monthsWithExistingData;
  const DaysByMonth loadedDaysByMonth;  // stays empty

  const ImageCounts& numberOfImagesByDay() const;

  // The references stored under uid + "." + day key, in stored order, or nothing when that
  // key holds no array. Unreadable elements are skipped.
  std::optional<std::vector<EntryCachedReference>> entriesForDay(const CalendarDay& day) const;

 private:
  AppGroupData data_;
  mutable std::once_flag countsOnce_;
  mutable ImageCounts counts_;
};

// One memoised SharedEntriesCache: the last user's instance, replaced when another user asks.
class SharedEntriesCacheSlot {
 public:
  explicit SharedEntriesCacheSlot(AppGroupData data) : data_(data) {}

  // The process-wide slot over the production store (made in app/).
  static SharedEntriesCacheSlot& shared();

  std::shared_ptr<SharedEntriesCache> forUser(const std::string& uid);

 private:
  AppGroupData data_;
  std::mutex mutex_;
  std::shared_ptr<SharedEntriesCache> current_;
};

// One user's calendar-database reader. Month sets are read at construction, photo counts on
// first access and then kept; `entriesForDay` reads the store on every call. Thread-safe.
class CalendarCache {
 public:
  CalendarCache(std::string uid, AppGroupData data);

  const std::string uid;
  const std::unordered_set<CalendarMonth> monthsRecentlyRefreshed;  // stays empty
  const std::unordered_set<CalendarDay> daysRecentlyRefreshed;      // stays empty
  const std::unordered_set<CalendarMonth> loadedMonths;
  const std::unordered_set<CalendarMonth> monthsWithExistingData;
  const DaysByMonth loadedDaysByMonth;  // stays empty

  const ImageCounts& numberOfImagesByDay() const;

  // The calendar records stored under uid + "." + day key, in stored order, or nothing when
  // that key holds no array. Records without a "uid" text or a whole "timespan" are skipped.
  std::optional<std::vector<CalendarEntry>> entriesForDay(const CalendarDay& day) const;

 private:
  AppGroupData data_;
  mutable std::once_flag countsOnce_;
  mutable ImageCounts counts_;
};

// Parts of the app's shared data model that the widget carries but never uses.
class WidgetDataSharing {};

class CalendarLoader {
 public:
  std::string userID;
  bool canDownloadFullCalendar = false;
  std::shared_ptr<CalendarCache> cache;
  std::unordered_set<std::string> fetchingMonths;
  std::unordered_set<std::string> fetchingDays;
  std::unordered_set<CalendarDay> daysRecentlyRefreshed;
};

}  // namespace hw::store
