/*
 * Builds one GTK menu and reuses it: the constructor makes the items and connects them to static
 * handlers, and popup brings the check marks and the monitor list up to date before it shows the
 * menu. A handler finds its WidgetMenu through the user data and runs the matching function of
 * MenuActions if one is set. Setting a check mark from code fires the same "toggled" signal as a
 * click, so updating_ is true during that refresh and the "toggled" handlers return early while it
 * is.
 */
#include "desktop/widget_menu.h"

#include <string>
#include <utility>

namespace hw::desktop {

namespace {
// The position in this table is the index that sizes_, the constructor's labels and the number
// under kFamilyKey share, so all must keep one order: 1 is Medium in each.
constexpr WidgetFamily kFamilies[3] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::systemLarge};
constexpr const char* kFamilyKey = "heartwell-family";
constexpr const char* kActionKey = "heartwell-action";
// The account's items, each with its action.
const std::pair<const char*, std::function<void()> MenuActions::*> kAccountItems[] = {
    {"Sign _In\u2026", &MenuActions::signIn},
    {"Sign O_ut", &MenuActions::signOut},
    {"_Journal Folder\u2026", &MenuActions::journalFolder},
};
constexpr const char* kConnectorKey = "heartwell-connector";

// The menu owns the entry; the returned pointer is borrowed, for connecting a signal or attaching
// data.
GtkWidget* item(GtkWidget* menu, const std::string& label) {
  GtkWidget* entry = gtk_menu_item_new_with_mnemonic(label.c_str());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  return entry;
}
}  // namespace

WidgetMenu::WidgetMenu(const view::StringTable& strings, MenuActions actions)
    : actions_(std::move(actions)) {
  menu_ = gtk_menu_new();
  // A new menu has only a floating reference. Sinking it makes it this object's own, which the
  // destructor gives back.
  g_object_ref_sink(menu_);
  auto text = [&](const char* key) { return strings.localized(key); };

  g_signal_connect(item(menu_, text("_Open")), "activate", G_CALLBACK(onOpen), this);
  g_signal_connect(item(menu_, text("_Refresh Now")), "activate", G_CALLBACK(onRefresh), this);

  GtkWidget* size = item(menu_, text("_Size"));
  GtkWidget* sizes = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(size), sizes);
  const char* labels[3] = {"_Small", "_Medium", "_Large"};
  GSList* group = nullptr;
  for (int i = 0; i < 3; ++i) {
    sizes_[i] = gtk_radio_menu_item_new_with_mnemonic(group, text(labels[i]).c_str());
    // The group's list gets a new head with each item that joins, so it is read again before the
    // next item is made.
    group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(sizes_[i]));
    // Index 0 becomes a null pointer, which GObject stores as no data at all; reading it back
    // still gives 0, so Small works like the others.
    g_object_set_data(G_OBJECT(sizes_[i]), kFamilyKey, GINT_TO_POINTER(i));
    gtk_menu_shell_append(GTK_MENU_SHELL(sizes), sizes_[i]);
    g_signal_connect(sizes_[i], "toggled", G_CALLBACK(onSize), this);
  }

  monitorItem_ = item(menu_, text("Move to _Monitor"));
  monitors_ = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(monitorItem_), monitors_);

  lock_ = gtk_check_menu_item_new_with_mnemonic(text("Lock _Position").c_str());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), lock_);
  g_signal_connect(lock_, "toggled", G_CALLBACK(onLock), this);

  login_ = gtk_check_menu_item_new_with_mnemonic(text("Start at _Login").c_str());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), login_);
  g_signal_connect(login_, "toggled", G_CALLBACK(onLogin), this);

  g_signal_connect(item(menu_, text("Pr_eferences…")), "activate", G_CALLBACK(onPreferences), this);

  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  for (int i = 0; i < static_cast<int>(std::size(kAccountItems)); ++i) {
    GtkWidget* entry = item(menu_, text(kAccountItems[i].first));
    g_object_set_data(G_OBJECT(entry), kActionKey, GINT_TO_POINTER(i));
    g_signal_connect(entry, "activate", G_CALLBACK(onAction), this);
  }

  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  g_signal_connect(item(menu_, text("_Quit")), "activate", G_CALLBACK(onQuit), this);
  gtk_widget_show_all(menu_);
}

