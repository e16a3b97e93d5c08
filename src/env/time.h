#pragma once

#include <chrono>

namespace hw::env {

// An instant: a point on the UTC time line. Calendars and zones only come in when a
// date is read off it or printed.
using Instant = std::chrono::system_clock::time_point;

}  // namespace hw::env
