#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_settings.h"

namespace hw::desktop {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A monitor as the window system describes it, in logical pixels.
struct MonitorInfo {
  std::string connector;  // "HDMI-1", "eDP-1", ...; may be empty
  PixelRect geometry;
  PixelRect workarea;  // the geometry less panels and docks
  bool primary = false;
};

// Where the window goes: a monitor of the list and the window's top-left corner, both
// relative to that monitor and absolute.
struct Placement {
  size_t monitor = 0;
  int offsetX = 0;
  int offsetY = 0;
  int x = 0;
  int y = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The gap kept between a first-start widget and its monitor's work area edges.
inline constexpr int kEdgeGap = 24;

// Places a window of `width` × `height` on one of `monitors` (none: nothing). The
// remembered monitor when it is still connected, else the primary one (else the first).
// The remembered offset is kept when the window fits there; otherwise the window is moved
// just enough to be whole on that monitor, so it is never off-screen. Without a remembered
// place: near the top-right corner of the primary monitor's work area.
std::optional<Placement> placeWindow(const std::vector<MonitorInfo>& monitors,
                                     const std::optional<WidgetPlace>& remembered, int width,
                                     int height);

// The place to remember for a window whose top-left corner is at (x, y): the monitor that
// holds the window's centre (else the nearest one) and the offset from its corner.
std::optional<WidgetPlace> placeOf(const std::vector<MonitorInfo>& monitors, int x, int y,
                                   int width, int height);

}  // namespace hw::desktop
