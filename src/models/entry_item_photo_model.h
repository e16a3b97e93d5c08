#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// One photo item of a journal entry; `url` is the photo's address.
class EntryItemPhotoModel final
    : public RecordBase<EntryItemPhotoModel, RecordKind::entryItemPhoto> {
 public:
  explicit EntryItemPhotoModel(std::string uid, std::string url = {});

  static EntryItemPhotoModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const EntryItemPhotoModel&) const = default;

  std::string uid;
  std::string url;
  std::optional<std::string> gs;
  std::optional<int64_t> timespan;
};

}  // namespace hw::models
