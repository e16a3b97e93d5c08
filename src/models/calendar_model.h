/*
 * Declares a calendar record that can rebuild itself from a keyed unarchiver and write itself to a
 * keyed archiver.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// A calendar record: a time and an optional address.
class CalendarModel final : public RecordBase<CalendarModel, RecordKind::calendar> {
 public:
  // Only the uid is required; being explicit, this keeps a plain string from turning into a
  // calendar unnoticed.
  explicit CalendarModel(std::string uid, int64_t timespan = 0,
                         std::optional<std::string> url = std::nullopt);

  static CalendarModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const CalendarModel&) const = default;

  std::string uid;
  int64_t timespan = 0;
  std::optional<std::string> url;
};

}  // namespace hw::models
