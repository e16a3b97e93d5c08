/*
 * Builds a settings window in GTK 3 and turns its controls into callbacks. The constructor creates
 * the controls once and connects their signals; present() later loads them from a state and raises
 * the window. Loading makes GTK emit the same signals that a user's change does, so both paths
 * meet in the static handlers, where updating_ tells them apart. A user's change goes straight to
 * the matching function in actions_, and an empty function is skipped. Closing hides the window,
 * which lives until the object is destroyed.
 */
#include "desktop/preferences_dialog.h"

#include <cmath>

#include "widget/widget_family.h"

namespace hw::desktop {

namespace {
// The position in this table is the row in the size box, so its order must match the labels
// appended in the constructor. Row 1 is "_Medium" and maps to systemMedium.
constexpr WidgetFamily kFamilies[3] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::systemLarge};
// Tied by position to the rows of the window type box in the same way: row 0 is "Automatic", row 3
// is "Dock".
constexpr WindowType kWindowTypes[4] = {WindowType::automatic, WindowType::normal,
                                        WindowType::desktop, WindowType::dock};

// A menu label without its mnemonic ("_Small" → "Small", "小(_S)" → "小").
std::string plain(std::string text) {
  // The bracketed group has to go first, as a whole. Stripping just the underscore would turn
  // "小(_S)" into "小(S)". Without a closing bracket the text is left for the loop below.
  if (const auto open = text.find("(_"); open != std::string::npos) {
    if (const auto close = text.find(')', open); close != std::string::npos)
      text.erase(open, close - open + 1);
  }
  std::string out;
  for (char c : text)
    if (c != '_') out += c;
  return out;
}

// The label must know its control: the mnemonic in the caption, such as Alt+S for "_Size", then
// moves the focus to that control.
GtkWidget* label(const std::string& text, GtkWidget* control) {
  GtkWidget* widget = gtk_label_new_with_mnemonic(text.c_str());
  gtk_label_set_mnemonic_widget(GTK_LABEL(widget), control);
  gtk_widget_set_halign(widget, GTK_ALIGN_END);
  return widget;
}
}  // namespace

// Each box is filled before its handler is connected, so building the window calls no action. The
// strings are used during construction and no reference to them is kept.
PreferencesDialog::PreferencesDialog(const view::StringTable& strings, PreferencesActions actions)
    : actions_(std::move(actions)) {
  auto text = [&](const char* key) { return strings.localized(key); };
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Takes a reference of the object's own, which keeps window_ a valid pointer until the
  // destructor gives it back, even once the widget has been destroyed.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, text("Moments Preferences").c_str());
  gtk_window_set_role(window_, "heartwell-preferences");
  gtk_window_set_icon_name(window_, "heartwell-desktop");
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // Closing hides it: it opens again as it was.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 18);
  gtk_container_add(GTK_CONTAINER(window_), grid);
  int row = 0;
  // Puts a caption in column 0 and its control in column 1, then moves on. It shares `row` with
  // the check buttons and the close button below, which advance it themselves: the four captioned
  // controls take rows 0 to 3, the check buttons 4 and 5, the close button 6.
  auto add = [&](const std::string& caption, GtkWidget* control) {
    gtk_grid_attach(GTK_GRID(grid), label(caption, control), 0, row, 1, 1);
    gtk_widget_set_hexpand(control, TRUE);
    gtk_grid_attach(GTK_GRID(grid), control, 1, row, 1, 1);
    ++row;
  };

  family_ = gtk_combo_box_text_new();
  // Combo box rows show their text literally, so the menu's mnemonic marks are removed by plain().
  for (const char* key : {"_Small", "_Medium", "_Large"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(family_), plain(text(key)).c_str());
  add(text("_Size"), family_);
  g_signal_connect(family_, "changed", G_CALLBACK(onFamily), this);

  opacity_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, kLeastOpacity, 100, 5);
  gtk_scale_set_digits(GTK_SCALE(opacity_), 0);
  gtk_scale_set_value_pos(GTK_SCALE(opacity_), GTK_POS_RIGHT);
  gtk_widget_set_size_request(opacity_, 200, -1);
  g_signal_connect(opacity_, "format-value",
                   G_CALLBACK(+[](GtkScale*, double value, gpointer) -> gchar* {
                     // GTK frees the returned string, so it must come from the GLib allocator. A
                     // value of 85 is shown as "85 %".
                     return g_strdup_printf("%d %%", static_cast<int>(std::lround(value)));
                   }),
                   nullptr);
  add(text("_Opacity"), opacity_);
  g_signal_connect(opacity_, "value-changed", G_CALLBACK(onOpacity), this);

  monitor_ = gtk_combo_box_text_new();
  // The box stays empty here; present() fills it, as the list of monitors can differ each time.
  add(text("_Monitor"), monitor_);
  g_signal_connect(monitor_, "changed", G_CALLBACK(onMonitor), this);

  windowType_ = gtk_combo_box_text_new();
  for (const char* key : {"Automatic", "Normal window", "Desktop", "Dock"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(windowType_), text(key).c_str());
  add(text("_Window type"), windowType_);
  g_signal_connect(windowType_, "changed", G_CALLBACK(onWindowType), this);

  lock_ = gtk_check_button_new_with_mnemonic(text("Lock _Position").c_str());
  gtk_grid_attach(GTK_GRID(grid), lock_, 1, row++, 1, 1);
  g_signal_connect(lock_, "toggled", G_CALLBACK(onLock), this);

  login_ = gtk_check_button_new_with_mnemonic(text("Start at _Login").c_str());
  gtk_grid_attach(GTK_GRID(grid), login_, 1, row++, 1, 1);
  g_signal_connect(login_, "toggled", G_CALLBACK(onLogin), this);

  GtkWidget* close = gtk_button_new_with_mnemonic(text("_Close").c_str());
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_widget_set_margin_top(close, 8);
  // The swapped form hands window_ to gtk_widget_hide as its first argument; a plain connect would
  // hide the button instead.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_hide), window_);
  gtk_grid_attach(GTK_GRID(grid), close, 0, row++, 2, 1);
  // Shows the contents but not the window, which stays hidden until present().
  gtk_widget_show_all(grid);
}

PreferencesDialog::~PreferencesDialog() {
  // Destroying takes the window and its children off the screen; the reference taken in the
  // constructor is dropped last.
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void PreferencesDialog::present(const PreferencesState& state) {
  // GTK emits "changed", "value-changed" and "toggled" synchronously from the setters below. The
  // flag must cover every one of them, or showing the state would apply it again as if the user
  // had chosen it.
  updating_ = true;
  const DesktopSettings& settings = state.settings;
  for (int i = 0; i < 3; ++i)
    if (kFamilies[i] == settings.family) gtk_combo_box_set_active(GTK_COMBO_BOX(family_), i);
  gtk_range_set_value(GTK_RANGE(opacity_), settings.opacity);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(lock_), settings.locked);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(login_), state.startsAtLogin);
  // Rebuilt on each call, since appending alone would repeat the connectors of the last one.
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(monitor_));
  for (const std::string& connector : state.monitors)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(monitor_), connector.c_str(), connector.c_str());
  // Rows use the connector name as both id and text. A name that is not in the list selects no
  // row.
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(monitor_), state.monitor.c_str());
  // With one monitor or none there is nothing to choose.
  gtk_widget_set_sensitive(monitor_, state.monitors.size() > 1);
  for (int i = 0; i < 4; ++i)
    if (kWindowTypes[i] == settings.windowType)
      gtk_combo_box_set_active(GTK_COMBO_BOX(windowType_), i);
  gtk_widget_set_sensitive(windowType_, state.windowTypes);
  updating_ = false;
  gtk_window_present(window_);
}

