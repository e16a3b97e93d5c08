#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plist/plist_value.h"
#include "store/calendar_keys.h"

namespace hw::store {

// One journal entry of a day as the app's shared-entry list describes it. Equal and hashed
// by `uid` alone, so a set holds one reference per entry.
struct EntryCachedReference {
  CalendarDay day;
  std::string uid;
  int64_t textEntriesCount = 0;
  std::vector<std::string> imageUrls;

  // From {"day": day key, "uid": non-empty text, "texts": whole number, "urls": [texts] or
  // "url": text}; nothing when "day" or "uid" is unusable.
  static std::optional<EntryCachedReference> fromDictionary(const plist::PlistDictionary& dict);

  using DayMap = std::unordered_map<CalendarDay, std::vector<EntryCachedReference>>;
  // Groups references by the month and day of their own `day`, keeping the given order within
  // a day and only the first reference of an entry (by uid) within a day.
  static std::unordered_map<CalendarMonth, DayMap> filteredEntriesByDayMonth(
      const std::vector<EntryCachedReference>& references);

  friend bool operator==(const EntryCachedReference& a, const EntryCachedReference& b) {
    return a.uid == b.uid;
  }
};

// The nodes filteredEntriesByDayMonth groups references into: a day's references, in the
// order given, and a month's days.
struct DayNode {
  std::vector<EntryCachedReference> entries;
};
struct MonthNode {
  std::unordered_map<CalendarDay, DayNode> days;
};

// One stored calendar-database dictionary ({"uid": text, "timespan": whole number,
// "url": text}), kept whole.
struct CalendarEntry {
  plist::PlistDictionary databaseRep;
  int64_t hashValue = 0;  // hash of the "uid" text followed by the "url" text

  explicit CalendarEntry(plist::PlistDictionary dictionary);

  // The "uid" text, empty when missing or not a text.
  std::string uid() const;
  // The "url" text, or null when missing or not a text.
  const std::string* url() const;

  // "Calendar CalendarEntry <uid> <yyyy-MM-dd HH:mm:ss +0000>\nurl=<last path component>",
  // with "(nil)" when there is no url.
  std::string debugDescription() const;

  // Same uid and the same url (both missing, or both equal texts).
  friend bool operator==(const CalendarEntry& a, const CalendarEntry& b);
};

}  // namespace hw::store

template <>
struct std::hash<hw::store::EntryCachedReference> {
  size_t operator()(const hw::store::EntryCachedReference& r) const noexcept {
    return std::hash<std::string>{}(r.uid);
  }
};
template <>
struct std::hash<hw::store::CalendarEntry> {
  size_t operator()(const hw::store::CalendarEntry& e) const noexcept {
    return static_cast<size_t>(e.hashValue);
  }
};
