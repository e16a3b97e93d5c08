/*
 * Declares the avatar record, which holds its texts by value and gets its identifier access and
 * kind from RecordBase.
 */
#pragma once

#include <optional>
#include <string>

#include "models/record.h"

namespace hw::models {

// A forward declaration is enough, since the class is only named in a reference parameter.
class KeyedUnarchiver;

// The user's avatar picture.
class UserPhotoModel final : public RecordBase<UserPhotoModel, RecordKind::userPhoto> {
 public:
  explicit UserPhotoModel(std::string uid, std::string url = {},
                          std::optional<std::string> gs = std::nullopt);

  static UserPhotoModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const UserPhotoModel&) const = default;

  std::string uid;
  std::string url;
  std::optional<std::string> gs;
};

}  // namespace hw::models
