/*
 * Turns instants into calendar dates and text, and back, with one ICU Gregorian calendar and three
 * formatters held in Impl. The public queries get Impl from impl(), which builds it on the first
 * call, and hold its mutex until they are done with ICU. The calendar is scratch state: each
 * method that computes with it sets it first, so nothing may rely on what an earlier call left
 * there. Only followHostZone changes lasting state, by swapping the zone in Impl and in the
 * objects made from it.
 */
#include "env/icu_calendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace hw::env {

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// UDate is a double of milliseconds since 1970, so the part below a millisecond survives as a
// fraction: 1,500,000 ns becomes 1.5.
UDate toUDate(Instant instant) {
  return std::chrono::duration_cast<Millis>(instant.time_since_epoch()).count();
}

// Nothing when the instant is outside what Instant can hold (about 1678 to 2261).
std::optional<Instant> fromUDate(UDate date) {
  using Rep = Instant::duration::rep;
  // Ticks in one millisecond: with nanosecond ticks den is 1,000,000,000, which gives 1,000,000.
  constexpr double perMilli = static_cast<double>(Instant::period::den) / 1000.0;
  const double ticks = std::floor(date) * perMilli;
  // The largest 64-bit value rounds up to 2^63 as a double, which no longer fits, hence >= and not
  // >. Casting a double out of range is undefined, so this check must come before the cast.
  if (!std::isfinite(ticks) || ticks <= static_cast<double>(std::numeric_limits<Rep>::min()) ||
      ticks >= static_cast<double>(std::numeric_limits<Rep>::max()))
    return std::nullopt;
  return Instant(Instant::duration(static_cast<Rep>(ticks)));
}

// ICU's calendar fields are int32_t; a wider value has to be turned away before the cast, or it
// would arrive as a different number.
bool fitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// The calendar and the formatters keep their own copies of the zone, and each formatter its own
// copy of the calendar. A later change to `zone` therefore reaches none of them by itself.
struct IcuCalendar::Impl {
  std::mutex mutex;
  std::unique_ptr<icu::TimeZone> zone;
  std::unique_ptr<icu::Calendar> calendar;
  std::unique_ptr<icu::DateFormat> medium;
  std::unique_ptr<icu::DateFormat> longStyle;
  std::unique_ptr<icu::DateFormat> iso;

  Impl(std::unique_ptr<icu::TimeZone> tz, const icu::Locale& locale) : zone(std::move(tz)) {
    UErrorCode status = U_ZERO_ERROR;
    calendar = std::make_unique<icu::GregorianCalendar>(*zone, locale, status);
    if (U_FAILURE(status)) {
      // ICU calls do nothing when handed a status that already holds a failure, so it is reset
      // before the second try with the root locale.
      status = U_ZERO_ERROR;
      calendar = std::make_unique<icu::GregorianCalendar>(*zone, icu::Locale::getRoot(), status);
    }
    // Lenient fields roll over instead of failing, which startOfDay counts on when it reads the
    // date back.
    calendar->setLenient(true);
    medium = makeFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    longStyle = makeFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
    status = U_ZERO_ERROR;
    // The fixed POSIX locale keeps the text independent of the user's language and digits. "xxx"
    // writes the offset with a colon, and UTC as +00:00, not Z.
    auto* iso8601 = new icu::SimpleDateFormat(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ssxxx"),
                                              icu::Locale("en_US_POSIX"), status);
    iso = makeFormat(iso8601);
  }

  // Takes ownership of `format`. A null one is passed through, and the formatting methods then
  // answer with an empty string.
  std::unique_ptr<icu::DateFormat> makeFormat(icu::DateFormat* format) {
    std::unique_ptr<icu::DateFormat> owned(format);
    if (!owned) return owned;
    owned->setCalendar(*calendar);  // Gregorian in our zone, whatever the locale prefers
    owned->setTimeZone(*zone);
    return owned;
  }
};

IcuCalendar::IcuCalendar() : followsHost_(true) {}

// followsHost_ stays false here, so followHostZone leaves such an instance alone, even when both
// ids are empty and impl() takes ICU's defaults.
IcuCalendar::IcuCalendar(const std::string& zoneId, const std::string& localeId)
    : zoneId_(zoneId), localeId_(localeId) {}

IcuCalendar::Impl& IcuCalendar::impl() const {
  // Threads that arrive during the first build wait for it. If the build throws, the flag stays
  // unset and the next call tries again.
  std::call_once(made_, [this] {
    if (zoneId_.empty() && localeId_.empty()) {
      impl_ = std::make_unique<Impl>(std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault()),
                                     icu::Locale::getDefault());
    } else {
      impl_ = std::make_unique<Impl>(std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(
                                         icu::UnicodeString::fromUTF8(zoneId_))),
                                     icu::Locale::createCanonical(localeId_.c_str()));
    }
  });
  return *impl_;
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
IcuCalendar::~IcuCalendar() = default;

