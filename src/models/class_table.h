#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "models/record.h"

namespace hw::models {

// The class names that archives record for the journal records. Each record has one name
// it is written under (by default its plain class name, such as "ProfileModel") and any
// number of names it is read from (its write name, plus forms such as
// "SomeModule.ProfileModel" mapped to it).
class ClassTable {
 public:
  ClassTable();  // the plain class names

  static const ClassTable& standard();

  // The plain class name of a record kind, and the kind of a plain class name.
  static std::string_view plainName(RecordKind kind);
  static std::optional<RecordKind> kindOfPlainName(std::string_view name);

  // Reads objects recorded under `name` as records of `kind`.
  void mapForReading(std::string name, RecordKind kind);
  // Writes records of `kind` under `name`, and reads that name back as the same kind.
  void setWriteName(RecordKind kind, std::string name);

  std::optional<RecordKind> kindFor(std::string_view name) const;
  const std::string& writeName(RecordKind kind) const;

 private:
  std::array<std::string, 12> writeNames_;
  std::unordered_map<std::string, RecordKind> readNames_;
};

}  // namespace hw::models
