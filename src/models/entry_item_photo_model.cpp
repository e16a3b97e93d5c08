/*
 * Reads and writes photo items of a journal entry, using the same four keys in both directions.
 */
#include "models/entry_item_photo_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

EntryItemPhotoModel::EntryItemPhotoModel(std::string uid, std::string url)
    : uid(std::move(uid)), url(std::move(url)) {}

EntryItemPhotoModel EntryItemPhotoModel::initWithCoder(KeyedUnarchiver& coder) {
  EntryItemPhotoModel item(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  item.url = stringValue(coder.decodeObjectForKey("url")).value_or("");
  // Unlike uid and url, which fall back to empty text, these two stay absent when the archive
  // gives no usable value, so absence is distinct from an empty text or a zero.
  item.gs = stringValue(coder.decodeObjectForKey("gs"));
  item.timespan = integerValue(coder.decodeObjectForKey("timespan"));
  return item;
}

void EntryItemPhotoModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("url", url);
  coder.encodeObject("gs", gs);
  coder.encodeIntegerNumber("timespan", timespan);
}

}  // namespace hw::models
