/*
 * Turns archive objects and values into typed results. decodeRecord picks the record class by
 * kind, and that class's initWithCoder in turn uses the value readers below, which report a value
 * of the wrong kind as absent instead of converting it.
 */
#include "models/record_decoding.h"

#include "models/birthday_model.h"
#include "models/calendar_model.h"
#include "models/entry_model.h"
#include "models/keyed_unarchiver.h"
#include "models/profile_model.h"

namespace hw::models {
namespace {

// Fits classes whose initWithCoder returns the record itself; the profile returns an optional and
// needs its own case.
template <class T>
std::shared_ptr<const Record> decodeAs(KeyedUnarchiver& coder) {
  return std::make_shared<const T>(T::initWithCoder(coder));
}

}  // namespace

std::shared_ptr<const Record> decodeRecord(RecordKind kind, KeyedUnarchiver& coder) {
  switch (kind) {
    case RecordKind::profile: {
      auto profile = ProfileModel::initWithCoder(coder);
      if (!profile) return nullptr;
      return std::make_shared<const ProfileModel>(std::move(*profile));
    }
    case RecordKind::entry:
      return decodeAs<EntryModel>(coder);
    case RecordKind::entryItemText:
      return decodeAs<EntryItemTextModel>(coder);
    case RecordKind::entryItemPhoto:
      return decodeAs<EntryItemPhotoModel>(coder);
    case RecordKind::font:
      return decodeAs<FontModel>(coder);
    case RecordKind::quote:
      return decodeAs<QuoteModel>(coder);
    case RecordKind::weather:
      return decodeAs<WeatherModel>(coder);
    case RecordKind::location:
      return decodeAs<LocationModel>(coder);
    case RecordKind::reminder:
      return decodeAs<ReminderModel>(coder);
    case RecordKind::birthday:
      return decodeAs<BirthdayModel>(coder);
    case RecordKind::calendar:
      return decodeAs<CalendarModel>(coder);
    case RecordKind::userPhoto:
      return decodeAs<UserPhotoModel>(coder);
  }
  // Reached only if kind holds a value outside the enumeration. With no default label, compilers
  // that check switches can warn when a new kind is left out.
  return nullptr;
}

std::optional<std::string> stringValue(const ArchiveValue& value) {
  if (const auto* text = value.get<std::string>()) return *text;
  return std::nullopt;
}

// Text is not parsed here: "5" gives nothing, and a caller that accepts digits as text must parse
// them itself.
std::optional<int64_t> integerValue(const ArchiveValue& value) {
  if (const auto* number = value.get<int64_t>()) return *number;
  return std::nullopt;
}

std::optional<bool> booleanValue(const ArchiveValue& value) {
  if (const auto* flag = value.get<bool>()) return *flag;
  return std::nullopt;
}

// An integer such as 21 is widened to 21.0; beyond 2^53 in magnitude the result may be rounded.
std::optional<double> numberValue(const ArchiveValue& value) {
  if (const auto* real = value.get<double>()) return *real;
  if (const auto* number = value.get<int64_t>()) return static_cast<double>(*number);
  return std::nullopt;
}

}  // namespace hw::models
