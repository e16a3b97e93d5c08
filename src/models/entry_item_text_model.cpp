/*
 * Reads and writes text items of a journal entry under "uid", "text" and "sortIndex", the same
 * keys in both directions.
 */
#include "models/entry_item_text_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

EntryItemTextModel::EntryItemTextModel(std::string uid, std::string text, int64_t sortIndex)
    : uid(std::move(uid)), text(std::move(text)), sortIndex(sortIndex) {}

EntryItemTextModel EntryItemTextModel::initWithCoder(KeyedUnarchiver& coder) {
  EntryItemTextModel item(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  item.text = stringValue(coder.decodeObjectForKey("text")).value_or("");
  // Missing values become empty text or 0, so after reading, an item that had no index looks the
  // same as one stored with index 0.
  item.sortIndex = integerValue(coder.decodeObjectForKey("sortIndex")).value_or(0);
  return item;
}

void EntryItemTextModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("text", text);
  coder.encodeInteger("sortIndex", sortIndex);
}

}  // namespace hw::models
