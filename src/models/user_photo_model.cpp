/*
 * Reads and writes the avatar record under three text keys.
 */
#include "models/user_photo_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

UserPhotoModel::UserPhotoModel(std::string uid, std::string url, std::optional<std::string> gs)
    : uid(std::move(uid)), url(std::move(url)), gs(std::move(gs)) {}

UserPhotoModel UserPhotoModel::initWithCoder(KeyedUnarchiver& coder) {
  // A missing uid or url becomes an empty string, whereas the optional third field stays empty, so
  // its absence remains distinct from empty text.
  UserPhotoModel photo(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  photo.url = stringValue(coder.decodeObjectForKey("url")).value_or("");
  photo.gs = stringValue(coder.decodeObjectForKey("gs"));
  return photo;
}

void UserPhotoModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("url", url);
  coder.encodeObject("gs", gs);
}

}  // namespace hw::models
