#pragma once

#include <gio/gio.h>

#include <functional>

#include "widget/view/color.h"

namespace hw::desktop {

// Follows the desktop's light or dark preference: the freedesktop appearance setting
// ("org.freedesktop.appearance" "color-scheme" of the settings portal) where a portal
// answers on the session bus, else what `themePrefersDark` says (the GTK theme). `changed`
// runs on the main loop's thread whenever the preference changes.
class AppearanceWatcher {
 public:
  AppearanceWatcher(GDBusConnection* sessionBus, std::function<bool()> themePrefersDark,
                    std::function<void(view::Appearance)> changed);
  ~AppearanceWatcher();
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  view::Appearance current() const { return current_; }
  // The theme may have changed (GTK's settings said so): looked at when no portal answers.
  void themeChanged();

 private:
  static void onRead(GObject* source, GAsyncResult* result, gpointer self);
  static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer self);
  void set(view::Appearance appearance);
  void fromScheme(GVariant* value);

  GDBusConnection* bus_ = nullptr;
  std::function<bool()> themePrefersDark_;
  std::function<void(view::Appearance)> changed_;
  GCancellable* cancellable_ = nullptr;
  guint subscription_ = 0;
  bool portal_ = false;  // the portal answered: it decides
  view::Appearance current_ = view::Appearance::light;
};

// The GTK theme's preference: the application's dark-theme setting, or a theme whose name
// ends in "-dark" / ":dark".
bool gtkThemePrefersDark();

}  // namespace hw::desktop
