#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <chrono>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace hw::models {

// A birthday instant, to the millisecond (the precision of its text form).
using BirthdayDate = std::chrono::sys_time<std::chrono::milliseconds>;

// The one date format of birthdays: "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC, locale "en",
// lenient parsing off. The "Z" is a literal: texts are always written and read as UTC.
// One instance serves the whole process; it is made on first use (safely when several
// threads arrive at once) and never reconfigured. Calls are serialised.
class BirthdayFormatter {
 public:
  static const BirthdayFormatter& shared();

  std::string format(BirthdayDate date) const;
  // The instant of a text in exactly this form, or nothing.
  std::optional<BirthdayDate> parse(std::string_view text) const;

  BirthdayFormatter(const BirthdayFormatter&) = delete;
  BirthdayFormatter& operator=(const BirthdayFormatter&) = delete;
  ~BirthdayFormatter();

 private:
  BirthdayFormatter();

  mutable std::mutex mutex_;
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

}  // namespace hw::models
