/*
 * Converts between birthday instants and their fixed UTC text through one ICU formatter that the
 * process shares. Both directions take the same mutex around the ICU call, because a
 * SimpleDateFormat keeps working state inside itself and is not thread-safe. Converting to and
 * from UTF-8 stays outside the lock.
 */
#include "models/birthday_formatter.h"

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace hw::models {

BirthdayFormatter::BirthdayFormatter() {
  UErrorCode status = U_ZERO_ERROR;
  format_ = std::make_unique<icu::SimpleDateFormat>(
      icu::UnicodeString::fromUTF8("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'"), icu::Locale("en"), status);
  if (U_FAILURE(status)) throw std::runtime_error("birthday date format could not be made");
  // The format takes ownership of the zone. The quoted Z is mere text to ICU, so without this line
  // the fields would follow the machine's default zone.
  format_->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("GMT")));
  format_->setLenient(false);
}

// Defined here because the header only forward-declares SimpleDateFormat, and unique_ptr needs the
// complete type to delete it.
BirthdayFormatter::~BirthdayFormatter() = default;

const BirthdayFormatter& BirthdayFormatter::shared() {
  // A function-local static is made once, even when threads race to it.
  static const BirthdayFormatter formatter;
  return formatter;
}

std::string BirthdayFormatter::format(BirthdayDate date) const {
  const auto millis = static_cast<UDate>(date.time_since_epoch().count());
  icu::UnicodeString text;
  {
    std::lock_guard lock(mutex_);
    format_->format(millis, text);
  }
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::optional<BirthdayDate> BirthdayFormatter::parse(std::string_view text) const {
  const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  icu::ParsePosition position(0);
  UDate millis = 0;
  {
    std::lock_guard lock(mutex_);
    millis = format_->parse(unicode, position);
  }
  // The whole text must be the date; a date followed by anything else is not one.
  if (position.getErrorIndex() >= 0 || position.getIndex() == 0 ||
      position.getIndex() != unicode.length() || !(std::fabs(millis) < 1e18)) {
    // The negated comparison also catches NaN, so the cast to int64_t below stays in range.
    return std::nullopt;
  }
  return BirthdayDate(std::chrono::milliseconds(static_cast<int64_t>(millis)));
}

}  // namespace hw::models
