#pragma once

#include <gtk/gtk.h>

#include <string>

namespace hw::desktop {

// A small dialog that tells the user something went wrong, closed by its button. It does
// not block the widget. Its window title is "heartwell".
void showMessage(const std::string& primary, const std::string& secondary);

}  // namespace hw::desktop