void PreferencesDialog::onFamily(GtkComboBox* box, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  const int index = gtk_combo_box_get_active(box);
  // The index is -1 when no row is active, so the range check guards the table lookup.
  if (self->updating_ || index < 0 || index >= 3 || !self->actions_.family) return;
  self->actions_.family(kFamilies[index]);
}

void PreferencesDialog::onOpacity(GtkRange* range, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  if (self->updating_ || !self->actions_.opacity) return;
  // The scale works in doubles; the action takes a whole percentage.
  self->actions_.opacity(static_cast<int>(std::lround(gtk_range_get_value(range))));
}

void PreferencesDialog::onLock(GtkToggleButton* button, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  if (self->updating_ || !self->actions_.lock) return;
  self->actions_.lock(gtk_toggle_button_get_active(button));
}

void PreferencesDialog::onMonitor(GtkComboBox* box, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  const char* connector = gtk_combo_box_get_active_id(box);
  // The id is null when no row is selected, as after remove_all in present().
  if (self->updating_ || !connector || !self->actions_.monitor) return;
  self->actions_.monitor(connector);
}

void PreferencesDialog::onLogin(GtkToggleButton* button, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  if (self->updating_ || !self->actions_.startAtLogin) return;
  const bool on = gtk_toggle_button_get_active(button);
  // The action reports whether the setting was changed. On false the button returns to its former
  // state: a user ticks it, `on` is true, the action fails, and the tick is removed.
  if (self->actions_.startAtLogin(on)) return;
  // Setting the button emits "toggled" again and re-enters this handler. The flag ends that inner
  // call at once; otherwise undoing the change would request the opposite one.
  self->updating_ = true;
  gtk_toggle_button_set_active(button, !on);
  self->updating_ = false;
}

void PreferencesDialog::onWindowType(GtkComboBox* box, gpointer data) {
  auto* self = static_cast<PreferencesDialog*>(data);
  const int index = gtk_combo_box_get_active(box);
  // As in onFamily, the row must lie within the table before it is used as an index.
  if (self->updating_ || index < 0 || index >= 4 || !self->actions_.windowType) return;
  self->actions_.windowType(kWindowTypes[index]);
}

}  // namespace hw::desktop
