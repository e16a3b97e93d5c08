#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hw::models {

class Record;
struct ArchiveValue;

// An object of a class the reader has no record for: its recorded class name (absent when
// the object's class reference is missing or is not a class dictionary) and its own keys
// with their decoded values, in stored order.
struct ArchiveObject {
  std::optional<std::string> className;
  std::vector<std::pair<std::string, ArchiveValue>> fields;
};

// A date as the archive stores it: seconds since 2001-01-01 00:00:00 UTC.
struct ArchiveDate {
  double secondsSince2001 = 0;
};

// An integer above the signed 64-bit range (2^63 to 2^64 - 1), which an archive may hold
// but no record field takes.
struct ArchiveBigInteger {
  uint64_t value = 0;
};

// A reference back to an object that is still being decoded (a cycle), by its UID.
struct ArchiveCycle {
  uint64_t uid = 0;
};

using ArchiveData = std::vector<uint8_t>;
using ArchiveArray = std::vector<ArchiveValue>;
using ArchiveDictionary = std::vector<std::pair<ArchiveValue, ArchiveValue>>;

// What the object read gives for a key: null for a missing key, a nil reference, an NSNull
// or anything unusable; otherwise the decoded value.
struct ArchiveValue {
  using Variant =
      std::variant<std::monostate, bool, int64_t, double, std::string, ArchiveData, ArchiveDate,
                   ArchiveArray, ArchiveDictionary, std::shared_ptr<const Record>, ArchiveObject,
                   ArchiveCycle, ArchiveBigInteger>;
  Variant value;

  ArchiveValue() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, ArchiveValue>)ArchiveValue(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace hw::models
