#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace hw::desktop {

// A drawing area that screen readers see as one push button: it has the accessible name
// and description it is given, and one action, "press", which calls `onPress` (from the
// main loop, after the assistive tool's call has returned).
GtkWidget* newAccessibleView(std::function<void()> onPress);

void setAccessibleText(GtkWidget* view, const std::string& name, const std::string& description);

// The name of the view's action.
inline constexpr const char* kPressAction = "press";

}  // namespace hw::desktop
