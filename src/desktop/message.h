#pragma once

#include <gtk/gtk.h>

#include <string>

namespace hw::desktop {

// A small dialog that tells the user something went wrong, closed by its button. It does
// not block the widget. Its window title is "heartwell".
void showMessage(const std::string& primary, const std::string& secondary);

// The same told as a desktop notification (the session's notification service through
// GIO), for what the user did not ask about: nothing takes focus or waits for an answer.
// A later notification of the same `id` replaces the earlier one. Nothing happens when the
// session has no notification service. `application` must be registered.
void notify(GApplication* application, const std::string& id, const std::string& primary,
            const std::string& secondary);

}  // namespace hw::desktop
