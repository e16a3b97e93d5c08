/*
 * Reads and writes a location as keys of the object that the coder currently has open. Keys are
 * found by name, so the differing order of reading and writing does not matter, while the order of
 * the writes fixes the stored order.
 */
#include "models/location_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

LocationModel::LocationModel(std::string uid, std::string name)
    : uid(std::move(uid)), name(std::move(name)) {}

LocationModel LocationModel::initWithCoder(KeyedUnarchiver& coder) {
  // A missing uid or name becomes an empty string; the absence of a key does not make decoding
  // fail.
  LocationModel location(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  location.name = stringValue(coder.decodeObjectForKey("name")).value_or("");
  location.foursquareId = stringValue(coder.decodeObjectForKey("foursquareId"));
  location.address = stringValue(coder.decodeObjectForKey("address"));
  if (const auto distance = numberValue(coder.decodeObjectForKey("distance"))) {
    location.distance = static_cast<float>(*distance);
  }
  location.isDefault = booleanValue(coder.decodeObjectForKey("isDefault")).value_or(true);
  return location;
}

void LocationModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("name", name);
  coder.encodeObject("address", address);
  // Widened from float to double explicitly, since the coder takes an optional double; an absent
  // distance is written as a null reference.
  coder.encodeRealNumber("distance", distance ? std::optional<double>(*distance) : std::nullopt);
  coder.encodeObject("foursquareId", foursquareId);
  coder.encodeBool("isDefault", isDefault);
}

}  // namespace hw::models
