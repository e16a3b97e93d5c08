#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/birthday_formatter.h"
#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// The user's birthday. The date is stored through its text under "date"; setting `date`
// also sets `dateString` to the formatter's text of it (or to absent). `dateString` can
// be set on its own, so it may hold another text, such as the exact text read.
class BirthdayModel final : public RecordBase<BirthdayModel, RecordKind::birthday> {
 public:
  explicit BirthdayModel(std::string uid, bool celebrate = false);

  // An unreadable "date" text prints "ERROR: Cannot deserialize date: " and the text to
  // the archive's console and leaves the date, its text and the change count absent.
  // Without a "date" text, an integer "timespan" (seconds since 1970) gives the date.
  static BirthdayModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const BirthdayModel&) const = default;

  const std::optional<BirthdayDate>& date() const { return date_; }
  void setDate(std::optional<BirthdayDate> date);
  const std::optional<std::string>& dateString() const { return dateString_; }
  void setDateString(std::optional<std::string> text) { dateString_ = std::move(text); }

  std::string uid;
  bool celebrate = false;
  std::optional<int64_t> changeCount;

 private:
  std::optional<std::string> dateString_;
  std::optional<BirthdayDate> date_;
};

}  // namespace hw::models
