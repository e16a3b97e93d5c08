#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "moments/timeline.h"
#include "widget/view/string_table.h"

namespace hw::desktop {

// What the menu's items do. Every callback runs on the GTK main thread.
struct MenuActions {
  std::function<void()> open;
  std::function<void()> refresh;
  std::function<void(WidgetFamily)> resize;
  std::function<void(bool)> startAtLogin;
  std::function<void()> signIn;
  std::function<void()> signOut;
  std::function<void()> journalFolder;
  std::function<void()> quit;
  // The outputs by connector name, in the display's order, and the one the widget is on:
  // asked each time the menu opens.
  std::function<std::vector<std::string>()> monitors;
  std::function<std::string()> currentMonitor;
  std::function<void(const std::string&)> moveToMonitor;
  // Whether the position is locked (asked each time the menu opens), and the lock's change.
  std::function<bool()> locked;
  std::function<void(bool)> lock;
  std::function<void()> preferences;
};

// The widget's right-click menu: Open, Refresh now, Size (Small / Medium / Large), Move to
// Monitor (the outputs by connector name), Lock Position, Start at login, Preferences, Sign In…,
// Sign Out, Journal Folder…, Quit. Each item has a mnemonic, so the menu also works from the
// keyboard.
class WidgetMenu {
 public:
  WidgetMenu(const view::StringTable& strings, MenuActions actions);
  ~WidgetMenu();
  WidgetMenu(const WidgetMenu&) = delete;
  WidgetMenu& operator=(const WidgetMenu&) = delete;

  // Shows the menu at the pointer, its Size and Start-at-login items showing `family` and
  // `startsAtLogin`.
  void popup(const GdkEvent* trigger, WidgetFamily family, bool startsAtLogin);

 private:
  static void onOpen(GtkMenuItem*, gpointer self);
  static void onRefresh(GtkMenuItem*, gpointer self);
  static void onSize(GtkCheckMenuItem* item, gpointer self);
  static void onLogin(GtkCheckMenuItem* item, gpointer self);
  static void onQuit(GtkMenuItem*, gpointer self);
  // Sign In…, Sign Out and Journal Folder…: the item's index in their table.
  static void onAction(GtkMenuItem* item, gpointer self);
  static void onMonitor(GtkCheckMenuItem* item, gpointer self);
  static void onLock(GtkCheckMenuItem* item, gpointer self);
  static void onPreferences(GtkMenuItem*, gpointer self);
  // Fills the Move to Monitor submenu with the outputs there are now.
  void listMonitors();

  MenuActions actions_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* sizes_[3] = {nullptr, nullptr, nullptr};
  GtkWidget* login_ = nullptr;
  GtkWidget* monitorItem_ = nullptr;
  GtkWidget* monitors_ = nullptr;  // the submenu
  GtkWidget* lock_ = nullptr;
  bool updating_ = false;  // the items are being set to show the state: no actions
};

}  // namespace hw::desktop
