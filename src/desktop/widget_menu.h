#pragma once

#include <gtk/gtk.h>

#include <functional>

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
};

// The widget's right-click menu: Open, Refresh now, Size (Small / Medium / Large), Start at
// login, Sign In…, Sign Out, Journal Folder…, Quit. Each item has a mnemonic, so the menu also
// works from the keyboard.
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

  MenuActions actions_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* sizes_[3] = {nullptr, nullptr, nullptr};
  GtkWidget* login_ = nullptr;
  bool updating_ = false;  // the items are being set to show the state: no actions
};

}  // namespace hw::desktop
