/*
 * Reads and writes birthdays in keyed archives. Reading prefers the "date" text and falls back to
 * whole seconds under "timespan"; writing uses only the text form, so a birthday read from seconds
 * is saved as text from then on.
 */
#include "models/birthday_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {
namespace {

// Seconds since 1970 as a birthday instant, when it fits in milliseconds.
std::optional<BirthdayDate> dateOfSeconds(int64_t seconds) {
  // INT64_MAX / 1000 is 9223372036854775, the largest count of seconds whose product with 1000
  // still fits.
  constexpr int64_t kLimit = INT64_MAX / 1000;
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return BirthdayDate(std::chrono::milliseconds(seconds * 1000));
}

}  // namespace

BirthdayModel::BirthdayModel(std::string uid, bool celebrate)
    : uid(std::move(uid)), celebrate(celebrate) {}

void BirthdayModel::setDate(std::optional<BirthdayDate> date) {
  date_ = date;
  dateString_ = date ? std::optional(BirthdayFormatter::shared().format(*date)) : std::nullopt;
}

BirthdayModel BirthdayModel::initWithCoder(KeyedUnarchiver& coder) {
  BirthdayModel birthday(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  // Only the exact text "true" counts; a missing value gives false.
  birthday.celebrate = stringValue(coder.decodeObjectForKey("celebrate")) == "true";
  const auto text = stringValue(coder.decodeObjectForKey("date"));
  const auto changeCount = integerValue(coder.decodeObjectForKey("changeCount"));
  if (text) {
    const auto date = BirthdayFormatter::shared().parse(*text);
    if (!date) {
      coder.console().writeLine("ERROR: Cannot deserialize date: " + *text);
      return birthday;
    }
    birthday.setDate(date);
    // Must follow setDate, which overwrites the text with the formatter's own. This keeps the text
    // as read, and encodeWithCoder prefers it.
    birthday.setDateString(*text);
    birthday.changeCount = changeCount.value_or(0);
    return birthday;
  }
  const auto seconds = integerValue(coder.decodeObjectForKey("timespan"));
  const auto date = seconds ? dateOfSeconds(*seconds) : std::nullopt;
  if (!date) return birthday;
  birthday.setDate(date);
  // A date taken from seconds starts its count at zero, ignoring any archived "changeCount".
  birthday.changeCount = 0;
  return birthday;
}

void BirthdayModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("celebrate", celebrate ? "true" : "false");
  // Without a date the change count is left out too.
  if (!date_) return;
  coder.encodeObject("date",
                     dateString_ ? *dateString_ : BirthdayFormatter::shared().format(*date_));
  coder.encodeInteger("changeCount", changeCount.value_or(0));
}

}  // namespace hw::models
