#pragma once

#include <optional>
#include <string>

#include "models/enumerations.h"
#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// The text style of a journal entry.
class FontModel final : public RecordBase<FontModel, RecordKind::font> {
 public:
  explicit FontModel(std::string uid, std::optional<float> size = std::nullopt,
                     std::optional<EnumerationType> style = std::nullopt);

  // `style` is never absent after reading: anything but 0, 1 or 2 reads as `number`.
  static FontModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const FontModel&) const = default;

  std::string uid;
  std::optional<float> size;
  std::optional<EnumerationType> style;
};

}  // namespace hw::models
