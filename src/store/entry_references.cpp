/*
 * Builds entry values from stored dictionaries and defines how they are grouped, compared and
 * printed. EntryCachedReference copies out the fields it needs and refuses a dictionary without a
 * usable day and uid, whereas CalendarEntry keeps the whole dictionary and looks its fields up on
 * demand. filteredEntriesByDayMonth then sorts references into months and days, dropping repeats.
 */
#include "store/entry_references.h"

#include "env/utc_date.h"

#include <cinttypes>
#include <cstdio>
#include <unordered_set>

namespace hw::store {

namespace {

// "yyyy-MM-dd HH:mm:ss +0000" of the instant `seconds` after 1970-01-01 00:00 UTC, on the
// proleptic Gregorian calendar.
std::string utcText(int64_t seconds) {
  const auto [year, month, day, hour, minute, second] = env::utcDateTime(seconds);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64
                " +0000",
                year, month, day, hour, minute, second);
  return buffer;
}

// The last component of a slash-separated path; trailing slashes do not count.
std::string lastPathComponent(const std::string& path) {
  if (path.empty()) return path;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  // For "a/b.jpg/" the loop has moved end from 8 to 7, the search from index 6 finds the slash at
  // 1, and the result is "b.jpg".
  const size_t slash = path.rfind('/', end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

}  // namespace

std::optional<EntryCachedReference> EntryCachedReference::fromDictionary(
    const plist::PlistDictionary& dict) {
  const plist::PlistValue* dayValue = dict.find("day");
  const std::string* dayText = dayValue ? dayValue->asString() : nullptr;
  if (!dayText) return std::nullopt;
  const auto day = parseDayKey(*dayText);
  if (!day) return std::nullopt;

  const plist::PlistValue* uidValue = dict.find("uid");
  const std::string* uid = uidValue ? uidValue->asString() : nullptr;
  // Equality and hashing use the uid alone, so entries with an empty one would all count as the
  // same entry.
  if (!uid || uid->empty()) return std::nullopt;

  EntryCachedReference reference;
  reference.day = *day;
  reference.uid = *uid;
  if (const plist::PlistValue* texts = dict.find("texts"))
    reference.textEntriesCount = texts->asExactInteger().value_or(0);

  // One element that is not a text discards the whole list and falls back to "url". An empty array
  // still counts as a list, so "url" is then ignored and the reference has no images.
  bool haveUrls = false;
  if (const plist::PlistValue* urls = dict.find("urls"); urls && urls->asArray()) {
    haveUrls = true;
    // All elements are checked before the first is copied, so a rejected list leaves nothing
    // behind in imageUrls.
    for (const plist::PlistValue& element : *urls->asArray()) {
      if (!element.asString()) {
        haveUrls = false;
        break;
      }
    }
    if (haveUrls)
      for (const plist::PlistValue& element : *urls->asArray())
        reference.imageUrls.push_back(*element.asString());
  }
  if (!haveUrls) {
    const plist::PlistValue* url = dict.find("url");
    if (url && url->asString()) reference.imageUrls.push_back(*url->asString());
  }
  return reference;
}

std::unordered_map<CalendarMonth, EntryCachedReference::DayMap>
EntryCachedReference::filteredEntriesByDayMonth(
    const std::vector<EntryCachedReference>& references) {
  std::unordered_map<CalendarMonth, MonthNode> nodes;
  std::unordered_map<CalendarDay, std::unordered_set<std::string>> seen;
  for (const EntryCachedReference& reference : references) {
    // The uids seen are kept per day: a repeat within a day is skipped, but the same uid on two
    // days stays in both.
    if (!seen[reference.day].insert(reference.uid).second) continue;
    nodes[reference.day.monthRep].days[reference.day].entries.push_back(reference);
  }
  std::unordered_map<CalendarMonth, DayMap> months;
  months.reserve(nodes.size());
  for (auto& [month, node] : nodes) {
    DayMap& days = months[month];
    // Moving the entries out is fine because nodes is not read again.
    for (auto& [day, dayNode] : node.days) days.emplace(day, std::move(dayNode.entries));
  }
  return months;
}

CalendarEntry::CalendarEntry(plist::PlistDictionary dictionary)
    : databaseRep(std::move(dictionary)) {
  // The hash is taken once, after databaseRep is set, since uid() and url() read from it. Changing
  // databaseRep later would leave hashValue out of step with equality.
  const std::string* link = url();
  hashValue = static_cast<int64_t>(std::hash<std::string>{}(uid() + (link ? *link : "")));
}

std::string CalendarEntry::uid() const {
  const plist::PlistValue* value = databaseRep.find("uid");
  const std::string* text = value ? value->asString() : nullptr;
  return text ? *text : std::string();
}

const std::string* CalendarEntry::url() const {
  const plist::PlistValue* value = databaseRep.find("url");
  return value ? value->asString() : nullptr;
}

std::string CalendarEntry::debugDescription() const {
  const plist::PlistValue* timespan = databaseRep.find("timespan");
  // A missing or fractional timespan counts as 0 and prints as 1970-01-01 00:00:00 +0000.
  const int64_t seconds = timespan ? timespan->asExactInteger().value_or(0) : 0;
  const std::string* link = url();
  return "Calendar CalendarEntry " + uid() + " " + utcText(seconds) +
         "\nurl=" + (link ? lastPathComponent(*link) : std::string("(nil)"));
}

bool operator==(const CalendarEntry& a, const CalendarEntry& b) {
  if (a.uid() != b.uid()) return false;
  const std::string* x = a.url();
  const std::string* y = b.url();
  // Past this line both pointers are set. A missing url and an empty one hash alike but are not
  // equal.
  if (!x || !y) return !x && !y;
  return *x == *y;
}

}  // namespace hw::store
