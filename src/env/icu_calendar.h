#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "env/calendar.h"

namespace hw::env {

// The Gregorian calendar through ICU. The default instance follows the process's zone (TZ)
// and locale (LC_ALL / LANG); tests name both. ICU's calendar and formatter objects are not
// safe to share between threads, so one lock guards them. They are made on first use: making
// them reads ICU's zone and locale data (about 4 MiB of pages and 4-6 ms), which a program
// that starts without showing a date (the desktop widget's kept frame) does not need yet.
class IcuCalendar final : public Calendar {
 public:
  IcuCalendar();  // ICU's default zone and locale
  // A zone id such as "Europe/Berlin" or "UTC" and a locale id such as "en_US". An unknown
  // zone id gives UTC, ICU's rule for unknown zones.
  IcuCalendar(const std::string& zoneId, const std::string& localeId);
  ~IcuCalendar() override;
  IcuCalendar(const IcuCalendar&) = delete;
  IcuCalendar& operator=(const IcuCalendar&) = delete;

  std::optional<Instant> startOfDay(int64_t year, int64_t month, int64_t day) const override;
  DateParts dateParts(Instant instant) const override;
  Instant addingMinutes(Instant instant, int64_t minutes) const override;
  std::string formatDate(Instant instant, DateStyle style) const override;
  std::string iso8601(Instant instant) const override;
  // The default instance only: the zone of TZ, else of the system (/etc/localtime) now.
  bool followHostZone() override;

  // The zone's id, e.g. "Europe/Berlin".
  std::string zoneId() const;

 private:
  struct Impl;
  Impl& impl() const;

  std::string zoneId_;    // empty: ICU's default zone
  std::string localeId_;  // empty: ICU's default locale
  mutable std::once_flag made_;
  mutable std::unique_ptr<Impl> impl_;
  bool followsHost_ = false;
};

}  // namespace hw::env
