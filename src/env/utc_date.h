#pragma once

#include <cstdint>

namespace hw::env {

// The UTC calendar date and time of a whole number of seconds since 1970-01-01 00:00 UTC,
// on the proleptic Gregorian calendar, for any 64-bit second count a caller passes in.
struct UtcDateTime {
  int64_t year, month, day, hour, minute, second;
};

inline int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

inline UtcDateTime utcDateTime(int64_t seconds) {
  const int64_t days = floorDiv(seconds, 86400);
  const int64_t secondOfDay = seconds - days * 86400;
  // Days to civil date (H. Hinnant's algorithm).
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
}

}  // namespace hw::env
