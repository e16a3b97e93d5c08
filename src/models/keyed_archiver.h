#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/class_table.h"
#include "models/record.h"
#include "plist/plist_value.h"

namespace hw::models {

// Writes a keyed archive: a binary property list with "$archiver" ("NSKeyedArchiver"),
// "$version" (100000), "$top" (the root under "root") and "$objects" (index 0 "$null",
// then every object, referenced by UID, and one class dictionary per class).
//
// Records write their keys through the operations below from their `encodeWithCoder`;
// keys are stored in the order they are written. The object writes put strings, numbers,
// records and arrays of records into "$objects" and store a reference under the key (null
// is the reference 0); the integer and boolean writes store the value in place.
class KeyedArchiver {
 public:
  explicit KeyedArchiver(const ClassTable& classes = ClassTable::standard());
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;
  ~KeyedArchiver();

  // The archive of one root record.
  static std::vector<uint8_t> archivedData(const Record& root,
                                           const ClassTable& classes = ClassTable::standard());

  void encodeRootObject(const Record& root);
  // The finished archive; the archiver is spent afterwards.
  std::vector<uint8_t> finishEncoding();

  // Object writes.
  void encodeNull(std::string_view key);
  void encodeObject(std::string_view key, std::string_view text);
  void encodeObject(std::string_view key, const std::string& text) {
    encodeObject(key, std::string_view(text));
  }
  void encodeObject(std::string_view key, const char* text) {
    encodeObject(key, std::string_view(text));
  }
  void encodeObject(std::string_view key, const std::optional<std::string>& text);
  void encodeObject(std::string_view key, const Record& record);
  template <std::derived_from<Record> T>
  void encodeObject(std::string_view key, const std::optional<T>& record) {
    if (record) {
      encodeObject(key, static_cast<const Record&>(*record));
    } else {
      encodeNull(key);
    }
  }
  template <std::derived_from<Record> T>
  void encodeObject(std::string_view key, const std::vector<T>& records) {
    std::vector<const Record*> items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(&record);
    encodeRecordArray(key, items);
  }
  // Number objects: an integer, a real (64-bit; a 32-bit float is widened exactly) or a
  // boolean; null when absent.
  void encodeIntegerNumber(std::string_view key, std::optional<int64_t> number);
  void encodeRealNumber(std::string_view key, std::optional<double> number);
  void encodeBooleanNumber(std::string_view key, std::optional<bool> number);

  // In-place writes.
  void encodeInteger(std::string_view key, int64_t value);
  void encodeBool(std::string_view key, bool value);

 private:
  using Value = plist::PlistValue;
  using Keys = std::vector<plist::PlistDictionary::Item>;

  uint64_t addObject(Value value);
  uint64_t addRecord(const Record& record);
  uint64_t classReference(const std::string& name, const std::vector<std::string>& chain);
  void setInCurrent(std::string_view key, Value value);
  void encodeRecordArray(std::string_view key, const std::vector<const Record*>& records);

  const ClassTable& classes_;
  std::vector<Value> objects_;  // "$objects"; a record's slot is filled once it is written
  std::vector<Keys> frames_;    // keys of the records being written, innermost last
  std::map<std::string, uint64_t> classUids_;
  std::optional<uint64_t> root_;
};

}  // namespace hw::models
