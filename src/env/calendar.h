#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "env/time.h"

namespace hw::env {

// Year, month and day of an instant in the user's calendar and zone.
struct DateParts {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

enum class DateStyle {
  medium,  // e.g. "Mar 7, 2021" in en_US: the day titles of memory items
  long_,   // e.g. "March 7, 2021" in en_US: the date printed on the widget
};

// The user's current calendar (Gregorian) in the user's time zone and locale.
class Calendar {
 public:
  virtual ~Calendar() = default;

  // The instant at which the given day starts (00:00 local time), or nothing when the
  // calendar does not hold exactly that day (31 April, month 13, a day that would roll over).
  virtual std::optional<Instant> startOfDay(int64_t year, int64_t month, int64_t day) const = 0;

  // The year, month and day on which the instant falls.
  virtual DateParts dateParts(Instant instant) const = 0;

  // The instant plus a number of minutes, added as a calendar component.
  virtual Instant addingMinutes(Instant instant, int64_t minutes) const = 0;

  // The date (no time) of the instant in the given style, in the user's locale and zone.
  virtual std::string formatDate(Instant instant, DateStyle style) const = 0;

  // ISO 8601 date and time with the zone offset, e.g. "2021-03-07T00:00:00+01:00".
  virtual std::string iso8601(Instant instant) const = 0;

  // Takes the machine's time zone again, after the user changed it while the process runs.
  // True when the zone changed. Calendars of a fixed zone keep it.
  virtual bool followHostZone() { return false; }
};

}  // namespace hw::env
