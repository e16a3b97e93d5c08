#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// The user's reminder setting. `status` is stored as the text "true" or "false".
class ReminderModel final : public RecordBase<ReminderModel, RecordKind::reminder> {
 public:
  explicit ReminderModel(std::string uid, bool status = false,
                         std::optional<int64_t> timespan = std::nullopt);

  static ReminderModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const ReminderModel&) const = default;

  std::string uid;
  bool status = false;
  std::optional<int64_t> timespan;
};

}  // namespace hw::models
