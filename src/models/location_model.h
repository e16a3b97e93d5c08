#pragma once

#include <optional>
#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// The place of a journal entry. `foursquareId` is the place's identifier with the
// Foursquare service.
class LocationModel final : public RecordBase<LocationModel, RecordKind::location> {
 public:
  explicit LocationModel(std::string uid, std::string name = {});

  // A missing or unreadable "isDefault" reads as true.
  static LocationModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const LocationModel&) const = default;

  std::string uid;
  std::string name;
  std::optional<std::string> foursquareId;
  std::optional<std::string> address;
  std::optional<float> distance;
  bool isDefault = true;
};

}  // namespace hw::models
