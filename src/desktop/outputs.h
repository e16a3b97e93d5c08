#pragma once

#include <gtk/gtk.h>

#include <string>

namespace hw::desktop {

// The connector name of a monitor's output ("HDMI-A-1", "DP-2", "HEADLESS-1"): what tells two
// monitors of the same model apart, and what the settings remember.
//
// On X11 GDK gives it as the monitor's model (the RandR output's name). GTK 3 on Wayland
// gives only the model there, so it is read from the compositor's xdg-output (version 2 and
// later: its name event), asked once for each of GDK's outputs on a queue of our own and kept
// on the GdkMonitor. A compositor without xdg-output names none: then the model stands in
// for it, as the best there is. Main thread only.
std::string outputName(GdkMonitor* monitor);

}  // namespace hw::desktop
