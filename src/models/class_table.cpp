/*
 * Translates between record kinds and the class names stored in archives. Write names sit in an
 * array indexed by the kind's number, one per kind, while read names sit in a hash map, where
 * several names may lead to one kind. Construction registers each plain name in both.
 */
#include "models/class_table.h"

namespace hw::models {
namespace {

// A name's position is the numeric value of its RecordKind, so the order here must match that
// enumeration.
constexpr std::array<std::string_view, 12> kPlainNames = {
    "ProfileModel",  "EntryModel",    "EntryItemTextModel", "EntryItemPhotoModel",
    "FontModel",     "QuoteModel",    "WeatherModel",       "LocationModel",
    "ReminderModel", "BirthdayModel", "CalendarModel",      "UserPhotoModel",
};

}  // namespace

ClassTable::ClassTable() {
  for (std::size_t i = 0; i < kPlainNames.size(); ++i) {
    setWriteName(static_cast<RecordKind>(i), std::string(kPlainNames[i]));
  }
}

const ClassTable& ClassTable::standard() {
  static const ClassTable table;
  return table;
}

std::string_view ClassTable::plainName(RecordKind kind) {
  return kPlainNames[static_cast<std::size_t>(kind)];
}

std::optional<RecordKind> ClassTable::kindOfPlainName(std::string_view name) {
  for (std::size_t i = 0; i < kPlainNames.size(); ++i) {
    if (kPlainNames[i] == name) return static_cast<RecordKind>(i);
  }
  return std::nullopt;
}

void ClassTable::mapForReading(std::string name, RecordKind kind) {
  // A name mapped before is given the new kind.
  readNames_.insert_or_assign(std::move(name), kind);
}

void ClassTable::setWriteName(RecordKind kind, std::string name) {
  // Copied, since the next line moves the name away. The previous write name stays in readNames_,
  // so it can still be read.
  writeNames_[static_cast<std::size_t>(kind)] = name;
  mapForReading(std::move(name), kind);
}

std::optional<RecordKind> ClassTable::kindFor(std::string_view name) const {
  const auto found = readNames_.find(std::string(name));
  if (found == readNames_.end()) return std::nullopt;
  return found->second;
}

const std::string& ClassTable::writeName(RecordKind kind) const {
  return writeNames_[static_cast<std::size_t>(kind)];
}

}  // namespace hw::models
