/*
 * Gives widget tests a calendar whose output does not depend on the machine's locale or time zone,
 * and bitmaps whose colours can be checked after drawing. The calendar breaks instants down
 * through one UTC helper and takes month names from its own table. solidBitmap paints a photo in
 * one colour, and pixelAt reads single pixels back from a rendered bitmap.
 */
#pragma once

#include <cairo.h>

#include <ctime>
#include <string>

#include "env/calendar.h"
#include "env/time.h"
#include "moments/bitmap.h"

namespace hw::test {

// A calendar in UTC with English long dates ("March 7, 2021"), for tests that need dates
// printed the same on every machine.
class UtcEnglishCalendar final : public env::Calendar {
 public:
  std::optional<env::Instant> startOfDay(int64_t, int64_t, int64_t) const override {
    // Every date is answered with no instant, so this calendar suits only tests that don't need a
    // day's start.
    return std::nullopt;
  }
  env::DateParts dateParts(env::Instant instant) const override {
    const std::tm parts = utc(instant);
    // std::tm counts years from 1900 and months from 0, so March 2021 arrives as 121 and 2 and
    // leaves as 2021 and 3.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
  }
  env::Instant addingMinutes(env::Instant instant, int64_t minutes) const override {
    return instant + std::chrono::minutes(minutes);
  }
  std::string formatDate(env::Instant instant, env::DateStyle) const override {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    const std::tm parts = utc(instant);
    return std::string(kMonths[parts.tm_mon]) + " " + std::to_string(parts.tm_mday) + ", " +
           std::to_string(parts.tm_year + 1900);
  }
  std::string iso8601(env::Instant instant) const override {
    const std::tm parts = utc(instant);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
  }

 private:
  static std::tm utc(env::Instant instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm parts{};
    // gmtime_r ignores the local time zone and fills the caller's struct, not a shared static one.
    gmtime_r(&seconds, &parts);
    return parts;
  }
};

// 7 March 2021, 00:00 UTC.
inline env::Instant march7() { return env::Instant(std::chrono::seconds(1615075200)); }

// A bitmap of one colour, for photos whose colours a test can find again.
inline Bitmap solidBitmap(int width, int height, double r, double g, double b) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  // This drops only the context's own reference; the surface lives on for the Bitmap.
  cairo_destroy(cr);
  return Bitmap(surface);
}

// One pixel of an ARGB32 bitmap as straight 0...255 channels.
struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;
};

// The coordinates are not checked, so x and y must lie inside the bitmap.
inline Pixel pixelAt(const Bitmap& bitmap, int x, int y) {
  // Cairo requires a flush before its pixel memory is read directly, since drawing may still be
  // pending.
  cairo_surface_flush(bitmap.surface());
  const unsigned char* data = cairo_image_surface_get_data(bitmap.surface());
  const int stride = cairo_image_surface_get_stride(bitmap.surface());
  // Stride is in bytes and may include row padding, so rows are stepped by it and not by width *
  // 4.
  const uint32_t value = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  Pixel p;
  p.a = static_cast<int>(value >> 24);
  // Cairo stores colours multiplied by alpha. A stored 64 at alpha 128 becomes 64 * 255 / 128 =
  // 127, rounded down; alpha 0 gives 0 and avoids a division by zero.
  auto unpremultiply = [&](uint32_t c) { return p.a ? static_cast<int>(c * 255 / p.a) : 0; };
  p.r = unpremultiply((value >> 16) & 0xff);
  p.g = unpremultiply((value >> 8) & 0xff);
  p.b = unpremultiply(value & 0xff);
  return p;
}

}  // namespace hw::test
