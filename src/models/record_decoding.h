#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/archive_value.h"
#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// Rebuilds a record of `kind` from the object the unarchiver is positioned on, with the
// record's own `initWithCoder`. Null when the record rejects the object (a profile without
// a string "uid").
std::shared_ptr<const Record> decodeRecord(RecordKind kind, KeyedUnarchiver& coder);

// The reading rules: a value is accepted only when it is of the field's kind.
std::optional<std::string> stringValue(const ArchiveValue& value);
std::optional<int64_t> integerValue(const ArchiveValue& value);  // an integer number
std::optional<bool> booleanValue(const ArchiveValue& value);     // a boolean number
std::optional<double> numberValue(const ArchiveValue& value);    // any number but a boolean

// A record of class T (the archive's class table mapped the object to T's kind).
template <class T>
std::optional<T> recordValue(const ArchiveValue& value) {
  const auto* record = value.get<std::shared_ptr<const Record>>();
  if (record == nullptr || !*record) return std::nullopt;
  const auto* typed = dynamic_cast<const T*>(record->get());
  if (typed == nullptr) return std::nullopt;
  return *typed;
}

// An array whose every element is a record of class T; anything else gives no list.
template <class T>
std::optional<std::vector<T>> recordListValue(const ArchiveValue& value) {
  const auto* array = value.get<ArchiveArray>();
  if (array == nullptr) return std::nullopt;
  std::vector<T> items;
  items.reserve(array->size());
  for (const auto& element : *array) {
    auto item = recordValue<T>(element);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace hw::models
