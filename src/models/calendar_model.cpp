/*
 * Reads and writes calendar records under the keys "uid", "timespan" and "url". The two methods
 * must use the same keys, or a saved value would not be found again.
 */
#include "models/calendar_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

CalendarModel::CalendarModel(std::string uid, int64_t timespan, std::optional<std::string> url)
    : uid(std::move(uid)), timespan(timespan), url(std::move(url)) {}

CalendarModel CalendarModel::initWithCoder(KeyedUnarchiver& coder) {
  CalendarModel calendar(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  // A missing uid becomes empty text and a missing time becomes 0, while a missing url stays
  // absent.
  calendar.timespan = integerValue(coder.decodeObjectForKey("timespan")).value_or(0);
  calendar.url = stringValue(coder.decodeObjectForKey("url"));
  return calendar;
}

void CalendarModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeInteger("timespan", timespan);
  coder.encodeObject("url", url);
}

}  // namespace hw::models
