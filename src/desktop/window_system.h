#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "desktop/placement.h"

namespace hw::desktop {

// Which display the program opens, decided before GTK opens one.
struct BackendChoice {
  // Wayland with the layer-shell protocol (wlroots compositors, KDE): a layer surface.
  bool layerShell = false;
  // One line for standard error when the choice is a trade-off the user should know of.
  std::string note;
};

// On Wayland without layer-shell (GNOME) the widget runs through XWayland, where it can stay
// below other windows and on every workspace; a plain Wayland window could do neither. Call
// before GTK is initialised; a GDK_BACKEND the user set is respected.
BackendChoice chooseBackend();

// The widget draws with Cairo only. GTK 3 on X11 would still load the OpenGL driver while
// opening the display to pick its visuals (with Mesa's software driver, LLVM: about 50 MB
// resident and a tenth of a second), so this turns GTK's OpenGL off (GDK_GL=disable) unless
// the user set GDK_GL. Call first in main, before any thread starts.
void drawWithoutOpenGl();

// Keeps the setting above from the applications the widget launches: they get the
// environment the widget was started with.
void launchWithOwnEnvironment(GAppLaunchContext* context);

// The monitors of `display` in logical pixels. Their connector is the output's name
// ("HDMI-1"; see outputName). `handles`, when given, receives GDK's
// monitor of each, in the same order.
std::vector<MonitorInfo> monitorsOf(GdkDisplay* display,
                                    std::vector<GdkMonitor*>* handles = nullptr);
std::string connectorOf(GdkMonitor* monitor);
GdkMonitor* monitorNamed(GdkDisplay* display, const std::string& connector);

bool isX11(GdkDisplay* display);

// True when a window of another client with the EWMH desktop type is managed on the X11
// screen of `display` (a file manager that draws the desktop). False elsewhere.
bool otherDesktopWindowPresent(GdkDisplay* display);

}  // namespace hw::desktop