WidgetMenu::~WidgetMenu() {
  // Destroying takes the menu apart while the reference from the constructor keeps the pointer
  // valid for the unref that follows.
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void WidgetMenu::popup(const GdkEvent* trigger, WidgetFamily family, bool startsAtLogin) {
  updating_ = true;
  // Activating one radio item turns off the rest of its group, so only the match is set. A family
  // not in the table leaves the earlier mark in place.
  for (int i = 0; i < 3; ++i)
    if (kFamilies[i] == family)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(sizes_[i]), TRUE);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(login_), startsAtLogin);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(lock_), actions_.locked && actions_.locked());
  listMonitors();
  // Cleared before the menu shows: the popup call does not wait for a choice, and the user's
  // clicks that come later must count.
  updating_ = false;
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), trigger);
}

void WidgetMenu::listMonitors() {
  // Outputs may have come or gone since the last opening, so the list is made afresh. Destroying
  // an old entry also frees the connector name attached to it.
  gtk_container_foreach(
      GTK_CONTAINER(monitors_), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
      nullptr);
  const auto connectors = actions_.monitors ? actions_.monitors() : std::vector<std::string>{};
  const std::string current = actions_.currentMonitor ? actions_.currentMonitor() : "";
  GSList* group = nullptr;
  for (const std::string& connector : connectors) {
    // A name as it is: no mnemonic taken from an underscore in it.
    GtkWidget* entry = gtk_radio_menu_item_new_with_label(group, connector.c_str());
    group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(entry));
    // The entry keeps its own copy of the name, because `connectors` ends with this call and
    // onMonitor reads the name later.
    g_object_set_data_full(G_OBJECT(entry), kConnectorKey, g_strdup(connector.c_str()), g_free);
    // The first entry of a group starts out active. With outputs A and B and the widget on B,
    // activating B turns A off and fires A's connected handler, which updating_ silences.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), connector == current);
    gtk_menu_shell_append(GTK_MENU_SHELL(monitors_), entry);
    g_signal_connect(entry, "toggled", G_CALLBACK(onMonitor), this);
  }
  // These entries were made after the constructor's show_all, so they need showing themselves.
  gtk_widget_show_all(monitors_);
  // One output: nowhere else to go.
  gtk_widget_set_sensitive(monitorItem_, connectors.size() > 1);
}

void WidgetMenu::onMonitor(GtkCheckMenuItem* item, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  // Choosing another output toggles two items, the old one off and the new one on; only the one
  // now on asks for a move.
  if (self->updating_ || !gtk_check_menu_item_get_active(item)) return;
  const auto* connector =
      static_cast<const char*>(g_object_get_data(G_OBJECT(item), kConnectorKey));
  if (self->actions_.moveToMonitor && connector) self->actions_.moveToMonitor(connector);
}

void WidgetMenu::onLock(GtkCheckMenuItem* item, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->updating_) return;
  // The item has already flipped when "toggled" arrives, so its state is the new value wanted.
  if (self->actions_.lock) self->actions_.lock(gtk_check_menu_item_get_active(item));
}

void WidgetMenu::onPreferences(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->actions_.preferences) self->actions_.preferences();
}

void WidgetMenu::onOpen(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->actions_.open) self->actions_.open();
}

void WidgetMenu::onRefresh(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->actions_.refresh) self->actions_.refresh();
}

void WidgetMenu::onSize(GtkCheckMenuItem* item, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  // As with the monitors, the size that was switched off is ignored, so one choice gives one
  // resize.
  if (self->updating_ || !gtk_check_menu_item_get_active(item)) return;
  const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kFamilyKey));
  if (self->actions_.resize && index >= 0 && index < 3) self->actions_.resize(kFamilies[index]);
}

void WidgetMenu::onLogin(GtkCheckMenuItem* item, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->updating_) return;
  if (self->actions_.startAtLogin)
    self->actions_.startAtLogin(gtk_check_menu_item_get_active(item));
}

void WidgetMenu::onAction(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kActionKey));
  if (index < 0 || index >= static_cast<int>(std::size(kAccountItems))) return;
  // The table holds pointers to members of MenuActions, so one handler serves all its items: index
  // 2 picks journalFolder.
  const auto& action = self->actions_.*kAccountItems[index].second;
  if (action) action();
}

void WidgetMenu::onQuit(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<WidgetMenu*>(data);
  if (self->actions_.quit) self->actions_.quit();
}

}  // namespace hw::desktop
