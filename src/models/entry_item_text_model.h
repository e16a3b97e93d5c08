/*
 * Declares a text item with its sort index, able to rebuild itself from a keyed unarchiver and
 * write itself to a keyed archiver.
 */
#pragma once

#include <cstdint>
#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// One text item of a journal entry.
class EntryItemTextModel final : public RecordBase<EntryItemTextModel, RecordKind::entryItemText> {
 public:
  explicit EntryItemTextModel(std::string uid, std::string text = {}, int64_t sortIndex = 0);

  static EntryItemTextModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const EntryItemTextModel&) const = default;

  std::string uid;
  std::string text;
  // Kept as plain data; nothing in this class orders items by it.
  int64_t sortIndex = 0;
};

}  // namespace hw::models