// True only when the zone really changed, so a caller can use the result to decide whether shown
// dates need refreshing.
bool IcuCalendar::followHostZone() {
  if (!followsHost_) return false;
  ::tzset();  // the C library reads /etc/localtime (or TZ) again
  // Looks at the host afresh, where createDefault would give the default zone ICU has already
  // cached.
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host) return false;
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  if (*host == *impl.zone) return false;
  impl.zone = std::move(host);
  // Hand the new zone to each object that holds a copy; one left out would go on using the old
  // zone's dates.
  impl.calendar->setTimeZone(*impl.zone);
  for (icu::DateFormat* format : {impl.medium.get(), impl.longStyle.get(), impl.iso.get()})
    if (format) format->setTimeZone(*impl.zone);
  return true;
}

std::optional<Instant> IcuCalendar::startOfDay(int64_t year, int64_t month, int64_t day) const {
  if (!fitsInt32(year) || !fitsInt32(month - 1) || !fitsInt32(day)) return std::nullopt;
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  icu::Calendar& cal = *impl.calendar;
  // Drops the time of day left by an earlier call; the unset hour, minute, second and millisecond
  // then count as zero, which gives midnight.
  cal.clear();
  cal.set(UCAL_ERA, icu::GregorianCalendar::AD);
  cal.set(static_cast<int32_t>(year), static_cast<int32_t>(month - 1), static_cast<int32_t>(day));
  UErrorCode status = U_ZERO_ERROR;
  const UDate start = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  // The calendar rolls days it does not hold over into the next month or year; such a day
  // does not exist.
  const int32_t era = cal.get(UCAL_ERA, status);
  // For 30 February 2023 the calendar answers 2 March, so month and day differ and the result is
  // nothing. Year 0 comes back as 1 BC and fails on the era.
  const int32_t gotYear = cal.get(UCAL_YEAR, status);
  const int32_t gotMonth = cal.get(UCAL_MONTH, status) + 1;
  const int32_t gotDay = cal.get(UCAL_DATE, status);
  if (U_FAILURE(status) || era != icu::GregorianCalendar::AD || gotYear != year ||
      gotMonth != month || gotDay != day)
    return std::nullopt;
  // A real date can still give nothing here, when it lies outside Instant's range, such as one in
  // the year 1500.
  return fromUDate(start);
}

DateParts IcuCalendar::dateParts(Instant instant) const {
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  icu::Calendar& cal = *impl.calendar;
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(toUDate(instant), status);
  DateParts parts;
  parts.year = cal.get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, the callers from 1.
  parts.month = cal.get(UCAL_MONTH, status) + 1;
  parts.day = cal.get(UCAL_DATE, status);
  return parts;
}

Instant IcuCalendar::addingMinutes(Instant instant, int64_t minutes) const {
  // Minutes have a fixed length on this calendar's time line (zone changes move the wall
  // clock, not the instant), so the sum is plain arithmetic; ICU is asked when the count is
  // small enough for it, to keep to the calendar's own rules.
  if (fitsInt32(minutes)) {
    Impl& impl = this->impl();
    std::lock_guard lock(impl.mutex);
    icu::Calendar& cal = *impl.calendar;
    UErrorCode status = U_ZERO_ERROR;
    // Whole milliseconds keep the difference below exact, and adding it to the original instant
    // keeps the finer part: 1000.4 ms plus one minute goes 1000 to 61000 in ICU, and 60000 added
    // gives 61000.4.
    const UDate before = std::floor(toUDate(instant));
    cal.setTime(before, status);
    cal.add(UCAL_MINUTE, static_cast<int32_t>(minutes), status);
    const UDate after = cal.getTime(status);
    if (U_SUCCESS(status))
      return instant + std::chrono::duration_cast<Instant::duration>(
                           std::chrono::milliseconds(static_cast<int64_t>(after - before)));
  }
  // Reached when the count does not fit ICU's int32_t or when ICU reported a failure.
  return instant + std::chrono::duration_cast<Instant::duration>(std::chrono::minutes(minutes));
}

std::string IcuCalendar::formatDate(Instant instant, DateStyle style) const {
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  // Any style other than medium gets the long format.
  icu::DateFormat* format = style == DateStyle::medium ? impl.medium.get() : impl.longStyle.get();
  if (!format) return {};
  icu::UnicodeString text;
  format->format(toUDate(instant), text);
  return utf8(text);
}

// The offset is that of the calendar's zone at that instant, and fractions of a second are
// dropped: 1.5 s after the epoch in UTC reads 1970-01-01T00:00:01+00:00.
std::string IcuCalendar::iso8601(Instant instant) const {
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  if (!impl.iso) return {};
  icu::UnicodeString text;
  impl.iso->format(toUDate(instant), text);
  return utf8(text);
}

std::string IcuCalendar::zoneId() const {
  Impl& impl = this->impl();
  std::lock_guard lock(impl.mutex);
  icu::UnicodeString id;
  // Asks the live zone, not zoneId_, so the answer follows followHostZone.
  impl.zone->getID(id);
  return utf8(id);
}

}  // namespace hw::env
