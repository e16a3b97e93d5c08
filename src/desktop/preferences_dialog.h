#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop_settings.h"
#include "moments/timeline.h"
#include "widget/view/string_table.h"

namespace hw::desktop {

// What the dialog's controls do, each at once. Every callback runs on the GTK main thread.
struct PreferencesActions {
  std::function<void(WidgetFamily)> family;
  std::function<void(int percent)> opacity;
  std::function<void(bool)> lock;
  std::function<void(const std::string& connector)> monitor;
  // False when it could not be changed: the control goes back.
  std::function<bool(bool)> startAtLogin;
  std::function<void(WindowType)> windowType;
};

// What the dialog shows when it opens.
struct PreferencesState {
  DesktopSettings settings;
  std::vector<std::string> monitors;  // by connector name
  std::string monitor;                // the one the widget is on
  bool startsAtLogin = false;
  bool windowTypes = true;  // false where the window system has none (layer-shell)
};

// The widget's Preferences: size, opacity, lock position, monitor, start at login and window
// type. A change applies at once; there is nothing to confirm. Closing hides it.
class PreferencesDialog {
 public:
  PreferencesDialog(const view::StringTable& strings, PreferencesActions actions);
  ~PreferencesDialog();
  PreferencesDialog(const PreferencesDialog&) = delete;
  PreferencesDialog& operator=(const PreferencesDialog&) = delete;

  // Shows `state` and raises the dialog.
  void present(const PreferencesState& state);
  GtkWindow* window() const { return window_; }

 private:
  static void onFamily(GtkComboBox*, gpointer self);
  static void onOpacity(GtkRange*, gpointer self);
  static void onLock(GtkToggleButton*, gpointer self);
  static void onMonitor(GtkComboBox*, gpointer self);
  static void onLogin(GtkToggleButton*, gpointer self);
  static void onWindowType(GtkComboBox*, gpointer self);

  PreferencesActions actions_;
  GtkWindow* window_ = nullptr;
  GtkWidget* family_ = nullptr;
  GtkWidget* opacity_ = nullptr;
  GtkWidget* lock_ = nullptr;
  GtkWidget* monitor_ = nullptr;
  GtkWidget* login_ = nullptr;
  GtkWidget* windowType_ = nullptr;
  bool updating_ = false;  // the controls are being set to show the state: no actions
};

}  // namespace hw::desktop
