#pragma once

#include <gtk/gtk.h>

#include "desktop/desktop_widget.h"

namespace hw::desktop {

// The widget's commands as actions of its application, so that the session bus
// (org.gtk.Actions on the application's path) can start them like the menu does:
//   app.preferences             opens the Preferences dialog
//   app.move-to-monitor "NAME"  moves the widget to the output NAME (a connector name)
//   app.lock-position true      locks (false: unlocks) the widget's position
// `widget` must outlive the actions: removeWidgetActions takes them away.
void addWidgetActions(GtkApplication* application, DesktopWidget& widget);
void removeWidgetActions(GtkApplication* application);

}  // namespace hw::desktop
