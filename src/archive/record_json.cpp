/*
 * Prints each kind of journal record as a JSON object. recordToJson picks the concrete type from
 * the record's kind, `as` casts to it, and the matching `fields` overload lists the keys in print
 * order. The helpers `optional` and `list` call recordToJson again for nested records, so a
 * profile or an entry prints as a tree. A new kind needs both a `fields` overload and a case in
 * the switch.
 */
#include "archive/archive_json.h"
#include "models/birthday_formatter.h"
#include "models/birthday_model.h"
#include "models/calendar_model.h"
#include "models/entry_model.h"
#include "models/profile_model.h"

namespace hw::archive {
namespace {

using namespace models;

// The branch is chosen at compile time from T, so each instantiation holds only the conversion
// that is valid for its type.
template <class T>
Json optional(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_enum_v<T>) {
    return std::string(caseName(*value));
  } else if constexpr (std::is_floating_point_v<T>) {
    // A plain NaN or infinity would be dumped as null and look like an absent field.
    return realToJson(*value);
  } else if constexpr (std::is_base_of_v<Record, T>) {
    // Nested records take the same route as the root, by their kind.
    return recordToJson(*value);
  } else {
    return *value;
  }
}

// An empty vector gives [], not null, unlike an absent value passed to `optional`.
template <class T>
Json list(const std::vector<T>& records) {
  Json array = Json::array();
  for (const auto& record : records) array.push_back(recordToJson(record));
  return array;
}

// Every element of the braced list is a pair that starts with a string, which makes the library
// build an object; one element of another shape would turn the whole list into an array.
Json fields(const EntryItemTextModel& r) {
  return {{"uid", r.uid}, {"text", r.text}, {"sortIndex", r.sortIndex}};
}
Json fields(const EntryItemPhotoModel& r) {
  return {
      {"uid", r.uid}, {"url", r.url}, {"gs", optional(r.gs)}, {"timespan", optional(r.timespan)}};
}
Json fields(const FontModel& r) {
  return {{"uid", r.uid}, {"size", optional(r.size)}, {"style", optional(r.style)}};
}
Json fields(const QuoteModel& r) {
  return {{"uid", r.uid}, {"quote", r.quote}, {"author", r.author}};
}
// Each temperature is printed as stored, and none is worked out from another. With only kelvin
// set, the other two still appear, as null.
Json fields(const WeatherModel& r) {
  return {{"uid", r.uid},
          {"kelvin", optional(r.kelvin)},
          {"fahrenheit", optional(r.fahrenheit)},
          {"celsius", optional(r.celsius)},
          {"icon", optional(r.icon)}};
}
Json fields(const LocationModel& r) {
  return {{"uid", r.uid},
          {"name", r.name},
          {"foursquareId", optional(r.foursquareId)},
          {"address", optional(r.address)},
          {"distance", optional(r.distance)},
          {"isDefault", r.isDefault}};
}
// Single nested records go through `optional` and repeated ones through `list`, so an entry with
// nothing attached has "location": null but "texts": [].
Json fields(const EntryModel& r) {
  return {{"uid", r.uid},
          {"timespan", r.timespan},
          {"emoji", optional(r.emoji)},
          {"location", optional(r.location)},
          {"font", optional(r.font)},
          {"weather", optional(r.weather)},
          {"quote", optional(r.quote)},
          {"texts", list(r.texts)},
          {"photos", list(r.photos)}};
}
// `status` is passed on as it is held, without caseName, while the timespan may be null.
Json fields(const ReminderModel& r) {
  return {{"uid", r.uid}, {"status", r.status}, {"timespan", optional(r.timespan)}};
}
Json fields(const CalendarModel& r) {
  return {{"uid", r.uid}, {"timespan", r.timespan}, {"url", optional(r.url)}};
}
Json fields(const UserPhotoModel& r) {
  return {{"uid", r.uid}, {"url", r.url}, {"gs", optional(r.gs)}};
}
// The date is text from the shared birthday formatter, not the {"$date": ...} form that toJson
// gives archive dates. It is null when the record yields no date, whatever dateString holds.
Json fields(const BirthdayModel& r) {
  return {{"uid", r.uid},
          {"celebrate", r.celebrate},
          {"dateString", optional(r.dateString())},
          {"changeCount", optional(r.changeCount)},
          {"date", r.date() ? Json(BirthdayFormatter::shared().format(*r.date())) : Json(nullptr)}};
}
// The two import states are not optional, so they call caseName directly and always print a name;
// the other enumerations get theirs inside `optional`. Times print as plain values, not as ISO
// dates.
Json fields(const ProfileModel& r) {
  return {{"uid", r.uid},
          {"createAt", r.createAt},
          {"firstname", optional(r.firstname)},
          {"lastname", optional(r.lastname)},
          {"email", optional(r.email)},
          {"enumerationStyle", optional(r.enumerationStyle)},
          {"weatherTempType", optional(r.weatherTempType)},
          {"reminder", optional(r.reminder)},
          {"birthday", optional(r.birthday)},
          {"avatar", optional(r.avatar)},
          {"loginType", optional(r.loginType)},
          {"entries", optional(r.entries)},
          {"moments", optional(r.moments)},
          {"mediaEntries", optional(r.mediaEntries)},
          {"emailName", optional(r.emailName)},
          {"facebookName", optional(r.facebookName)},
          {"twitterName", optional(r.twitterName)},
          {"lastExportAt", optional(r.lastExportAt)},
          {"firstEntryCreateTime", optional(r.firstEntryCreateTime)},
          {"heartwellObjectValidatedAt", optional(r.heartwellObjectValidatedAt)},
          {"heartwellObjectId", optional(r.heartwellObjectId)},
          {"heartwellImportStatus", std::string(caseName(r.heartwellImportStatus))},
          {"importByEarlyVersion", std::string(caseName(r.importByEarlyVersion))},
          {"reimportWasDisplayedByEarlyVersion", optional(r.reimportWasDisplayedByEarlyVersion)}};
}

// The cast is unchecked: T must be the record's real type, which rests on kind() telling the
// truth. T also selects the `fields` overload.
template <class T>
Json as(const Record& record) {
  return fields(static_cast<const T&>(record));
}

}  // namespace

Json recordToJson(const Record& record) {
  // There is no default case, so compilers that check switches over enumerations can warn when a
  // kind is left out.
  switch (record.kind()) {
    case RecordKind::profile:
      return as<ProfileModel>(record);
    case RecordKind::entry:
      return as<EntryModel>(record);
    case RecordKind::entryItemText:
      return as<EntryItemTextModel>(record);
    case RecordKind::entryItemPhoto:
      return as<EntryItemPhotoModel>(record);
    case RecordKind::font:
      return as<FontModel>(record);
    case RecordKind::quote:
      return as<QuoteModel>(record);
    case RecordKind::weather:
      return as<WeatherModel>(record);
    case RecordKind::location:
      return as<LocationModel>(record);
    case RecordKind::reminder:
      return as<ReminderModel>(record);
    case RecordKind::birthday:
      return as<BirthdayModel>(record);
    case RecordKind::calendar:
      return as<CalendarModel>(record);
    case RecordKind::userPhoto:
      return as<UserPhotoModel>(record);
  }
  // Reached only when kind() returns a value that matches none of the cases.
  return nullptr;
}

}  // namespace hw::archive
