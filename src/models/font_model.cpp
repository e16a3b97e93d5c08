/*
 * Reads and writes the text style of a journal entry. The style is archived as its raw number and
 * the size as a real number.
 */
#include "models/font_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

FontModel::FontModel(std::string uid, std::optional<float> size,
                     std::optional<EnumerationType> style)
    : uid(std::move(uid)), size(size), style(style) {}

FontModel FontModel::initWithCoder(KeyedUnarchiver& coder) {
  FontModel font(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  if (const auto size = numberValue(coder.decodeObjectForKey("size"))) {
    // Narrows the archived double to float; values written by encodeWithCoder came from a float,
    // so they return unchanged.
    font.size = static_cast<float>(*size);
  }
  const auto style = integerValue(coder.decodeObjectForKey("style"));
  // A missing style and an unknown number such as 7 both end in the same fallback.
  font.style = (style ? fromRawValue<EnumerationType>(*style) : std::nullopt)
                   .value_or(EnumerationType::number);
  return font;
}

void FontModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeRealNumber("size", size ? std::optional<double>(*size) : std::nullopt);
  coder.encodeIntegerNumber("style",
                            style ? std::optional<int64_t>(rawValue(*style)) : std::nullopt);
}

}  // namespace hw::models
