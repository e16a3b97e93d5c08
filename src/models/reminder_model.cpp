/*
 * Reads and writes the reminder setting, treating damaged or missing values as defaults instead of
 * rejecting the record.
 */
#include "models/reminder_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

ReminderModel::ReminderModel(std::string uid, bool status, std::optional<int64_t> timespan)
    : uid(std::move(uid)), status(status), timespan(timespan) {}

ReminderModel ReminderModel::initWithCoder(KeyedUnarchiver& coder) {
  ReminderModel reminder(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  // Only the exact text "true" switches it on; "TRUE", a boolean number or a missing key gives
  // false, so encodeWithCoder must write text.
  reminder.status = stringValue(coder.decodeObjectForKey("status")) == "true";
  reminder.timespan = integerValue(coder.decodeObjectForKey("timespan"));
  return reminder;
}

void ReminderModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("status", status ? "true" : "false");
  coder.encodeIntegerNumber("timespan", timespan);
}

}  // namespace hw::models
