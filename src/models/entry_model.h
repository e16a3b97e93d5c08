#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/entry_item_photo_model.h"
#include "models/entry_item_text_model.h"
#include "models/enumerations.h"
#include "models/font_model.h"
#include "models/location_model.h"
#include "models/quote_model.h"
#include "models/record.h"
#include "models/weather_model.h"

namespace hw::models {

class KeyedUnarchiver;

// One journal entry: a time (whole seconds since 1970-01-01 00:00:00 UTC), an optional
// mood, optional attachments, and ordered lists of text and photo items.
class EntryModel final : public RecordBase<EntryModel, RecordKind::entry> {
 public:
  EntryModel(std::string uid, int64_t timespan);

  // "timespan" is read from its decimal text only; anything else gives the current time.
  static EntryModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const EntryModel&) const = default;

  // "EntryModel <uid> <yyyy-MM-dd HH:mm:ss +0000> photos=[\"a.jpg\", …]", the photos by
  // the last path component of their address.
  std::string debugDescription() const;

  std::string uid;
  int64_t timespan = 0;
  std::optional<EmojiType> emoji;
  std::optional<LocationModel> location;
  std::optional<FontModel> font;
  std::optional<WeatherModel> weather;
  std::optional<QuoteModel> quote;
  std::vector<EntryItemTextModel> texts;
  std::vector<EntryItemPhotoModel> photos;
};

}  // namespace hw::models
