/*
 * Converts between a window's position on the desktop and the place remembered for it, a connector
 * name plus an offset from that monitor's corner. placeWindow picks a monitor and clamps the
 * offset so that the window stays on it; placeOf goes the other way and does not clamp. Since
 * offsets are relative to the monitor, a place stays valid when the monitors are rearranged.
 */
#include "desktop/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace hw::desktop {

namespace {
// Falls back on the first monitor when none is marked primary; the caller has ruled out an empty
// list.
size_t primaryIndex(const std::vector<MonitorInfo>& monitors) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return i;
  return 0;
}

// Keeps [start, start + length) inside [0, room); when it cannot fit, its start is 0.
int clampOffset(int start, int length, int room) {
  // Also keeps the upper bound below from going negative, which std::clamp does not allow.
  if (length >= room) return 0;
  return std::clamp(start, 0, room - length);
}

// Squared distance from a point to a rectangle (0 inside).
std::int64_t distance2(const PixelRect& rect, int px, int py) {
  auto gap = [](int p, int start, int length) -> std::int64_t {
    if (p < start) return start - p;
    // Measured to the last pixel inside: with start 0 and length 1920, p = 1920 gives 1.
    if (p >= start + length) return p - (start + length - 1);
    return 0;
  };
  const std::int64_t dx = gap(px, rect.x, rect.width);
  const std::int64_t dy = gap(py, rect.y, rect.height);
  return dx * dx + dy * dy;
}
}  // namespace

std::optional<Placement> placeWindow(const std::vector<MonitorInfo>& monitors,
                                     const std::optional<WidgetPlace>& remembered, int width,
                                     int height) {
  if (monitors.empty()) return std::nullopt;
  size_t index = primaryIndex(monitors);
  if (remembered && !remembered->monitor.empty()) {
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].connector == remembered->monitor) {
        index = i;
        break;
      }
    }
  }
  const MonitorInfo& monitor = monitors[index];
  const PixelRect& area = monitor.geometry;
  int offsetX = 0;
  int offsetY = 0;
  if (remembered) {
    // On its own monitor, or, when that one is gone, at the same offset on the primary one;
    // either way kept whole on-screen below.
    offsetX = remembered->x;
    offsetY = remembered->y;
  } else {
    // A work area without width counts as unknown, and the whole monitor is used.
    const PixelRect& work = monitor.workarea.width > 0 ? monitor.workarea : area;
    offsetX = work.x - area.x + work.width - width - kEdgeGap;
    offsetY = work.y - area.y + kEdgeGap;
  }
  // For example, offset 1800 for a window 300 wide on a 1920 wide monitor becomes 1620.
  offsetX = clampOffset(offsetX, width, area.width);
  offsetY = clampOffset(offsetY, height, area.height);
  return Placement{index, offsetX, offsetY, area.x + offsetX, area.y + offsetY};
}

std::optional<WidgetPlace> placeOf(const std::vector<MonitorInfo>& monitors, int x, int y,
                                   int width, int height) {
  if (monitors.empty()) return std::nullopt;
  // The window's centre decides, so one that straddles two monitors belongs to the one holding its
  // middle.
  const int cx = x + width / 2;
  const int cy = y + height / 2;
  size_t best = 0;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const std::int64_t d = distance2(monitors[i].geometry, cx, cy);
    // Strictly less, so on a tie, such as mirrored monitors, the earlier one wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  const MonitorInfo& monitor = monitors[best];
  return WidgetPlace{monitor.connector, x - monitor.geometry.x, y - monitor.geometry.y};
}

}  // namespace hw::desktop
